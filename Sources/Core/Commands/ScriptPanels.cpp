#include "Commands/ScriptPanels.h"

#include "Platform/GraphemeText.h"
#include "Projects/RemoteProjectStore.h"
#include "Scripts/CustomCommandStore.h"

#include <algorithm>

namespace corvane {

namespace {

const QString addAction = QStringLiteral("cmd:add");
const QString removeListAction = QStringLiteral("cmd:remove-list");
const QString cancelAction = QStringLiteral("ui:cancel");
const QString cancelTitle = QStringLiteral("Cancel");

QString pageAction(qint64 page) {
    return QStringLiteral("cmd:page:%1").arg(page);
}

BridgeSurfaceButton button(const QString& title, const QString& action,
                           BridgeSurfaceButton::Role role = BridgeSurfaceButton::Role::regular) {
    return BridgeSurfaceButton{title, action, role, std::nullopt};
}

BridgeSurfaceButton localizedButton(const QString& title, const QString& key, const QString& action,
                                    BridgeSurfaceButton::Role role = BridgeSurfaceButton::Role::regular) {
    return BridgeSurfaceButton{title, action, role, BridgeLocalizedText{key, {}, title}};
}

QList<BridgeSurfaceButton> addRemoveRow(const QString& add, const QString& remove) {
    return {button(QStringLiteral("Add"), add), button(QStringLiteral("Remove"), remove)};
}

// Titles of 29 characters or more would wrap in most clients.
QString rowButtonTitle(const QString& title) {
    const QString trimmed = title.trimmed();
    return graphemeCountUpTo(trimmed, 29) >= 29 ? firstGraphemes(trimmed, 27) + QStringLiteral("...")
                                                : trimmed;
}

} // namespace

QString executionModeTitle(CustomScriptExecutionMode mode) {
    switch (mode) {
    case CustomScriptExecutionMode::app:
        return QStringLiteral("App executes");
    case CustomScriptExecutionMode::terminal:
        return QStringLiteral("Terminal tab");
    case CustomScriptExecutionMode::system:
        return QStringLiteral("System executes");
    case CustomScriptExecutionMode::ask:
        return QStringLiteral("Ask when running");
    }
    return {};
}

BridgeScriptOption scriptOption(const CustomScriptCommand& command) {
    return BridgeScriptOption{canonicalUuidString(command.id),
                              command.displayTitle(),
                              command.name,
                              command.detailText(),
                              toString(command.executionMode),
                              command.projectID ? QStringLiteral("project") : QStringLiteral("general")};
}

QList<CustomScriptCommand> visibleCustomCommands(const QList<CustomScriptCommand>& commands,
                                                 const std::optional<RemoteProject>& project) {
    QList<CustomScriptCommand> visible;
    for (const auto& command : commands)
        if (!command.projectID || (project && *command.projectID == project->id))
            visible.append(command);
    std::stable_sort(visible.begin(), visible.end(),
                     [](const CustomScriptCommand& a, const CustomScriptCommand& b) {
                         if (bool(a.projectID) != bool(b.projectID))
                             return bool(a.projectID);
                         return a.name < b.name;
                     });
    return visible;
}

BridgeSurfaceMessage localizedScriptsPanelMessage(
    const QString& projectName, const QString& projectPath, const QList<BridgeScriptOption>& rows,
    qint64 pageIndex, qint64 pageCount, qint64 firstIndex, const QString& add, const QString& remove,
    const std::optional<QString>& previous, const QString& refresh, const std::optional<QString>& next) {
    BridgeSurfaceMessage message;
    if (rows.isEmpty()) {
        message.text =
            QStringLiteral("No scripts registered for %1.\nTap Add to register one.\nThe script runs "
                           "with cwd set to the selected project and receives $projdir, $projname, "
                           "$project_id, and $args.")
                .arg(projectName);
        message.localizedText =
            BridgeLocalizedText{QStringLiteral("command.panel.scripts.empty"), {projectName}, message.text};
        message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(
            {addRemoveRow(add, remove), {button(QStringLiteral("Refresh"), pageAction(0))}}, cancelAction,
            cancelTitle)};
        return message;
    }
    QStringList lines{
        QStringLiteral("Scripts for %1 page %2/%3:").arg(projectName).arg(pageIndex + 1).arg(pageCount),
        QStringLiteral("Tap a button to run."),
        QStringLiteral("Scripts run with cwd set to %1.").arg(projectPath)};
    BridgeSurfaceButtonRows buttons{addRemoveRow(add, remove)};
    for (qsizetype position = 0; position < rows.size(); ++position) {
        const auto& row = rows[position];
        const qint64 number = firstIndex + position + 1;
        lines << QStringLiteral("%1. %2 (%3, %4)")
                     .arg(number)
                     .arg(row.displayTitle, row.commandName, row.executionModeShortTitle)
              << QStringLiteral("   ") + row.detailText;
        buttons.append({button(QStringLiteral("%1. %2").arg(number).arg(rowButtonTitle(row.displayTitle)),
                               QStringLiteral("cmd:run:%1").arg(number - 1))});
    }
    QList<BridgeSurfaceButton> navigation;
    if (previous)
        navigation.append(button(QStringLiteral("◀ Prev"), *previous));
    navigation.append(button(QStringLiteral("Refresh"), refresh));
    if (next)
        navigation.append(button(QStringLiteral("Next ▶"), *next));
    buttons.append(navigation);
    message.text = lines.join(QLatin1Char('\n'));
    message.localizedText = BridgeLocalizedText{QStringLiteral("command.panel.scripts"), {}, message.text};
    message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(buttons, cancelAction, cancelTitle)};
    return message;
}

