/*
 * Keeps one card per registered project below the add-project row and brings the cards in line
 * with the bridge's list on each refresh. The cards live in m_cards under the project's id;
 * refresh reuses a known card, builds a new one where needed and discards the rest. Clicks do not
 * edit the cards: they go to the sidebar as a /project_use command, a remove action or a request
 * for the add sheet, and the cards follow at a later refresh. When the list is empty, a hint and a
 * /projects row take their place.
 */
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
#include <optional>

namespace corvane {
namespace {
// Serves as the row's text, the command it runs and the token that highlights it, so the three
// stay the same.
const QString openListCommand = QStringLiteral("/projects");
constexpr int projectNameLines = 3;
} // namespace

SidebarProjectsSection::SidebarProjectsSection(BridgeSidebarView& sidebar, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);

    m_addRow = new CorvaneCommandRow(localizedText(QStringLiteral("sidebar.addProject.title")),
                                     localizedText(QStringLiteral("sidebar.addProject.subtitle")),
                                     QStringLiteral("folder.badge.plus"), false);
    auto* add = new HostingButton(m_addRow);
    add->setObjectName(QStringLiteral("addProjectRow"));
    connect(add, &QAbstractButton::clicked, &m_sidebar, &BridgeSidebarView::openProjectAddSheet);
    // The add row takes layout index 0 and stays there, which is why refresh places the cards from
    // 1 on.
    m_layout->addWidget(add);
    refresh();
}

