#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "Endpoints/AntigravityExecutorError.h"
#include "Process/EnvironmentMap.h"
#include "Process/TUIRawLogEntry.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class TUIRawCaptureSession;

// One Antigravity turn.
struct AntigravityRunRequest {
    QString prompt; // passed as typed
    std::optional<QString> workingDirectory{};
    std::optional<QString> model{};
    // Passed on to the CLI and handed back as the result's thread id.
    std::optional<QString> conversationID{};
    bool skipPermissions = false;
    TUIRawCaptureSession* rawLog = nullptr; // lent for the run; may be null
    std::function<QCoro::Task<void>(ProviderProgressUpdate)> progressHandler{};
};

// The CLI's arguments for a request: the print time-out, the permission switch, the model and the
// conversation when given (trimmed), and the prompt last.
QStringList antigravityArguments(const AntigravityRunRequest& request);

// Records one chunk of a run's output in its raw capture, starting the capture if need be; nothing
// when there is no capture or it has ended.
void recordRawCaptureChunk(TUIRawCaptureSession* rawLog, const QString& chunk, TUIRawLogStream stream);

// Answers one prompt with the Antigravity CLI in print mode: one child process per turn, its standard
// output shown as a growing reply while it runs. Keeps no conversation of its own. One run at a time;
// main thread only.
class AntigravityExecutor : public QObject {
    Q_OBJECT

public:
    using Error = AntigravityExecutorError;

    struct Options {
        // Both are called off the main thread, once per run: each may run other programs.
        // The CLI to start; nothing means it is not installed. Defaults to the usual lookup.
        std::function<std::optional<QString>()> executableLookup;
        // The child's environment. Defaults to the bridge's own with the login shell's laid over it.
        std::function<EnvironmentMap()> environment;
    };

    explicit AntigravityExecutor(QObject* parent = nullptr);
    AntigravityExecutor(Options options, QObject* parent = nullptr);
    ~AntigravityExecutor() override;

    bool isRunning() const { return m_running != nullptr; }

    QCoro::Task<std::expected<CodexExecutionResult, Error>> run(AntigravityRunRequest request);
    // The same run; afterwards the raw capture, if any, is ended, with the error's text as its note when
    // the run failed.
    QCoro::Task<std::expected<CodexExecutionResult, Error>> runClosingRawLog(AntigravityRunRequest request);

    // Stops the running child's process group (SIGTERM, then SIGKILL); the run ends as cancelled, and
    // one whose child has not started yet starts none. Nothing when idle.
    void cancel();

private:
    struct Run;

    // The steps of a run; the coroutines hold the run they work on.
    static void startChild(const std::shared_ptr<Run>& run, const QString& executable,
                           const AntigravityRunRequest& request, const EnvironmentMap& environment);
    static void recordFinalOutput(Run& run);
    static QCoro::Task<void> tellOutputBeforeFailure(std::shared_ptr<Run> run);
    // The run's answer, its output or else what it wrote as errors, told as its final response.
    static QCoro::Task<QString> tellResponse(std::shared_ptr<Run> run);

    Options m_options;
    std::shared_ptr<Run> m_running;
};

} // namespace corvane