BridgeSurfaceMessage localizedScriptRemovalPanelMessage(const QString& scope,
                                                        const QList<BridgeScriptOption>& options,
                                                        const QString& backAction) {
    BridgeSurfaceMessage message;
    if (options.isEmpty()) {
        message.text =
            QStringLiteral("No scripts available to remove in %1.\nRun /scripts and tap Add to register one.")
                .arg(scope);
        message.localizedText =
            BridgeLocalizedText{QStringLiteral("command.panel.scripts.remove.empty"), {scope}, message.text};
        message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(
            {addRemoveRow(addAction, removeListAction), {button(QStringLiteral("Refresh"), pageAction(0))}},
            cancelAction, cancelTitle)};
        return message;
    }
    QStringList lines{QStringLiteral("Select script to remove in %1:").arg(scope),
                      QStringLiteral("Tap a button to remove.")};
    BridgeSurfaceButtonRows buttons;
    for (qsizetype position = 0; position < options.size(); ++position) {
        const auto& option = options[position];
        lines << QStringLiteral("%1. %2 (%3, %4)")
                     .arg(position + 1)
                     .arg(option.displayTitle, option.scopeLabel.value_or(QStringLiteral("general")),
                          option.executionModeShortTitle)
              << QStringLiteral("   ") + option.detailText;
        buttons.append(
            {button(QStringLiteral("🗑 %1. %2").arg(position + 1).arg(rowButtonTitle(option.displayTitle)),
                    QStringLiteral("cmd:remove:") + option.id, BridgeSurfaceButton::Role::destructive)});
    }
    buttons.append({localizedButton(QStringLiteral("Back to scripts"),
                                    QStringLiteral("command.button.backToScripts"), backAction)});
    message.text = lines.join(QLatin1Char('\n'));
    message.localizedText =
        BridgeLocalizedText{QStringLiteral("command.panel.scripts.remove"), {scope}, message.text};
    message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(buttons, cancelAction, cancelTitle)};
    return message;
}

ScriptPanel scriptsPanel(const RemoteProjectStore& projects, const CustomCommandStore& commands, qint64 page,
                         const std::function<BridgeSurfaceMessage(qint64)>& projectsPanel) {
    const auto project = projects.selectedProject();
    if (!project) {
        const BridgeSurfaceMessage panel = projectsPanel ? projectsPanel(0) : BridgeSurfaceMessage();
        BridgeSurfaceMessage message;
        message.text = QStringLiteral("Select a project to list scripts.\n\n") + panel.text;
        message.keyboard = panel.keyboard;
        return {message, std::nullopt};
    }
    const QList<CustomScriptCommand> listed = commands.displayOrderedCommands(project->id);
    const qint64 count = listed.size();
    const qint64 pageCount =
        std::max<qint64>((std::max<qint64>(count, 1) + scriptPanelPageSize - 1) / scriptPanelPageSize, 1);
    const qint64 shown = std::clamp<qint64>(page, 0, pageCount - 1);
    const qint64 start = shown * scriptPanelPageSize;
    QList<BridgeScriptOption> rows;
    for (qint64 index = start; index < std::min(start + scriptPanelPageSize, count); ++index)
        rows.append(scriptOption(listed[index]));
    const auto previous = shown > 0 ? std::optional<QString>(pageAction(shown - 1)) : std::nullopt;
    const auto next = shown < pageCount - 1 ? std::optional<QString>(pageAction(shown + 1)) : std::nullopt;
    return {localizedScriptsPanelMessage(project->name, project->path, rows, shown, pageCount, start,
                                         addAction, removeListAction, previous, pageAction(shown), next),
            listed};
}

ScriptPanel scriptRemovalPanel(const RemoteProjectStore& projects, const CustomCommandStore& commands) {
    const auto project = projects.selectedProject();
    const QList<CustomScriptCommand> listed = visibleCustomCommands(commands.commands(), project);
    QList<BridgeScriptOption> options;
    for (const auto& command : listed)
        options.append(scriptOption(command));
    const QString scope =
        project ? project->name + QStringLiteral(" + general scope") : QStringLiteral("general scope");
    return {localizedScriptRemovalPanelMessage(scope, options, pageAction(0)), listed};
}

} // namespace corvane
