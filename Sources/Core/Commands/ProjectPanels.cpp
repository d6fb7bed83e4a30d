#include "Commands/ProjectPanels.h"

#include "Commands/ModelSelectionPanels.h"
#include "Projects/RemoteProjectStore.h"
#include "Vocabulary/BridgeProjectOption.h"
#include "Vocabulary/CallbackAction.h"

#include <algorithm>

namespace corvane {

namespace {

const QString addAction = QStringLiteral("project:add");
const QString removeListAction = QStringLiteral("project:remove-list");
const QString cancelAction = QStringLiteral("ui:cancel");

QString pageAction(qint64 page) {
    return QStringLiteral("project:page:%1").arg(page);
}

// Long names would wrap a button over two lines in most clients.
QString buttonName(const QString& name) {
    return trimmedTitle(name, 28);
}

QList<BridgeProjectOption> projectOptions(const RemoteProjectStore& store) {
    const auto selected = currentlySelectedProject(store);
    QList<BridgeProjectOption> options;
    for (const RemoteProject& project : store.projectListSnapshot().projects.mid(0, projectPanelListLimit))
        options.append(BridgeProjectOption{RemoteProjectStore::normalizedPath(project.path), project.name,
                                           project.path, true, selected && selected->path == project.path,
                                           project.id});
    return options;
}

QStringList projectLines(const QList<BridgeProjectOption>& options, qsizetype firstIndex) {
    QStringList lines;
    for (qsizetype index = 0; index < options.size(); ++index) {
        const auto& option = options[index];
        lines << QStringLiteral("%1. %2%3")
                     .arg(firstIndex + index + 1)
                     .arg(option.name, option.isSelected ? QStringLiteral(" *") : QString())
              << QStringLiteral("   ") + option.path;
    }
    return lines;
}

BridgeSurfaceButton button(const QString& title, const QString& action,
                           BridgeSurfaceButton::Role role = BridgeSurfaceButton::Role::regular) {
    return BridgeSurfaceButton{title, action, role, std::nullopt};
}

} // namespace

std::optional<RemoteProject> currentlySelectedProject(const RemoteProjectStore& store) {
    return store.selectedProject();
}

BridgeSurfaceMessage projectsPanelMessage(const RemoteProjectStore& store, qint64 page) {
    const QList<BridgeProjectOption> all = projectOptions(store);
    BridgeSurfaceMessage message;
    if (all.isEmpty()) {
        message.text = QStringLiteral("No projects found. Tap Add or run Codex once in your project.");
        message.localizedText =
            BridgeLocalizedText{QStringLiteral("command.panel.projects.empty"), {}, message.text};
        BridgeSurfaceButton add = button(QStringLiteral("Add"), addAction);
        add.localizedTitle =
            BridgeLocalizedText{QStringLiteral("command.button.add"), {}, QStringLiteral("Add")};
        message.keyboard =
            BridgeSurfaceKeyboard{appendCancelButtonRow({{add}}, cancelAction, QStringLiteral("Cancel"))};
        return message;
    }

    const qint64 pageCount =
        std::max<qint64>((all.size() + projectPanelPageSize - 1) / projectPanelPageSize, 1);
    const qint64 shown = std::clamp<qint64>(page, 0, pageCount - 1);
    const qsizetype first = shown * projectPanelPageSize;
    const QList<BridgeProjectOption> options = all.mid(first, projectPanelPageSize);

    QStringList lines{QStringLiteral("Projects page %1/%2:").arg(shown + 1).arg(pageCount),
                      QStringLiteral("Tap a button to select.")};
    lines << projectLines(options, first);
    message.text = lines.join(QLatin1Char('\n'));

    BridgeSurfaceButtonRows rows;
    rows.append(
        {button(QStringLiteral("Add"), addAction), button(QStringLiteral("Remove"), removeListAction)});
    for (qsizetype index = 0; index < options.size(); ++index)
        rows.append(
            {button(QStringLiteral("%1. %2").arg(first + index + 1).arg(buttonName(options[index].name)),
                    CallbackAction(CallbackAction::ProjectSelect{*options[index].storedProjectID}).data())});
    QList<BridgeSurfaceButton> navigation;
    if (shown > 0)
        navigation.append(button(QStringLiteral("◀ Prev"), pageAction(shown - 1)));
    navigation.append(button(QStringLiteral("Refresh"), pageAction(shown)));
    if (shown < pageCount - 1)
        navigation.append(button(QStringLiteral("Next ▶"), pageAction(shown + 1)));
    rows.append(navigation);
    message.keyboard =
        BridgeSurfaceKeyboard{appendCancelButtonRow(rows, cancelAction, QStringLiteral("Cancel"))};
    return message;
}

BridgeSurfaceMessage projectsRemovalPanelMessage(const RemoteProjectStore& store) {
    const QList<BridgeProjectOption> options = projectOptions(store);
    const auto back = button(QStringLiteral("← Back"), pageAction(0));
    BridgeSurfaceMessage message;
    if (options.isEmpty()) {
        message.text = QStringLiteral("No projects to remove on this page.");
        message.localizedText =
            BridgeLocalizedText{QStringLiteral("command.panel.projects.remove.empty"), {}, message.text};
        message.keyboard =
            BridgeSurfaceKeyboard{appendCancelButtonRow({{back}}, cancelAction, QStringLiteral("Cancel"))};
        return message;
    }
    QStringList lines{QStringLiteral("Remove a project:"),
                      QStringLiteral("Tap a red row to delete that project from the bridge store.")};
    lines << projectLines(options, 0);
    message.text = lines.join(QLatin1Char('\n'));
    BridgeSurfaceButtonRows rows;
    for (qsizetype index = 0; index < options.size(); ++index)
        rows.append(
            {button(QStringLiteral("🗑 %1. %2").arg(index + 1).arg(buttonName(options[index].name)),
                    CallbackAction(CallbackAction::ProjectRemove{*options[index].storedProjectID}).data(),
                    BridgeSurfaceButton::Role::destructive)});
    rows.append({back});
    message.keyboard =
        BridgeSurfaceKeyboard{appendCancelButtonRow(rows, cancelAction, QStringLiteral("Cancel"))};
    return message;
}

QString projectSelectionLogLine(const QString& source, const std::optional<RemoteProject>& previous,
                                const std::optional<RemoteProject>& selected) {
    const auto side = [](const std::optional<RemoteProject>& project) {
        return project ? QStringLiteral("%1 [%2]").arg(project->name, canonicalUuidString(project->id))
                       : QStringLiteral("none");
    };
    return QStringLiteral("Project selection [%1]: %2 -> %3").arg(source, side(previous), side(selected));
}

QString projectSelectedText(const RemoteProject& project) {
    return QStringLiteral("Using project: %1\n%2").arg(project.name, project.path);
}

} // namespace corvane
