#pragma once

#include "Runtime/Base/RuntimeServiceInterfaces.h"

#include <QPointer>

namespace corvane {

class CodexAppServerExecutor;

// Lets /cancel stop the Codex run in progress: the app-server goes, the run ends as cancelled, and the
// next request starts a fresh server.
class CodexExecutorCancellation : public CancellableExecutor {
public:
    explicit CodexExecutorCancellation(CodexAppServerExecutor& executor);
    QCoro::Task<void> cancelAll() override;

private:
    QPointer<CodexAppServerExecutor> m_executor;
};

} // namespace corvane
