#pragma once

#include "Sidebar/ProjectAddForm.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QScrollArea;

namespace corvane {

class AgentToolLookups;
class BridgeProjectAddSheet;
class CodexCLIStatusModel;
class CorvaneCollapsibleSection;
class SettingsStore;
class SidebarBridge;
class SidebarCommandsSection;
class SidebarConnectionsSection;
class SidebarContextSection;
class SidebarProjectsSection;
class SidebarProvidersSection;
class WindowFront;
struct WorkProfile;
template <typename T> struct Setting;

// The main window's left column: where a request will run, the projects, the providers, the commands and
// the connections, each in a collapsible panel. It changes almost nothing itself: a tap leaves it as a
// command text (`onCommand`) or a button's action id (`onAction`), and the column redraws when the
// bridge reports the change. Choosing a work profile is the one selection it makes directly.
class BridgeSidebarView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& command)> onCommand;
        std::function<void(const QString& actionID)> onAction;
        // A project card's command: the project picked is the one the user writes to next, even when it
        // was picked already. Without it, the command goes to `onCommand`.
        std::function<void(const QString& command)> onProjectPicked{};
    };

    BridgeSidebarView(WindowFront& front, CodexCLIStatusModel& codexStatus, SettingsStore& settings,
                      Actions actions, QWidget* parent = nullptr);
    ~BridgeSidebarView() override;

    // The last command started from the sidebar (or the window); its command row is highlighted.
    const QString& activeCommandToken() const { return m_activeCommandToken; }
    void setActiveCommandToken(const QString& token);

    // Records the command as the active one, then hands it on.
    void runCommand(const QString& command);
    void pickProject(const QString& command);
    void sendAction(const QString& actionID);

    SidebarBridge& bridge() const { return *m_bridge; }
    CodexCLIStatusModel& codexStatus() const { return m_codexStatus; }
    AgentToolLookups& toolLookups() const { return *m_toolLookups; }
    SettingsStore& settings() const { return m_settings; }
    const ProjectAddForm& projectAddForm() const { return m_projectAddForm; }
    BridgeProjectAddSheet* projectAddSheet() const;
    QScrollArea* scrollArea() const { return m_scroll; }

    // The add-project flow behind the sheet.
    void openProjectAddSheet();
    void chooseProjectFolder();
    void applyPickedProjectFolder(const QString& folderPath);
    void dismissProjectAddSheet();
    void submitProjectAdd();

    // The work-profile picker's choice, the already selected profile included.
    void pickWorkProfile(const WorkProfile& profile);

    // The executors panel's refresh: the Codex check and the two lookups run again.
    void refreshTools();
    int toolingRefreshRevision() const { return m_toolingRefreshRevision; }

    SidebarContextSection* contextSection() const { return m_context; }

signals:
    void activeCommandTokenChanged(const QString& token);

protected:
    void changeEvent(QEvent* event) override;

private:
    CorvaneCollapsibleSection* addSection(const Setting<bool>& flag, const QString& eyebrowKey,
                                          const QString& title, QWidget* content, double prominence);
    void scheduleRefresh();
    void refresh();
    void settingChanged(const QString& key);
    void showProjectAddMessages();

    SettingsStore& m_settings;
    CodexCLIStatusModel& m_codexStatus;
    Actions m_actions;
    SidebarBridge* m_bridge;
    AgentToolLookups* m_toolLookups;
    QString m_activeCommandToken = QStringLiteral("/status");
    ProjectAddForm m_projectAddForm;
    QPointer<BridgeProjectAddSheet> m_projectAddSheet;
    int m_toolingRefreshRevision = 0;
    bool m_refreshScheduled = false;

    QScrollArea* m_scroll;
    QList<QPair<const Setting<bool>*, CorvaneCollapsibleSection*>> m_sections;
    CorvaneCollapsibleSection* m_contextFrame = nullptr;
    SidebarContextSection* m_context;
    SidebarProjectsSection* m_projects;
    SidebarProvidersSection* m_providers;
    SidebarCommandsSection* m_commands;
    SidebarConnectionsSection* m_connections;
};

} // namespace corvane
