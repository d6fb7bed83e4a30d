/*
 * Shows, searches and exports the memory of the selected project, from a slash command and three
 * buttons. A bare command and the root button get the settings panel; a query and the index button
 * go to lookup(), the export button to exportMemory(). Those two run the store's work on a
 * ProjectMemoryQueue, suspend until it is done and build a message from its result or error.
 * Without a selected project they answer with the panel and a hint instead.
 */
#include "Commands/MemoryFeature.h"

#include "Commands/CommandContext.h"
#include "Commands/FeatureOutputs.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/ProjectMemorySearch.h"
#include "Projects/RemoteProjectStore.h"
#include "Vocabulary/AppUsageInstructions.h"

#include <QStringList>
#include <QUrl>

namespace corvane {

namespace {

using Presentation = BridgeCommandOutput::Presentation;

// The English title is used twice, as the plain title and inside the localized one, so the two
// cannot drift apart.
BridgeSurfaceButton memoryButton(const QString& title, const QString& actionID, const QString& key) {
    BridgeSurfaceButton button = regularButton(title, actionID);
    button.localizedTitle = BridgeLocalizedText{key, {}, title};
    return button;
}

BridgeSurfaceKeyboard keyboardWith(BridgeSurfaceButtonRows rows) {
    return BridgeSurfaceKeyboard{
        appendCancelButtonRow(std::move(rows), QStringLiteral("ui:cancel"), QStringLiteral("Close"))};
}

BridgeSurfaceKeyboard backToSettings() {
    return keyboardWith({{memoryButton(QStringLiteral("Memory Settings"), QStringLiteral("memory:root"),
                                       QStringLiteral("command.memory.button.settings"))}});
}

// Nullopt means that the context has no project store or that nothing is selected in it; callers
// treat both alike.
std::optional<RemoteProject> selectedProject(const CommandContext& context) {
    return context.stores.projectStore ? context.stores.projectStore->selectedProject() : std::nullopt;
}

// The text already has its values filled in; the arguments hand the same values over separately
// for the wording found under the key.
BridgeSurfaceMessage localized(const QString& text, const QString& key, const QStringList& arguments) {
    BridgeSurfaceMessage message = plainMessage(text);
    message.localizedText = BridgeLocalizedText{key, arguments, text};
    return message;
}

// The context is taken by value because the coroutine suspends: the copy lives in its own frame
// and does not depend on the caller's object.
QCoro::Task<CommandResult> lookup(std::optional<QString> query, CommandContext context,
                                  Presentation presentation, std::optional<QString> toast) {
    // The word "usage" is reserved in any case and with blanks around it, so " Usage " shows the
    // instructions, even with no project selected, while "usage notes" is searched for as usual.
    if (query && query->trimmed().toLower() == QLatin1String("usage"))
        co_return commandOutput(plainMessage(MemoryFeature::usageText()), {}, toast, presentation);
    const auto project = selectedProject(context);
    // The hint comes with its own toast in place of the one passed in, which names a result that
    // is not there.
    if (!project)
        co_return commandOutput(MemoryFeature::rootMessage(context, true), {}, QStringLiteral("No project"),
                                presentation);

    // The database may be busy for seconds; the main thread does not wait for it.
    ProjectMemoryQueue queue;
    const QString path = project->path;
    // Named, not a temporary of the await: GCC 12 mishandles those across the suspension.
    std::function<MemoryResult<QString>()> search = [query, path] {
        // The lambda holds its own copies of the query and the path, so the work on the queue
        // touches neither the context nor the project.
        return ProjectMemoryStore::search(query, false, {}, false, path, QDateTime::currentDateTimeUtc());
    };
    auto searching = queue.run<QString>(std::move(search));
    const MemoryResult<QString> found = co_await std::move(searching);

    BridgeSurfaceMessage message;
    if (found) {
        QString result = found->trimmed();
        // A search that succeeds without any text still gets a visible body, to tell it from a
        // failure.
        if (result.isEmpty())
            result = QStringLiteral("(empty)");
        message = localized(QStringLiteral("# Project Memory\n\nproject: ") + project->name +
                                QStringLiteral("\npath: ") + project->path + QStringLiteral("\n\n") + result,
                            QStringLiteral("command.memory.lookup"), {project->name, project->path, result});
    } else {
        const QString description = found.error().description();
        message = localized(QStringLiteral("Memory lookup failed.\n\n") + description,
                            QStringLiteral("command.memory.lookupFailed"), {description});
    }
    message.keyboard = backToSettings();
    co_return commandOutput(std::move(message), {}, toast, presentation);
}

QCoro::Task<CommandResult> exportMemory(CommandContext context) {
    const auto project = selectedProject(context);
    if (!project)
        co_return commandOutput(MemoryFeature::rootMessage(context, true), {}, QStringLiteral("No project"),
                                Presentation::edit);

    // Same pattern as in lookup(): copies for the lambda, and named locals for the function and
    // the task so that no temporary has to survive the suspension.
    ProjectMemoryQueue queue;
    const QString name = project->name;
    const QString path = project->path;
    std::function<MemoryResult<ProjectMemoryStore::ExportedMemoryFile>()> write = [name, path] {
        return ProjectMemoryStore::exportFile(name, path);
    };
    auto writing = queue.run<ProjectMemoryStore::ExportedMemoryFile>(std::move(write));
    const auto exported = co_await std::move(writing);

    if (!exported) {
        const QString description = exported.error().description();
        BridgeSurfaceMessage failure =
            localized(QStringLiteral("Memory export failed.\n\n") + description,
                      QStringLiteral("command.memory.exportFailed"), {description});
        failure.keyboard = backToSettings();
        // Failure and success are both appended, so the panel with the export button stays in
        // place; only the answer for a missing project edits it.
        co_return commandOutput(std::move(failure), {}, std::nullopt, Presentation::append);
    }
    BridgeSurfaceMessage message = localized(
        QStringLiteral("# Project Memory Export\n\nProject: ") + name +
            QStringLiteral(
                "\n\nMemory records, tags, lifecycle metadata, and replacement history were exported "
                "as one file. In the app, use Save As on the attachment. In Telegram, the same file "
                "is sent as a document."),
        QStringLiteral("command.memory.export"), {name});
    message.keyboard = backToSettings();
    // The message carries the file's local URL and name, not its bytes, so the file must stay on
    // disk until the surface has read it.
    message.attachments = {
        BridgeSurfaceAttachment{QUrl::fromLocalFile(exported->filePath), exported->fileName}};
    co_return commandOutput(std::move(message), {}, QStringLiteral("Memory exported"), Presentation::append);
}

} // namespace

bool MemoryFeature::canHandle(const TelegramBridgeCommand& command) const {
    return std::holds_alternative<TelegramBridgeCommand::Memory>(command.value);
}

bool MemoryFeature::canHandle(const CallbackAction& action) const {
    return std::holds_alternative<CallbackAction::MemoryRoot>(action.value) ||
           std::holds_alternative<CallbackAction::MemoryShowIndex>(action.value) ||
           std::holds_alternative<CallbackAction::MemoryExport>(action.value);
}

QCoro::Task<CommandResult> MemoryFeature::handle(TelegramBridgeCommand command,
                                                 const CommandContext& context) {
    const auto* memory = std::get_if<TelegramBridgeCommand::Memory>(&command.value);
    if (!memory)
        co_return std::optional<BridgeCommandOutput>();
    // A missing query and a blank one both open the panel, and only this path clears the pending
    // input; a lookup leaves it alone.
    if (!memory->query || memory->query->trimmed().isEmpty())
        co_return commandOutput(rootMessage(context, false), {BridgeSideEffect::ClearPendingInput{}},
                                std::nullopt, Presentation::append);
    auto answering = lookup(memory->query, context, Presentation::append, std::nullopt);
    co_return co_await std::move(answering);
}

QCoro::Task<CommandResult> MemoryFeature::handle(CallbackAction action, const CommandContext& context) {
    if (std::holds_alternative<CallbackAction::MemoryRoot>(action.value))
        co_return commandOutput(rootMessage(context, false), {}, QStringLiteral("Memory"),
                                Presentation::edit);
    // The index is a lookup without a query, and it differs from a typed one in its presentation
    // and toast as well.
    if (std::holds_alternative<CallbackAction::MemoryShowIndex>(action.value)) {
        auto answering =
            lookup(std::nullopt, context, Presentation::summarizeThenAppend, QStringLiteral("Memory index"));
        co_return co_await std::move(answering);
    }
    if (std::holds_alternative<CallbackAction::MemoryExport>(action.value)) {
        auto answering = exportMemory(context);
        co_return co_await std::move(answering);
    }
    co_return std::optional<BridgeCommandOutput>();
}

// Composes the panel with or without a project. The hint flag is set by callers that needed a
// project and found none; a plain opening of the panel just says that none is selected.
BridgeSurfaceMessage MemoryFeature::rootMessage(const CommandContext& context, bool noProjectHint) {
    const auto project = selectedProject(context);
    QString text =
        QStringLiteral("# Project Memory\n\n") +
        (project ? QStringLiteral("Project: ") + project->name : QStringLiteral("Project: not selected")) +
        QStringLiteral("\nProvider prompt instructions: always on\n\nProvider prompts include the compact "
                       "CorvaneCLI memory instructions. Memory is kept in Corvane app storage per project.");
    if (noProjectHint)
        text += QStringLiteral("\n\nNo project selected. Run /projects and tap one first.");
    // The arguments are positional, so an absent value is passed as an empty string and not left
    // out: with no project and the hint on, they are "", "noProject" and "".
    BridgeSurfaceMessage message =
        localized(text, QStringLiteral("command.memory.root"),
                  {project ? project->name : QString(),
                   noProjectHint ? QStringLiteral("noProject") : QString(), QString()});
    message.keyboard =
        keyboardWith({{memoryButton(QStringLiteral("View memory index"), QStringLiteral("memory:index"),
                                    QStringLiteral("command.memory.button.index"))},
                      {memoryButton(QStringLiteral("Export memory file"), QStringLiteral("memory:export"),
                                    QStringLiteral("command.memory.button.export"))}});
    return message;
}

QString MemoryFeature::usageText() {
    return appUsageInstructions();
}

} // namespace corvane
