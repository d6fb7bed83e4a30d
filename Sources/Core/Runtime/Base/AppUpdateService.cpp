/*
 * Builds the service used where no updater exists, whose two calls finish at once with the same
 * text, and words a check's result for an install request.
 */
#include "Runtime/Base/AppUpdateService.h"

namespace corvane {

CorvaneAppUpdateService CorvaneAppUpdateService::unavailable() {
    CorvaneAppUpdateService service;
    service.checkForUpdates = []() -> QCoro::Task<CorvaneAppUpdateCheckResult> {
        co_return CorvaneAppUpdateCheckResult{CorvaneAppUpdateCheckResult::Unavailable{unavailableText}};
    };
    service.installAvailableUpdate = []() -> QCoro::Task<QString> { co_return unavailableText; };
    return service;
}

QString installReportText(const CorvaneAppUpdateCheckResult& result) {
    using R = CorvaneAppUpdateCheckResult;
    if (std::holds_alternative<R::Available>(result.value))
        return QStringLiteral("Corvane update is available.");
    if (std::holds_alternative<R::UpToDate>(result.value))
        return QStringLiteral("Corvane is already up to date.");
    if (const auto* failed = std::get_if<R::Failed>(&result.value))
        return QStringLiteral("Update check failed.\n") + failed->reason;
    // Whatever was not tested above must be Unavailable: for anything else std::get throws, so a
    // new alternative needs its own branch before this line.
    return QStringLiteral("Update install is unavailable.\n") + std::get<R::Unavailable>(result.value).reason;
}

} // namespace corvane
