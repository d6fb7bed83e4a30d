#pragma once

#include "Inspector/BridgeGitCommandFeedback.h"
#include "Shell/ThemedWidget.h"

#include <optional>

class QLabel;
class QToolButton;

namespace corvane {

class InspectorSpinner;

// The git tab's banner: progress, success or failure of the last command with its tone, and a close
// button once nothing runs.
class InspectorFeedbackRow : public ThemedWidget {
    Q_OBJECT

public:
    explicit InspectorFeedbackRow(QWidget* parent = nullptr);
    void setFeedback(const std::optional<BridgeGitCommandFeedback>& feedback);

signals:
    void closeClicked();

protected:
    void applyTheme(bool dark) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<BridgeGitCommandFeedback> m_feedback;
    InspectorSpinner* m_spinner;
    QLabel* m_icon;
    QLabel* m_message;
    QLabel* m_tone;
    QToolButton* m_close;
};

} // namespace corvane
