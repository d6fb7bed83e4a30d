#include "Shell/ContentView.h"

#include "Runtime/Base/AppUpdateService.h"
#include "Update/CorvaneUpdateController.h"

#include "Codex/CodexCLIStatusModel.h"
#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Inspector/BridgeInspectorView.h"
#include "Inspector/InspectorClock.h"
#include "Inspector/InspectorConfirmation.h"
#include "Inspector/InspectorDesktopServices.h"
#include "Inspector/InspectorGitWorker.h"
#include "Inspector/InspectorSettings.h"
#include "Inspector/TerminalLaunchRequestList.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Shell/ColumnPlaceholder.h"
#include "Shell/CorvaneWindowBackground.h"
#include "Shell/DetailColumn.h"
#include "Shell/InspectorColumn.h"
#include "Shell/InspectorGeometry.h"
#include "Shell/InspectorResizeHandle.h"
#include "Shell/RuntimeConversationAdapter.h"
#include "Shell/ShellSettings.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Terminal/BridgeTerminalController.h"
#include "Vocabulary/Conversation.h"

#include "BuildDataCleanup/BuildDataCleanupSheet.h"
#include "Shell/BridgeAppScriptStatusChip.h"
#include "Shell/BridgeWindowProjectTitleView.h"
#include "Shell/FilePanels.h"
#include "Shell/ProjectOpenAction.h"
#include "Shell/TaskPlanSheet.h"
#include "Shell/WindowActions.h"
#include "Shell/WindowToolbar.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace corvane {
namespace {
constexpr int sidebarMinimumWidth = 300;
constexpr int sidebarIdealWidth = 348;
constexpr int previewLineWidth = 2;
} // namespace

