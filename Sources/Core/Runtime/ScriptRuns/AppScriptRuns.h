#pragma once

#include "Runtime/Base/BridgeLog.h"
#include "Runtime/ScriptRuns/ScriptProgressPublishing.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace corvane {

class InteractiveScriptRunner;
class ScriptInputs;
struct AppScriptRuntime;
struct InteractiveScriptOutputBatch;

// The scripts the window runs inside the application, each on a runner of its own so that several run
// side by side: their output goes to the bridge log at once and to one live-output entry per script,
// refreshed a moment after new lines arrive and holding only the newest lines. The records themselves
// (runner, lines, waiting question) are kept by ScriptInputs. Main thread only.
class AppScriptRuns : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype liveOutputTailLineLimit = 80;
    static constexpr std::chrono::milliseconds liveOutputFlushDelay{250};
    // One output text longer than this is cut before it is logged or shown.
    static constexpr qsizetype outputTextCharacterLimit = 2000;
    static inline const QString liveOutputKeyPrefix = QStringLiteral("app-script-live-output-");

    struct Hooks {
        std::function<void(BridgeLogEntry::Kind kind, const QString& text)> appendLog;
        ScriptProgressPublishing publishing;
    };

    AppScriptRuns(ScriptInputs& scripts, Hooks hooks, QObject* parent = nullptr);
    ~AppScriptRuns() override;

    struct Started {
        QUuid id;
        InteractiveScriptRunner* runner = nullptr;
    };
    // Lists a new app script and gives it its own runner.
    Started start(const QString& title);
    // One batch of a script run's output. Only runs of the window's conversation are logged here; only
    // app scripts (an execution id) have live output.
    void handleOutputBatch(const InteractiveScriptOutputBatch& batch, const QString& chatID,
                           const std::optional<QUuid>& executionID);
    // Lines become visible with the next flush, which the first of them schedules.
    void appendOutput(const QStringList& lines, qsizetype omittedLineCount, const QUuid& executionID);
    void flushLiveOutput(const QUuid& executionID);
    // The script has ended: its last lines are shown, a waiting question is cancelled, and it leaves the
    // window's lists. Its live-output entry stays as it was last shown.
    void finish(const QUuid& executionID);

    static QString liveOutputText(const AppScriptRuntime& runtime);
    static QString liveOutputKey(const QUuid& executionID);

private:
    ScriptInputs& m_scripts;
    Hooks m_hooks;
    QHash<QUuid, QTimer*> m_flushTimers;
};

} // namespace corvane
