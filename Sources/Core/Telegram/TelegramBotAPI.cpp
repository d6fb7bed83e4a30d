#include "Telegram/TelegramBotAPI.h"

#include "Platform/JsonDecoding.h"
#include "Platform/OwnedSignalWait.h"
#include "Telegram/TelegramLogging.h"
#include "Telegram/TelegramMultipartBody.h"
#include "Telegram/TelegramRequestBodies.h"
#include "Telegram/TelegramSingleSendBody.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

namespace corvane {

namespace {

// The long poll may stay open for its whole time-out; the request must outlive it.
constexpr std::chrono::milliseconds longPollMargin = std::chrono::seconds(15);

const QString defaultBaseAddress = QStringLiteral("https://api.telegram.org");

// The one holder of a request's reply. The reply goes with its network manager, which may go while the
// reply is awaited (the bridge that owns it ended): a holder whose reply is gone lets go of nothing.
// Deleting a reply whose coroutine has gone must neither resume that coroutine nor leave the exchange
// running, so the reply's `finished` (all a waiting coroutine listens to) is silenced before it is aborted.
// Only that signal: Qt carries an abort to its HTTP thread over a signal of the reply, and without it the
// connection would stay open and keep draining the peer's answer. A reply that is no longer running (the
// coroutine may be resuming from inside an abort that has yet to send it on) is left as it is.
class ReplyPointer {
public:
    explicit ReplyPointer(QNetworkReply* reply) : m_reply(reply) {}
    ReplyPointer(const ReplyPointer&) = delete;
    ReplyPointer& operator=(const ReplyPointer&) = delete;
    ~ReplyPointer() {
        if (!m_reply)
            return;
        if (m_reply->isRunning()) {
            QObject::disconnect(m_reply.data(), &QNetworkReply::finished, nullptr, nullptr);
            m_reply->abort();
        }
        m_reply->deleteLater();
    }

    QNetworkReply* get() const { return m_reply.data(); }
    QNetworkReply& operator*() const { return *m_reply; }
    QNetworkReply* operator->() const { return m_reply.data(); }
    explicit operator bool() const { return !m_reply.isNull(); }

private:
    QPointer<QNetworkReply> m_reply;
};

// What a request says when its reply went with the network manager before it ended.
QString replyGoneText() {
    return QStringLiteral("the connection closed with the bridge before the answer came");
}

QString trimmedToken(const QString& token) {
    return token.trimmed();
}

// base + prefix ("/bot" or "/file/bot") + token + "/" + rest, where `rest` is already percent-encoded.
// A token holding a character that would start another path segment, a query or a fragment would send
// the request somewhere else; it is refused like any address that does not parse.
std::expected<QUrl, TelegramBotAPIError> telegramAddress(const QString& prefix, const QString& token,
                                                         const QString& rest) {
    if (std::any_of(token.cbegin(), token.cend(),
                    [](QChar c) { return c == u'/' || c == u'?' || c == u'#'; }))
        return std::unexpected(TelegramBotAPIError::invalidURL());
    QString base = TelegramBotAPI::baseAddress();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString text = base + prefix + token + QLatin1Char('/') + rest;
    // A handful of addresses serve nearly every call (a bot's few methods), and parsing one costs more than
    // the rest of making its request. Only addresses that parsed are kept.
    struct Known {
        QString text;
        QUrl url;
    };
    thread_local std::array<Known, 16> known;
    thread_local std::size_t nextKnown = 0;
    for (const Known& address : known)
        if (address.text == text)
            return address.url;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::unexpected(TelegramBotAPIError::invalidURL());
    known[nextKnown++ % known.size()] = {text, url};
    return url;
}

bool isSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

// Called once an HTTP error status has been dealt with: whatever Qt still reports (no connection,
// time-out, TLS, cancellation, or an answer that is not HTTP at all) is a failed exchange, never a success
// with an empty or partial body.
bool isTransportError(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError;
}

QString platformFailureText(const QNetworkReply& reply, const QString& token) {
    // Qt ends a request whose connection closed early with one of these, depending on how far the upload
    // had gone; the second is the body refusing a resend (TelegramSingleSendBody), which Qt reports
    // without a text of its own.
    if (reply.error() == QNetworkReply::RemoteHostClosedError ||
        reply.error() == QNetworkReply::ContentReSendError)
        return QStringLiteral("the connection closed before Telegram answered");
    static const QRegularExpression botSegment(QStringLiteral("/bot[^/\\s]+"));
    QString text = reply.errorString();
    text.replace(botSegment, QStringLiteral("/bot<redacted>"));
    return TelegramBotAPI::redactToken(text, token);
}

// What the client kept of one answer, and why it cut the exchange short when it did.
struct BoundedAnswer {
    QByteArray body;
    std::optional<QString> cutShort;
};
using BoundedAnswerPointer = std::shared_ptr<BoundedAnswer>;

void cutShort(QNetworkReply* reply, const BoundedAnswerPointer& answer, const QString& reason) {
    if (answer->cutShort)
        return;
    answer->cutShort = reason;
    answer->body = QByteArray();
    // Aborting finishes the reply and so resumes the waiting coroutine, which must not happen inside one of
    // the reply's own signals.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (reply->isRunning())
                reply->abort();
        },
        Qt::QueuedConnection);
}