// Builds and connects the card's widgets but neither places nor stores them: refresh does both.
// The name and path copied into the card are what refresh later compares to see whether its texts
// are out of date.
SidebarProjectsSection::Card SidebarProjectsSection::makeCard(const RemoteProject& project, bool active) {
    Card made{.name = project.name, .path = project.path};
    made.line = new QWidget;
    made.line->setObjectName(QStringLiteral("project:") + project.idString());
    auto* lineLayout = new QHBoxLayout(made.line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(6);
    made.face = new CorvaneCommandRow(project.name, project.path, QStringLiteral("folder.fill"), active);
    // In a narrow sidebar a name takes a few lines before it is cut; the card's tooltip holds it whole.
    made.face->titleLabel()->setMaximumLines(projectNameLines);
    // Projects often share the folders their paths start in: the path keeps its start and its end.
    made.face->subtitleLabel()->setSingleLine(Qt::ElideMiddle);
    made.row = new HostingButton(made.face);
    made.row->setToolTip(plainTextToolTip(project.name));
    made.row->setObjectName(QStringLiteral("projectRow"));
    setAccessiblySelectable(made.row, QAccessible::ListItem, active);
    // The click handlers capture copies of the id and the command, because the project belongs to
    // a list that refresh lets go of when it returns.
    const QString id = project.idString();
    const QString command = QStringLiteral("/project_use ") + id;
    connect(made.row, &QAbstractButton::clicked, this, [this, command] { m_sidebar.pickProject(command); });
    lineLayout->addWidget(made.row, 1);
    made.remove = sidebar::deleteButton(localizedText(QStringLiteral("sidebar.projectDelete.help")),
                                        localizedText(QStringLiteral("sidebar.projectDelete.confirm")),
                                        QStringLiteral("projectDeleteButton"));
    connect(made.remove, &QToolButton::clicked, this, [this, id] { confirmProjectDeletion(id); });
    lineLayout->addWidget(made.remove, 0, Qt::AlignVCenter);
    return made;
}

void SidebarProjectsSection::showEmptyState(bool empty) {
    if (!empty) {
        if (m_empty)
            sidebar::discard(m_empty);
        if (m_openList)
            sidebar::discard(m_openList);
        // Later calls test these pointers, so they must not outlast the widgets. m_openListRow is
        // the face of the button just discarded and is dropped with it.
        m_empty = m_openList = nullptr;
        m_openListRow = nullptr;
        return;
    }
    // The hint and the /projects row are made and dropped together, so one pointer tells for both;
    // a repeated call with an empty list adds nothing.
    if (m_empty)
        return;
    auto* text = new ThemedLabel(localizedText(QStringLiteral("sidebar.projects.empty")),
                                 CorvaneTheme::Colour::mutedInk, Typography::caption());
    text->setObjectName(QStringLiteral("projectsEmpty"));
    text->setWordWrap(true);
    m_empty = text;
    m_layout->addWidget(m_empty);
    m_openListRow =
        new CorvaneCommandRow(openListCommand, localizedText(QStringLiteral("sidebar.projects.openPicker")),
                              QStringLiteral("folder"), false);
    auto* open = new HostingButton(m_openListRow);
    open->setObjectName(QStringLiteral("openProjectsRow"));
    connect(open, &QAbstractButton::clicked, this, [this] { m_sidebar.runCommand(openListCommand); });
    m_openList = open;
    m_layout->addWidget(m_openList);
    // The row is made inactive, so it would stay unmarked if /projects were already the active
    // token.
    updateHighlights();
}

void SidebarProjectsSection::refresh() {
    const QList<RemoteProject> projects = m_sidebar.bridge().projects();
    const auto selected = m_sidebar.bridge().selectedProject();
    QHash<QString, Card> kept;
    // Index 0 belongs to the add row. With A at 1 and B at 2, a list that now holds only B moves B
    // to 1; A slides to 2 and is discarded after the loop.
    int position = 1;
    for (const RemoteProject& project : projects) {
        const QString id = project.idString();
        const bool active = selected && selected->id == project.id;
        // Taking the card out leaves in m_cards only those not yet matched to a project. An
        // unknown id gives an empty card, whose null line leads to makeCard below.
        Card card = m_cards.take(id);
        // A renamed or moved project is drawn anew: its texts are laid out when the card is made.
        if (card.line && (card.name != project.name || card.path != project.path)) {
            sidebar::discard(card.line);
            // Emptied so that the next test sees no line and builds the card again with the new
            // texts.
            card = {};
        }
        if (!card.line) {
            card = makeCard(project, active);
        } else {
            card.face->setActive(active);
            setAccessiblySelected(card.row, active);
            // The icon's colour is drawn into it, not read from the palette.
            sidebar::paintDeleteButton(card.remove);
        }
        sidebar::keepAt(m_layout, card.line, position);
        ++position;
        kept.insert(id, card);
    }
    // What is left belongs to projects no longer listed. This has to run before the assignment
    // below, which would lose the pointers while the widgets still stood in the column.
    for (const Card& gone : std::as_const(m_cards))
        sidebar::discard(gone.line);
    m_cards = std::move(kept);
    showEmptyState(projects.isEmpty());
}

void SidebarProjectsSection::updateHighlights() {
    // The row exists only while the list is empty; otherwise there is nothing to mark.
    if (m_openListRow)
        m_openListRow->setActive(m_sidebar.activeCommandToken() == openListCommand);
}

void SidebarProjectsSection::setAddProjectActive(bool active) {
    if (m_addRow)
        m_addRow->setActive(active);
}

void SidebarProjectsSection::confirmProjectDeletion(const QString& projectID) {
    // The delete button knows only the id, so the project is looked up in the current list. If it
    // is no longer there, no question is asked.
    std::optional<RemoteProject> asked;
    for (const RemoteProject& each : m_sidebar.bridge().projects())
        if (each.idString() == projectID)
            asked = each;
    if (!asked)
        return;
    const RemoteProject project = *asked;
    // The section may be destroyed while the question's event loop runs. The guarded pointer then
    // reads null, and no member may be touched after that.
    QPointer<SidebarProjectsSection> self(this);
    const bool confirmed =
        sidebar::confirmDeletion(window(), localizedText(QStringLiteral("sidebar.projectDelete.title")),
                                 localizedText(QStringLiteral("sidebar.projectDelete.message"),
                                               QStringLiteral("App"), {project.name, project.path}),
                                 localizedText(QStringLiteral("sidebar.projectDelete.confirm")),
                                 localizedText(QStringLiteral("sidebar.projectDelete.cancel")));
    if (!self || !confirmed)
        return;
    // Read afresh, because the list may have changed while the question was open: a project
    // already gone sends no action. The match is by id, so a project renamed in the meantime is
    // still removed.
    const auto projects = m_sidebar.bridge().projects();
    if (std::any_of(projects.begin(), projects.end(),
                    [&](const RemoteProject& each) { return each.id == project.id; }))
        m_sidebar.sendAction(QStringLiteral("project:remove:") + project.idString());
}

} // namespace corvane
