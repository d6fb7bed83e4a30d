#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class CorvaneSpinner;
class CorvaneUpdateController;

// The sheet that follows an install the user asked for: the status with its tint and its symbol (a
// spinner while the install works, a warning otherwise), a detail line, the download's progress, and
// after a failure Close and Try Again. It cannot be closed while the install works.
class UpdateProgressSheet : public QDialog {
    Q_OBJECT
public:
    UpdateProgressSheet(CorvaneUpdateController& updater, std::function<void()> dismiss, QWidget* parent);

    void reject() override;

private:
    void refresh();

    CorvaneUpdateController& m_updater;
    std::function<void()> m_dismiss;
    QWidget* m_icon;
    CorvaneSpinner* m_spinner;
    QLabel* m_warning;
    QLabel* m_status;
    QLabel* m_detail;
    QProgressBar* m_progress;
    QPushButton* m_close;
    QPushButton* m_retry;
};

} // namespace corvane
