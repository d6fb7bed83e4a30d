#pragma once

#include "Projects/RemoteProject.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace corvane {

class BuildDataCleanupSheetModel;
class CorvaneSpinner;
class QuestionSheet;

// The cleanup sheet over the main window: header, the content its model chooses (spinner, message, report
// with metric tiles and one row per project, or the outcome) and the footer's Rescan, Close and Remove.
// It scans when shown and refuses to close while a removal runs.
class BuildDataCleanupSheet : public QDialog {
    Q_OBJECT
public:
    explicit BuildDataCleanupSheet(QList<RemoteProject> projects, QWidget* parent = nullptr);
    ~BuildDataCleanupSheet() override;

    BuildDataCleanupSheetModel& model() const { return *m_model; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void showConfirmation();
    QWidget* reportView();
    QWidget* messageView(const QString& symbol, const QString& title, const QString& detail,
                         const QString& extra = {}, const QColor& tint = {});

    BuildDataCleanupSheetModel* m_model;
    QVBoxLayout* m_content;
    QWidget* m_shown = nullptr;
    QPushButton* m_rescan;
    QPushButton* m_close;
    QPushButton* m_remove;
    CorvaneSpinner* m_removeSpinner;
    QPointer<QuestionSheet> m_confirmation;
    bool m_started = false;
};

} // namespace corvane
