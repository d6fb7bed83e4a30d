/*
 * Registers a project from a path and an optional name, given either in one command or in two
 * prompted steps. Each prompt sets the pending input that handlePendingInput reads next, first
 * ProjectAddPath, then ProjectAddName with the path inside it. Both routes end in registerProject,
 * which asks the project service to add the folder and answers with the project list.
 */
#include "Commands/ProjectAddFeature.h"

#include "Commands/FeatureOutputs.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// Shared by the typed command and the button, so both open the dialogue with the same words.
const QString askPathText = QStringLiteral("Send project absolute path.\nSend /help to reset.");

// The prompt and the state that interprets its reply leave in one output, so a question is not
// asked without recording what the answer means.
BridgeCommandOutput askFor(const QString& text, PendingInput next, Presentation presentation) {
    return commandOutput(plainMessage(text), {BridgeSideEffect::SetPendingInput{std::move(next)}},
                         std::nullopt, presentation);
}

// A relative path would be created under whatever folder the program happens to run in; only a path that
// is absolute once "~" is expanded is registered.
bool isAbsoluteAfterHome(const QString& path) {
    // "/srv/app", "~" and "~/app" pass; "app", "./app" and "~name/app" do not, since only the bare
    // "~" form is accepted.
    const QString trimmed = path.trimmed();
    return trimmed.startsWith(QLatin1Char('/')) || trimmed == QLatin1String("~") ||
           trimmed.startsWith(QLatin1String("~/"));
}

// Callers must have checked context.services, which is dereferenced here without a test.
BridgeCommandOutput registerProject(const QString& path, const std::optional<QString>& name,
                                    const CommandContext& context) {
    const auto& projects = context.services->projects;
    // Starting from an invalidPath error lets a relative path take the same failure branch as a
    // refusal by the service, without the service being called.
    std::expected<RemoteProject, RemoteProjectStoreError> added =
        std::unexpected(RemoteProjectStoreError{RemoteProjectStoreError::Code::invalidPath, {}});
    if (isAbsoluteAfterHome(path))
        added = projects.add(path, name);
    if (!added)
        return commandOutput(
            plainMessage(QStringLiteral("Failed to add project: ") + added.error().description()), {},
            std::nullopt, Presentation::append);
    // Read after the addition, so that the list shown reflects it.
    const BridgeSurfaceMessage panel = projects.listMessage(0);
    // The two-argument arg() fills both places in one pass, so a "%2" inside a project name is not
    // replaced by the path.
    BridgeSurfaceMessage message =
        plainMessage(QStringLiteral("Project added: %1\n%2\n\n").arg(added->name, added->path) + panel.text);
    message.keyboard = panel.keyboard;
    return commandOutput(std::move(message), {}, std::nullopt, Presentation::append);
}

} // namespace

bool ProjectAddFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::ProjectAdd>(command.value);
}

QCoro::Task<CommandResult> ProjectAddFeature::handle(TelegramBridgeCommand command,
                                                     const CommandContext& context) {
    const auto* add = std::get_if<TelegramBridgeCommand::ProjectAdd>(&command.value);
    if (!add || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    // A path in the command skips the dialogue; a missing or blank one starts it.
    if (add->path && !add->path->trimmed().isEmpty())
        co_return registerProject(*add->path, add->name, context);
    co_return askFor(askPathText, PendingInput::ProjectAddPath{}, Presentation::append);
}

bool ProjectAddFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ProjectAdd>(action.value);
}

QCoro::Task<CommandResult> ProjectAddFeature::handle(CallbackAction action, const CommandContext&) {
    if (!canHandle(action))
        co_return std::optional<BridgeCommandOutput>();
    co_return askFor(askPathText, PendingInput::ProjectAddPath{}, Presentation::edit);
}

QCoro::Task<CommandResult> ProjectAddFeature::handlePendingInput(PendingInput pending, QString text,
                                                                 const CommandContext& context) {
    if (!context.services)
        co_return std::optional<BridgeCommandOutput>();
    const QString trimmed = text.trimmed();
    if (std::holds_alternative<PendingInput::ProjectAddPath>(pending.value)) {
        // An empty reply sets the same pending step again, so the dialogue stays at the path
        // instead of moving on to the name.
        if (trimmed.isEmpty())
            co_return askFor(QStringLiteral("Path is empty. Send project absolute path."),
                             PendingInput::ProjectAddPath{}, Presentation::append);
        // The trimmed path travels inside the next pending input, as no other place keeps it
        // between the two messages. It is checked in registerProject, once the name has arrived.
        co_return askFor(QStringLiteral("Send display name, or send '-' to keep folder name."),
                         PendingInput::ProjectAddName{trimmed}, Presentation::append);
    }
    if (const auto* naming = std::get_if<PendingInput::ProjectAddName>(&pending.value)) {
        // Both "-" and a blank reply pass no name at all, so "-" never becomes a display name.
        const bool keepFolderName = trimmed.isEmpty() || trimmed == QLatin1String("-");
        co_return registerProject(naming->path,
                                  keepFolderName ? std::nullopt : std::optional<QString>(trimmed), context);
    }
    co_return std::optional<BridgeCommandOutput>();
}

} // namespace corvane
