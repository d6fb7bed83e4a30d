/*
 * Stops a Codex run through a weak pointer: with the executor gone or idle, cancelAll does nothing
 * and still completes.
 */
#include "Runtime/Prompt/CodexExecutorCancellation.h"

#include "Codex/CodexAppServerExecutor.h"

namespace corvane {

CodexExecutorCancellation::CodexExecutorCancellation(CodexAppServerExecutor& executor)
    : m_executor(&executor) {}

QCoro::Task<void> CodexExecutorCancellation::cancelAll() {
    if (m_executor && m_executor->isRunning())
        m_executor->cancel();
    co_return;
}

} // namespace corvane
