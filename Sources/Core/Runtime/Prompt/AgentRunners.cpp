/*
 * Adapts the dispatch's requests to the Claude, Antigravity and local-model executors. Each
 * factory returns a closure that passes the request to a coroutine, which copies the fields its
 * executor takes into that executor's own call and awaits the outcome through asProviderRunResult.
 * The Claude and Antigravity closures hold weak pointers and answer with an error once the
 * executor is gone. The local one holds a plain pointer, so its LocalModelPromptRun must outlive
 * every use of the closure.
 */
#include "Runtime/Prompt/AgentRunners.h"

#include "Claude/ClaudeExecutor.h"
#include "Endpoints/AntigravityExecutor.h"
#include "Progress/ProgressExamples.h"
#include "Runtime/Prompt/LocalModelPromptRun.h"

#include <QPointer>

namespace corvane {

namespace {

// An empty configuration string means the option was not set, so it travels as nullopt and not as
// an empty value.
std::optional<QString> nonEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

ProviderRunError bridgeGone() {
    return ProviderRunError{QStringLiteral("Bridge is unavailable.")};
}

// Each runner's closure lives in the dispatch, which may go during the run: the runs below hold their own
// values.

QCoro::Task<ProviderRunResult> runClaude(QPointer<ClaudeExecutor> weak, ProviderRunRequest request,
                                         ProviderModelRoute route) {
    if (!weak)
        co_return std::unexpected(bridgeGone());
    ClaudeRunRequest run;
    run.prompt = request.agentPrompt;
    run.workingDirectory = request.workingDirectory;
    run.model = route.model;
    run.proxy = route.routing.claudeProxy();
    run.useOllamaLaunch = route.useOllamaLaunch;
    run.effort = nonEmpty(request.config.claudeEffort);
    run.permissionMode = nonEmpty(request.config.claudePermissionMode);
    run.systemPromptAppend = request.memoryBlock;
    run.rawLog = request.rawLog;
    run.useMLProgressAdapter = true;
    run.decisionHandler = request.decisionHandler;
    run.progressHandler = request.progressHandler;
    // The task is a local of this coroutine, so it stays alive in the frame until the run has
    // ended.
    auto running = asProviderRunResult(weak->run(std::move(run)));
    co_return co_await std::move(running);
}

QCoro::Task<ProviderRunResult> runAntigravity(QPointer<AntigravityExecutor> weak, ProviderRunRequest request,
                                              ProviderModelRoute route) {
    if (!weak)
        co_return std::unexpected(bridgeGone());
    // Asked before a request is built; the refusal carries the text of the executor's own
    // alreadyRunning error.
    if (weak->isRunning())
        co_return std::unexpected(ProviderRunError{AntigravityExecutorError::alreadyRunning().description()});
    AntigravityRunRequest run;
    run.prompt = request.agentPrompt;
    run.workingDirectory = request.workingDirectory;
    run.model = route.model;
    run.skipPermissions = request.bypassApprovalsAndSandbox;
    run.rawLog = request.rawLog;
    run.progressHandler = request.progressHandler;
    auto running = asProviderRunResult(weak->runClosingRawLog(std::move(run)));
    co_return co_await std::move(running);
}

// The flag turns round here: usePromptContext false becomes omitSystemPrompt true, and no system
// message is sent. The nullopt thread makes run create a new thread id.
QCoro::Task<ProviderRunResult> runLocalModel(LocalModelPromptRun* target, ProviderRunRequest request) {
    auto running = asProviderRunResult(target->run(request.agentPrompt, request.project, std::nullopt,
                                                   !request.usePromptContext, request.progressHandler));
    co_return co_await std::move(running);
}

} // namespace

QCoro::Task<void> CallbackCancellation::cancelAll() {
    // An empty callback is allowed and does nothing. The task completes once the callback returns,
    // without waiting for the run to end.
    if (m_cancel)
        m_cancel();
    co_return;
}

ProviderDispatch::AgentRunner claudeAgentRunner(ClaudeExecutor& executor) {
    QPointer<ClaudeExecutor> weak(&executor);
    return [weak](ProviderRunRequest request, ProviderModelRoute route) {
        return runClaude(weak, std::move(request), std::move(route));
    };
}

ProviderDispatch::AgentRunner antigravityAgentRunner(AntigravityExecutor& executor) {
    QPointer<AntigravityExecutor> weak(&executor);
    return [weak](ProviderRunRequest request, ProviderModelRoute route) {
        return runAntigravity(weak, std::move(request), std::move(route));
    };
}

// The route is dropped because LocalModelPromptRun reads the configured model from the selections
// itself.
ProviderDispatch::AgentRunner localModelAgentRunner(LocalModelPromptRun& local) {
    LocalModelPromptRun* target = &local;
    return [target](ProviderRunRequest request, ProviderModelRoute) {
        return runLocalModel(target, std::move(request));
    };
}

ClaudeProgressClassifier claudeProgressClassifier() {
    return [](const QString& text) -> std::optional<ClaudeOutputPrediction> {
        // Examples are asked for at each classification, not when the closure is made; without
        // them there is no prediction.
        const auto examples = loadProgressExamples();
        if (!examples)
            return std::nullopt;
        const auto prediction = classifyProviderOutputCategory(text, examples->outputExamples());
        return ClaudeOutputPrediction{prediction.category, prediction.unavailableReason};
    };
}

} // namespace corvane
