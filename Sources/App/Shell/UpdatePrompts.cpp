/*
 * Decides when a window checks for updates, offers a build and shows an install's progress. The
 * window's first appearance starts a check and the timer; a result leads to the alert, and its
 * Install button to requestUpdateInstall. The controller is shared, so status changes caused by
 * other windows arrive here too, and m_updateInstallWasRequested tells whether the install is one
 * this window should follow. The setting for automatic checks is read again at each step, so
 * switching it off also holds back an offer still on its way.
 */
#include "Shell/UpdatePrompts.h"

#include "Kit/QuestionSheet.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Shell/UpdateProgressSheet.h"
#include "Shell/UpdateStatusTexts.h"
#include "Update/CorvaneUpdateController.h"
#include "Update/UpdateSettings.h"

#include <QEvent>
#include <QWidget>

namespace corvane {

// The window is the QObject parent and deletes this object with itself; the controller and the
// settings are plain references and must live longer.
UpdatePrompts::UpdatePrompts(QWidget& window, CorvaneUpdateController& updater, SettingsStore& settings)
    : QObject(&window), m_window(window), m_updater(updater), m_settings(settings) {
    m_loop.setInterval(checkIntervalMs);
    connect(&m_loop, &QTimer::timeout, this, [this] {
        if (autoChecksEnabled())
            runCheck();
    });
    connect(&m_updater, &CorvaneUpdateController::statusChanged, this,
            &UpdatePrompts::handleUpdateStatusChange);
    // Kept from ending by the user's answer: the install asked for here is over, and nothing of it stays.
    connect(&m_updater, &CorvaneUpdateController::installDeclined, this,
            &UpdatePrompts::dismissUpdateProgress);
    // Before the first show a change needs no action, as restartChecks reads the setting when the
    // window appears.
    connect(&m_settings, &SettingsStore::changed, this, [this](const QString& key) {
        if (m_started && key == UpdateSettings::autoUpdateChecksEnabled.name())
            restartChecks();
    });
    m_window.installEventFilter(this);
}

UpdatePrompts::~UpdatePrompts() = default;

QuestionSheet* UpdatePrompts::alert() const {
    return m_alert.data();
}

UpdateProgressSheet* UpdatePrompts::progressSheet() const {
    return m_sheet.data();
}

bool UpdatePrompts::eventFilter(QObject* watched, QEvent* event) {
    // A window gets a Show event again whenever it is hidden and shown, so m_started keeps later
    // ones from starting another check. The event is passed on in either case.
    if (watched == &m_window && event->type() == QEvent::Show && !m_started) {
        m_started = true;
        restartChecks();
    }
    return QObject::eventFilter(watched, event);
}

bool UpdatePrompts::autoChecksEnabled() const {
    return UpdateSettings::autoUpdateChecksEnabled.read(m_settings);
}

void UpdatePrompts::restartChecks() {
    m_loop.stop();
    // Advanced before the setting is looked at, so that switching checks off also outdates a check
    // still running.
    ++m_checkGeneration;
    if (!autoChecksEnabled())
        return;
    // The timer first fires after a full interval, so the immediate check has to be made here.
    runCheck();
    m_loop.start();
}

// The answer may come after the window has closed, hence the guarded pointer. The generation drops
// answers from before a restart: a check begun at 1, with the setting then switched off and on,
// finds 3 and does nothing, though checks are on again. Timer ticks keep the number. This guards
// the continuation alone; handleUpdateStatusChange can still make the offer.
void UpdatePrompts::runCheck() {
    QPointer<UpdatePrompts> self(this);
    const int generation = m_checkGeneration;
    m_updater.checkForUpdates().then([self, generation] {
        if (self && self->m_checkGeneration == generation && self->autoChecksEnabled())
            self->presentUpdateAlertIfNeeded();
    });
}

void UpdatePrompts::presentUpdateAlertIfNeeded() {
    const auto* available = m_updater.status().as<CorvaneUpdateStatus::Available>();
    // A single result can arrive both by the status signal and by runCheck's continuation; the
    // last flag keeps that to one alert. Choosing Later is not recorded, so a later Available
    // status offers the build again.
    if (!available || !autoChecksEnabled() || m_updateInstallWasRequested || m_showsUpdateAlert)
        return;
    m_showsUpdateAlert = true;
    using Kind = QuestionChoice::Kind;
    auto* alert = new QuestionSheet(
        {.objectName = QStringLiteral("updateAlert"),
         .title = localizedText(QStringLiteral("updateAlert.title")),
         .message = localizedText(QStringLiteral("updateAlert.message"), QStringLiteral("App"),
                                  {UpdateStatusTexts::versionOf(available->candidate.manifest),
                                   available->candidate.manifest.build}),
         .choices = {{localizedText(QStringLiteral("updateAlert.install")),
                      QStringLiteral("updateAlertInstall")},
                     {localizedText(QStringLiteral("updateAlert.later")), QStringLiteral("updateAlertLater"),
                      Kind::cancel}},
         .defaultChoice = 0},
        &m_window);
    connect(alert, &QDialog::finished, this, [this] { m_showsUpdateAlert = false; });
    // The number is the position in the choices above: 0 is Install, 1 is Later. Reordering them
    // means changing this test and defaultChoice.
    connect(alert, &QuestionSheet::chosen, this, [this](qsizetype choice) {
        m_showsUpdateAlert = false;
        if (choice == 0)
            requestUpdateInstall();
    });
    m_alert = alert;
    alert->present();
}

void UpdatePrompts::handleUpdateStatusChange() {
    if (autoChecksEnabled())
        presentUpdateAlertIfNeeded();
    const CorvaneUpdateStatus& status = m_updater.status();
    // The request outlives a sheet closed with Escape, so the next working or failed status brings
    // the sheet back.
    if (m_updateInstallWasRequested && (status.isWorking() || status.is<CorvaneUpdateStatus::Failed>()))
        setShowsUpdateProgress(true);
}

void UpdatePrompts::requestUpdateInstall() {
    // Set before the install starts, so that a status change sent during the call below already
    // counts as this window's own.
    m_updateInstallWasRequested = true;
    setShowsUpdateProgress(true);
    m_updater.installAvailableUpdate();
}

void UpdatePrompts::dismissUpdateProgress() {
    // Cleared before the sheet closes, so a status change that follows does not open it again.
    m_updateInstallWasRequested = false;
    setShowsUpdateProgress(false);
}

void UpdatePrompts::setShowsUpdateProgress(bool shows) {
    // Nothing to do when the state already matches. A true flag with no sheet behind it is no
    // match, and goes on to build one.
    if (shows == m_showsUpdateProgress && (!shows || m_sheet))
        return;
    m_showsUpdateProgress = shows;
    if (!shows) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    // The sheet deletes itself on closing and the QPointer then turns null, so a later request
    // gets a new one; a sheet still there is reused, without connecting its signal twice.
    if (!m_sheet) {
        m_sheet = new UpdateProgressSheet(
            m_updater, [this] { dismissUpdateProgress(); }, &m_window);
        m_sheet->setAttribute(Qt::WA_DeleteOnClose);
        // Closed with Escape outside the working statuses: only the flag goes, the request stays.
        connect(m_sheet, &QDialog::finished, this, [this] { m_showsUpdateProgress = false; });
    }
    // open() returns at once, unlike exec(), so requestUpdateInstall can go on to start the
    // install.
    m_sheet->open();
}

} // namespace corvane
