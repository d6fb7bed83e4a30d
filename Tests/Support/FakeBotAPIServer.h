#pragma once

#include "Support/LoopbackHTTPServer.h"
#include "Support/Waits.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>

class QTimer;

namespace corvane::test {

// One part of a multipart/form-data body as the fake received it.
struct FakeMultipartPart {
    QString name;
    std::optional<QString> fileName;
    QByteArray contentType; // empty when the part has no Content-Type header
    QByteArray headers;     // the part's raw header lines
    QByteArray body;
};

// One request as the fake received it, for assertions.
struct FakeBotRequest {
    QByteArray httpMethod;                // "POST", "GET"
    QByteArray target;                    // the raw request target (path and query, percent-encoded)
    QString token;                        // the token in the path
    QString method;                       // the Bot API method, or "file" for downloads
    QString filePath;                     // downloads: the decoded path after the token
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QJsonObject json;                                   // the body, when it is a JSON object
    QByteArray boundary;                                // multipart bodies
    QList<FakeMultipartPart> parts;                     // multipart bodies, in order
    std::chrono::steady_clock::time_point receivedAt{}; // once it was read and decoded
    std::chrono::steady_clock::time_point arrivedAt{};  // when its last bytes came, before either

    const FakeMultipartPart* part(const QString& name) const;
};

// A message as it stands in a chat of the fake: its latest text, and the message it answers.
struct FakeChatMessage {
    qint64 messageID = 0;
    QString text; // empty for a document
    std::optional<qint64> replyTo;
};

// A scripted answer for the next call of one method.
struct FakeBotReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool dropConnection = false; // close the socket without answering
    // A body that never ends: after `body`, `chunk` again every `interval` until the client hangs up. The
    // head declares `declaredLength`, or no length at all (the body then ends with the connection).
    // There is no "as fast as possible": Qt's HTTP thread reads a body without a length for as long as
    // the socket holds bytes, so a peer that writes faster than that thread copies (a sanitized build on a
    // busy machine) keeps it in that loop and the reply never sees a byte.
    struct Stream {
        QByteArray chunk;
        std::chrono::milliseconds interval{1};
        std::optional<qint64> declaredLength;
    };
    std::optional<Stream> stream;

    static FakeBotReply okFalse(const QString& description = {}); // HTTP 200, "ok": false
    static FakeBotReply telegramError(int status,
                                      const QString& description); // "ok": false with an error code
    static FakeBotReply plain(int status, const QByteArray& body); // a non-JSON body
    static FakeBotReply json(const QJsonObject& object, int status = 200);
    static FakeBotReply raw(const QByteArray& body, int status = 200);
    static FakeBotReply dropped();
    // HTTP 429 with "parameters.retry_after", as Telegram answers under load.
    static FakeBotReply rateLimited(int retryAfterSeconds);
    static FakeBotReply endless(const QByteArray& start, Stream stream);
};

// A small Bot API server on 127.0.0.1 that the real client talks to through CORVANE_TELEGRAM_API_BASE.
// It long-polls getUpdates over queued updates, keeps the messages it was asked to send so that edits and
// deletions behave like Telegram's (including Telegram's error descriptions), serves files, accepts
// multipart uploads, answers with scripted failures on demand and logs every request.
class FakeBotAPIServer : public LoopbackHTTPServer {
public:
    static constexpr const char* defaultToken = "123456:TEST-fake-token";
    static constexpr qint64 botUserID = 777000111;

    explicit FakeBotAPIServer(QString token = QString::fromLatin1(defaultToken), QObject* parent = nullptr);
    ~FakeBotAPIServer() override;

    // "http://127.0.0.1:<port>", once `listen` succeeded.
    QString baseAddress() const { return address(); }
    QString token() const { return m_token; }

