#pragma once

#include <QDateTime>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace corvane {

class CorvaneUpdateController;

// The About window: the program, the build it runs (stamp, revision, branch, build time) and what the
// update server last said about the newest build. Each time it is shown it asks the server again. One
// exists at a time; the application keeps it.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(CorvaneUpdateController& updater, QWidget* parent = nullptr);

    // "yyyy-MM-dd HH:mm:ss GMT+hh:mm" in the local time zone.
    static QString checkedAtText(const QDateTime& time);
    static QString versionText();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QLabel* addRow(QGridLayout* card, int row, const QString& titleKey, const QString& objectName);

    CorvaneUpdateController& m_updater;
    QWidget* m_background;
    QLabel* m_latestBuild;
    QLabel* m_latestBuiltAt;
    QLabel* m_updateStatus;
    QLabel* m_checkedAtTitle;
    QLabel* m_checkedAt;
};

} // namespace corvane
