/*
 * Sends one prompt to the endpoint of the selected local model and returns the reply as a
 * CodexExecutionResult. A run finds the configured model in the catalogue, checks its address,
 * builds the messages, reports progress and then waits on the one executor that cancelAll stops.
 * Progress handlers and the exchange both suspend the run, so the code after each wait relies on
 * weak pointers and local values. Removing an entry also keeps the selection in step with the
 * catalogue.
 */
#include "Runtime/Prompt/LocalModelPromptRun.h"

#include "Endpoints/LocalLLMModelStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Vocabulary/AgentProvider.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>

namespace corvane {

namespace {

// An address without a scheme fails here: "localhost:1234" parses with "localhost" as its scheme.
bool isHTTPEndpoint(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The endpoint as the log shows it: a password written into the address stays out of the log.
QString loggedEndpoint(const QString& endpointURL) {
    const QUrl url(endpointURL);
    return url.password().isEmpty() ? endpointURL : url.toString(QUrl::RemovePassword);
}

} // namespace

QString LocalModelRunError::description() const {
    switch (kind) {
    case Kind::notRegistered:
        return QStringLiteral("Selected Local LLM model is not registered: ") + text;
    case Kind::invalidEndpoint:
        return QStringLiteral("Local LLM endpoint URL is invalid: ") + text;
    case Kind::executor:
        // The executor's own error gives the wording when there is one; text is the fallback.
        return executorError ? executorError->description() : text;
    }
    return text;
}

LocalModelPromptRun::LocalModelPromptRun(RuntimeSelections& selections, SettingsStore& defaults,
                                         BridgeLog& log)
    : m_selections(selections), m_defaults(defaults), m_log(log) {}

LocalModelPromptRun::~LocalModelPromptRun() = default;

std::optional<QString> LocalModelPromptRun::systemPrompt(const RemoteProject& project,
                                                         bool omitSystemPrompt) {
    if (omitSystemPrompt)
        return std::nullopt;
    // The join puts line breaks only between items, so the last one, "name: ", is followed
    // directly by the project's name. The empty item leaves a blank line before the project
    // section.
    return QStringList{
               QStringLiteral("You are a helpful local assistant for a developer."),
               QStringLiteral("Reply in the same language the user used."),
               QStringLiteral("- If the user is asking about code, treat the active project context as "
                              "relevant."),
               QStringLiteral("- If the user is greeting, chatting, or asking general questions, answer "
                              "naturally without forcing a code-related response."),
               QString(),
               QStringLiteral("[Active Project]"),
               QStringLiteral("name: ")}
               .join(QLatin1Char('\n')) +
           project.name + QStringLiteral("\npath: ") + project.path;
}

QCoro::Task<std::expected<CodexExecutionResult, LocalModelRunError>>
LocalModelPromptRun::run(QString prompt, RemoteProject project, std::optional<QString> threadID,
                         bool omitSystemPrompt, ProgressHandler progress) {
    // NFC joins decomposed characters, so "e" followed by U+0301 reaches the model as the single
    // "é".
    const QString normalized = prompt.normalized(QString::NormalizationForm_C);
    const QString configured =
        m_selections.configuredModel(m_selections.provider(), m_selections.modelProvider());
    std::optional<LocalLLMModelCatalogEntry> entry;
    // When several entries serve the configured model, the first in catalogue order is taken.
    for (auto& candidate : LocalLLMModelStore(m_defaults).catalog())
        if (candidate.serves(configured)) {
            entry = std::move(candidate);
            break;
        }
    if (!entry)
        co_return std::unexpected(LocalModelRunError{LocalModelRunError::Kind::notRegistered, configured});
    const QUrl endpoint(entry->endpointURL);
    if (!isHTTPEndpoint(endpoint))
        co_return std::unexpected(
            LocalModelRunError{LocalModelRunError::Kind::invalidEndpoint, entry->endpointURL});

    // The id only labels the result and is not sent to the endpoint. A given id is kept untrimmed,
    // while a blank one counts as absent.
    const QString thread =
        threadID && !threadID->trimmed().isEmpty()
            ? *threadID
            : QStringLiteral("local-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    // The list holds at most the system message and this prompt; earlier turns are not added, even
    // when a thread id was given.
    QList<OpenAICompatibleExecutor::Message> messages;
    if (const auto system = systemPrompt(project, omitSystemPrompt))
        messages.append({QStringLiteral("system"), *system});
    messages.append({QStringLiteral("user"), normalized.trimmed()});
    OpenAICompatibleExecutor::Configuration configuration{endpoint, std::nullopt, entry->modelID};
    // A blank key counts as no key, so apiKey stays unset.
    if (const QString key = entry->apiKey.value_or(QString()).trimmed(); !key.isEmpty())
        configuration.apiKey = key;

    // The key never reaches the log: only the endpoint and the model are named.
    const QString endpointText = loggedEndpoint(entry->endpointURL);
    m_log.append(BridgeLogEntry::Kind::system, QStringLiteral("Local LLM dispatching to ") + endpointText +
                                                   QStringLiteral(" with model ") + entry->modelID +
                                                   QLatin1Char('.'));
    // The log may be destroyed while the run is suspended, so later code reaches it through this
    // pointer and not through m_log.
    QPointer<BridgeLog> log(&m_log);
    // A local server may take its time before the first word (a model still loading): the fronts show
    // that the agent works meanwhile, as they do for the other agents.
    if (progress) {
        // The executor is a member of this object, so this pointer turning null also tells that
        // the object itself is gone.
        QPointer<OpenAICompatibleExecutor> executor(&m_executor);
        auto telling = progress(ProviderProgressUpdate{ProviderProgressUpdate::StatusUpdate{
            displayName(AgentProvider::localLLM) + QStringLiteral(" is working...")}});
        co_await std::move(telling);
        // The object may have been destroyed while the handler ran, and m_executor must not be
        // touched then. The run ends as cancelled, which isCancellation recognises.
        if (!executor)
            co_return std::unexpected(LocalModelRunError{
                LocalModelRunError::Kind::executor, {}, OpenAICompatibleExecutor::Error::cancelled()});
    }
    auto answer = co_await m_executor.run(std::move(configuration), std::move(messages));
    if (!answer) {
        LocalModelRunError error{LocalModelRunError::Kind::executor, {}, answer.error()};
        // A cancelled exchange is still returned as an error but is not logged as a failure.
        if (log && !error.isCancellation())
            log->append(BridgeLogEntry::Kind::error, QStringLiteral("Local LLM execution failed via ") +
                                                         endpointText + QStringLiteral(": ") +
                                                         error.description());
        // This covers a cancelled exchange too. The handler is awaited before the error is
        // returned, so the partial text arrives ahead of the failure.
        if (const QString partial = answer.error().partialReply; progress && !partial.isEmpty()) {
            auto telling =
                progress(ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{partial}});
            co_await std::move(telling);
        }
        co_return std::unexpected(std::move(error));
    }
    CodexExecutionResult result = std::move(*answer);
    result.threadID = thread;
    // Only a truly empty reply is replaced; one made of spaces passes unchanged.
    if (result.message.isEmpty())
        result.message = emptyAnswerText;
    co_return result;
}

void LocalModelPromptRun::removeEntry(const LocalLLMModelCatalogEntry& entry) {
    LocalLLMModelStore(m_defaults).removeConfiguredModel(entry);
    // setConfiguredModel is given no provider, so it is reached only while the local agent is the
    // selected one.
    if (m_selections.provider() != AgentProvider::localLLM)
        return;
    const QString configured =
        m_selections.configuredModel(m_selections.provider(), m_selections.modelProvider()).trimmed();
    // Case is ignored, so a configured "Llama3" is cleared when the entry "llama3" goes.
    if (configured.compare(entry.modelID, Qt::CaseInsensitive) == 0)
        m_selections.setConfiguredModel(QString());
}

// Asks the executor to stop and completes without waiting for run to return.
QCoro::Task<void> LocalModelPromptRun::cancelAll() {
    m_executor.cancel();
    co_return;
}

} // namespace corvane
