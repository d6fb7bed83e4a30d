#pragma once

#include "Git/BridgeGitRecords.h"

#include <QFrame>

#include <functional>

class QLineEdit;
class QPushButton;

namespace corvane {

class WrappingLabel;

// Why a name typed in a git popup is refused, named `name`, hidden until told: in red on the popup's own
// ground, wrapped to the popup's width, a long name broken inside itself rather than cut at the edge.
WrappingLabel* gitRefusalLabel(QWidget* popup, const QString& name);

// Asks for a name: a new branch at a branch row, a new tag at a commit row. The text is the inspector's
// (read and written through the two functions), so it outlives the popover; confirming hands over the row's
// record, not the name, which the inspector reads and trims itself.
class BridgeGitNewBranchPopover : public QFrame {
    Q_OBJECT
public:
    struct Binding {
        std::function<QString()> readName;
        std::function<void(const QString&)> writeName;
        std::function<bool()> isRunning;
        std::function<void()> confirm;
    };
    struct Texts {
        QString objectName;
        QString symbol;
        QString titleKey;
        QString summary; // already looked up
        QString placeholderKey;
        QString cancelKey;
        QString confirmKey;
    };

    BridgeGitNewBranchPopover(const Texts& texts, Binding binding, QWidget* parent = nullptr);
    // The popover of a branch row's "new branch from here".
    static BridgeGitNewBranchPopover* forBranch(const BridgeGitBranch& branch, Binding binding,
                                                QWidget* parent);

    // Re-reads whether a command runs; the view calls it when that changes.
    void refreshEnabling();
    void confirm();
    // A stash message may stay empty: confirming then needs only that no command runs.
    void setAllowsEmptyName(bool allows);
    // A branch or tag name git would refuse is not handed over: the popover stays open with what was
    // typed and says, in the text of `invalidKey` (the name its one argument), that the name is not valid.
    void setRefNameCheck(const QString& invalidKey);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Binding m_binding;
    QLineEdit* m_name;
    WrappingLabel* m_refusal;
    QPushButton* m_confirm;
    bool m_allowsEmptyName = false;
    QString m_invalidKey;
};

} // namespace corvane