    // Updates. queueUpdate gives the update the next update_id unless it has one, and returns it.
    qint64 queueUpdate(QJsonObject update);
    // A user's message in the chat, as Telegram has it: its id from the chat's one counter, shared with the
    // bot's messages, and not editable by the bot. Queued as an update; its message id is returned.
    qint64 queueUserMessage(qint64 chatID, const QString& text, qint64 fromID);
    // A message Telegram will not delete (too old, say): deleteMessage refuses it, deleteMessages skips it
    // and still says it is done.
    void keepFromDeletion(const QString& chatID, qint64 messageID) {
        m_undeletable.insert({chatID, messageID});
    }
    // An update taken as it is (it may lack update_id or be no object at all); it still gets an internal
    // position so that an offset past the neighbours confirms it.
    void queueRawUpdate(const QJsonValue& update);
    // Convenience builders for update payloads.
    static QJsonObject message(qint64 chatID, const QString& text, std::optional<qint64> fromID = {},
                               qint64 messageID = 1);
    static QJsonObject messageUpdate(qint64 chatID, const QString& text, std::optional<qint64> fromID = {});
    static QJsonObject callbackUpdate(qint64 chatID, qint64 fromID, const QString& data,
                                      qint64 messageID = 1);
    // The callback data of the first button of a sent message's inline keyboard.
    static QString firstButtonData(const QJsonObject& sentMessage);
    // The longest a getUpdates call is held open (its own timeout otherwise).
    void setMaximumPollHold(std::chrono::milliseconds hold) { m_maximumPollHold = hold; }
    int pendingPollCount() const { return int(m_pendingPolls.size()); }
    // When updates last left with the answer to a waiting poll: handed to the socket and sent.
    std::chrono::steady_clock::time_point updatesLeftAt() const { return m_updatesLeftAt; }
    // Every queued update taken: a later poll asked past it. What must not answer a tap or a message
    // would have begun to by then; a quiet spell gives it the rest.
    bool allUpdatesTaken() const { return m_updates.empty(); }

    // Files served by getFile and downloads.
    void addFile(const QString& fileID, const QString& filePath, const QByteArray& bytes,
                 std::optional<qint64> reportedSize = {});

    // The next call of `method` ("sendMessage", "file", ...) gets `reply`; replies queue per method.
    void scriptReply(const QString& method, FakeBotReply reply);
    // Calls of `method` (of every method, for an empty one) that `matches` accepts (every call without
    // it) are recorded and never answered, as behind a network that stalled: each waits until the client
    // gives up on it.
    void holdAnswers(const QString& method, std::function<bool(const FakeBotRequest&)> matches = {});
    // The network is back: every call held so far whose client still waits is answered as it would have
    // been, and nothing more is held.
    void releaseHeldAnswers();
    // Calls of `method` are answered `delay` after they came, as by a Bot API that is slow to take them.
    void delayAnswers(const QString& method, std::chrono::milliseconds delay) {
        m_delays.insert(method, delay);
    }
    // Which calls a trouble below meets: those of `method` that `matches` accepts (every one without it),
    // the next `times` of them (every one from now on for -1).
    struct CallFilter {
        QString method;
        std::function<bool(const FakeBotRequest&)> matches;
        int times = 1;
    };
    // Those calls are answered `delay` late (done as they would have been then), or refused with `refusal`
    // at once (nothing done).
    void slowDown(CallFilter calls, std::chrono::milliseconds delay);
    void refuse(CallFilter calls, FakeBotReply refusal);
    // Those calls are done (a message is stored, an edit made) and their answer lost: the connection is cut
    // instead, as when a reply never reaches the client.
    void loseReplies(CallFilter calls);

    // Messages the bot "sent" (sendMessage, sendDocument), by chat id text and message id.
    std::optional<QString> messageText(const QString& chatID, qint64 messageID) const;
    bool hasMessage(const QString& chatID, qint64 messageID) const;
    // What a person sees in the chat now: every message the bot sent there, as last edited, less the
    // deleted ones, oldest first.
    QList<FakeChatMessage> chatMessages(const QString& chatID) const;
    qint64 lastMessageID() const { return m_nextMessageID - 1; }

