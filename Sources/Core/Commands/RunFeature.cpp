/*
 * Turns a chat's shell command into one run and one answer. The two handlers check the settings
 * switch, then that there is a command line, and both end in run, which asks the shell service
 * whether it is busy, starts the command in the chosen folder and words the outcome. When the
 * command line is blank, the answer sets a pending input, so that the chat's next text arrives at
 * handlePendingInput.
 */
#include "Commands/RunFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Process/TruncatedText.h"
#include "Projects/RemoteProjectStore.h"

#include <QDir>

namespace corvane {

namespace {

// Applied to stdout and stderr separately, so the length of a reply has to be reckoned with both,
// plus the labels and the exit line.
constexpr int outputLimit = 2500;

const QString disabledText = QStringLiteral("/run is disabled in settings.");
const QString busyText = QStringLiteral(
    "다른 shell 작업이 아직 실행 중입니다.\n\n- 다른 app 실행 스크립트\n- /run\n- shell 기반 커스텀 "
    "스크립트\n\n이 작업이 끝난 뒤 다시 시도해주세요.");

BridgeCommandOutput answer(const QString& text, QList<BridgeSideEffect> sideEffects = {}) {
    return commandOutput(plainMessage(text), std::move(sideEffects), std::nullopt,
                         BridgeCommandOutput::Presentation::append);
}

// The selected project's folder, else the configured default workspace, else the bridge's own.
std::optional<QString> workingDirectory(const CommandContext& context) {
    if (const RemoteProjectStore* store = context.stores.projectStore) {
        const QString& selected = store->selectedProjectIDValue();
        // The stored selection is matched as upper-case text without braces. A selection that
        // matches no project falls through to the default workspace.
        if (!selected.isEmpty())
            for (const RemoteProject& project : store->projects())
                if (project.id.toString(QUuid::WithoutBraces).toUpper() == selected)
                    return project.path;
    }
    QString workspace = context.config.defaultWorkspace.trimmed();
    if (workspace.isEmpty())
        return std::nullopt;
    // Dropping just the tilde keeps the slash: "~/work" becomes the home path followed by "/work".
    // A form such as "~name/work" is passed on unchanged.
    if (workspace == QLatin1String("~") || workspace.startsWith(QLatin1String("~/")))
        workspace = QDir::homePath() + workspace.mid(1);
    return workspace;
}

// The command line is taken by value so that it lives through the suspensions. The context is a
// reference and is read after the first one, so the caller has to keep it alive.
QCoro::Task<BridgeCommandOutput> run(QString commandLine, const CommandContext& context) {
    const auto services = context.services; // kept alive across the run
    if (co_await services->shell.runnerBusy())
        co_return answer(busyText);
    const auto outcome = co_await services->shell.runCommand(commandLine, workingDirectory(context));
    if (outcome)
        co_return answer(shellRunResultText(*outcome));
    // Another job can start between the busy check and the launch, so the runner's own refusal
    // gets the same answer.
    if (outcome.error().kind == ShellCommandRunnerError::Kind::alreadyRunning)
        co_return answer(busyText);
    co_return answer(QStringLiteral("Failed to run shell command: ") + outcome.error().description());
}

} // namespace

// The exit line is there even after a time-out, while a stream that comes back empty is left out
// with its label: a silent success gives just "exit: 0".
QString shellRunResultText(const ShellCommandResult& result) {
    QStringList parts;
    if (result.timedOut)
        parts << QStringLiteral("Command timed out.");
    parts << QStringLiteral("exit: %1").arg(result.exitCode);
    if (const QString out = truncatedText(result.stdout, outputLimit); !out.isEmpty())
        parts << QStringLiteral("stdout:\n") + out;
    if (const QString err = truncatedText(result.stderr, outputLimit); !err.isEmpty())
        parts << QStringLiteral("stderr:\n") + err;
    return parts.join(QStringLiteral("\n\n"));
}

bool RunFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Run>(command.value);
}

QCoro::Task<CommandResult> RunFeature::handle(TelegramBridgeCommand command, const CommandContext& context) {
    const auto* request = std::get_if<TelegramBridgeCommand::Run>(&command.value);
    if (!request || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    if (!context.config.allowShellCommand)
        co_return answer(disabledText);
    if (!request->command || request->command->trimmed().isEmpty())
        co_return answer(QStringLiteral("Send shell command to run.\nSend /help to reset."),
                         {BridgeSideEffect::SetPendingInput{PendingInput::RunCommand{}}});
    co_return co_await run(*request->command, context);
}

QCoro::Task<CommandResult> RunFeature::handlePendingInput(PendingInput pending, QString text,
                                                          const CommandContext& context) {
    if (!std::holds_alternative<PendingInput::RunCommand>(pending.value) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    // Tested again because the setting may have been switched off since the question was asked.
    if (!context.config.allowShellCommand)
        co_return answer(disabledText);
    const QString commandLine = text.trimmed();
    // Setting the same pending input again keeps the chat waiting for a command.
    if (commandLine.isEmpty())
        co_return answer(QStringLiteral("Command is empty. Send shell command."),
                         {BridgeSideEffect::SetPendingInput{PendingInput::RunCommand{}}});
    co_return co_await run(commandLine, context);
}

} // namespace corvane
