#include "Runtime/Base/AppUpdateService.h"
#include "Update/CorvaneUpdateController.h"

#include <QPointer>

namespace corvane {

namespace {

CorvaneAppUpdateInfo infoOf(const CorvaneUpdateManifest& manifest) {
    return {manifest.version, manifest.build, manifest.builtAt, manifest.size};
}

CorvaneAppUpdateCheckResult controllerUnavailable() {
    return {CorvaneAppUpdateCheckResult::Unavailable{CorvaneAppUpdateService::controllerUnavailableText}};
}

// The service's closures live in each window's runtime, which may close while the controller, shared by
// every window, checks: what a check needs after its wait is on its own frame.
QCoro::Task<CorvaneAppUpdateCheckResult> checkWith(QPointer<CorvaneUpdateController> weak) {
    if (!weak)
        co_return controllerUnavailable();
    co_await weak->checkForUpdates();
    if (!weak)
        co_return controllerUnavailable();
    co_return weak->appUpdateCheckResult();
}

QCoro::Task<QString> installWith(QPointer<CorvaneUpdateController> weak) {
    if (!weak)
        co_return CorvaneAppUpdateService::controllerUnavailableText;
    // A request while an install runs joins it.
    if (weak->isInstalling())
        co_return CorvaneAppUpdateService::downloadingText;
    if (!weak->status().is<CorvaneUpdateStatus::Available>()) {
        co_await weak->checkForUpdates();
        if (!weak)
            co_return CorvaneAppUpdateService::controllerUnavailableText;
        if (weak->isInstalling())
            co_return CorvaneAppUpdateService::downloadingText;
    }
    if (weak->status().is<CorvaneUpdateStatus::Available>()) {
        // The install runs on its own (a task left to finish by itself); the answer does not wait.
        weak->installAvailableUpdate();
        co_return CorvaneAppUpdateService::downloadingText;
    }
    co_return installReportText(weak->appUpdateCheckResult());
}

} // namespace

CorvaneAppUpdateCheckResult CorvaneUpdateController::appUpdateCheckResult() const {
    using R = CorvaneAppUpdateCheckResult;
    if (const auto candidate = m_status.candidate())
        return {R::Available{infoOf(candidate->manifest)}};
    if (const auto* failed = m_status.as<CorvaneUpdateStatus::Failed>())
        return {R::Failed{failed->message}};
    if (m_status.is<CorvaneUpdateStatus::UpToDate>())
        return {R::UpToDate{m_latestManifest ? std::optional(infoOf(*m_latestManifest)) : std::nullopt}};
    return {R::Unavailable{CorvaneAppUpdateService::checkIncompleteText}};
}

CorvaneAppUpdateService CorvaneUpdateController::makeAppUpdateService() {
    QPointer<CorvaneUpdateController> weak(this);
    CorvaneAppUpdateService service;
    service.checkForUpdates = [weak] { return checkWith(weak); };
    service.installAvailableUpdate = [weak] { return installWith(weak); };
    return service;
}

} // namespace corvane
