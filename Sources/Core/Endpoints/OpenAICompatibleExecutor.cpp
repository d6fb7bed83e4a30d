#include "Endpoints/OpenAICompatibleExecutor.h"

#include "Endpoints/ChatCompletionsStream.h"
#include "Platform/OneShot.h"
#include "Process/StreamLineReader.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <memory>

namespace corvane {

namespace {

const QString chatCompletionsPath = QStringLiteral("/chat/completions");

QUrl chatCompletionsURL(const QUrl& endpoint) {
    if (endpoint.toString().endsWith(chatCompletionsPath))
        return endpoint;
    QUrl url = endpoint;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + chatCompletionsPath);
    return url;
}

// One run's reading of its response, kept off the executor so that overlapping runs stay apart.
struct StreamRun {
    ChatCompletionsStream stream;
    QByteArray errorBody;
    std::optional<int> status;
    bool timedOut = false;
    bool cancelled = false;
    OneShot<bool> finished;
};

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

QString joinedLines(const QStringList& lines) {
    QString text;
    for (const QString& line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// How the run went on the wire, beside what its stream read.
struct ReplyEnd {
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString networkErrorText;
    QByteArray retryAfter;
    // What the failures that name the server show of it.
    QString endpoint;
    std::chrono::milliseconds idleTimeout{};
};

// What a run whose response has ended answers: its reply, or why there is none.
std::expected<CodexExecutionResult, OpenAICompatibleExecutor::Error> outcomeOf(StreamRun& state,
                                                                               const ReplyEnd& end) {
    using Error = OpenAICompatibleExecutor::Error;
    const auto& [networkError, networkErrorText, retryAfter, endpoint, idleTimeout] = end;
    if (state.cancelled)
        return std::unexpected(Error::cancelled());
    if (state.timedOut)
        return std::unexpected(Error::timedOut(endpoint, (idleTimeout.count() + 999) / 1000));
    if (!state.status) {
        if (networkError != QNetworkReply::NoError)
            return std::unexpected(Error::unreachable(endpoint, networkErrorText));
        return std::unexpected(Error::malformedResponse(QStringLiteral("Response was not HTTP")));
    }
    if (!isSuccess(*state.status)) {
        StreamLineReader bodyReader;
        QStringList lines = bodyReader.feed(state.errorBody);
        lines += bodyReader.finish();
        Error refused = Error::requestFailed(*state.status, joinedLines(lines));
        if (*state.status == 429)
            refused.retryAfter = retryAfterMoment(retryAfter, QDateTime::currentDateTimeUtc());
        return std::unexpected(std::move(refused));
    }
    if (!state.stream.hasEnded()) {
        // A transfer broken off mid-stream is a failure; a stream that simply ends without "[DONE]" is not.
        if (networkError != QNetworkReply::NoError)
            return std::unexpected(Error::transport(networkErrorText));
        state.stream.finish();
    }
    // An answer the endpoint broke off with an error is that error, however much of it came first.
    if (const auto& failure = state.stream.failure())
        return std::unexpected(Error::streamFailed(*failure, state.stream.reply().trimmed()));
    CodexExecutionResult result;
    result.message = state.stream.reply().trimmed();
    result.usage = state.stream.usage();
    result.stdoutText = state.stream.rawText();
    return result;
}

} // namespace

bool isLoopbackHost(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

OpenAICompatibleExecutor::OpenAICompatibleExecutor(QObject* parent) : QObject(parent) {}

QNetworkAccessManager& OpenAICompatibleExecutor::network() {
    // Made at the first run: a bridge that never asks an endpoint starts no thread for one.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        m_network->setCookieJar(nullptr);
    }
    return *m_network;
}

OpenAICompatibleExecutor::~OpenAICompatibleExecutor() {
    cancel();
}

std::expected<OpenAICompatibleExecutor::Request, OpenAICompatibleExecutor::Error>
OpenAICompatibleExecutor::buildChatCompletionsRequest(const Configuration& configuration,
                                                      const QList<Message>& messages) {
    const QUrl& endpoint = configuration.endpointURL;
    const QString scheme = endpoint.scheme().toLower();
    if (!endpoint.isValid() || endpoint.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::unexpected(Error::invalidEndpoint(endpoint.toDisplayString(QUrl::RemoveUserInfo)));
    const bool sendsKey = configuration.apiKey && !configuration.apiKey->isEmpty();
    if (sendsKey && scheme == QLatin1String("http") && !isLoopbackHost(endpoint))
        return std::unexpected(Error::keyOverPlainHTTP(endpoint.host()));

    QNetworkRequest request(chatCompletionsURL(endpoint));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    if (sendsKey)
        request.setRawHeader("Authorization", "Bearer " + configuration.apiKey->toUtf8());
    // A redirect would carry the key to wherever the server points; it is answered as a failure instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    QJsonArray messageArray;
    for (const Message& message : messages)
        messageArray.append(QJsonObject{{QStringLiteral("role"), message.role},
                                        {QStringLiteral("content"), message.content}});
    QJsonObject body{{QStringLiteral("model"), configuration.model},
                     {QStringLiteral("stream"), true},
                     {QStringLiteral("messages"), messageArray}};
    if (configuration.maxTokens)
        body.insert(QStringLiteral("max_tokens"), *configuration.maxTokens);
    if (configuration.temperature)
        body.insert(QStringLiteral("temperature"), *configuration.temperature);
    return Request{request, QJsonDocument(body).toJson(QJsonDocument::Compact)};
}

QCoro::Task<std::expected<CodexExecutionResult, OpenAICompatibleExecutor::Error>>
OpenAICompatibleExecutor::run(Configuration configuration, QList<Message> messages) {
    auto built = buildChatCompletionsRequest(configuration, messages);
    if (!built)
        co_return std::unexpected(built.error());

    QPointer<OpenAICompatibleExecutor> self(this);
    auto state = std::make_shared<StreamRun>();
    // The reply belongs to the executor's client, which may go (and take it along) while this run waits;
    // otherwise it goes with the run.
    const QPointer<QNetworkReply> reply = network().post(built->request, built->body);
    const auto dropReply = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });
    m_cancellers.insert(reply, [state, reply] {
        state->cancelled = true;
        if (reply)
            reply->abort();
    });

    // The handlers below live as long as this timer, that is as long as the run. It starts again as the
    // request leaves the client: one that waited for a connection of the client (a few per server) waited
    // for other runs, not for the server.
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(m_idleTimeout);
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &idle, [&idle] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::requestSent, &idle, [&idle] { idle.start(); });
    QObject::connect(&idle, &QTimer::timeout, reply, [state, reply] {
        state->timedOut = true;
        reply->abort();
    });
    const auto readStatus = [state, reply] {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            state->status = status.toInt();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &idle, [&idle, readStatus] {
        idle.start();
        readStatus();
    });
    QObject::connect(reply, &QIODevice::readyRead, &idle, [&idle, state, reply, readStatus] {
        if (state->stream.hasEnded() || state->cancelled || state->timedOut)
            return;
        idle.start();
        readStatus();
        const QByteArray bytes = reply->readAll();
        if (state->status && !isSuccess(*state->status)) {
            state->errorBody += bytes;
            return;
        }
        state->stream.feed(bytes);
        if (state->stream.hasEnded())
            reply->abort(); // nothing after "[DONE]" or a failure is read
    });
    // Resumed from the event loop, never inside the reply's own signal: the run deletes the reply.
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [state] { QTimer::singleShot(0, [state] { state->finished.fulfil(true); }); });
    idle.start();

    co_await state->finished;
    idle.stop();
    if (self)
        m_cancellers.remove(reply);
    if (!reply)
        co_return std::unexpected(Error::cancelled());
    readStatus();
    const ReplyEnd end{reply->error(), reply->errorString(), reply->rawHeader("Retry-After"),
                       configuration.endpointURL.toDisplayString(QUrl::RemoveUserInfo), m_idleTimeout};
    if (!state->stream.hasEnded() && !state->timedOut && !state->cancelled) {
        const QByteArray rest = reply->readAll();
        if (state->status && !isSuccess(*state->status))
            state->errorBody += rest;
        else
            state->stream.feed(rest);
    }

    co_return outcomeOf(*state, end);
}

void OpenAICompatibleExecutor::cancel() {
    const auto cancellers = std::exchange(m_cancellers, {});
    for (const auto& cancelRun : cancellers)
        cancelRun();
}

} // namespace corvane
