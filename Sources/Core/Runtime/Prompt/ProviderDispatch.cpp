/*
 * Carries one prepared prompt to the runner registered for its agent and brings the answer back in
 * plain text. The request's handlers are wrapped first, then the custom runner or a table entry is
 * picked, and the message of a successful result is converted last. Refusals on the way come back
 * as errors in the same task type, so a caller awaits one kind of outcome. Runners are looked up
 * during the call and have to be set before it.
 */
#include "Runtime/Prompt/ProviderDispatch.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Process/TerminalOutput.h"
#include "Runtime/Prompt/AgentPlainText.h"

#include <QPointer>

namespace corvane {

namespace {

// A coroutine, so that plain functions such as dispatchToRunner can return a refusal as a task.
QCoro::Task<ProviderRunResult> failed(QString message) {
    co_return std::unexpected(ProviderRunError{std::move(message)});
}

// The runner's closure lives in the dispatch, which may go during the run: the run holds its own values.
QCoro::Task<ProviderRunResult> runCodex(QPointer<CodexAppServerExecutor> weak, ProviderRunRequest request,
                                        ProviderModelRoute route) {
    // The executor may be gone by the time its table entry is used; the pointer is then null and
    // the run ends as an error.
    if (!weak)
        co_return std::unexpected(ProviderRunError{QStringLiteral("Bridge is unavailable.")});
    CodexRunRequest run;
    run.prompt = request.agentPrompt;
    run.workingDirectory = request.workingDirectory;
    run.model = route.model;
    run.proxy = route.routing.codexProxy();
    run.useOllamaLaunch = route.useOllamaLaunch;
    if (!request.config.codexReasoningEffort.isEmpty())
        run.reasoningEffort = request.config.codexReasoningEffort;
    run.sandbox = request.config.sandbox;
    run.bypassApprovalsAndSandbox = request.bypassApprovalsAndSandbox;
    run.useMLProgressAdapter = true;
    run.rawLog = request.rawLog;
    run.serverRequestHandler = request.decisionHandler;
    run.progressHandler = request.progressHandler;
    auto running = asProviderRunResult(weak->run(std::move(run)));
    co_return co_await std::move(running);
}

} // namespace

ProviderModelRoute ProviderDispatch::modelRoute(const BridgeConfig& config) {
    ProviderModelRoute route;
    route.routing = resolveAgentModelRouting(config.provider, config.modelProvider);
    const auto kind = route.routing.kind;
    // For the other kinds the model stays absent, even if the configuration names one.
    if (kind == AgentModelRouting::Kind::native || kind == AgentModelRouting::Kind::proxied)
        route.model = AgentModelRouting::trimmedModel(config.model);
    route.useOllamaLaunch = route.routing.modelProvider == ModelProvider::ollama;
    return route;
}

QString ProviderDispatch::localModelPrompt(const QString& agentPrompt) {
    QString text = agentPrompt.trimmed();
    // A marker at the start of a line wins over an earlier mention inside one. "Fix it\n\n[Bridge
    // delivery rules]\n..." is cut at 7 and trimmed to "Fix it". A prompt that opens with the
    // marker has no newline before it, so the second search finds it at 0 and the result is empty.
    qsizetype cut = text.indexOf(QStringLiteral("\n[Bridge delivery rules]"));
    if (cut < 0)
        cut = text.indexOf(QStringLiteral("[Bridge delivery rules]"));
    if (cut >= 0)
        text = text.left(cut).trimmed();
    return text;
}

QString ProviderDispatch::notAvailableText(AgentProvider agent) {
    return displayName(agent) + QStringLiteral(" is not available in this build yet.");
}

namespace {

// The agent's reply in plain text, as its progress is.
QCoro::Task<ProviderRunResult> plainReply(QCoro::Task<ProviderRunResult> running) {
    ProviderRunResult result = co_await std::move(running);
    // Only a successful reply is converted; an error passes through as it came.
    if (result)
        result->message = plainTerminalText(result->message);
    co_return result;
}

// Every agent's progress, questions and reply reach the fronts through here, in plain text.
void showPlainText(ProviderRunRequest& request) {
    // The closure owns the original handler, since the request is moved on afterwards. An unset
    // handler gets no wrapper.
    if (CodexProgressHandler progress = std::move(request.progressHandler))
        request.progressHandler = [progress](ProviderProgressUpdate update) {
            return progress(plainAgentProgress(std::move(update)));
        };
    if (CodexServerRequestHandler decide = std::move(request.decisionHandler))
        request.decisionHandler = [decide](CodexUserInputRequest asked) {
            return decide(plainAgentQuestion(std::move(asked)));
        };
}

} // namespace

QCoro::Task<ProviderRunResult> ProviderDispatch::dispatch(ProviderRunRequest request) const {
    showPlainText(request);
    return plainReply(dispatchToRunner(std::move(request)));
}

QCoro::Task<ProviderRunResult> ProviderDispatch::dispatchToRunner(ProviderRunRequest request) const {
    // A custom runner takes the request before any model routing or prompt cutting.
    if (request.customExecutorDefinition) {
        if (m_customRunner)
            return m_customRunner(std::move(request));
        // A dispatch without a custom entry still drives the built-in Antigravity entry with the
        // Antigravity executor, so that choosing Antigravity gives a working agent.
        if (*request.customExecutorDefinition !=
            CustomProviderStore::builtInProviderID(AgentProvider::antigravity))
            return failed(QStringLiteral("Custom CLI providers are not available in this build yet."));
        request.customExecutorDefinition.reset();
        request.provider = AgentProvider::antigravity;
    }
    const ProviderModelRoute route = modelRoute(request.config);
    // Checked before the table, so an unsupported model is reported with the routing's own message
    // even when the agent has no runner.
    if (route.routing.kind == AgentModelRouting::Kind::unsupported)
        return failed(route.routing.message);
    const auto runner = m_runners.constFind(request.provider);
    if (runner == m_runners.cend())
        return failed(notAvailableText(request.provider));
    if (request.provider == AgentProvider::localLLM)
        request.agentPrompt = localModelPrompt(request.agentPrompt);
    return (*runner)(std::move(request), route);
}

ProviderDispatch::AgentRunner codexAgentRunner(CodexAppServerExecutor& executor) {
    // The entry doesn't own the executor and may outlive it.
    QPointer<CodexAppServerExecutor> weak(&executor);
    return [weak](ProviderRunRequest request, ProviderModelRoute route) {
        return runCodex(weak, std::move(request), std::move(route));
    };
}

} // namespace corvane
