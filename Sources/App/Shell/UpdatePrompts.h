#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace corvane {

class CorvaneUpdateController;
class QuestionSheet;
class SettingsStore;
class UpdateProgressSheet;

// A main window's update prompts: the automatic check when the window is first shown and every six
// hours while automatic checks are on, the alert that offers a newer build, and the progress sheet of
// an install asked for from this window. Every window has its own; they share the one controller.
class UpdatePrompts : public QObject {
    Q_OBJECT
public:
    static constexpr int checkIntervalMs = 6 * 60 * 60 * 1000;

    UpdatePrompts(QWidget& window, CorvaneUpdateController& updater, SettingsStore& settings);
    ~UpdatePrompts() override;

    bool showsUpdateAlert() const { return m_showsUpdateAlert; }
    bool showsUpdateProgress() const { return m_showsUpdateProgress; }
    bool updateInstallWasRequested() const { return m_updateInstallWasRequested; }
    QuestionSheet* alert() const;
    UpdateProgressSheet* progressSheet() const;
    bool isCheckLoopRunning() const { return m_loop.isActive(); }

    void requestUpdateInstall();
    void dismissUpdateProgress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool autoChecksEnabled() const;
    void restartChecks();
    void runCheck();
    void presentUpdateAlertIfNeeded();
    void handleUpdateStatusChange();
    void setShowsUpdateProgress(bool shows);

    QWidget& m_window;
    CorvaneUpdateController& m_updater;
    SettingsStore& m_settings;
    QTimer m_loop;
    bool m_started = false;
    bool m_showsUpdateAlert = false;
    bool m_showsUpdateProgress = false;
    bool m_updateInstallWasRequested = false;
    QPointer<QuestionSheet> m_alert;
    QPointer<UpdateProgressSheet> m_sheet;
    // Each check started here; a newer one supersedes what an older one would still apply.
    int m_checkGeneration = 0;
};

} // namespace corvane
