#pragma once

#include "GitPanel/BridgeGitCommandFeedback.h"
#include "Kit/ThemedWidget.h"

#include <optional>

class QToolButton;

namespace corvane {

class BridgeGitCommandFeedbackView;

// The row under the action bar: the git panel's feedback banner and, once nothing runs, a close button
// that clears the success or the failure.
class InspectorFeedbackRow : public ThemedWidget {
    Q_OBJECT

public:
    explicit InspectorFeedbackRow(QWidget* parent = nullptr);
    void setFeedback(const std::optional<BridgeGitCommandFeedback>& feedback);
    BridgeGitCommandFeedbackView* banner() const { return m_banner; }

signals:
    void closeClicked();

protected:
    void applyTheme(bool dark) override;

private:
    BridgeGitCommandFeedbackView* m_banner;
    QToolButton* m_close;
};

} // namespace corvane