ContentView::ContentView(SettingsStore& settings, Options options, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_options(std::move(options)),
      m_codexStatus(std::make_unique<CodexCLIStatusModel>(&settings)),
      m_runtime(std::make_unique<BridgeRuntimeModel>(settings)),
      m_terminalController(std::make_unique<BridgeTerminalController>()),
      m_conversationRuntime(std::make_unique<RuntimeConversationAdapter>(m_runtime->windowFront())),
      m_webBridge(std::make_unique<BridgeWebViewBridge>()),
      m_conversationController(
          std::make_unique<BridgeConversationController>(*m_conversationRuntime, *m_webBridge, settings)),
      m_resizeDrag(std::make_unique<InspectorResizeDrag>()),
      m_pendingTerminalLaunchRequests(std::make_unique<TerminalLaunchRequestList>()),
      m_inspectorGit(std::make_unique<InspectorGitWorker>()),
      m_inspectorClock(std::make_unique<SystemInspectorClock>()),
      m_inspectorDesktop(std::make_unique<SystemInspectorDesktopServices>()),
      m_background(new CorvaneWindowBackground(this)), m_split(new QSplitter(Qt::Horizontal, this)),
      m_sidebar(new BridgeSidebarView(
          m_runtime->windowFront(), *m_codexStatus, settings,
          {.onCommand = [this](const QString& command) { submitBridgeCommand(command); },
           .onAction = [this](const QString& actionID) { performBridgeAction(actionID); },
           .onProjectPicked = [this](const QString& command) { submitProjectPick(command); }})),
      m_detail(new DetailColumn), m_conversation(new BridgeWebView(*m_webBridge, pageCallbacks(),
                                                                   ShellSettings::viewScale.read(settings))),
      m_inspectorGroup(new DetailColumn), m_resizeHandle(new InspectorResizeHandle),
      m_inspector(new InspectorColumn),
      m_resizePreview(new ColourStrip(CorvaneTheme::Colour::accent, 1.0, this)) {
    setObjectName(QStringLiteral("contentView"));
    m_background->lower();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_split, 1);
    m_split->setObjectName(QStringLiteral("mainSplit"));
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);

    m_sidebar->setObjectName(QStringLiteral("sidebarColumn"));
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_split->addWidget(m_sidebar);

    auto* detailLayout = new QHBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    showConversationBackground();
    m_conversation->setMinimumWidth(int(InspectorGeometry::minimumConversationWidth));
    detailLayout->addWidget(m_conversation, 1);
    m_inspectorGroup->setObjectName(QStringLiteral("inspectorGroup"));
    auto* inspectorLayout = new QHBoxLayout(m_inspectorGroup);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->setSpacing(0);
    inspectorLayout->addWidget(m_resizeHandle);
    auto* inspectorHostLayout = new QHBoxLayout(m_inspector);
    inspectorHostLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->addWidget(m_inspector);
    detailLayout->addWidget(m_inspectorGroup);
    m_inspectorGroup->hide();
    m_detail->installEventFilter(this);
    m_resizePreview->setObjectName(QStringLiteral("inspectorResizePreview"));
    // A window of its own above the column: the conversation page is composed over every plain widget
    // beside it, so a child line showed only where the page is transparent. A window cannot blend with
    // what lies below it, hence the solid accent.
    m_resizePreview->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    m_resizePreview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_resizePreview->setAttribute(Qt::WA_ShowWithoutActivating);
    m_resizePreview->hide();
    m_split->addWidget(m_detail);
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({sidebarIdealWidth, 10'000});

    connect(m_sidebar, &BridgeSidebarView::activeCommandTokenChanged, this,
            [this](const QString& token) { m_activeBridgeCommandToken = token; });
    connect(m_resizeHandle, &InspectorResizeHandle::dragChanged, this, &ContentView::updateInspectorResize);
    connect(m_resizeHandle, &InspectorResizeHandle::dragEnded, this, &ContentView::finishInspectorResize);
    // Surface events reach the page one way: runtime, conversation controller, web view bridge.
    connect(m_conversationRuntime.get(), &ConversationRuntime::surfaceEventEmitted,
            m_conversationController.get(), &BridgeConversationController::handleSurfaceEvent);
    connect(m_conversationRuntime.get(), &ConversationRuntime::workingChanged, m_conversationController.get(),
            &BridgeConversationController::setWorking);
    connect(m_conversationRuntime.get(), &ConversationRuntime::scriptInputTargetsChanged,
            m_conversationController.get(), &BridgeConversationController::publishSnapshot);
    connect(&m_settings, &SettingsStore::changed, this, &ContentView::settingChanged);
    connect(&m_runtime->windowFront(), &WindowFront::customScriptTerminalLaunchRequested, this,
            &ContentView::handleTerminalLaunch);
    connect(this, &ContentView::inspectorVisibleChanged, this,
            [this](bool visible) { (void)ShellSettings::inspectorVisible.write(m_settings, visible); });
    connect(&m_runtime->windowFront(), &WindowFront::projectsChanged, this,
            &ContentView::updateInspectorProject);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_inspectorView)
            m_inspectorView->model().handleApplicationDidBecomeActive();
    });
    m_runtime->projectStore().setSwitchGuard(
        [this](const std::optional<RemoteProject>& next, const QString& source) {
            return mayStopShellsFor(next, source);
        });
    layOutInspector();
    buildWindowActions();
}

ContentView::~ContentView() {
    // The columns, the toolbar and the sheets listen to the runtime, the conversation and the terminal
    // tabs, which are members and go before the child widgets would: the views go first, while all they
    // listen to is whole, so nothing emits into a half-destroyed view. Nor into this one: the window's own
    // reactions end first.
    m_runtime->projectStore().setSwitchGuard({});
    for (const QObject* source :
         std::initializer_list<const QObject*>{&m_runtime->windowFront(), m_conversationController.get(),
                                               m_webBridge.get(), &m_settings, m_actions.get(), qGuiApp})
        disconnect(source, nullptr, this, nullptr);
    dropInspector();
    delete m_taskPlanSheet.data();
    delete m_buildDataCleanupSheet.data();
    delete std::exchange(m_toolbar, nullptr);
    delete m_split;
}

const QList<CustomScriptTerminalLaunchRequest>& ContentView::pendingTerminalLaunchRequests() const {
    return m_pendingTerminalLaunchRequests->requests();
}

