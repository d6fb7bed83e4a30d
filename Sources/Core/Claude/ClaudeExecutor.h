#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "Claude/ClaudeExecutorError.h"
#include "Claude/ClaudeHookAsks.h"
#include "Claude/ClaudeHookBridge.h"
#include "Claude/ClaudeProgressAdapter.h"
#include "Claude/ClaudeStreamState.h"
#include "Claude/ClaudeToolApprovals.h"
#include "Platform/CancellationFlag.h"
#include "Process/EnvironmentMap.h"
#include "Vocabulary/ClaudeModelProxy.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ChildRun;
struct ChildCommand;
class ClaudeBackgroundWork;
class ClaudeStreamReader;
class SettingsStore;
class TUIRawCaptureSession;

using ClaudeProgressHandler = std::function<QCoro::Task<void>(ProviderProgressUpdate)>;

// One request for a Claude turn.
struct ClaudeRunRequest {
    QString prompt;
    std::optional<QString> workingDirectory{};
    std::optional<QString> model{};
    std::optional<ClaudeModelProxy> proxy{};
    // Start Claude through Ollama's "launch" (the proxy is then not used).
    bool useOllamaLaunch = false;
    std::optional<QString> effort{};
    std::optional<QString> permissionMode{};
    // The session to resume.
    std::optional<QString> threadID{};
    // Added to Claude's system prompt through a private file.
    std::optional<QString> systemPromptAppend{};
    TUIRawCaptureSession* rawLog = nullptr; // lent for the run; may be null
    bool useMLProgressAdapter = false;
    ClaudeDecisionHandler decisionHandler{};
    ClaudeProgressHandler progressHandler{};
};

// Runs requests on the Claude Code CLI, one child process per turn printing stream-json. A tool call the
// pre-tool hook deferred is decided with the user, stored for the hook, and the session resumed, as
// often as Claude defers; a call that a deferral would lose (a subagent's, or the agent's own once
// background work runs), which its hook holds, is decided with the user while the process runs. What a run
// stored for its sessions goes when the run ends, however it ends. One run at a time: the whole run,
// decisions included, holds the busy slot. Lives on the main thread.
class ClaudeExecutor : public QObject {
    Q_OBJECT

public:
    using Error = ClaudeExecutorError;

    struct Options {
        // Where the user's configured Claude path is read.
        const SettingsStore* settings = nullptr;
        // These three are called off the main thread, once per run: each may run other programs.
        // The Claude CLI to start; nothing means it is not installed. Default: findClaudeExecutable with
        // the configured path, read for each run.
        std::function<std::optional<QString>()> executableLookup;
        // The `ollama` program for Ollama launches. Default: ollamaExecutablePath.
        std::function<std::optional<QString>()> ollamaLookup;
        // The environment a launch starts from. Default: this program's, merged with the login shell's.
        std::function<EnvironmentMap()> baseEnvironment;
        QString hookRootDirectory;
        QString hookHelperPath;
        // Asked by the progress adapter about texts that do not say what they are.
        ClaudeProgressClassifier classifier;
    };

    explicit ClaudeExecutor(QObject* parent = nullptr);
    ClaudeExecutor(Options options, QObject* parent = nullptr);
    ~ClaudeExecutor() override;

    QCoro::Task<std::expected<CodexExecutionResult, Error>> run(ClaudeRunRequest request);

    // Stops the run in progress: its process group gets SIGTERM (SIGKILL after a grace period), no
    // resumed process is started afterwards, and the run ends as cancelled.
    void cancel();
    QCoro::Task<void> cancelAll();

    bool isRunning() const { return m_busy; }
    ClaudeHookBridge& hookBridge() { return m_hooks; }
    ClaudeToolApprovals& approvals() { return m_approvals; }

private:
    struct Launch;
    // The reader of a finished process, with all it read.
    struct FinishedLaunch {
        std::shared_ptr<ClaudeStreamReader> reader;
    };
    // What a run's launches need from other programs, found off the main thread.
    struct Preparation {
        std::optional<QString> executable;
        std::optional<QString> ollama;
        EnvironmentMap environment;
    };

    QCoro::Task<std::expected<CodexExecutionResult, Error>> runTurnLoop(const ClaudeRunRequest& request);
    // What the run's launches need, found off the main thread; nothing when the wait was cancelled.
    QCoro::Task<std::optional<Preparation>> prepare(bool useOllama);
    // The hook's settings for the run and the socket its held calls are put to; the settings as JSON text.
    std::expected<QString, Error> openHooks(const ClaudeRunRequest& request);
    // Asks the user about the call Claude deferred and stores the answer for the resumed process.
    QCoro::Task<std::expected<void, Error>> storeDecision(const ClaudeRunRequest& request, QString sessionID,
                                                          ClaudeDeferredToolUse deferred);
    // The run's reply, once its last process ended without a deferred call.
    QCoro::Task<CodexExecutionResult> finish(const ClaudeRunRequest& request, const ClaudeStreamState& state,
                                             std::optional<QString> sessionID);
    // The command line of one Claude process: Claude itself, or through Ollama's launch.
    static ChildCommand launchCommand(const Preparation& prepared, const ClaudeRunRequest& request,
                                      const QString& hookSettings, const std::optional<QString>& prompt,
                                      const std::optional<QString>& resumeID,
                                      const std::optional<QString>& systemPromptFile);
    QCoro::Task<std::expected<FinishedLaunch, Error>>
    runOnce(const Preparation& prepared, const ClaudeRunRequest& request, const QString& hookSettings,
            std::optional<QString> prompt, std::optional<QString> resumeID);
    // A process that failed: its reply when it said enough for one (the failure told as it), else the
    // failure.
    static QCoro::Task<std::expected<FinishedLaunch, Error>>
    failedLaunch(const ClaudeRunRequest& request, std::shared_ptr<ClaudeStreamReader> reader, int exitCode);
    static QCoro::Task<void> sendProgress(const ClaudeRunRequest& request, ProviderProgressUpdate update);

    // Removes what the run stored for its sessions: their decisions and standing approvals.
    void endRunSessions();

    Options m_options;
    ClaudeHookBridge m_hooks;
    ClaudeToolApprovals m_approvals;
    ClaudeHookAsks m_hookAsks;
    // What the running process said of its background work.
    std::weak_ptr<ClaudeBackgroundWork> m_backgroundWork;
    // The run's private file of what is added to Claude's system prompt, while the run lasts.
    std::optional<QString> m_systemPromptFile;
    // The sessions the run in progress stored a decision or an approval for.
    QSet<QString> m_runSessions;
    bool m_busy = false;
    bool m_cancelRequested = false;
    // Ends the wait for the run's preparation: a cancel, this executor going.
    CancellationFlag m_preparation;
    std::shared_ptr<ChildRun> m_runningChild;
};

} // namespace corvane
