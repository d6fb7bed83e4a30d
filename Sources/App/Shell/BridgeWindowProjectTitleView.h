#pragma once

#include "Conversation/BridgeConversationActivityState.h"
#include "Kit/ThemedWidget.h"
#include "Shell/ProjectOpenAction.h"

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;

namespace corvane {

class BridgeTypingDotsView;

// The toolbar's project title: the selected project's name and path, the menu that opens its folder
// elsewhere, and a pulsing capsule while the conversation is busy. The menu's actions are asked for
// when it opens, so the editor lookup never runs on a redraw.
class BridgeWindowProjectTitleView : public ThemedWidget {
    Q_OBJECT
public:
    static constexpr int maximumWidth = 520;
    static constexpr int maximumTitlesWidth = 360;

    struct Inputs {
        QString title;
        std::optional<QString> subtitle;
        BridgeConversationActivityState activityState = BridgeConversationActivityState::idle;
        // Whether the menu has anything to offer (a registered project is selected).
        bool hasProjectActions = false;
    };

    BridgeWindowProjectTitleView(std::function<QList<ProjectOpenAction>()> projectActions,
                                 std::function<void(const ProjectOpenAction&)> onOpenProject,
                                 QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return m_inputs; }
    QMenu* openProjectMenu() const { return m_menu; }
    QString shownTitle() const;
    std::optional<QString> shownSubtitle() const;

protected:
    void applyTheme(bool dark) override;

private:
    void fillMenu();

    std::function<QList<ProjectOpenAction>()> m_projectActions;
    std::function<void(const ProjectOpenAction&)> m_onOpenProject;
    Inputs m_inputs;
    QWidget* m_titles;
    QLabel* m_title;
    QLabel* m_subtitle;
    QToolButton* m_openButton;
    QMenu* m_menu;
    QWidget* m_capsule;
    QLabel* m_activityLabel;
    QWidget* m_dotsHolder;
};

} // namespace corvane