void ContentView::buildInspector() {
    if (m_inspectorView)
        return;
    auto confirm = [this](const InspectorConfirmation& question) { return askInAlert(this, question); };
    m_inspectorView = new BridgeInspectorView(m_runtime->windowFront().selectedProject(),
                                              {.settings = m_settings,
                                               .terminal = *m_terminalController,
                                               .launchRequests = *m_pendingTerminalLaunchRequests,
                                               .git = *m_inspectorGit,
                                               .clock = *m_inspectorClock,
                                               .desktop = *m_inspectorDesktop,
                                               .confirm = confirm},
                                              m_inspector);
    m_inspector->layout()->addWidget(m_inspectorView);
    if (m_inspectorGroup->isVisible())
        m_inspectorView->show();
}

void ContentView::dropInspector() {
    // The pane's state goes with it; its git runs still end in order on the window's worker.
    delete std::exchange(m_inspectorView, nullptr);
}

void ContentView::updateInspectorProject() {
    if (m_inspectorView)
        m_inspectorView->model().setProject(m_runtime->windowFront().selectedProject());
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != this)
        window()->installEventFilter(this);
    prepareWindow();
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_background->setGeometry(rect());
    placeInspector();
    placeResizePreview();
}

bool ContentView::eventFilter(QObject* watched, QEvent* event) {
    const bool moved = (watched == m_detail && event->type() == QEvent::Resize) ||
                       (watched == window() && event->type() == QEvent::Move);
    if (moved && m_inspectorOverConversation)
        placeInspector();
    return QWidget::eventFilter(watched, event);
}

void ContentView::placeInspector() {
    const bool threeFit =
        InspectorGeometry::fitsBeside(width() - m_split->handleWidth(), m_sidebar->minimumWidth());
    // Where the three columns do not fit, the sidebar gives way to the inspector while it is shown, so long
    // as the conversation then keeps its readable width beside it: laid over the conversation, the
    // inspector would leave a strip of it. The sidebar comes back as the inspector goes.
    const bool sidebarGivesWay = m_inspectorVisible && !threeFit && InspectorGeometry::fitsBeside(width(), 0);
    if (m_sidebar->isHidden() != sidebarGivesWay)
        m_sidebar->setVisible(!sidebarGivesWay);
    const bool over = !threeFit && !sidebarGivesWay;
    if (over != m_inspectorOverConversation) {
        m_inspectorOverConversation = over;
        auto* detailLayout = static_cast<QHBoxLayout*>(m_detail->layout());
        // Over the page, a window of its own: the conversation page is composed over every plain widget
        // that overlaps it, and a window stands above it. Beside it, a column again.
        if (over) {
            detailLayout->removeWidget(m_inspectorGroup);
            m_inspectorGroup->setParent(m_detail, Qt::Tool | Qt::FramelessWindowHint);
        } else {
            m_inspectorGroup->setParent(m_detail, Qt::Widget);
            detailLayout->addWidget(m_inspectorGroup);
        }
        m_inspectorGroup->setVisible(m_inspectorVisible);
    }
    if (!over) {
        // Folded away for want of room at first, it comes back once the window has the room.
        if (m_inspectorFolded && !m_inspectorVisible)
            QTimer::singleShot(0, this, [this] {
                if (m_inspectorFolded && !m_inspectorOverConversation)
                    setInspectorVisible(true);
            });
        return;
    }
    // Over the conversation's trailing side, at the width it asks for while the detail column has it.
    const int wanted = qRound(inspectorWidth() + InspectorGeometry::resizeHandleWidth);
    const int inspectorWidth = std::min(m_detail->width(), wanted);
    m_inspectorGroup->setGeometry(QRect(m_detail->mapToGlobal(QPoint(m_detail->width() - inspectorWidth, 0)),
                                        QSize(inspectorWidth, m_detail->height())));
}

void ContentView::prepareWindow() {
    // Before anything else at appearance: an update request from the chat then reaches the controller.
    if (m_options.updater)
        m_runtime->setAppUpdateService(m_options.updater->makeAppUpdateService());
    handleFirstAppearance();
    restoreInspectorVisibility();
    m_conversationController->publishSnapshot();
}

