#pragma once

#include "Conversation/ConversationPageChannel.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QSplitter;

namespace corvane {

class BridgeConversationController;
class BridgeRuntimeModel;
class BridgeSidebarView;
class BridgeTerminalController;
class BridgeWebView;
class BridgeWebViewBridge;
struct RemoteProject;
class CodexCLIStatusModel;
class ConversationRuntime;
class CorvaneUpdateController;
class ColumnPlaceholder;
class BridgeInspectorView;
class InspectorClock;
class InspectorColumn;
class InspectorDesktopServices;
class InspectorGitWorker;
class TerminalLaunchRequestList;
class CorvaneWindowBackground;
class InspectorResizeDrag;
class InspectorResizeHandle;
class FilePanels;
class WindowActions;
class WindowToolbar;
class BridgeWindowProjectTitleView;
struct ProjectOpener;
class SettingsStore;
struct CustomScriptTerminalLaunchRequest;
struct WorkProfile;

// The content of a main window: the sidebar column and the detail column (conversation and, on demand,
// the inspector) over the window background. It owns the window's bridge runtime and the Codex status
// for the window's life, so every window runs a bridge of its own; it keeps the window's settings and
// wires the runtime's events to the columns.
class ContentView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The process's arguments: "--start-bridge" starts polling at the first appearance.
        QStringList arguments{};
        // Under a test runner the bridge never starts by itself.
        bool underTestRunner = false;
        // The program's update controller; the chat's update command reaches it. None keeps the runtime's
        // unavailable service.
        CorvaneUpdateController* updater = nullptr;
        // The window's open and save panels, and what starts editors and terminals; tests give their own.
        FilePanels* panels = nullptr;
        std::function<ProjectOpener()> projectOpener{};
    };

    ContentView(SettingsStore& settings, Options options, QWidget* parent = nullptr);
    ~ContentView() override;

    BridgeRuntimeModel& runtime() const { return *m_runtime; }
    CodexCLIStatusModel& codexStatus() const { return *m_codexStatus; }
    // The tabs of the window's embedded terminal, for the window's life; the inspector's terminal tab
    // shows them.
    BridgeTerminalController& terminalController() const { return *m_terminalController; }
    BridgeConversationController& conversation() const { return *m_conversationController; }
    BridgeWebViewBridge& webViewBridge() const { return *m_webBridge; }

    bool inspectorVisible() const { return m_inspectorVisible; }
    void setInspectorVisible(bool visible);
    // The width the inspector asks for: the stored width, clamped. A window too narrow for it and the
    // conversation lays it out narrower, down to its least width.
    double inspectorWidth() const;
    std::optional<double> inspectorResizePreviewWidth() const;
    const QString& activeBridgeCommandToken() const { return m_activeBridgeCommandToken; }
    const QList<CustomScriptTerminalLaunchRequest>& pendingTerminalLaunchRequests() const;
    // The inspector pane while it is shown; it is made anew each time the pane appears.
    BridgeInspectorView* inspector() const { return m_inspectorView; }

    // The sidebar and the first appearance send their commands through here.
    void submitBridgeCommand(const QString& command);
    void submitProjectPick(const QString& command);
    // A button's action id from the sidebar, run as a tapped button of the window's conversation.
    void performBridgeAction(const QString& actionID);
    BridgeSidebarView& sidebar() const { return *m_sidebar; }
    // What the page, the chips, the sheets and the toolbar's menus do.
    WindowActions& actions() const { return *m_actions; }
    // The toolbar row above the columns.
    WindowToolbar& toolbar() const { return *m_toolbar; }
    void toggleInspector();
    // The least widths of the sidebar and the conversation, given way where `width`, the room a screen
    // leaves the window, is narrower than they are together with the inspector's: each keeps its share, so
    // the window fits the screen, its inspector whole.
    void yieldColumnsTo(int width);
    // Whether the inspector lies over the conversation's trailing side rather than in a column of its
    // own: so it does in a window too narrow for the three columns, where the conversation keeps its
    // width and the inspector gives way.
    bool inspectorOverConversation() const { return m_inspectorOverConversation; }
    // Refreshes the toolbar's title from the project store and the conversation.
    void updateProjectTitle();

    void updateInspectorResize(double dx);
    void finishInspectorResize();
    void widenWindowForInspector();
    bool shouldStartBridgeOnLaunch() const;

signals:
    void inspectorVisibleChanged(bool visible);
    void firstAppearanceHandled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void prepareWindow();
    void handleFirstAppearance();
    void restoreInspectorVisibility();
    void handleTerminalLaunch(const CustomScriptTerminalLaunchRequest& request);
    // The page's messages, as the runtime's app-surface entries; each ends with a new snapshot.
    ConversationPageCallbacks pageCallbacks();
    void showConversationBackground();
    void settingChanged(const QString& key);
    void layOutInspector();
    bool mayStopShellsFor(const std::optional<RemoteProject>& next, const QString& source);
    // Puts the inspector beside or over the conversation, as the window's width has room for.
    void placeInspector();
    void buildInspector();
    void dropInspector();
    void updateInspectorProject();
    void placeResizePreview();
    void buildWindowActions();
    void presentTaskPlanForm(const WorkProfile& initialProfile);
    void presentBuildDataCleanup();
    // A question asked from outside the composer waits for typed text.
    void giveKeyboardToComposer();

    SettingsStore& m_settings;
    Options m_options;
    std::unique_ptr<CodexCLIStatusModel> m_codexStatus;
    std::unique_ptr<BridgeRuntimeModel> m_runtime;
    std::unique_ptr<BridgeTerminalController> m_terminalController;
    // The conversation reaches the runtime only through this.
    std::unique_ptr<ConversationRuntime> m_conversationRuntime;
    std::unique_ptr<BridgeWebViewBridge> m_webBridge;
    std::unique_ptr<BridgeConversationController> m_conversationController;
    std::unique_ptr<InspectorResizeDrag> m_resizeDrag;
    std::unique_ptr<TerminalLaunchRequestList> m_pendingTerminalLaunchRequests;
    // The inspector's git work outlives each pane, so one pane's git finishes before the next one's.
    std::unique_ptr<InspectorGitWorker> m_inspectorGit;
    std::unique_ptr<InspectorClock> m_inspectorClock;
    std::unique_ptr<InspectorDesktopServices> m_inspectorDesktop;
    std::unique_ptr<FilePanels> m_ownPanels;
    std::unique_ptr<WindowActions> m_actions;
    WindowToolbar* m_toolbar = nullptr;
    QPointer<QWidget> m_taskPlanSheet;
    QPointer<QWidget> m_buildDataCleanupSheet;

    CorvaneWindowBackground* m_background;
    QSplitter* m_split;
    BridgeSidebarView* m_sidebar;
    QWidget* m_detail;
    BridgeWebView* m_conversation;
    QWidget* m_inspectorGroup;
    InspectorResizeHandle* m_resizeHandle;
    InspectorColumn* m_inspector;
    BridgeInspectorView* m_inspectorView = nullptr;
    QWidget* m_resizePreview;

    QString m_activeBridgeCommandToken = QStringLiteral("/status");
    QString m_tokenBeforePick = m_activeBridgeCommandToken;
    bool m_hasHandledInitialBridgeLaunch = false;
    bool m_hasRestoredInspectorVisibility = false;
    bool m_inspectorVisible = false;
    bool m_inspectorOverConversation = false;
    // Stored as shown, but left folded away at first in a window too narrow for it beside the
    // conversation: it comes once the window is wide enough, or when the user asks for it.
    bool m_inspectorFolded = false;
};

} // namespace corvane
