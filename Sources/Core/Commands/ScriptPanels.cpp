/*
 * Builds the panels that list scripts for running and for removal. Both turn commands into option
 * rows through scriptOption and return the message together with the full list behind it. The run
 * panel needs a selected project and is split into pages; the removal panel also works without a
 * project and shows everything at once.
 */
#include "Commands/ScriptPanels.h"

#include "Commands/PanelMessages.h"
#include "Projects/RemoteProjectStore.h"
#include "Scripts/CustomCommandStore.h"

#include <algorithm>

namespace corvane {

namespace {

const QString addAction = QStringLiteral("cmd:add");
const QString removeListAction = QStringLiteral("cmd:remove-list");

QString pageAction(qint64 page) {
    return QStringLiteral("cmd:page:") + QString::number(page);
}

} // namespace

// There is no default case, so a compiler with switch warnings on can point out a mode without a
// title. The empty text is reached only by a value outside the enumerators.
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

// Keeps general scripts and those of the given project; without a project only general ones
// remain.
QList<CustomScriptCommand> visibleCustomCommands(const QList<CustomScriptCommand>& commands,
                                                 const std::optional<RemoteProject>& project) {
    QList<CustomScriptCommand> visible;
    for (const auto& command : commands)
        if (!command.projectID || (project && *command.projectID == project->id))
            visible.append(command);
    // The project's scripts come first, then names in ascending order: a general "build" is listed
    // after the project's "test". Equal names within a scope keep their given order.
    std::stable_sort(visible.begin(), visible.end(),
                     [](const CustomScriptCommand& a, const CustomScriptCommand& b) {
                         if (bool(a.projectID) != bool(b.projectID))
                             return bool(a.projectID);
                         return a.name < b.name;
                     });
    return visible;
}

// Without a selected project the answer is the projects panel under a notice, and no list is
// returned, which tells this case from a project with an empty list.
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
    // Rounds up and counts an empty list as one page. With a page size of 8, 0 scripts give (1 +
    // 7) / 8 = 1 page and 9 give (9 + 7) / 8 = 2.
    const qint64 pageCount =
        std::max<qint64>((std::max<qint64>(count, 1) + scriptPanelPageSize - 1) / scriptPanelPageSize, 1);
    // An old button can ask for a page that has gone since scripts were removed; it gets the last
    // page instead.
    const qint64 shown = std::clamp<qint64>(page, 0, pageCount - 1);
    const qint64 start = shown * scriptPanelPageSize;
    QList<BridgeScriptOption> rows;
    for (qint64 index = start; index < std::min(start + scriptPanelPageSize, count); ++index)
        rows.append(scriptOption(listed[index]));
    const auto previous = shown > 0 ? std::optional<QString>(pageAction(shown - 1)) : std::nullopt;
    const auto next = shown < pageCount - 1 ? std::optional<QString>(pageAction(shown + 1)) : std::nullopt;
    // The list returned is the whole one, not just the page shown, so the row at position n of a
    // page is element start + n.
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
