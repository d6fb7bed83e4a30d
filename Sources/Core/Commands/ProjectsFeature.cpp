/*
 * Answers the project commands and panel buttons by calling the project service and wrapping its
 * result in a message. Typed commands list projects or select one by query; buttons turn pages,
 * select, remove or open the removal list. The store is read directly just to look up a tapped
 * project and the path selected before a change, while changes go through the service. A change
 * that fails is answered with its error instead of a confirmation.
 */
#include "Commands/ProjectsFeature.h"

#include "Commands/FeatureOutputs.h"
#include "Projects/RemoteProjectStore.h"

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// The English text is used twice, as the plain message and as the fallback for a key without a
// translation.
BridgeSurfaceMessage localized(const QString& text, const QString& key, const QStringList& arguments = {}) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.localizedText = BridgeLocalizedText{key, arguments, text};
    return message;
}

// Gives nothing both when there is no project store and when the id is not in it, so callers treat
// the two alike.
std::optional<RemoteProject> storedProject(const CommandContext& context, const QUuid& id) {
    if (!context.stores.projectStore)
        return std::nullopt;
    for (const RemoteProject& project : context.stores.projectStore->projects())
        if (project.id == id)
            return project;
    return std::nullopt;
}

std::optional<QString> selectedPath(const CommandContext& context) {
    if (!context.stores.projectStore)
        return std::nullopt;
    const auto selected = context.stores.projectStore->selectedProject();
    return selected ? std::optional<QString>(selected->path) : std::nullopt;
}

// As an addition that was not saved answers: the change did not happen, and why.
BridgeSurfaceMessage unsavedAnswer(const QString& verb, const RemoteProjectStoreError& error) {
    return plainMessage(QStringLiteral("Failed to %1 project: %2").arg(verb, error.description()));
}

// Takes over the panel's keyboard as well as its text, so the next removal can be tapped straight
// from the confirmation.
BridgeSurfaceMessage removalConfirmation(const QString& name, const BridgeSurfaceMessage& panel) {
    BridgeSurfaceMessage message =
        plainMessage(QStringLiteral("Project removed: ") + name + QStringLiteral("\n\n") + panel.text);
    message.keyboard = panel.keyboard;
    return message;
}

} // namespace

bool ProjectsFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Projects>(command.value) ||
           std::holds_alternative<TelegramBridgeCommand::ProjectUse>(command.value);
}

QCoro::Task<CommandResult> ProjectsFeature::handle(TelegramBridgeCommand command,
                                                   const CommandContext& context) {
    if (!canHandle(command) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto& projects = context.services->projects;
    const auto* use = std::get_if<TelegramBridgeCommand::ProjectUse>(&command.value);
    // "/projects" has no ProjectUse value and so gives an empty query, which makes it share the
    // listing branch with a "/project_use" that names nothing.
    const QString query = use && use->query ? *use->query : QString();
    if (query.trimmed().isEmpty())
        co_return commandOutput(projects.listMessage(0), {}, std::nullopt, Presentation::append);

    // Must be read before selectStoredByQuery, which may change the selection; afterwards the
    // earlier path could no longer be told from the store.
    const std::optional<QString> previousPath = selectedPath(context);
    // The result has two layers: an error when the selection failed, and an empty optional when
    // the query found no project. Each gets its own answer below.
    const auto found = projects.selectStoredByQuery(query);
    if (!found)
        co_return commandOutput(unsavedAnswer(QStringLiteral("select"), found.error()), {}, std::nullopt,
                                Presentation::append);
    const std::optional<RemoteProject>& selected = *found;
    if (!selected)
        co_return commandOutput(localized(QStringLiteral("Project not found: ") + query,
                                          QStringLiteral("command.projects.notFound"), {query}),
                                {}, std::nullopt, Presentation::append);
    // The service makes the final English text from this line and the earlier path. The localised
    // form takes only the name and path as its arguments.
    const QString text = projects.selectionMessage(
        QStringLiteral("Using project: %1\n%2").arg(selected->name, selected->path), previousPath);
    co_return commandOutput(
        localized(text, QStringLiteral("command.projects.selected"), {selected->name, selected->path}), {},
        std::nullopt, Presentation::append);
}

bool ProjectsFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::ProjectPage>(action.value) ||
           std::holds_alternative<CallbackAction::ProjectSelect>(action.value) ||
           std::holds_alternative<CallbackAction::ProjectRemove>(action.value) ||
           std::holds_alternative<CallbackAction::ProjectRemoveList>(action.value);
}

