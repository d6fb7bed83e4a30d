/*
 * Turns the project store's current state into the paged projects panel, the removal panel and the
 * short texts about a selection. Both panels start from projectOptions, which caps and converts
 * the stored list; paging is then worked out on that capped list. The functions only read the
 * store, so a panel is a snapshot and its page buttons carry page numbers, not projects.
 */
#include "Commands/ProjectPanels.h"

#include "Commands/PanelButtons.h"
#include "Commands/PanelMessages.h"
#include "Projects/RemoteProjectStore.h"
#include "Vocabulary/BridgeProjectOption.h"

#include <algorithm>

namespace corvane {

namespace {

const QString addAction = QStringLiteral("project:add");
const QString removeListAction = QStringLiteral("project:remove-list");

// Page numbers in actions count from 0, so the first page is "project:page:0".
QString pageAction(qint64 page) {
    return QStringLiteral("project:page:") + QString::number(page);
}

// The selected project is recognised by comparing paths. With no selection, no option is marked.
QList<BridgeProjectOption> projectOptions(const RemoteProjectStore& store) {
    const auto selected = currentlySelectedProject(store);
    QList<BridgeProjectOption> options;
    // mid() returns a list of its own, which the loop keeps alive after the temporary snapshot is
    // gone. A shorter list is returned whole.
    for (const RemoteProject& project : store.projectListSnapshot().projects.mid(0, projectPanelListLimit))
        options.append(BridgeProjectOption{RemoteProjectStore::normalizedPath(project.path), project.name,
                                           project.path, true, selected && selected->path == project.path,
                                           project.id});
    return options;
}

} // namespace

std::optional<RemoteProject> currentlySelectedProject(const RemoteProjectStore& store) {
    return store.selectedProject();
}

BridgeSurfaceMessage projectsPanelMessage(const RemoteProjectStore& store, qint64 page) {
    const QList<BridgeProjectOption> all = projectOptions(store);
    // An empty store gets its own panel with just Add and Cancel, as there is nothing to page
    // through or remove.
    if (all.isEmpty()) {
        BridgeSurfaceMessage message;
        message.text = QStringLiteral("No projects found. Tap Add or run Codex once in your project.");
        message.localizedText =
            BridgeLocalizedText{QStringLiteral("command.panel.projects.empty"), {}, message.text};
        message.keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow(
            localizedPanelKeyboardRows({{BridgeSurfaceButton{
                QStringLiteral("Add"), addAction, BridgeSurfaceButton::Role::regular, std::nullopt}}}),
            QStringLiteral("ui:cancel"), QStringLiteral("Cancel"))};
        return message;
    }

    // Rounds up: with 8 to a page, 8 projects give (8 + 7) / 8 = 1 page and 17 give 24 / 8 = 3.
    const qint64 pageCount =
        std::max<qint64>((all.size() + projectPanelPageSize - 1) / projectPanelPageSize, 1);
    // With 17 projects, a request for page 5 is clamped to page 2, which starts at index 16 and
    // shows one project. This happens when projects were removed after the button was drawn.
    const qint64 shown = std::clamp<qint64>(page, 0, pageCount - 1);
    const qint64 first = shown * projectPanelPageSize;
    // Refresh and the neighbours are built from the clamped page, so a stale number is not carried
    // on. The first page has no previous action and the last no next one.
    return localizedProjectsPanelMessage(
        all.mid(first, projectPanelPageSize), shown, pageCount, first, addAction, removeListAction,
        shown > 0 ? std::optional(pageAction(shown - 1)) : std::nullopt, pageAction(shown),
        shown < pageCount - 1 ? std::optional(pageAction(shown + 1)) : std::nullopt);
}

// Not paged: it lists all the capped options from number 1, and Back leads to the first page.
BridgeSurfaceMessage projectsRemovalPanelMessage(const RemoteProjectStore& store) {
    return localizedProjectRemovalPanelMessage(projectOptions(store), 0, pageAction(0));
}

QString projectSelectionLogLine(const QString& source, const std::optional<RemoteProject>& previous,
                                const std::optional<RemoteProject>& selected) {
    const auto side = [](const std::optional<RemoteProject>& project) {
        return project ? QStringLiteral("%1 [%2]").arg(project->name, canonicalUuidString(project->id))
                       : QStringLiteral("none");
    };
    // arg() with three values substitutes in one pass, so percent signs in a project name stay as
    // they are.
    return QStringLiteral("Project selection [%1]: %2 -> %3").arg(source, side(previous), side(selected));
}

QString projectSelectedText(const RemoteProject& project) {
    return QStringLiteral("Using project: %1\n%2").arg(project.name, project.path);
}

} // namespace corvane
