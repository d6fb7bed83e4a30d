#pragma once

#include "AgentRun/CodexExecutionResult.h"
#include "Endpoints/OpenAICompatibleExecutorError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace corvane {

// Whether `url` names this machine: "localhost" (or a name under it) or a loopback address.
bool isLoopbackHost(const QUrl& url);

// Answers a prompt with a model behind any OpenAI-compatible chat-completions endpoint: one streamed
// request per run, read as server-sent events. Keeps no conversation and no state between runs, so runs
// may overlap. Every run goes through one network client (one thread, a few connections per host that
// later runs reuse), made at the first run: a client per run cost a thread and its descriptors per run, and
// a burst of runs ran the program out of them. It keeps no cookies, and requests neither use nor fill a
// cache. Main thread only.
class OpenAICompatibleExecutor : public QObject {
    Q_OBJECT

public:
    using Error = OpenAICompatibleExecutorError;

    struct Configuration {
        // The API's base address, or the full chat-completions address.
        QUrl endpointURL;
        // Absent or empty: no Authorization header. Sent as given, spaces and all.
        std::optional<QString> apiKey{};
        QString model;
        std::optional<int> maxTokens{};
        std::optional<double> temperature{};
    };

    struct Message {
        QString role;
        QString content;
        bool operator==(const Message&) const = default;
    };

    struct Request {
        QNetworkRequest request;
        QByteArray body;
    };

    // The run gives up when the server sends nothing for this long. Idle time, not the whole exchange:
    // a large local model may take minutes to stream its answer.
    static constexpr std::chrono::milliseconds defaultIdleTimeout{60000};

    explicit OpenAICompatibleExecutor(QObject* parent = nullptr);
    ~OpenAICompatibleExecutor() override;

    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

    static std::expected<Request, Error> buildChatCompletionsRequest(const Configuration& configuration,
                                                                     const QList<Message>& messages);

    // The concatenated text deltas (trimmed), the last usage reported, and every line read up to and
    // including "[DONE]" as the result's standard output.
    QCoro::Task<std::expected<CodexExecutionResult, Error>> run(Configuration configuration,
                                                                QList<Message> messages);

    // Ends every run in progress with `cancelled`.
    void cancel();

private:
    QNetworkAccessManager& network();

    QNetworkAccessManager* m_network = nullptr;
    std::chrono::milliseconds m_idleTimeout = defaultIdleTimeout;
    // How to end each run in progress.
    QHash<QNetworkReply*, std::function<void()>> m_cancellers;
};

} // namespace corvane