void ContentView::handleFirstAppearance() {
    m_conversationController->restorePersistedEntries();
    if (m_hasHandledInitialBridgeLaunch)
        return;
    m_hasHandledInitialBridgeLaunch = true;
    m_codexStatus->refresh();
    if (shouldStartBridgeOnLaunch() && !m_runtime->windowFront().isRunning())
        m_runtime->windowFront().startBridge();
    if (m_conversationController->entries().isEmpty())
        submitBridgeCommand(QStringLiteral("/status"));
    emit firstAppearanceHandled();
}

bool ContentView::shouldStartBridgeOnLaunch() const {
    if (m_options.underTestRunner)
        return false;
    if (ShellSettings::autoStartBridge.read(m_settings))
        return true;
    return m_options.arguments.contains(QStringLiteral("--start-bridge"));
}

void ContentView::restoreInspectorVisibility() {
    if (m_hasRestoredInspectorVisibility)
        return;
    m_hasRestoredInspectorVisibility = true;
    if (ShellSettings::inspectorVisible.read(m_settings)) {
        widenWindowForInspector();
        // In a window too narrow for three columns the stored inspector stays folded away at first: the
        // conversation is what the window opens on, and the toolbar's button lays the inspector over it.
        const QRect screen = window() ? availableScreenArea(window()) : QRect();
        const int room = screen.isEmpty() ? width() : std::min(width(), screen.width());
        if (!InspectorGeometry::fitsBeside(room - m_split->handleWidth(), m_sidebar->minimumWidth())) {
            m_inspectorFolded = true;
            return;
        }
        setInspectorVisible(true);
    }
}

void ContentView::setInspectorVisible(bool visible) {
    m_inspectorFolded = false;
    if (m_inspectorVisible == visible)
        return;
    // The pane takes its file editor with it: unsaved edits are asked about first, and kept on Cancel.
    if (!visible && m_inspectorView && !m_inspectorView->settleUnsavedEdits())
        return;
    m_inspectorVisible = visible;
    if (visible)
        buildInspector();
    m_inspectorGroup->setVisible(visible);
    placeInspector();
    if (!visible)
        dropInspector();
    m_toolbar->setInspectorVisible(visible);
    emit inspectorVisibleChanged(visible);
}

double ContentView::inspectorWidth() const {
    return InspectorGeometry::clampedWidth(ShellSettings::inspectorWidth.read(m_settings));
}

std::optional<double> ContentView::inspectorResizePreviewWidth() const {
    return m_resizeDrag->previewWidth();
}

void ContentView::layOutInspector() {
    m_inspector->setPreferredWidth(qRound(inspectorWidth()));
}

void ContentView::placeResizePreview() {
    const auto preview = m_resizeDrag->previewWidth();
    if (!preview) {
        m_resizePreview->hide();
        return;
    }
    const int x =
        m_detail->width() - previewLineWidth - qRound(*preview + InspectorGeometry::resizeHandleWidth);
    m_resizePreview->setPalette(m_detail->palette());
    m_resizePreview->setGeometry(
        QRect(m_detail->mapToGlobal(QPoint(x, 0)), QSize(previewLineWidth, m_detail->height())));
    m_resizePreview->show();
    m_resizePreview->raise();
}

void ContentView::updateInspectorResize(double dx) {
    m_resizeDrag->update(dx, ShellSettings::inspectorWidth.read(m_settings), m_detail->width());
    placeResizePreview();
}

void ContentView::finishInspectorResize() {
    if (const auto preview = m_resizeDrag->previewWidth())
        (void)ShellSettings::inspectorWidth.write(m_settings, *preview);
    const double width = m_resizeDrag->finish(ShellSettings::inspectorWidth.read(m_settings));
    (void)ShellSettings::inspectorWidth.write(m_settings, width);
    placeResizePreview();
    layOutInspector();
}

