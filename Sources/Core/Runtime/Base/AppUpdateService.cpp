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

} // namespace corvane
