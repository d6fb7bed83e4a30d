#pragma once

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class BridgeGitActionBarView;
class WrappingLabel;

// A popover of the action bar: a fixed-width frame that closes on Escape or a click elsewhere, and
// whose controls follow the bar's state (a running command disables all but Cancel).
class BridgeGitActionPopover : public QFrame {
    Q_OBJECT
public:
    BridgeGitActionPopover(BridgeGitActionBarView* bar, const QString& name, int width, int spacing,
                           const QString& symbol, const QString& titleKey);
    virtual void refresh() = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QPushButton* addButtonRow(const QString& cancelKey, const QString& confirmKey,
                              const QString& confirmName);

    BridgeGitActionBarView* m_bar;
    QVBoxLayout* m_column;
};

// The commit message and its confirm; the message is the inspector's text, handed over as typed.
class BridgeGitCommitPopover : public BridgeGitActionPopover {
    Q_OBJECT
public:
    explicit BridgeGitCommitPopover(BridgeGitActionBarView* bar);
    void refresh() override;
    void submit();

private:
    QLineEdit* m_message;
    QPushButton* m_confirm;
};

// The remote, the same-branch switch and the target branch of a push.
class BridgeGitPushPopover : public BridgeGitActionPopover {
    Q_OBJECT
public:
    explicit BridgeGitPushPopover(BridgeGitActionBarView* bar);
    void refresh() override;
    void submit();

private:
    QComboBox* m_remote;
    QCheckBox* m_sameBranch;
    QLabel* m_hint;
    QLabel* m_targetTitle;
    QComboBox* m_target;
    QPushButton* m_confirm;
    bool m_refreshing = false;
};

// Moves the uncommitted changes to another local branch, or creates a branch with them.
class BridgeGitBranchWithChangesPopover : public BridgeGitActionPopover {
    Q_OBJECT
public:
    explicit BridgeGitBranchWithChangesPopover(BridgeGitActionBarView* bar);
    void refresh() override;
    void submitMove();
    void submitNewBranch();

private:
    QComboBox* m_target;
    QPushButton* m_move;
    QLineEdit* m_name;
    WrappingLabel* m_refusal;
    QPushButton* m_create;
    bool m_refreshing = false;
};

} // namespace corvane
