#pragma once

#include "Telegram/TelegramBotAPIError.h"
#include "Telegram/TelegramTransferLimits.h"
#include "Telegram/TelegramWireTypes.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace corvane {

// The body of an answer or of a download. It wraps the bytes because GCC 12's std::expected cannot hold a
// bare QByteArray in a coroutine result: QByteArray's comparison operators send the awaiter into a
// self-dependent exception specification.
struct TelegramResponseBody {
    QByteArray bytes;
};

// One Bot API request ready to send. The token is kept so that failure texts can be cleaned of it.
struct TelegramHTTPRequest {
    QNetworkRequest request;
    QByteArray body;
    QString token;
};

// The one client of the Telegram Bot API. It keeps no bot or chat state (every call takes the token, so a
// changed token applies on the next call), retries nothing and leaves pacing and error handling to its
// callers. Each request goes out once: a connection that closes before the answer fails the call, since
// the server may already have acted on it. Every answer is capped in size and time
// (`TelegramTransferLimits`). Calls overlap while they wait for the network: a pending long poll never
// holds back a send. Used from the main thread.
class TelegramBotAPI : public QObject {
public:
    template <typename T> using Result = std::expected<T, TelegramBotAPIError>;

    // `session` is shared and not owned.
    explicit TelegramBotAPI(QNetworkAccessManager* session, QObject* parent = nullptr);
    ~TelegramBotAPI() override;

    QNetworkAccessManager* session() const { return m_session; }

    // The caps and deadlines of later calls; the defaults suit the real service.
    const TelegramTransferLimits& limits() const { return m_limits; }
    void setLimits(const TelegramTransferLimits& limits) { m_limits = limits; }

    // Qt reads a request's body on this thread, in a later turn of the event loop than the one that made
    // the request: until then the request has not left. Whether a body handed over is still unread, and
    // `then` called once none is (at once when none is).
    bool holdsUnreadBodies() const { return m_unreadBodies > 0; }
    void whenBodiesRead(std::function<void()> then);

    // "https://api.telegram.org", or the value of CORVANE_TELEGRAM_API_BASE when that is set.
    static QString baseAddress();

    // Long poll. An update that does not decode is logged and skipped (when its id can be read it is
    // returned bare, with only its id, so the caller's offset still passes it), instead of failing the
    // whole batch and stalling the bridge on it.
    QCoro::Task<Result<QList<TelegramUpdate>>> getUpdates(QString token, std::optional<qint64> offset,
                                                          qint64 timeoutSeconds);
    // The created message, or nothing when the answer carries none.
    QCoro::Task<Result<std::optional<TelegramMessage>>>
    sendMessage(QString token, QString chatID, QString text, std::optional<qint64> replyToMessageID = {},
                std::optional<TelegramInlineKeyboardMarkup> replyMarkup = {});
    QCoro::Task<Result<void>> editMessageText(QString token, QString chatID, qint64 messageID, QString text,
                                              std::optional<TelegramInlineKeyboardMarkup> replyMarkup = {});
    QCoro::Task<Result<void>> deleteMessage(QString token, QString chatID, qint64 messageID);
    QCoro::Task<Result<void>> deleteMessages(QString token, QString chatID, QList<qint64> messageIDs);
    QCoro::Task<Result<void>> answerCallbackQuery(QString token, QString callbackQueryID,
                                                  std::optional<QString> text, bool showAlert);
    QCoro::Task<Result<void>> sendChatAction(QString token, QString chatID, QString action);

    // Files: getFile gives the server path that downloadFile fetches; sendDocument uploads a local file.
    // A download fails past the download cap or its overall deadline, even while bytes still arrive.
    QCoro::Task<Result<TelegramRemoteFile>> getFile(QString token, QString fileID);
    QCoro::Task<Result<TelegramResponseBody>> downloadFile(QString token, QString filePath);
    QCoro::Task<std::expected<std::optional<TelegramMessage>, TelegramSendDocumentError>>
    sendDocument(QString token, QString chatID, QString localPath, std::optional<QString> fileName = {},
                 std::optional<qint64> replyToMessageID = {}, std::optional<QString> caption = {});

    // The two steps every JSON call is made of, open to callers that build their own requests.
    static Result<TelegramHTTPRequest> makeTelegramRequest(const QString& token, const QString& method,
                                                           const QJsonObject& body);
    // The same, with the body already written as JSON text.
    static Result<TelegramHTTPRequest> makeTelegramTextRequest(const QString& token, const QString& method,
                                                               QByteArray body);
    static Result<TelegramHTTPRequest>
    makeSendMessageRequest(const QString& token, const QString& chatID, const QString& text,
                           std::optional<qint64> replyToMessageID = {},
                           std::optional<TelegramInlineKeyboardMarkup> replyMarkup = {});
    static Result<TelegramHTTPRequest>
    makeEditMessageTextRequest(const QString& token, const QString& chatID, qint64 messageID,
                               const QString& text,
                               std::optional<TelegramInlineKeyboardMarkup> replyMarkup = {});
    static Result<TelegramHTTPRequest> makeDeleteMessageRequest(const QString& token, const QString& chatID,
                                                                qint64 messageID);
    static Result<TelegramHTTPRequest> makeAnswerCallbackQueryRequest(const QString& token,
                                                                      const QString& callbackQueryID,
                                                                      std::optional<QString> text,
                                                                      bool showAlert);
    // Sends and checks the HTTP status; the body of a 2xx answer comes back undecoded.
    QCoro::Task<Result<TelegramResponseBody>> performTelegramRequest(TelegramHTTPRequest request);

    // Removes the token (and any bot path segment) from a text that may quote a request address.
    static QString redactToken(QString text, const QString& token);

private:
    // Sends a request that was built, or passes on why it could not be; it fails after `timeout` of
    // silence (the limits' request time-out without one).
    QCoro::Task<Result<TelegramResponseBody>> send(Result<TelegramHTTPRequest> request,
                                                   std::optional<std::chrono::milliseconds> timeout = {});
    // For the calls whose answer carries nothing we read: only the HTTP outcome counts.
    QCoro::Task<Result<void>> performWithoutResult(Result<TelegramHTTPRequest> request);

    void bodyRead();

    QNetworkAccessManager* m_session;
    TelegramTransferLimits m_limits;
    int m_unreadBodies = 0;
    std::vector<std::function<void()>> m_whenBodiesRead;
};

} // namespace corvane
