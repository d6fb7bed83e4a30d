/*
 * Assembles the sidebar from five collapsible sections and keeps them in step with the bridge, the
 * settings, the tool lookups and the Codex status. Changes of the bridge or the palette are
 * gathered into one deferred refresh, while settings and statuses update just the part they
 * concern. In the other direction, running a command first sets the active token, which moves the
 * highlights, and then calls the owner's Actions. The add-project sheet is created on first use
 * and then hidden and shown again, with its state held in m_projectAddForm.
 */
#include "Sidebar/BridgeSidebarView.h"

#include "Codex/CodexCLIStatusModel.h"
#include "Kit/CorvaneCollapsibleSection.h"
#include "Kit/CorvanePanel.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/ReadingTabOrder.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Sidebar/AgentToolLookups.h"
#include "Sidebar/BridgeProjectAddSheet.h"
#include "Sidebar/ExecutorsPanel.h"
#include "Sidebar/SidebarBridge.h"
#include "Sidebar/SidebarCommandsSection.h"
#include "Sidebar/SidebarConnectionsSection.h"
#include "Sidebar/SidebarContextSection.h"
#include "Sidebar/SidebarProjectsSection.h"
#include "Sidebar/SidebarProvidersSection.h"
#include "Sidebar/SidebarSettings.h"
#include "Vocabulary/VocabularySettings.h"
#include "Vocabulary/WorkProfile.h"

#include <QEvent>
#include <QFileDialog>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The scroll area's own Tab stop, where the arrow keys scroll it, drawn as one: an outline of the accent
// round the column that reads at 3:1 on the window's ground, over whatever the column shows.
class FocusOutline : public QWidget {
public:
    // The outline is a child of the scroll area and not of the scrolled column, so it stays in
    // place while the content moves. It lies over everything, hence the mouse events pass through
    // it. It learns of size and focus changes by filtering the area's events.
    explicit FocusOutline(QAbstractScrollArea* area) : QWidget(area), m_area(area) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        area->installEventFilter(this);
        setGeometry(area->rect());
        raise();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
            setGeometry(m_area->rect());
            raise();
            break;
        // The painting depends on whether the area has the focus, so the outline must be redrawn
        // itself when that changes.
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            raise();
            update();
            break;
        default:
            break;
        }
        // The filter just watches; returning true would keep the area from handling its own resize
        // and focus events.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        if (!m_area->hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ring =
            CorvaneTheme::readableOn(CorvaneTheme::color(CorvaneTheme::Colour::accent, this),
                                     {CorvaneTheme::color(CorvaneTheme::Colour::backgroundTop, this),
                                      CorvaneTheme::color(CorvaneTheme::Colour::backgroundBottom, this),
                                      palette().color(QPalette::Window)},
                                     3.0);
        painter.setPen(QPen(ring, 2));
        // A pen 2 wide is centred on its path, 1 to each side. Pulling the rectangle in by 1 keeps
        // the outer half of the line from being cut at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }

private:
    QAbstractScrollArea* m_area;
};

} // namespace

// The settings and the Codex status are held by reference, so both must outlive this view.
BridgeSidebarView::BridgeSidebarView(WindowFront& front, CodexCLIStatusModel& codexStatus,
                                     SettingsStore& settings, Actions actions, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_codexStatus(codexStatus), m_actions(std::move(actions)),
      m_bridge(new SidebarBridge(front, this)), m_toolLookups(new AgentToolLookups(settings, this)),
      m_scroll(new QScrollArea(this)) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(localizedText(QStringLiteral("sidebar.accessibleName")));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    m_scroll->setObjectName(QStringLiteral("sidebarScroll"));
    // A stop of the Tab key (the keys scroll it): it says what it scrolls, and shows it has the keys.
    m_scroll->setAccessibleName(accessibleName());
    new FocusOutline(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The window background shows through behind the panels.
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("sidebarContent"));
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 18, 16, 18);
    layout->setSpacing(18);
    // The column and its layout must be in place before the first addSection, which finds them
    // through the scroll area.
    m_scroll->setWidget(column);
    new ReadingTabOrder(column);

    // Runs before the signal is connected further down. It emits changed() at once, and a handler
    // connected by now would reach for m_connections before that exists.
    m_toolLookups->refresh();
    m_context = new SidebarContextSection(*this);
    m_projects = new SidebarProjectsSection(*this);
    m_providers = new SidebarProvidersSection(*this);
    m_commands = new SidebarCommandsSection(*this);
    m_connections = new SidebarConnectionsSection(*this);
    const auto project = m_bridge->selectedProject();
    // This frame is kept because its title follows the selected project and is set again in
    // refresh(); the other titles are fixed.
    m_contextFrame =
        addSection(SidebarSettings::contextExpanded, QStringLiteral("sidebar.context.eyebrow"),
                   project ? project->name : localizedText(QStringLiteral("sidebar.context.defaultTitle")),
                   m_context, 0.98);
    addSection(SidebarSettings::projectsExpanded, QStringLiteral("sidebar.workspace.eyebrow"),
               localizedText(QStringLiteral("sidebar.projects.title")), m_projects, 0.98);
    addSection(SidebarSettings::providersExpanded, QStringLiteral("sidebar.providers.eyebrow"),
               localizedText(QStringLiteral("sidebar.providers.title")), m_providers, 0.98);
    addSection(SidebarSettings::commandsExpanded, QStringLiteral("sidebar.actions.eyebrow"),
               localizedText(QStringLiteral("sidebar.commands.title")), m_commands, 1.0);
    addSection(SidebarSettings::surfacesExpanded, QStringLiteral("sidebar.status.eyebrow"),
               localizedText(QStringLiteral("sidebar.connections.title")), m_connections, 1.0);
    // Takes up the spare height so that the panels stay at the top. A section added after this
    // would land below the gap.
    layout->addStretch(1);

    connect(m_bridge, &SidebarBridge::changed, this, &BridgeSidebarView::scheduleRefresh);
    connect(&m_settings, &SettingsStore::changed, this, &BridgeSidebarView::settingChanged);
    connect(&m_codexStatus, &CodexCLIStatusModel::statusChanged, this,
            [this] { m_connections->executorsPanel()->updateStatuses(); });
    connect(m_toolLookups, &AgentToolLookups::changed, this,
            [this] { m_connections->executorsPanel()->updateStatuses(); });
}

