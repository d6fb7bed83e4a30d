#pragma once

#include "Commands/AppUpdateCheckResult.h"

#include <QCoroTask>
#include <QString>
#include <functional>

namespace corvane {

// How the running program checks for and installs an update of itself. The desktop window puts its own
// in place when it is first shown; until then (and always in the command-line program) updates are
// unavailable.
struct CorvaneAppUpdateService {
    std::function<QCoro::Task<CorvaneAppUpdateCheckResult>()> checkForUpdates;
    std::function<QCoro::Task<QString>()> installAvailableUpdate;

    static inline const QString unavailableText =
        QStringLiteral("App updates are only available from the desktop app.");
    static CorvaneAppUpdateService unavailable();

    static inline const QString controllerUnavailableText =
        QStringLiteral("Update controller is unavailable.");
    static inline const QString checkIncompleteText = QStringLiteral("Update check did not complete.");
    static inline const QString downloadingText =
        QStringLiteral("Downloading Corvane update. The app will relaunch when installation is ready.");
};

// What an install request answers when no install could start: the outcome of the check it ran.
QString installReportText(const CorvaneAppUpdateCheckResult& result);

} // namespace corvane
