#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "Claude/ClaudeProgressAdapter.h"
#include "CustomProviders/CustomProviderDefinition.h"
#include "CustomProviders/CustomProviderExecutorError.h"
#include "CustomProviders/CustomProviderShell.h"
#include "Platform/CancellationFlag.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QCoroTask>
#include <QObject>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class KnownAdapterTemplates;
class TUIRawCaptureSession;

// One prompt for a registered CLI provider.
struct CustomProviderRunRequest {
    CustomProviderDefinition definition;
    QString prompt; // the envelope as the prompt pipeline built it
    std::optional<QString> workingDirectory{};
    std::optional<CodexSandboxMode> sandbox{};
    bool skipGitRepoCheck = false;
    std::optional<QString> threadID{}; // resumed only by a Codex exec command in positional mode
    bool bypassApprovalsAndSandbox = false;
    TUIRawCaptureSession* rawLog = nullptr; // lent for the run; may be null
    std::function<QCoro::Task<void>(ProviderProgressUpdate)> progressHandler{};
};

// Runs registered CLI providers under the user's login shell: the command completed from its known
// adapter template, the prompt passed the way the provider's probe found, each output line turned into
// progress, and the reply, resume id and usage read from the whole output. One run at a time; a probe
// (through runShell with its own slot) runs beside it. Main thread only.
class CustomProviderExecutor : public QObject {
    Q_OBJECT

public:
    using Error = CustomProviderExecutorError;
    using ShellResult = std::expected<CustomProviderShellOutput, Error>;

    struct Options {
        // Defaults to the templates installed with the program.
        const KnownAdapterTemplates* templates = nullptr;
        CustomProviderShellLaunch launch{};
        // Asked by Claude stream-json progress about texts that do not say what they are.
        ClaudeProgressClassifier classifier{};
        // A prompt's run may take as long as the provider needs: /cancel is the way out of one that hangs.
        // 0 means no limit.
        quint64 runTimeoutSeconds = 0;
        // The limits of a probe's help, candidate and self-description runs.
        quint64 helpTimeoutSeconds = 8;
        quint64 probeTimeoutSeconds = 40;
    };

    explicit CustomProviderExecutor(QObject* parent = nullptr);
    CustomProviderExecutor(Options options, QObject* parent = nullptr);
    ~CustomProviderExecutor() override;

    const Options& options() const { return m_options; }
    const KnownAdapterTemplates& templates() const { return *m_options.templates; }

    // Refused with alreadyRunning while an earlier run's child lives, and with unsupportedPreset when no
    // probe found how to pass the prompt; neither reports any progress.
    QCoro::Task<std::expected<CodexExecutionResult, Error>> run(CustomProviderRunRequest request);

    // One command line under the login shell, its child held in `slot` while it lives (the run's slot when
    // none is given).
    QCoro::Task<ShellResult> runShell(CustomProviderShellRequest request,
                                      std::shared_ptr<CustomProviderProcessSlot> slot = nullptr);

    bool isRunning() const { return m_runningProcess->isSet(); }
    std::shared_ptr<CustomProviderProcessSlot> runningProcess() const { return m_runningProcess; }
    // Probes and self-descriptions keep their child here, apart from a prompt's run.
    std::shared_ptr<CustomProviderProcessSlot> probeProcess() const { return m_probeProcess; }

    // Stops the running provider's process group (SIGTERM, then SIGKILL) and frees the slot; the run ends
    // as cancelled, and one whose command has not started yet starts none. Nothing when idle.
    void cancel();

    // The command with the tokens its known adapter template says it lacks.
    QString completedCommand(const QString& command) const;

private:
    Options m_options;
    std::shared_ptr<CustomProviderProcessSlot> m_runningProcess =
        std::make_shared<CustomProviderProcessSlot>();
    std::shared_ptr<CustomProviderProcessSlot> m_probeProcess = std::make_shared<CustomProviderProcessSlot>();
    // What the runs under way hold and a cancel fires (then replaced for the runs after it): a run that
    // waits before its command starts (its working status, the login shell's environment) learns of a
    // cancel that found no child to stop, and stops waiting at once.
    CancellationFlag m_cancelled;
};

// The output format a progress hint stands for.
std::optional<CustomProviderOutputFormat> outputFormat(std::optional<CustomProviderProgressProtocol> hint);

} // namespace corvane
