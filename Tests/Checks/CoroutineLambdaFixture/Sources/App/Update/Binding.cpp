// Two coroutine lambdas that capture: one on a line, one whose return type follows on a later line.
#include "Update/Controller.h"

namespace fixture {

Service Controller::makeService(QString text) {
    QPointer<Controller> weak(this);
    Service service;
    service.check = [weak]() -> QCoro::Task<Result> { co_await weak->check(); co_return weak->result(); };
    service.install = [weak, text = std::move(text)](
                          Request request,
                          Route route)
        -> QCoro::Task<QString> {
        const auto done = [&request] { return request.done; };
        if (done())
            co_return text;
        co_await weak->install(std::move(request), route);
        co_return text;
    };
    return service;
}

} // namespace fixture