QString tooLargeText(qint64 maximumBytes) {
    return QStringLiteral("the answer is larger than the limit of %1 bytes").arg(maximumBytes);
}

// How much of a body Qt's network thread may hold before this side has read it. Without a bound that
// thread reads on as long as the peer keeps the socket full and passes the bytes over only when it
// pauses: a fast endless body then grows there without limit and never reaches the cap below.
constexpr qint64 networkReadBufferBytes = 256 * 1024;

// Collects the answer as it arrives and gives up past `maximumBytes`, so that an endless or huge body
// costs a bounded amount of memory. A declared length above the limit fails before the body is read.
BoundedAnswerPointer collectBounded(QNetworkReply* reply, qint64 maximumBytes) {
    reply->setReadBufferSize(networkReadBufferBytes);
    auto answer = std::make_shared<BoundedAnswer>();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, answer, maximumBytes] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > maximumBytes)
            cutShort(reply, answer, tooLargeText(maximumBytes));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, answer, maximumBytes] {
        const QByteArray chunk = reply->readAll();
        if (answer->cutShort)
            return;
        answer->body += chunk;
        if (answer->body.size() > maximumBytes)
            cutShort(reply, answer, tooLargeText(maximumBytes));
    });
    return answer;
}

// Takes what the finished reply still holds, within the limit.
void finishBounded(QNetworkReply& reply, BoundedAnswer& answer, qint64 maximumBytes) {
    // An aborted reply is closed and has nothing left to read.
    const QByteArray rest = reply.isOpen() ? reply.readAll() : QByteArray();
    if (answer.cutShort)
        return;
    answer.body += rest;
    if (answer.body.size() > maximumBytes) {
        answer.body = QByteArray();
        answer.cutShort = tooLargeText(maximumBytes);
    }
}

QString secondsText(std::chrono::milliseconds duration) {
    return QString::number(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

// Decodes an answer that carries data: the envelope and its result must both decode; then `ok` decides.
// A failed exchange passes through unchanged.
template <typename T, typename Decode>
TelegramBotAPI::Result<std::optional<T>>
readResult(const TelegramBotAPI::Result<TelegramResponseBody>& answer, const QString& token, Decode decode) {
    if (!answer)
        return std::unexpected(answer.error());
    const auto envelope = TelegramResponseEnvelope::decode(answer->bytes);
    if (!envelope)
        return std::unexpected(TelegramBotAPIError::decodeFailed());
    std::optional<T> result;
    if (envelope->result) {
        auto decoded = decode(*envelope->result);
        if (!decoded)
            return std::unexpected(TelegramBotAPIError::decodeFailed());
        result = std::move(*decoded);
    }
    if (!envelope->ok)
        return std::unexpected(TelegramBotAPIError::requestFailed(TelegramBotAPI::redactToken(
            envelope->description.value_or(QStringLiteral("unknown error")), token)));
    return result;
}

// One update at a time, so that a single update the bridge cannot read neither hides its neighbours nor
// fails every later poll on the same batch.
std::optional<QList<TelegramUpdate>> decodeUpdates(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<TelegramUpdate> updates;
    for (const QJsonValue& element : value.toArray()) {
        if (auto update = json::decodeObject<TelegramUpdate>(element)) {
            updates.append(std::move(*update));
            continue;
        }
        const auto id = element.isObject()
                            ? json::decodeInteger(element.toObject().value(QStringLiteral("update_id")))
                            : std::nullopt;
        if (id) {
            qCWarning(lcTelegram) << "Skipped Telegram update" << *id << "that could not be decoded";
            TelegramUpdate bare;
            bare.updateID = *id;
            updates.append(bare);
        } else {
            qCWarning(lcTelegram) << "Skipped a Telegram update without a readable update_id";
        }
    }
    return updates;
}

} // namespace

TelegramBotAPI::TelegramBotAPI(QNetworkAccessManager* session, QObject* parent)
    : QObject(parent), m_session(session) {}

TelegramBotAPI::~TelegramBotAPI() = default;

void TelegramBotAPI::whenBodiesRead(std::function<void()> then) {
    if (m_unreadBodies == 0)
        then();
    else
        m_whenBodiesRead.push_back(std::move(then));
}

void TelegramBotAPI::bodyRead() {
    if (--m_unreadBodies > 0 || m_whenBodiesRead.empty())
        return;
    // From the event loop: Qt hands the bytes to its HTTP thread only once the read that took them returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_unreadBodies > 0)
                return;
            for (const auto& then : std::exchange(m_whenBodiesRead, {}))
                then();
        },
        Qt::QueuedConnection);
}