void ContentView::widenWindowForInspector() {
    QWidget* top = window();
    QWindow* handle = top ? top->windowHandle() : nullptr;
    const QRect visible = top ? availableScreenArea(top) : QRect();
    if (visible.isEmpty())
        return;
    // The window manager's frame counts: widened, the window with its title bar and borders stays on the
    // screen.
    const QMargins margins = windowFrameMargins(top);
    const auto frame =
        InspectorGeometry::widenedFrame(windowFrame(top), visible, margins.left() + margins.right());
    if (!frame)
        return;
    // Where the first window appears is the window manager's to choose: a position given before then
    // counts as the user's own, and this one would be the screen's corner. So a window not yet on the
    // screen, and not yet put anywhere (a new window from Ctrl+N is, one step from the window it came from),
    // is only widened, as is every window on Wayland, where clients have no say over where a window lies.
    // One with a place grows to both sides and stays on the screen.
    const bool placed = (handle && handle->isVisible()) || top->testAttribute(Qt::WA_Moved);
    if (!placed || QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        top->resize(frame->size().shrunkBy(margins));
    else
        setWindowFrame(top, *frame);
}

void ContentView::submitBridgeCommand(const QString& command) {
    m_activeBridgeCommandToken = command;
    m_sidebar->setActiveCommandToken(command);
    m_actions->submitCommand(command);
}

// Only the sidebar's cards pick a project this way, and the sidebar has marked the command already; a
// pick the switch guard declines puts the mark back.
void ContentView::submitProjectPick(const QString& command) {
    m_tokenBeforePick = m_activeBridgeCommandToken;
    m_activeBridgeCommandToken = command;
    m_actions->submitProjectPick(command);
}

// Another project, or none (the selected one removed), stops every shell of the inspector's terminal. One
// that runs a command would lose its work unasked, so whichever road changes the project, the user is
// asked first; idle shells stop without a question. A road from another front is declined: no one may be at
// the window to answer.
bool ContentView::mayStopShellsFor(const std::optional<RemoteProject>& next, const QString& source) {
    if (!m_inspectorView)
        return true;
    const QStringList running = m_terminalController->tabsRunningACommand();
    if (running.isEmpty())
        return true;
    const InspectorConfirmation question{
        .title = localizedText(QStringLiteral("content.projectSwitch.stopShells.title")),
        .message = localizedText(QStringLiteral("content.projectSwitch.stopShells.message"),
                                 QStringLiteral("App"), {running.join(QStringLiteral(", "))}),
        .confirmTitle = localizedText(QStringLiteral("content.projectSwitch.stopShells.confirm")),
        .cancelTitle = localizedText(QStringLiteral("content.projectSwitch.stopShells.cancel")),
        .destructive = true,
    };
    const bool fromWindow = source.startsWith(frontName(BridgeCommandSurface::app) + QLatin1Char(':'));
    if (fromWindow && askInAlert(this, question))
        return true;
    if (next && m_sidebar->activeCommandToken() == QStringLiteral("/project_use ") + next->idString()) {
        m_activeBridgeCommandToken = m_tokenBeforePick;
        m_sidebar->setActiveCommandToken(m_tokenBeforePick);
    }
    return false;
}

void ContentView::performBridgeAction(const QString& actionID) {
    m_actions->performSidebarAction(actionID);
}

ConversationPageCallbacks ContentView::pageCallbacks() {
    // Built before the actions exist; each callback reaches them only when the page calls.
    ConversationPageCallbacks callbacks;
    callbacks.onSend = [this](const QString& text, const std::optional<QString>& replyContext,
                              const std::optional<QUuid>& target) {
        m_actions->send(text, replyContext, target);
    };
    callbacks.onTapAction = [this](const QUuid& entryID, const BridgeSurfaceButton& button) {
        m_actions->tapAction(entryID, button);
    };
    callbacks.onAttach = [this] { m_actions->attach(); };
    callbacks.onImportAttachments = [this](const QList<BridgeAttachmentImportItem>& items) {
        m_actions->importAttachments(items);
    };
    callbacks.onRemovePendingAttachment = [this](const QString& path) {
        m_actions->removePendingAttachment(path);
    };
    callbacks.onSaveAttachmentAs = [this](const QString& path, const QString& name) {
        m_actions->saveAttachmentAs(path, name);
    };
    callbacks.onScaleChange = [this](double scale) { m_actions->changeScale(scale); };
    callbacks.onSetOutputCategory = [this](const QString& traceID, ProviderOutputCategory category) {
        m_actions->setOutputCategory(traceID, category);
    };
    return callbacks;
}

void ContentView::showConversationBackground() {
    // The revision tells the page that the same custom choice holds a newly imported picture.
    m_conversation->setConversationBackground(
        resolvedConversationBackground(ShellSettings::conversationBackground.read(m_settings)),
        m_actions ? m_actions->conversationBackgroundRevision() : 0);
}

void ContentView::settingChanged(const QString& key) {
    if (key == ShellSettings::viewScale.name())
        m_conversation->setViewScale(ShellSettings::viewScale.read(m_settings));
    else if (key == ShellSettings::conversationBackground.name())
        showConversationBackground();
}

void ContentView::handleTerminalLaunch(const CustomScriptTerminalLaunchRequest& request) {
    setInspectorVisible(true);
    (void)ShellSettings::inspectorVisible.write(m_settings, true);
    (void)InspectorSettings::selectedTab.write(m_settings, QStringLiteral("terminal"));
    m_pendingTerminalLaunchRequests->append(request);
}

} // namespace corvane

