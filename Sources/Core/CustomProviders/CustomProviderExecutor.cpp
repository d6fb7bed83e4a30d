#include "CustomProviders/CustomProviderExecutor.h"

#include "CustomProviders/CustomProviderCommandLine.h"
#include "CustomProviders/CustomProviderOutput.h"
#include "CustomProviders/CustomProviderProgressRouter.h"
#include "CustomProviders/KnownAdapterTemplates.h"
#include "Process/TerminalOutput.h"

#include <QPointer>

namespace corvane {

namespace {

using ProgressHandler = std::function<QCoro::Task<void>(ProviderProgressUpdate)>;

// A registered CLI writes for a terminal: its colours, cursor moves and other control bytes are no text for
// the chat or the window, which show what is left.
ProviderProgressUpdate plainUpdate(ProviderProgressUpdate update) {
    std::visit(
        [](auto& value) {
            if constexpr (requires { value.text; })
                value.text = normalizeTerminalOutput(value.text);
        },
        update.value);
    return update;
}

QCoro::Task<void> report(ProgressHandler handler, ProviderProgressUpdate update) {
    if (!handler)
        co_return;
    auto handled = handler(plainUpdate(std::move(update)));
    co_await handled;
}

// Not awaited: the empty status may reach the handler after the run has returned.
void clearStatus(const ProgressHandler& handler) {
    report(handler, {ProviderProgressUpdate::StatusUpdate{QString()}});
}

// The updates one line of output makes, each handled before the next.
QCoro::Task<void> reportLine(std::shared_ptr<CustomProviderProgressRouter> router, ProgressHandler progress,
                             QString line) {
    for (ProviderProgressUpdate& update : router->process(line)) {
        auto reported = report(progress, std::move(update));
        co_await reported;
    }
}

CustomProviderShellRequest shellRequest(const CustomProviderInvocation& invocation,
                                        const CustomProviderRunRequest& request, quint64 timeoutSeconds,
                                        std::shared_ptr<CustomProviderProgressRouter> router,
                                        ProgressHandler progress) {
    CustomProviderShellRequest shell;
    shell.commandLine = invocation.commandLine;
    shell.workingDirectory = request.workingDirectory;
    shell.standardInput = invocation.standardInput;
    shell.timeoutSeconds = timeoutSeconds;
    shell.rawLog = request.rawLog;
    shell.stdoutHandler = [router, progress](QString line) {
        return reportLine(router, progress, std::move(line));
    };
    return shell;
}

// The format the output is read in: the one its lines showed, else the one the last probe found, else the
// one the definition's progress protocol names.
std::optional<CustomProviderOutputFormat> outputFormatOf(const CustomProviderProgressRouter& router,
                                                         const CustomProviderDefinition& definition) {
    std::optional<CustomProviderOutputFormat> format = router.detectedFormat();
    if (!format && definition.lastProbe && definition.lastProbe->adapterSpec)
        format = definition.lastProbe->adapterSpec->outputFormat;
    if (!format)
        format = outputFormat(definition.progressProtocolHint());
    return format;
}

// A run that succeeded answers its parsed message, else what it printed, else what it wrote as errors.
CodexExecutionResult answeredResult(const CustomProviderParsedOutput& parsed,
                                    const CustomProviderShellOutput& output) {
    QString message = parsed.message.trimmed();
    if (message.isEmpty())
        message = output.standardOutput.trimmed();
    if (message.isEmpty())
        message = output.standardError.trimmed();
    CodexExecutionResult result;
    result.threadID = parsed.threadID;
    result.message = normalizeTerminalOutput(message);
    result.usage = parsed.usage;
    result.stdoutText = output.standardOutput;
    result.stderrText = output.standardError;
    return result;
}

} // namespace

std::optional<CustomProviderOutputFormat> outputFormat(std::optional<CustomProviderProgressProtocol> hint) {
    if (hint == CustomProviderProgressProtocol::codexJSONL)
        return CustomProviderOutputFormat::codexJSONL;
    if (hint == CustomProviderProgressProtocol::claudeJSONL)
        return CustomProviderOutputFormat::claudeJSONL;
    return std::nullopt;
}

CustomProviderExecutor::CustomProviderExecutor(QObject* parent) : CustomProviderExecutor(Options{}, parent) {}

CustomProviderExecutor::CustomProviderExecutor(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    if (!m_options.templates)
        m_options.templates = &KnownAdapterTemplates::installed();
}

CustomProviderExecutor::~CustomProviderExecutor() {
    m_cancelled.cancel();
    m_runningProcess->stop();
    m_probeProcess->stop();
}

void CustomProviderExecutor::cancel() {
    std::exchange(m_cancelled, CancellationFlag()).cancel();
    m_runningProcess->stop();
}

QString CustomProviderExecutor::completedCommand(const QString& command) const {
    return completedCustomProviderCommand(command, *m_options.templates);
}

QCoro::Task<CustomProviderExecutor::ShellResult>
CustomProviderExecutor::runShell(CustomProviderShellRequest request,
                                 std::shared_ptr<CustomProviderProcessSlot> slot) {
    const std::shared_ptr<CustomProviderProcessSlot> held = slot ? std::move(slot) : m_runningProcess;
    const QString shell = m_options.launch.shell;
    // Nothing of this executor is touched after the read: it may be gone by then, and its going stops
    // both slots, which ends the read.
    const CancellationFlag stopping = held->stopping();
    auto reading = readCustomProviderShellEnvironment(m_options.launch.environment, stopping);
    std::optional<EnvironmentMap> environment = co_await std::move(reading);
    if (!environment || stopping.isCancelled())
        co_return std::unexpected(Error::cancelled());
    auto running = runCustomProviderShell(std::move(request), shell, std::move(*environment), held);
    co_return co_await running;
}

QCoro::Task<std::expected<CodexExecutionResult, CustomProviderExecutor::Error>>
CustomProviderExecutor::run(CustomProviderRunRequest request) {
    const CustomProviderDefinition& definition = request.definition;
    if (m_runningProcess->isSet())
        co_return std::unexpected(Error::alreadyRunning());
    if (!definition.detectedPreset)
        co_return std::unexpected(Error::unsupportedPreset());

    QPointer<CustomProviderExecutor> self(this);
    const auto hint = definition.progressProtocolHint();
    // Shared with the line handler, which may still run while this frame waits.
    const auto router = std::make_shared<CustomProviderProgressRouter>(hint, request.workingDirectory,
                                                                       definition.name, m_options.classifier);
    const ProgressHandler progress = request.progressHandler;
    const CancellationFlag cancelled = m_cancelled;
    if (!router->hasStructuredState()) {
        auto working = report(progress, {ProviderProgressUpdate::StatusUpdate{
                                            definition.name + QStringLiteral(" is working...")}});
        co_await working;
        // The executor may be gone by then (it goes with its runtime), and another run may have
        // started while the status was on its way.
        if (!self)
            co_return std::unexpected(
                Error::launchFailed(QStringLiteral("The provider was closed before the command started.")));
        if (cancelled.isCancelled()) {
            clearStatus(progress);
            co_return std::unexpected(Error::cancelled());
        }
        if (m_runningProcess->isSet()) {
            clearStatus(progress);
            co_return std::unexpected(Error::alreadyRunning());
        }
    }

    const QString command =
        addingCodexExecOptions(completedCommand(definition.command), request.workingDirectory,
                               request.sandbox, request.skipGitRepoCheck, request.bypassApprovalsAndSandbox);
    const CustomProviderInvocation invocation = customProviderInvocation(
        command, *definition.detectedPreset, definition.argumentTemplate, request.prompt, request.threadID);

    // The login shell's environment (read once, by the first run) may take seconds: it is read off the
    // main thread, and a cancel, or this executor going, ends the wait at once.
    auto reading = readCustomProviderShellEnvironment(m_options.launch.environment, cancelled);
    std::optional<EnvironmentMap> environment = co_await std::move(reading);
    if (!self)
        co_return std::unexpected(
            Error::launchFailed(QStringLiteral("The provider was closed before the command started.")));
    if (!environment) {
        clearStatus(progress);
        co_return std::unexpected(Error::cancelled());
    }
    if (m_runningProcess->isSet()) {
        clearStatus(progress);
        co_return std::unexpected(Error::alreadyRunning());
    }

    CustomProviderShellRequest shell =
        shellRequest(invocation, request, m_options.runTimeoutSeconds, router, progress);
    auto running = runCustomProviderShell(std::move(shell), m_options.launch.shell, std::move(*environment),
                                          m_runningProcess);
    const ShellResult output = co_await running;
    clearStatus(progress);
    if (!output)
        co_return std::unexpected(output.error());

    const CustomProviderParsedOutput parsed =
        parseCustomProviderOutput(output->standardOutput, outputFormatOf(*router, definition));
    // A CLI that streams its events tells its failure there, often with nothing on standard error: the
    // user reads its own words (a usage limit among them, which then offers its recovery).
    if (output->exitCode != 0) {
        // What a plain CLI printed before it failed (a whole answer, often) is its own text, told before
        // the failure on every front; a stream of events told its messages, and its failure, as they came.
        const QString said = output->standardOutput.trimmed();
        if (!router->hasStructuredState() && !parsed.error && !said.isEmpty()) {
            auto telling = report(progress, {ProviderProgressUpdate::AssistantMessage{said}});
            co_await telling;
        }
        co_return std::unexpected(Error::failed(
            output->exitCode, normalizeTerminalOutput(parsed.error.value_or(output->standardError))));
    }
    co_return answeredResult(parsed, *output);
}

} // namespace corvane