// Each kind of button is tested in turn and returns from its own branch, so what reaches the end
// can only be the request for the removal list.
QCoro::Task<CommandResult> ProjectsFeature::handle(CallbackAction action, const CommandContext& context) {
    if (!canHandle(action) || !context.services)
        co_return std::optional<BridgeCommandOutput>();
    const auto& projects = context.services->projects;

    // The page number comes from the button and may be out of date, so it is left to the service
    // to settle which page is shown.
    if (const auto* page = std::get_if<CallbackAction::ProjectPage>(&action.value))
        co_return commandOutput(projects.listMessage(page->page), {}, std::nullopt, Presentation::edit);

    if (const auto* select = std::get_if<CallbackAction::ProjectSelect>(&action.value)) {
        // Looked up when tapped: a project removed since the panel was shown must not select another.
        const auto project = storedProject(context, select->projectID);
        // The expiry notice is appended as a new message, so the outdated panel is not overwritten
        // by it.
        if (!project)
            co_return commandOutput(
                localized(QStringLiteral("Project entry no longer available. Open /projects again."),
                          QStringLiteral("command.projects.entryExpired")),
                {}, std::nullopt, Presentation::append);
        // The project just looked up is handed over whole, so the service selects exactly that
        // entry and does not search by name or number. On success it returns the text to show.
        const auto text =
            projects.selectItem(StoredProjectListItem{*project}, ProjectSelectionAction::projectPicker);
        // A failed save still ends the panel with a summary, but one that says nothing was
        // selected, so that it does not read like the success case.
        if (!text)
            co_return commandOutput(unsavedAnswer(QStringLiteral("select"), text.error()), {},
                                    QStringLiteral("Project not selected"),
                                    Presentation::summarizeThenAppend);
        co_return commandOutput(
            localized(*text, QStringLiteral("command.projects.selected"), {project->name, project->path}), {},
            QStringLiteral("Project selected"), Presentation::summarizeThenAppend);
    }

    if (const auto* remove = std::get_if<CallbackAction::ProjectRemove>(&action.value)) {
        // Three outcomes: an error when the removal failed, an empty optional when no such project
        // was stored, and otherwise the removed project's name. That is why the name is reached
        // with two dereferences.
        const auto removed = projects.removeStoredByID(remove->projectID);
        if (!removed)
            co_return commandOutput(unsavedAnswer(QStringLiteral("remove"), removed.error()), {},
                                    QStringLiteral("Project not removed"), Presentation::summarizeThenAppend);
        // A second tap on the same button ends here. It is no failure, so the list is simply
        // redrawn without the missing project.
        if (!*removed)
            co_return commandOutput(projects.removalListMessage(), {}, QStringLiteral("Already removed"),
                                    Presentation::edit);
        // The answer says what was removed before the list of what is left: shown where no panel was
        // tapped (the window's sidebar), or where a toast goes unseen, the list alone reads as if nothing
        // had been removed.
        co_return commandOutput(removalConfirmation(**removed, projects.removalListMessage()), {},
                                QStringLiteral("Removed ") + **removed, Presentation::edit);
    }

    // Only ProjectRemoveList is left here: canHandle admits four kinds and the other three have
    // returned above.
    co_return commandOutput(projects.removalListMessage(), {}, QStringLiteral("Remove a project"),
                            Presentation::edit);
}

} // namespace corvane
