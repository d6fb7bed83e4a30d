#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "Codex/CodexAppServerExecutor.h"
#include "Projects/RemoteProject.h"
#include "Runtime/Prompt/ProviderRunError.h"
#include "Vocabulary/AgentModelRouting.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeConfig.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <concepts>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class TUIRawCaptureSession;

using ProviderRunResult = std::expected<CodexExecutionResult, ProviderRunError>;

// An executor's own outcome as the dispatch's: its error becomes the text shown to the user, except a
// run stopped at the user's cancel, which every executor tells apart (`isCancellation`, whatever the
// stopped child reported) and whose reply says it was cancelled. An executor whose error tells a usage
// limit apart (`usageLimit`) hands that on.
template <typename Error>
requires requires(const Error& error) {
    { error.isCancellation() } -> std::same_as<bool>;
    { error.description() } -> std::same_as<QString>;
}
QCoro::Task<ProviderRunResult>
asProviderRunResult(QCoro::Task<std::expected<CodexExecutionResult, Error>> running) {
    auto result = co_await std::move(running);
    if (!result) {
        ProviderRunError error{result.error().description(), result.error().isCancellation()};
        if constexpr (requires {
                          { result.error().usageLimit() } -> std::same_as<std::optional<ReportedUsageLimit>>;
                      })
            error.usageLimit = result.error().usageLimit();
        co_return std::unexpected(std::move(error));
    }
    co_return std::move(*result);
}

// One prepared prompt for an agent, with everything its executor may need.
struct ProviderRunRequest {
    AgentProvider provider = AgentProvider::codex;
    // A registered CLI provider that needs its own executor (its built-in agent is neither Codex nor
    // Claude); absent otherwise.
    std::optional<QUuid> customExecutorDefinition{};
    BridgeConfig config{};
    QString workingDirectory{};
    // The project the run works in; the local model names it in its system prompt.
    RemoteProject project{};
    QString agentPrompt{};
    std::optional<QString> memoryBlock{};
    TUIRawCaptureSession* rawLog = nullptr;
    bool bypassApprovalsAndSandbox = false;
    bool usePromptContext = true;
    CodexProgressHandler progressHandler{};
    CodexServerRequestHandler decisionHandler{};
};

// What the configuration says about the model, worked out once for the agent's executor.
struct ProviderModelRoute {
    AgentModelRouting routing{};
    std::optional<QString> model{}; // only for models the agent runs itself or through a proxy
    bool useOllamaLaunch = false;
};

// Hands a prepared prompt to the executor of the run's agent and waits for its answer. Each agent's
// executor is one entry of a small table that the runtime fills as executors join the build; an agent
// without an entry is answered plainly. Every call starts a fresh agent conversation.
class ProviderDispatch {
public:
    using AgentRunner = std::function<QCoro::Task<ProviderRunResult>(ProviderRunRequest, ProviderModelRoute)>;
    using CustomRunner = std::function<QCoro::Task<ProviderRunResult>(ProviderRunRequest)>;

    void setRunner(AgentProvider agent, AgentRunner runner) { m_runners.insert(agent, std::move(runner)); }
    void setCustomRunner(CustomRunner runner) { m_customRunner = std::move(runner); }

    // The agent's progress, questions and reply in plain text (plainAgentProgress), whichever agent runs.
    QCoro::Task<ProviderRunResult> dispatch(ProviderRunRequest request) const;

    static ProviderModelRoute modelRoute(const BridgeConfig& config);
    // A local model gets the request without the bridge's reply rules, which it would only echo.
    static QString localModelPrompt(const QString& agentPrompt);
    static QString notAvailableText(AgentProvider agent);

private:
    QCoro::Task<ProviderRunResult> dispatchToRunner(ProviderRunRequest request) const;

    QMap<AgentProvider, AgentRunner> m_runners;
    CustomRunner m_customRunner;
};

// The Codex app-server as a dispatch entry: full access when the run asks for it, the run's own decision
// handler for approvals, and the executor's notification handling for progress.
ProviderDispatch::AgentRunner codexAgentRunner(CodexAppServerExecutor& executor);

} // namespace corvane
