#pragma once

#include "Platform/OneShot.h"
#include "Process/InteractiveScriptRequest.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include <QCoroTask>
#endif

namespace corvane {

class BridgeLog;
class InteractiveScriptRunner;

// The question a script running for the window waits on, and the continuation it waits with.
struct BridgePendingAppScriptInput {
    InteractiveScriptRequest request;
    OneShot<InteractiveScriptResponse> continuation;
};

// One script running for the window. Its runner belongs to whoever started the script.
struct BridgeAppScriptRuntime {
    InteractiveScriptRunner* runner = nullptr;
    std::optional<BridgePendingAppScriptInput> pendingInput;
};

// An open script question the window offers an input field for.
struct BridgeAppScriptInputTarget {
    QUuid id; // the execution
    QString title;
    QString prompt;
    bool operator==(const BridgeAppScriptInputTarget&) const = default;
};

// The window's side of its running scripts: what each one asks, the answers typed into its input
// field, and its stop control. Each question is resumed exactly once: it is taken out before the
// answer goes in, so a later stop finds nothing left to cancel. Main thread only.
class AppScriptInputs : public QObject {
    Q_OBJECT
public:
    explicit AppScriptInputs(BridgeLog& log, QObject* parent = nullptr);

    void addRuntime(const QUuid& executionID, std::shared_ptr<BridgeAppScriptRuntime> runtime);
    // When the script has ended; an open question is cancelled first.
    void removeRuntime(const QUuid& executionID);

#ifndef Q_MOC_RUN
    // The input handler of a window script's runner: shows the question and waits for its answer.
    QCoro::Task<InteractiveScriptResponse> ask(QUuid executionID, InteractiveScriptRequest request);
#endif

    // False when the execution is gone or the text is blank.
    bool sendInput(const QString& text, const QUuid& executionID);
    bool stop(const QUuid& executionID);
    void finishPendingInput(BridgeAppScriptRuntime& runtime);

    const QList<BridgeAppScriptInputTarget>& inputTargets() const {
        return m_targets;
    }

    // The option whose id, else whose label, is the text in any letter case; else the text itself.
    static InteractiveScriptResponse appScriptResponse(const InteractiveScriptRequest& request,
                                                       const QString& text);

signals:
    void inputTargetsChanged();

private:
    void removeTargets(const QUuid& executionID);

    BridgeLog& m_log;
    QHash<QUuid, std::shared_ptr<BridgeAppScriptRuntime>> m_runtimes;
    QList<BridgeAppScriptInputTarget> m_targets;
};

} // namespace corvane