QString TelegramBotAPI::baseAddress() {
    const QString configured = qEnvironmentVariable("CORVANE_TELEGRAM_API_BASE").trimmed();
    return configured.isEmpty() ? defaultBaseAddress : configured;
}

QString TelegramBotAPI::redactToken(QString text, const QString& token) {
    const QString trimmed = token.trimmed();
    if (trimmed.isEmpty())
        return text;
    const QString marker = QStringLiteral("<redacted>");
    text.replace(trimmed, marker);
    // The token as an address writes it holds a percent sign wherever it differs: a text without one cannot
    // hold it, and most texts (every answer passes here) have none.
    if (!text.contains(u'%'))
        return text;
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(trimmed));
    if (encoded != trimmed)
        text.replace(encoded, marker, Qt::CaseInsensitive);
    return text;
}

TelegramBotAPI::Result<TelegramHTTPRequest>
TelegramBotAPI::makeTelegramRequest(const QString& token, const QString& method, const QJsonObject& body) {
    return makeTelegramTextRequest(token, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

TelegramBotAPI::Result<TelegramHTTPRequest>
TelegramBotAPI::makeTelegramTextRequest(const QString& token, const QString& method, QByteArray body) {
    const QString trimmed = trimmedToken(token);
    if (trimmed.isEmpty())
        return std::unexpected(TelegramBotAPIError::invalidToken());
    const auto url = telegramAddress(QStringLiteral("/bot"), trimmed, method);
    if (!url)
        return std::unexpected(url.error());
    QNetworkRequest request(*url);
    // The default time-out: the client's own calls take its limits' instead.
    request.setTransferTimeout(int(TelegramTransferLimits::defaultRequestTimeout.count()));
    request.setRawHeader("Content-Type", "application/json");
    return TelegramHTTPRequest{request, std::move(body), trimmed};
}

TelegramBotAPI::Result<TelegramHTTPRequest>
TelegramBotAPI::makeSendMessageRequest(const QString& token, const QString& chatID, const QString& text,
                                       std::optional<qint64> replyToMessageID,
                                       std::optional<TelegramInlineKeyboardMarkup> replyMarkup) {
    TelegramSendMessageRequest body;
    body.chatID = chatID;
    body.text = text;
    body.replyToMessageID = replyToMessageID;
    body.replyMarkup = std::move(replyMarkup);
    return makeTelegramTextRequest(token, QStringLiteral("sendMessage"), body.body());
}

TelegramBotAPI::Result<TelegramHTTPRequest>
TelegramBotAPI::makeEditMessageTextRequest(const QString& token, const QString& chatID, qint64 messageID,
                                           const QString& text,
                                           std::optional<TelegramInlineKeyboardMarkup> replyMarkup) {
    TelegramEditMessageTextRequest body;
    body.chatID = chatID;
    body.messageID = messageID;
    body.text = text;
    body.replyMarkup = std::move(replyMarkup);
    return makeTelegramRequest(token, QStringLiteral("editMessageText"), body.toJson());
}

TelegramBotAPI::Result<TelegramHTTPRequest>
TelegramBotAPI::makeDeleteMessageRequest(const QString& token, const QString& chatID, qint64 messageID) {
    return makeTelegramRequest(token, QStringLiteral("deleteMessage"),
                               TelegramDeleteMessageRequest{chatID, messageID}.toJson());
}

TelegramBotAPI::Result<TelegramHTTPRequest>
TelegramBotAPI::makeAnswerCallbackQueryRequest(const QString& token, const QString& callbackQueryID,
                                               std::optional<QString> text, bool showAlert) {
    return makeTelegramRequest(
        token, QStringLiteral("answerCallbackQuery"),
        TelegramAnswerCallbackQueryRequest{callbackQueryID, std::move(text), showAlert}.toJson());
}

QCoro::Task<TelegramBotAPI::Result<TelegramResponseBody>>
TelegramBotAPI::performTelegramRequest(TelegramHTTPRequest request) {
    auto* body = new TelegramSingleSendBody(std::move(request.body));
    ++m_unreadBodies;
    body->whenReadThrough([self = QPointer<TelegramBotAPI>(this)] {
        if (self)
            self->bodyRead();
    });
    ReplyPointer reply(m_session->post(request.request, body));
    body->setParent(reply.get());
    const qint64 maximumBytes = m_limits.maximumAnswerBytes;
    const auto answer = collectBounded(reply.get(), maximumBytes);
    // Whether any of the request left: a call that failed before (no connection) surely did nothing.
    auto uploaded = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(),
                     [uploaded](qint64 sent, qint64) { *uploaded = *uploaded || sent > 0; });
    // Qt's transfer time-out only notices silence: an answer that keeps trickling in would hold its caller
    // for ever. Counted from the answer's head, so that a slow upload is not cut short.
    // The timer is the reply's own: it goes with the reply, and with it what it holds of the answer (a
    // timer left to run out would keep every answer of the last minutes).
    if (const int limit = request.request.transferTimeout(); limit > 0) {
        QNetworkReply* raw = reply.get();
        auto* timer = new QTimer(raw);
        timer->setSingleShot(true);
        // Precise: a coarse timer may fire a twentieth early, before the time the error names.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(limit);
        QObject::connect(timer, &QTimer::timeout, raw, [raw, limit, answer] {
            cutShort(raw, answer,
                     QStringLiteral("the answer did not finish within %1 seconds")
                         .arg(secondsText(std::chrono::milliseconds(limit))));
        });
        QObject::connect(raw, &QNetworkReply::metaDataChanged, timer, [timer] {
            if (!timer->isActive())
                timer->start();
        });
    }
    co_await finishUnlessGone(reply.get());
    if (!reply)
        co_return std::unexpected(TelegramBotAPIError::networkFailed(replyGoneText()));
    finishBounded(*reply, *answer, maximumBytes);
    if (answer->cutShort)
        co_return std::unexpected(TelegramBotAPIError::networkFailed(*answer->cutShort));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !isSuccessStatus(status.toInt())) {
        const int code = status.toInt();
        const auto envelope = TelegramErrorEnvelope::decode(answer->body);
        if (envelope && envelope->description && !envelope->description->trimmed().isEmpty()) {
            const QString message =
                QStringLiteral("HTTP %1: ").arg(code) + redactToken(*envelope->description, request.token);
            if (code == 429 && envelope->retryAfterSeconds)
                co_return std::unexpected(
                    TelegramBotAPIError::rateLimited(message, *envelope->retryAfterSeconds));
            co_return std::unexpected(TelegramBotAPIError::refused(message, code));
        }
        co_return std::unexpected(TelegramBotAPIError::badStatusCode(code));
    }
    if (isTransportError(reply->error())) {
        // A connection closed while the request was being written or read may have carried it whole.
        const bool mayHaveArrived = *uploaded || reply->error() == QNetworkReply::RemoteHostClosedError ||
                                    reply->error() == QNetworkReply::ContentReSendError;
        co_return std::unexpected(
            TelegramBotAPIError::networkFailed(platformFailureText(*reply, request.token), mayHaveArrived));
    }
    co_return TelegramResponseBody{std::move(answer->body)};
}