// The sheet's parent is the window, not this view, so it could outlive the view while its
// callbacks still hold this. The guarded pointer is null if the window has already destroyed the
// sheet.
BridgeSidebarView::~BridgeSidebarView() {
    if (m_projectAddSheet)
        delete m_projectAddSheet.data();
}

BridgeProjectAddSheet* BridgeSidebarView::projectAddSheet() const {
    return m_projectAddSheet;
}

// The flag's address is stored and its reference captured by the handler, so the setting must live
// as long as the view. A temporary would leave both dangling.
CorvaneCollapsibleSection* BridgeSidebarView::addSection(const Setting<bool>& flag, const QString& eyebrowKey,
                                                         const QString& title, QWidget* content,
                                                         double prominence) {
    auto* section = new CorvaneCollapsibleSection(flag.read(m_settings), localizedText(eyebrowKey), title,
                                                  std::nullopt, content);
    // Takes the part of the setting's name after its last dot: a name ending in ".projects" would
    // give "section.projects", and "panel.projects" below.
    section->setObjectName(QStringLiteral("section.") + flag.name().section(QLatin1Char('.'), -1));
    connect(section, &CorvaneCollapsibleSection::expansionRequested, this,
            [this, &flag, section](bool expanded) {
                // The section only asks; it is opened or closed here. This comes before the write,
                // so that when the store reports the change, settingChanged finds the section
                // already in the stored state and leaves it alone.
                section->setExpanded(expanded);
                (void)flag.write(m_settings, expanded);
            });
    // The section's own gutter, where its header's focus ring goes, makes up the rest of the padding.
    auto* panel = new CorvanePanel(section, prominence, 18 - CorvaneCollapsibleSection::focusRingGutter);
    panel->setObjectName(QStringLiteral("panel.") + flag.name().section(QLatin1Char('.'), -1));
    auto* layout = static_cast<QVBoxLayout*>(m_scroll->widget()->layout());
    layout->addWidget(panel);
    m_sections.append({&flag, section});
    return section;
}

// Setting the same token again updates nothing and emits nothing. Callers still go on to their
// action, so a command run twice in a row reaches the owner twice.
void BridgeSidebarView::setActiveCommandToken(const QString& token) {
    if (m_activeCommandToken == token)
        return;
    m_activeCommandToken = token;
    m_commands->updateHighlights();
    m_projects->updateHighlights();
    emit activeCommandTokenChanged(token);
}

void BridgeSidebarView::runCommand(const QString& command) {
    setActiveCommandToken(command);
    if (m_actions.onCommand)
        m_actions.onCommand(command);
}

// Without a handler of its own for projects, the owner gets the pick as an ordinary command. Only
// one of the two callbacks is called for a pick.
void BridgeSidebarView::pickProject(const QString& command) {
    if (!m_actions.onProjectPicked) {
        runCommand(command);
        return;
    }
    setActiveCommandToken(command);
    m_actions.onProjectPicked(command);
}

void BridgeSidebarView::sendAction(const QString& actionID) {
    if (m_actions.onAction)
        m_actions.onAction(actionID);
}

// Several changes often arrive together (a selection and its revision): the column is drawn once, after
// the handler that caused them has returned, so no button is rebuilt under its own click.
void BridgeSidebarView::scheduleRefresh() {
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    // Passing this as the context drops the pending call if the view is destroyed first.
    QTimer::singleShot(0, this, &BridgeSidebarView::refresh);
}

void BridgeSidebarView::refresh() {
    // Cleared before the drawing starts, so a change that arrives during it schedules another
    // refresh and is not lost.
    m_refreshScheduled = false;
    const auto project = m_bridge->selectedProject();
    m_contextFrame->setTitle(project ? project->name
                                     : localizedText(QStringLiteral("sidebar.context.defaultTitle")));
    // The commands section is left out here; its highlights are updated by setActiveCommandToken.
    m_context->refresh();
    m_projects->refresh();
    m_providers->refresh();
    m_connections->refreshTelegramTile();
    m_connections->executorsPanel()->updateStatuses();
}

