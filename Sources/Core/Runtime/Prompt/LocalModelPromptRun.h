#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "Endpoints/LocalLLMModelCatalogEntry.h"
#include "Endpoints/OpenAICompatibleExecutor.h"
#include "Projects/RemoteProject.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QCoroTask>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class RuntimeSelections;
class SettingsStore;

// Why a local-model prompt got no answer.
struct LocalModelRunError {
    enum class Kind {
        notRegistered,   // text: the configured model
        invalidEndpoint, // text: the entry's endpoint
        executor,        // the exchange with the endpoint failed
    };

    Kind kind = Kind::executor;
    QString text{};
    std::optional<OpenAICompatibleExecutorError> executorError{};

    bool operator==(const LocalModelRunError&) const = default;

    // The exchange was stopped at the user's cancel.
    bool isCancellation() const {
        return executorError && executorError->kind == OpenAICompatibleExecutorError::Kind::cancelled;
    }
    QString description() const;
    std::optional<ReportedUsageLimit> usageLimit() const {
        return kind == Kind::executor && executorError ? executorError->usageLimit() : std::nullopt;
    }
};

// A prompt for the local agent: one chat-completions exchange with the endpoint of the selected local
// model, answered like any agent's run. Reads the catalogue and the selection afresh on every run, so a
// change takes effect with the next prompt. Owns the one OpenAI-compatible client of the runtime, which
// `/cancel` stops. Main thread only.
class LocalModelPromptRun : public CancellableExecutor {
public:
    static inline const QString emptyAnswerText = QStringLiteral("모델이 답변을 반환하지 않았습니다.");

    LocalModelPromptRun(RuntimeSelections& selections, SettingsStore& defaults, BridgeLog& log);
    ~LocalModelPromptRun() override;

    using ProgressHandler = std::function<QCoro::Task<void>(ProviderProgressUpdate)>;

    // The prompt (NFC, trimmed) after a system prompt naming `project` unless `omitSystemPrompt`. The
    // thread id is the one given when it has text, else a fresh "local-<uuid>". An unregistered model or
    // an unusable endpoint fails before anything is sent or logged. What an answer the endpoint broke off
    // had said goes to `progress` as the model's message, before the run fails, as other agents tell what
    // they said before they failed.
    QCoro::Task<std::expected<CodexExecutionResult, LocalModelRunError>>
    run(QString prompt, RemoteProject project, std::optional<QString> threadID, bool omitSystemPrompt,
        ProgressHandler progress = {});

    static std::optional<QString> systemPrompt(const RemoteProject& project, bool omitSystemPrompt);

    // Removes the entry and, when the local agent is selected and its model is the entry's, clears it.
    void removeEntry(const LocalLLMModelCatalogEntry& entry);

    OpenAICompatibleExecutor& executor() { return m_executor; }
    QCoro::Task<void> cancelAll() override;

private:
    RuntimeSelections& m_selections;
    SettingsStore& m_defaults;
    BridgeLog& m_log;
    OpenAICompatibleExecutor m_executor;
};

} // namespace corvane