QCoro::Task<TelegramBotAPI::Result<TelegramResponseBody>>
TelegramBotAPI::send(Result<TelegramHTTPRequest> request, std::optional<std::chrono::milliseconds> timeout) {
    if (!request)
        co_return std::unexpected(request.error());
    request->request.setTransferTimeout(int(timeout.value_or(m_limits.requestTimeout).count()));
    auto pending = performTelegramRequest(std::move(*request));
    co_return co_await pending;
}

QCoro::Task<TelegramBotAPI::Result<void>>
TelegramBotAPI::performWithoutResult(Result<TelegramHTTPRequest> request) {
    auto pending = send(std::move(request));
    const auto answer = co_await pending;
    co_return answer ? Result<void>() : std::unexpected(answer.error());
}

QCoro::Task<TelegramBotAPI::Result<QList<TelegramUpdate>>>
TelegramBotAPI::getUpdates(QString token, std::optional<qint64> offset, qint64 timeoutSeconds) {
    TelegramGetUpdatesRequest body;
    body.offset = offset;
    body.timeout = timeoutSeconds;
    auto request = makeTelegramRequest(token, QStringLiteral("getUpdates"), body.toJson());
    const auto pollTimeout = std::chrono::seconds(std::max<qint64>(timeoutSeconds, 0)) + longPollMargin;
    auto pending =
        send(std::move(request), std::max<std::chrono::milliseconds>(m_limits.requestTimeout, pollTimeout));
    const auto updates = readResult<QList<TelegramUpdate>>(co_await pending, token, decodeUpdates);
    co_return updates ? Result<QList<TelegramUpdate>>(updates->value_or(QList<TelegramUpdate>()))
                      : std::unexpected(updates.error());
}