    QList<FakeBotRequest> requests() const { return m_requests; }
    QList<FakeBotRequest> requests(const QString& method) const;
    void clearRequests() { m_requests.clear(); }
    // When the last request `counts` takes (any request, without it) arrived: where a quiet spell that
    // looks for a late or second call begins. The clock's start while none has.
    std::chrono::steady_clock::time_point
    lastRequestAt(const std::function<bool(const FakeBotRequest&)>& counts = {}) const;
    // The same for the calls that change what the chat shows: every call but a poll and a typing status.
    std::chrono::steady_clock::time_point lastChatCallAt() const;
    // Spins the event loop until `count` requests of `method` have arrived; false at the deadline. The
    // requests come from a bridge that may be a child program on a loaded machine: the default ceiling is
    // that of any wait on another process's work.
    bool waitForRequests(const QString& method, int count = 1,
                         std::chrono::milliseconds deadline = std::chrono::milliseconds(otherProcessWait));

private:
    struct PendingPoll {
        QTcpSocket* socket = nullptr;
        std::optional<qint64> offset;
        QTimer* timer = nullptr;
    };
    struct QueuedUpdate {
        qint64 position = 0;
        QJsonValue json;
    };
    struct StoredMessage {
        QString text;
        QJsonValue replyMarkup;
        std::optional<qint64> replyTo;
        bool fromUser = false;
    };

    void handle(QTcpSocket* socket, LoopbackHTTPRequest request) override;
    void serve(QTcpSocket* socket, const FakeBotRequest& request);
    void connectionClosed(QTcpSocket* socket) override;
    void respond(QTcpSocket* socket, const FakeBotReply& reply);
    FakeBotReply answer(const FakeBotRequest& request);
    QJsonArray updatesFrom(std::optional<qint64> offset);
    void confirmBelow(std::optional<qint64> offset);
    void releasePolls();
    void finishPoll(QTcpSocket* socket);
    QJsonObject storeSentMessage(const QString& chatID, const QString& text, const QJsonValue& replyMarkup,
                                 std::optional<qint64> replyTo, const QJsonObject& extra = {});

    QString m_token;
    std::deque<QueuedUpdate> m_updates;
    qint64 m_nextUpdateID = 1000;
    std::deque<PendingPoll> m_pendingPolls;
    std::chrono::milliseconds m_maximumPollHold = std::chrono::seconds(30);
    std::chrono::steady_clock::time_point m_updatesLeftAt{};
    QHash<QString, std::deque<FakeBotReply>> m_scripted;
    QList<std::pair<QString, std::function<bool(const FakeBotRequest&)>>> m_holds;
    QList<std::pair<QPointer<QTcpSocket>, FakeBotRequest>> m_held;
    QHash<QString, std::chrono::milliseconds> m_delays;
    // The first rule whose filter takes the request, counted down; none when no rule does.
    template <typename Rule> static Rule* takeRule(QList<Rule>& rules, const FakeBotRequest& request);
    struct SlowRule {
        CallFilter calls;
        std::chrono::milliseconds delay{};
    };
    struct RefusalRule {
        CallFilter calls;
        FakeBotReply refusal;
    };
    QList<SlowRule> m_slowRules;
    QList<RefusalRule> m_refusals;
    struct LostReplyRule {
        CallFilter calls;
    };
    QList<LostReplyRule> m_lostReplies;
    struct File {
        QString path;
        QByteArray bytes;
        std::optional<qint64> reportedSize;
    };
    QHash<QString, File> m_filesByID;
    QHash<QString, QByteArray> m_filesByPath;
    QMap<std::pair<QString, qint64>, StoredMessage> m_messages;
    std::set<std::pair<QString, qint64>> m_undeletable;
    qint64 m_nextMessageID = 501;
    QList<FakeBotRequest> m_requests;
};

} // namespace corvane::test
