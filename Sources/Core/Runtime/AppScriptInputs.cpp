/*
 * Connects scripts that ask questions with the window that answers them. A script's question
 * suspends in ask with its continuation stored in the runtime, and a target is listed for the
 * window; sendInput, stop, removal or a newer question takes both away and then fulfils the
 * continuation. The runtime must therefore be added before its script asks anything.
 */
#include "Runtime/AppScriptInputs.h"

#include "Process/InteractiveScriptRunner.h"
#include "Process/TruncatedText.h"
#include "Runtime/BridgeLog.h"

namespace corvane {

namespace {

constexpr int loggedInputCharacters = 200;

} // namespace

AppScriptInputs::AppScriptInputs(BridgeLog& log, QObject* parent) : QObject(parent), m_log(log) {}

void AppScriptInputs::addRuntime(const QUuid& executionID, std::shared_ptr<BridgeAppScriptRuntime> runtime) {
    m_runtimes.insert(executionID, std::move(runtime));
}

// The cancel has to come before the removal, because finishPendingInput finds the execution ID by
// searching m_runtimes; afterwards the target would stay listed.
void AppScriptInputs::removeRuntime(const QUuid& executionID) {
    if (const auto runtime = m_runtimes.value(executionID))
        finishPendingInput(*runtime);
    m_runtimes.remove(executionID);
}

QCoro::Task<InteractiveScriptResponse> AppScriptInputs::ask(QUuid executionID,
                                                            InteractiveScriptRequest request) {
    const auto runtime = m_runtimes.value(executionID);
    if (!runtime)
        co_return InteractiveScriptResponse{InteractiveScriptCancel{}};
    // A newer question replaces an unanswered one, which then gives up.
    finishPendingInput(*runtime);
    // The copy stored in the runtime is the one fulfilled later, while this one is awaited.
    OneShot<InteractiveScriptResponse> continuation;
    runtime->pendingInput = BridgePendingAppScriptInput{request, continuation};
    m_targets.append(BridgeAppScriptInputTarget{executionID, request.title, request.message});
    emit inputTargetsChanged();
    co_return co_await continuation;
}

void AppScriptInputs::removeTargets(const QUuid& executionID) {
    const auto removed = m_targets.removeIf(
        [&executionID](const BridgeAppScriptInputTarget& target) { return target.id == executionID; });
    if (removed > 0)
        emit inputTargetsChanged();
}

// Two passes let an id match on a later option win over a label match on an earlier one. With
// options (id 1, label 2) and (id 2, label 1), the text "2" chooses the second.
InteractiveScriptResponse AppScriptInputs::appScriptResponse(const InteractiveScriptRequest& request,
                                                             const QString& text) {
    for (const auto& option : request.options)
        if (option.id.compare(text, Qt::CaseInsensitive) == 0)
            return InteractiveScriptChoice{option.id, option.label};
    for (const auto& option : request.options)
        if (option.label.compare(text, Qt::CaseInsensitive) == 0)
            return InteractiveScriptChoice{option.id, option.label};
    return InteractiveScriptText{text};
}

bool AppScriptInputs::sendInput(const QString& text, const QUuid& executionID) {
    const QString trimmed = text.trimmed();
    const auto runtime = m_runtimes.value(executionID);
    if (!runtime || trimmed.isEmpty())
        return false;
    m_log.append(BridgeLogEntry::Kind::inbound,
                 QStringLiteral("App script input -> ") + truncatedText(trimmed, loggedInputCharacters));
    // The question and its target go before the continuation is fulfilled, so a script that
    // resumes and asks again does not have its new question removed here.
    if (runtime->pendingInput) {
        const BridgePendingAppScriptInput pending = std::move(*runtime->pendingInput);
        runtime->pendingInput.reset();
        removeTargets(executionID);
        pending.continuation.fulfil(appScriptResponse(pending.request, trimmed));
        return true;
    }
    // With no question open, the text goes to the running script itself, and the result is false
    // if there is no runner.
    return runtime->runner && runtime->runner->sendInput(trimmed);
}

// True means the execution was known, even if it had no question or runner to end.
bool AppScriptInputs::stop(const QUuid& executionID) {
    const auto runtime = m_runtimes.value(executionID);
    if (!runtime)
        return false;
    finishPendingInput(*runtime);
    if (runtime->runner)
        runtime->runner->terminate();
    return true;
}

void AppScriptInputs::finishPendingInput(BridgeAppScriptRuntime& runtime) {
    if (!runtime.pendingInput)
        return;
    const BridgePendingAppScriptInput pending = std::move(*runtime.pendingInput);
    runtime.pendingInput.reset();
    // A runtime does not hold its execution ID, so it is found by address. One that is not
    // registered still gets its cancel, but no target is touched.
    for (auto it = m_runtimes.cbegin(); it != m_runtimes.cend(); ++it)
        if (it.value().get() == &runtime) {
            removeTargets(it.key());
            break;
        }
    pending.continuation.fulfil(InteractiveScriptCancel{});
}

} // namespace corvane