QCoro::Task<TelegramBotAPI::Result<std::optional<TelegramMessage>>>
TelegramBotAPI::sendMessage(QString token, QString chatID, QString text,
                            std::optional<qint64> replyToMessageID,
                            std::optional<TelegramInlineKeyboardMarkup> replyMarkup) {
    auto pending =
        send(makeSendMessageRequest(token, chatID, text, replyToMessageID, std::move(replyMarkup)));
    co_return readResult<TelegramMessage>(co_await pending, token, json::decodeObject<TelegramMessage>);
}

QCoro::Task<TelegramBotAPI::Result<void>>
TelegramBotAPI::editMessageText(QString token, QString chatID, qint64 messageID, QString text,
                                std::optional<TelegramInlineKeyboardMarkup> replyMarkup) {
    auto pending = performWithoutResult(
        makeEditMessageTextRequest(token, chatID, messageID, text, std::move(replyMarkup)));
    co_return co_await pending;
}

QCoro::Task<TelegramBotAPI::Result<void>> TelegramBotAPI::deleteMessage(QString token, QString chatID,
                                                                        qint64 messageID) {
    auto pending = performWithoutResult(makeDeleteMessageRequest(token, chatID, messageID));
    co_return co_await pending;
}

QCoro::Task<TelegramBotAPI::Result<void>> TelegramBotAPI::deleteMessages(QString token, QString chatID,
                                                                         QList<qint64> messageIDs) {
    auto pending = performWithoutResult(makeTelegramRequest(
        token, QStringLiteral("deleteMessages"),
        TelegramDeleteMessagesRequest{std::move(chatID), std::move(messageIDs)}.toJson()));
    co_return co_await pending;
}

QCoro::Task<TelegramBotAPI::Result<void>> TelegramBotAPI::answerCallbackQuery(QString token,
                                                                              QString callbackQueryID,
                                                                              std::optional<QString> text,
                                                                              bool showAlert) {
    auto pending = performWithoutResult(
        makeAnswerCallbackQueryRequest(token, callbackQueryID, std::move(text), showAlert));
    co_return co_await pending;
}

QCoro::Task<TelegramBotAPI::Result<void>> TelegramBotAPI::sendChatAction(QString token, QString chatID,
                                                                         QString action) {
    auto pending = performWithoutResult(makeTelegramRequest(
        token, QStringLiteral("sendChatAction"), TelegramSendChatActionRequest{chatID, action}.toJson()));
    co_return co_await pending;
}

QCoro::Task<TelegramBotAPI::Result<TelegramRemoteFile>> TelegramBotAPI::getFile(QString token,
                                                                                QString fileID) {
    auto pending =
        send(makeTelegramRequest(token, QStringLiteral("getFile"), TelegramGetFileRequest{fileID}.toJson()));
    const auto answer = co_await pending;
    auto file = readResult<TelegramRemoteFile>(answer, token, json::decodeObject<TelegramRemoteFile>);
    if (!file)
        co_return std::unexpected(file.error());
    if (!file->has_value()) {
        // An `ok` answer without a file: only its description, when it has one, says why.
        const auto envelope = TelegramResponseEnvelope::decode(answer->bytes);
        co_return std::unexpected(TelegramBotAPIError::requestFailed(
            redactToken(envelope->description.value_or(QStringLiteral("unknown error")), token)));
    }
    co_return std::move(**file);
}