void BridgeSidebarView::settingChanged(const QString& key) {
    // These two keys affect just the Telegram tile, so the sections need not be searched.
    if (key == VocabularySettings::telegramBotToken.name() ||
        key == VocabularySettings::telegramChatID.name()) {
        m_connections->refreshTelegramTile();
        return;
    }
    // Another window (or another program) opened or closed a section.
    for (const auto& [flag, section] : m_sections)
        if (flag->name() == key && section->isExpanded() != flag->read(m_settings))
            section->setExpanded(flag->read(m_settings));
}

void BridgeSidebarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The redraw is deferred like the others, so a palette change arriving during construction
    // cannot reach sections that do not exist yet.
    if (event->type() == QEvent::PaletteChange)
        scheduleRefresh();
}

// Each opening starts from a reset form. The sheet itself is reused and would still show the text
// of the last time, so the form's values and messages are written into it before it is shown. Its
// callbacks write straight into m_projectAddForm, which is what submitProjectAdd reads.
void BridgeSidebarView::openProjectAddSheet() {
    m_projectAddForm.reset();
    if (!m_projectAddSheet) {
        m_projectAddSheet = new BridgeProjectAddSheet(
            m_projectAddForm.path, m_projectAddForm.name,
            {.onPathEdited = [this](const QString& text) { m_projectAddForm.path = text; },
             .onNameEdited = [this](const QString& text) { m_projectAddForm.name = text; },
             .onChooseDirectory = [this] { chooseProjectFolder(); },
             .onCancel = [this] { dismissProjectAddSheet(); },
             .onSubmit = [this] { submitProjectAdd(); }},
            window());
    }
    m_projectAddSheet->setFields(m_projectAddForm.path, m_projectAddForm.name);
    showProjectAddMessages();
    m_projects->setAddProjectActive(true);
    m_projectAddSheet->show();
    m_projectAddSheet->raise();
    m_projectAddSheet->activateWindow();
}

void BridgeSidebarView::chooseProjectFolder() {
    auto* dialog = new QFileDialog(m_projectAddSheet ? static_cast<QWidget*>(m_projectAddSheet) : window());
    dialog->setObjectName(QStringLiteral("projectFolderChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    keepWindowWithinScreen(dialog);
    // Not modal to the whole program: the window keeps working while the user looks for the folder.
    connect(dialog, &QFileDialog::fileSelected, this, &BridgeSidebarView::applyPickedProjectFolder);
    // Returns at once. The choice arrives later through fileSelected, which is not emitted when
    // the dialog is cancelled, so the form then stays as it was.
    dialog->open();
}

void BridgeSidebarView::applyPickedProjectFolder(const QString& folderPath) {
    if (folderPath.isEmpty())
        return;
    // The form takes the folder first and the sheet is then brought in line with it, as setFields
    // reads both values from the form.
    m_projectAddForm.applyPickedFolder(folderPath);
    if (m_projectAddSheet)
        m_projectAddSheet->setFields(m_projectAddForm.path, m_projectAddForm.name);
    showProjectAddMessages();
}

// The sheet is hidden and not deleted, because this runs inside its own cancel or submit click.
// The add-project mark goes with it, as openProjectAddSheet sets the two together.
void BridgeSidebarView::dismissProjectAddSheet() {
    m_projectAddForm.clearMessages();
    showProjectAddMessages();
    m_projects->setAddProjectActive(false);
    if (m_projectAddSheet)
        m_projectAddSheet->hide();
}

// Without a command the sheet stays open and shows the form's messages. With one, the sheet is put
// away before the command runs, so the window is no longer blocked by it when the owner's handler
// is called.
void BridgeSidebarView::submitProjectAdd() {
    const std::optional<QString> command = m_projectAddForm.submit(m_bridge->projects());
    if (!command) {
        showProjectAddMessages();
        return;
    }
    dismissProjectAddSheet();
    runCommand(*command);
}

void BridgeSidebarView::showProjectAddMessages() {
    if (m_projectAddSheet)
        m_projectAddSheet->setMessages(m_projectAddForm.error, m_projectAddForm.notice);
}

void BridgeSidebarView::pickWorkProfile(const WorkProfile& profile) {
    m_context->closeProfilePopover();
    // Sets the token directly and not through runCommand: "/profile" is highlighted but not sent
    // to the owner, and the choice itself goes to the bridge.
    setActiveCommandToken(QStringLiteral("/profile"));
    m_bridge->selectWorkProfile(profile.id);
}

// Nothing is waited for here. The results arrive through statusChanged and changed, connected in
// the constructor, and each updates the executors panel.
void BridgeSidebarView::refreshTools() {
    ++m_toolingRefreshRevision;
    m_codexStatus.refresh();
    m_toolLookups->refresh();
}

} // namespace corvane
