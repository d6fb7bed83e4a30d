#include "Sidebar/SidebarProjectsSection.h"

#include "Kit/CorvaneCommandRow.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/ElidedLabel.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SelectableAccessibility.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Projects/RemoteProject.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/HostingButton.h"
#include "Sidebar/SidebarBridge.h"
#include "Sidebar/SidebarParts.h"
#include "Sidebar/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {
namespace {
const QString openListCommand = QStringLiteral("/projects");
constexpr int projectNameLines = 3;
} // namespace

SidebarProjectsSection::SidebarProjectsSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    refresh();
}

void SidebarProjectsSection::refresh() {
    const bool addActive = m_addRow && m_addRow->isActive();
    sidebar::discardAll(m_layout);
    m_openListRow = nullptr;

    m_addRow = new CorvaneCommandRow(localizedText(QStringLiteral("sidebar.addProject.title")),
                                     localizedText(QStringLiteral("sidebar.addProject.subtitle")),
                                     QStringLiteral("folder.badge.plus"), addActive);
    auto* add = new HostingButton(m_addRow);
    add->setObjectName(QStringLiteral("addProjectRow"));
    connect(add, &QAbstractButton::clicked, &m_sidebar, &BridgeSidebarView::openProjectAddSheet);
    m_layout->addWidget(add);

    const QList<RemoteProject> projects = m_sidebar.bridge().projects();
    if (projects.isEmpty()) {
        auto* empty = new ThemedLabel(localizedText(QStringLiteral("sidebar.projects.empty")),
                                      CorvaneTheme::Colour::mutedInk, Typography::caption());
        empty->setObjectName(QStringLiteral("projectsEmpty"));
        empty->setWordWrap(true);
        m_layout->addWidget(empty);
        m_openListRow = new CorvaneCommandRow(openListCommand,
                                              localizedText(QStringLiteral("sidebar.projects.openPicker")),
                                              QStringLiteral("folder"), false);
        auto* open = new HostingButton(m_openListRow);
        open->setObjectName(QStringLiteral("openProjectsRow"));
        connect(open, &QAbstractButton::clicked, this, [this] { m_sidebar.runCommand(openListCommand); });
        m_layout->addWidget(open);
        updateHighlights();
        return;
    }

    const auto selected = m_sidebar.bridge().selectedProject();
    for (const RemoteProject& project : projects) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("project:") + project.idString());
        auto* lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(6);
        const bool active = selected && selected->id == project.id;
        auto* card = new CorvaneCommandRow(project.name, project.path, QStringLiteral("folder.fill"), active);
        // In a narrow sidebar a name takes a few lines before it is cut; the card's tooltip holds it whole.
        card->titleLabel()->setMaximumLines(projectNameLines);
        // Projects often share the folders their paths start in: the path keeps its start and its end.
        card->subtitleLabel()->setSingleLine(Qt::ElideMiddle);
        auto* row = new HostingButton(card);
        row->setToolTip(plainTextToolTip(project.name));
        row->setObjectName(QStringLiteral("projectRow"));
        setAccessiblySelectable(row, QAccessible::ListItem, active);
        const QString command = QStringLiteral("/project_use ") + project.idString();
        connect(row, &QAbstractButton::clicked, this, [this, command] { m_sidebar.pickProject(command); });
        lineLayout->addWidget(row, 1);
        QToolButton* remove =
            sidebar::deleteButton(localizedText(QStringLiteral("sidebar.projectDelete.help")),
                                  localizedText(QStringLiteral("sidebar.projectDelete.confirm")),
                                  QStringLiteral("projectDeleteButton"));
        connect(remove, &QToolButton::clicked, this, [this, project] { confirmProjectDeletion(project); });
        lineLayout->addWidget(remove, 0, Qt::AlignVCenter);
        m_layout->addWidget(line);
    }
}

void SidebarProjectsSection::updateHighlights() {
    if (m_openListRow)
        m_openListRow->setActive(m_sidebar.activeCommandToken() == openListCommand);
}

void SidebarProjectsSection::setAddProjectActive(bool active) {
    if (m_addRow)
        m_addRow->setActive(active);
}

void SidebarProjectsSection::confirmProjectDeletion(RemoteProject project) {
    QPointer<SidebarProjectsSection> self(this);
    const bool confirmed =
        sidebar::confirmDeletion(window(), localizedText(QStringLiteral("sidebar.projectDelete.title")),
                                 localizedText(QStringLiteral("sidebar.projectDelete.message"),
                                               QStringLiteral("App"), {project.name, project.path}),
                                 localizedText(QStringLiteral("sidebar.projectDelete.confirm")),
                                 localizedText(QStringLiteral("sidebar.projectDelete.cancel")));
    if (!self || !confirmed)
        return;
    const auto projects = m_sidebar.bridge().projects();
    if (std::any_of(projects.begin(), projects.end(),
                    [&](const RemoteProject& each) { return each.id == project.id; }))
        m_sidebar.sendAction(QStringLiteral("project:remove:") + project.idString());
}

} // namespace corvane