QCoro::Task<TelegramBotAPI::Result<TelegramResponseBody>> TelegramBotAPI::downloadFile(QString token,
                                                                                       QString filePath) {
    const QString trimmed = trimmedToken(token);
    if (trimmed.isEmpty())
        co_return std::unexpected(TelegramBotAPIError::invalidToken());
    QStringList pieces;
    for (const QString& piece : filePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Percent-encoding leaves dots alone, and servers resolve "." and ".." pieces: a path holding
        // one could climb out of the bot's file folder.
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            co_return std::unexpected(TelegramBotAPIError::invalidURL());
        pieces << QString::fromLatin1(QUrl::toPercentEncoding(piece));
    }
    const auto url = telegramAddress(QStringLiteral("/file/bot"), trimmed, pieces.join(QLatin1Char('/')));
    if (!url)
        co_return std::unexpected(url.error());

    QNetworkRequest request(*url);
    // Bounded like every other exchange: a stalled download must not hang its caller for ever, and one
    // that never stalls must still end.
    request.setTransferTimeout(int(m_limits.requestTimeout.count()));
    ReplyPointer reply(m_session->get(request));
    const TelegramTransferLimits limits = m_limits;
    const auto answer = collectBounded(reply.get(), limits.maximumDownloadBytes);
    QNetworkReply* raw = reply.get();
    QTimer::singleShot(
        limits.downloadDeadline, Qt::PreciseTimer, raw, [raw, answer, deadline = limits.downloadDeadline] {
            cutShort(
                raw, answer,
                QStringLiteral("the download did not finish within %1 seconds").arg(secondsText(deadline)));
        });
    co_await finishUnlessGone(reply.get());
    if (!reply)
        co_return std::unexpected(TelegramBotAPIError::networkFailed(replyGoneText()));
    finishBounded(*reply, *answer, limits.maximumDownloadBytes);
    if (answer->cutShort)
        co_return std::unexpected(TelegramBotAPIError::networkFailed(*answer->cutShort));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !isSuccessStatus(status.toInt()))
        co_return std::unexpected(TelegramBotAPIError::badStatusCode(status.toInt()));
    if (isTransportError(reply->error()))
        co_return std::unexpected(TelegramBotAPIError::networkFailed(platformFailureText(*reply, trimmed)));
    co_return TelegramResponseBody{std::move(answer->body)};
}

QCoro::Task<std::expected<std::optional<TelegramMessage>, TelegramSendDocumentError>>
TelegramBotAPI::sendDocument(QString token, QString chatID, QString localPath,
                             std::optional<QString> fileName, std::optional<qint64> replyToMessageID,
                             std::optional<QString> caption) {
    using Failure = std::unexpected<TelegramSendDocumentError>;
    const QString trimmed = trimmedToken(token);
    if (trimmed.isEmpty())
        co_return Failure(TelegramSendDocumentError{TelegramBotAPIError::invalidToken()});
    const auto url = telegramAddress(QStringLiteral("/bot"), trimmed, QStringLiteral("sendDocument"));
    if (!url)
        co_return Failure(TelegramSendDocumentError{url.error()});
    const QByteArray boundary = makeTelegramMultipartBoundary();

    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        co_return Failure(TelegramSendDocumentError{TelegramLocalFileError{localPath, file.errorString()}});
    TelegramMultipartDocument document;
    document.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        co_return Failure(TelegramSendDocumentError{TelegramLocalFileError{localPath, file.errorString()}});
    file.close();

    document.chatID = chatID;
    document.replyToMessageID = replyToMessageID;
    document.caption = caption;
    document.fileName =
        fileName && !fileName->trimmed().isEmpty() ? *fileName : QFileInfo(localPath).fileName();
    document.contentType = telegramUploadContentType(localPath);

    QNetworkRequest request(*url);
    request.setTransferTimeout(int(m_limits.requestTimeout.count()));
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    auto pending = performTelegramRequest(
        TelegramHTTPRequest{request, makeTelegramMultipartBody(boundary, document), trimmed});
    auto message = readResult<TelegramMessage>(co_await pending, token, json::decodeObject<TelegramMessage>);
    if (!message)
        co_return Failure(TelegramSendDocumentError{message.error()});
    co_return std::move(*message);
}

} // namespace corvane