namespace corvane {

void ContentView::buildWindowActions() {
    if (!m_options.panels) {
        m_ownPanels = std::make_unique<DialogFilePanels>(this);
        m_options.panels = m_ownPanels.get();
    }
    if (!m_options.projectOpener)
        m_options.projectOpener = &ProjectOpener::system;
    WindowFront& front = m_runtime->windowFront();
    m_actions = std::make_unique<WindowActions>(
        *m_conversationRuntime, *m_conversationController, m_settings, *m_options.panels,
        WindowActions::Services{
            .sendAppScriptInput = [&front](const QString& text,
                                           const QUuid& id) { return front.sendAppScriptInput(text, id); },
            .stopAppScript = [&front](const QUuid& id) { return front.stopAppScript(id); },
            .selectedWorkProfile = [&front] { return front.selectedWorkProfile(); },
            .selectedProjectID = [&front]() -> std::optional<QUuid> {
                if (const auto project = front.selectedProject())
                    return project->id;
                return std::nullopt;
            },
        });

    auto* title = new BridgeWindowProjectTitleView(
        [&front] { return projectActions(front.selectedProject(), xdgApplicationDirectories()); },
        [this, &front](const ProjectOpenAction& action) {
            // Looked up again: the selection may have changed while the menu was open.
            if (const auto project = front.selectedProject())
                m_options.projectOpener().open(action, project->path, xdgApplicationDirectories());
        });
    m_toolbar = new WindowToolbar(title, m_settings, this);
    // The window's toolbar row, above both columns.
    static_cast<QBoxLayout*>(layout())->insertWidget(0, m_toolbar);
    connect(m_toolbar, &WindowToolbar::inspectorToggleRequested, this, &ContentView::toggleInspector);
    connect(m_toolbar, &WindowToolbar::cleanupRequested, this, &ContentView::presentBuildDataCleanup);
    connect(m_toolbar, &WindowToolbar::chooseBackgroundRequested, m_actions.get(),
            &WindowActions::chooseConversationBackground);
    connect(m_toolbar, &WindowToolbar::backgroundChosen, m_actions.get(),
            &WindowActions::selectConversationBackground);
    connect(m_actions.get(), &WindowActions::taskPlanFormRequested, this, &ContentView::presentTaskPlanForm);
    connect(m_actions.get(), &WindowActions::typingAsked, this, &ContentView::giveKeyboardToComposer);
    connect(m_actions.get(), &WindowActions::conversationBackgroundChanged, this,
            &ContentView::showConversationBackground);

    WindowActions* actions = m_actions.get();
    auto* chips = new AppScriptChipsColumn(
        m_conversation,
        {.sendInput = [actions](const QString& text,
                                const QUuid& id) { return actions->sendScriptInput(text, id); },
         .stop = [actions](const QUuid& id) { actions->stopScript(id); }});
    connect(&front, &WindowFront::appScriptExecutionsChanged, chips,
            [chips, &front] { chips->setExecutions(front.appScriptExecutions()); });

    connect(&front, &WindowFront::projectsChanged, this, &ContentView::updateProjectTitle);
    connect(m_conversationController.get(), &BridgeConversationController::activityStateChanged, this,
            &ContentView::updateProjectTitle);
    connect(m_webBridge.get(), &BridgeWebViewBridge::updated, this, &ContentView::updateProjectTitle);
    updateProjectTitle();
}

void ContentView::giveKeyboardToComposer() {
    // The answer may come after the user has gone on to type in the pane (its terminal, a file): the
    // keyboard stays where they put it.
    if (const QWidget* focused = QApplication::focusWidget();
        focused && m_inspectorGroup->isAncestorOf(focused))
        return;
    m_conversation->focusComposer();
}

void ContentView::updateProjectTitle() {
    const auto project = m_runtime->windowFront().selectedProject();
    BridgeWindowProjectTitleView::Inputs inputs;
    inputs.title = project ? project->name : QStringLiteral("Corvane");
    inputs.subtitle = project ? std::optional<QString>(project->path) : std::nullopt;
    inputs.activityState = m_conversationController->suppressesToolbarActivity()
                               ? BridgeConversationActivityState::idle
                               : m_conversationController->activityState();
    inputs.hasProjectActions = project.has_value();
    m_toolbar->titleView().setInputs(inputs);
}

void ContentView::yieldColumnsTo(int width) {
    // The inspector keeps its least width where it has a column: its controls need all of it. Where the
    // window is too narrow for it beside a readable conversation it lies over the conversation and takes
    // no column. The sidebar's cards need their width to read in words (narrower, their names stood one
    // glyph to a line), and the conversation its readable width: only a screen narrower than the two
    // together makes them share what is left.
    const bool beside = InspectorGeometry::fitsBeside(width - m_split->handleWidth(), sidebarMinimumWidth);
    const int fixed =
        m_split->handleWidth() +
        (beside ? int(InspectorGeometry::resizeHandleWidth) + int(InspectorGeometry::minimumWidth) : 0);
    const int room = width - fixed;
    const int readable = int(InspectorGeometry::readableConversationWidth);
    int sidebar = sidebarMinimumWidth;
    int conversation = int(InspectorGeometry::minimumConversationWidth);
    if (sidebar + conversation > room) {
        // The sidebar at the width its cards are drawn for, as far as the conversation can give it.
        conversation = std::max(readable, room - sidebarIdealWidth);
        sidebar = std::max(sidebarMinimumWidth, room - conversation);
    }
    if (sidebar + conversation > room) {
        const double share = std::clamp(double(room) / (sidebar + conversation), 0.0, 1.0);
        sidebar = int(sidebar * share);
        conversation = int(conversation * share);
    }
    m_sidebar->setMinimumWidth(sidebar);
    m_conversation->setMinimumWidth(conversation);
    // What the columns' layouts add besides (margins, a rounded pixel) comes off the conversation.
    if (conversation < int(InspectorGeometry::minimumConversationWidth)) {
        const int over = std::max(m_split->minimumSizeHint().width(), minimumSizeHint().width()) - width;
        if (over > 0)
            m_conversation->setMinimumWidth(std::max(0, m_conversation->minimumWidth() - over));
    }
}

void ContentView::toggleInspector() {
    if (!m_inspectorVisible)
        widenWindowForInspector();
    setInspectorVisible(!m_inspectorVisible);
}

void ContentView::presentTaskPlanForm(const WorkProfile& initialProfile) {
    if (m_taskPlanSheet)
        m_taskPlanSheet->close();
    auto* sheet = new TaskPlanSheet(initialProfile, this);
    connect(sheet, &TaskPlanSheet::submitted, m_actions.get(), &WindowActions::submitTaskPlan);
    m_taskPlanSheet = sheet;
    sheet->open();
}

void ContentView::presentBuildDataCleanup() {
    if (m_buildDataCleanupSheet)
        return;
    // Built with the projects registered right now; every opening starts a new scan.
    auto* sheet = new BuildDataCleanupSheet(m_runtime->windowFront().projects(), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_buildDataCleanupSheet = sheet;
    sheet->open();
}

} // namespace corvane
