#pragma once

#include "Git/BridgeGitEnums.h"
#include "GitPanel/BridgeGitCommandFeedback.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class CorvaneSpinner;

// The recovery banner's texts for an operation git has in progress; nothing for `normal`.
struct GitRecoveryTexts {
    QString titleKey;
    QString messageKey;
    std::optional<QString> abortKey; // merges and rebases only
    bool operator==(const GitRecoveryTexts&) const = default;
};
std::optional<GitRecoveryTexts> gitRecoveryTexts(BridgeGitRepositoryOperationState state);

// The feedback banner's tint: accent, green, orange or red by status and tone.
enum class GitFeedbackTint { accent, green, orange, red };
GitFeedbackTint gitFeedbackTint(const BridgeGitCommandFeedback& feedback);

// The orange banner of a merge, rebase, cherry-pick, revert or bisect that waits for the user, with an
// abort button for the first two. In the normal state it is hidden and takes no room.
class BridgeGitRecoveryView : public QWidget {
    Q_OBJECT
public:
    explicit BridgeGitRecoveryView(std::function<void(BridgeGitRepositoryOperationState)> abort,
                                   QWidget* parent = nullptr);

    void setOperationState(BridgeGitRepositoryOperationState state);
    void setRunning(bool running);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void(BridgeGitRepositoryOperationState)> m_abort;
    BridgeGitRepositoryOperationState m_state = BridgeGitRepositoryOperationState::normal;
    bool m_running = false;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_abortButton;
};

// The banner under the action bar: progress, success or the error text of the last command, tinted by
// its status and tone. Hidden when there is nothing to tell.
class BridgeGitCommandFeedbackView : public QWidget {
    Q_OBJECT
public:
    explicit BridgeGitCommandFeedbackView(QWidget* parent = nullptr);

    void setFeedback(const std::optional<BridgeGitCommandFeedback>& feedback);
    QColor tint() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<BridgeGitCommandFeedback> m_feedback;
    CorvaneSpinner* m_spinner;
    QLabel* m_mark;
    QLabel* m_message;
    QLabel* m_tone;
};

} // namespace corvane
