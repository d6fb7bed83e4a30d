/*
 * Answers Telegram Bot API calls over loopback HTTP from chats, updates and files held in memory.
 * A request is parsed and recorded first, and may then be delayed or held. When it is served,
 * refusals, lost replies and scripted replies come before the token check, and only then does the
 * method's own behaviour read or change the stored state. Polls for updates take a separate path:
 * with nothing to deliver, the socket is parked with a timer until an update is queued, the time
 * runs out or the client hangs up. Tests read the recorded requests and stored messages
 * afterwards.
 */
#include "Support/FakeBotAPIServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace corvane::test {

namespace {

// The client sends ids as numbers; a text is taken too.
std::optional<qint64> replyTarget(const QJsonValue& value) {
    // An absent field is not a number and reads as empty text, which fails to parse, so it ends as
    // no reply target. The text "12" gives 12.
    if (value.isDouble())
        return value.toInteger();
    bool numeric = false;
    const qint64 id = value.toString().toLongLong(&numeric);
    return numeric ? std::optional<qint64>(id) : std::nullopt;
}

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

FakeBotReply okResult(const QJsonValue& result) {
    return FakeBotReply::json(QJsonObject{{"ok", true}, {"result", result}});
}

// Reads one quoted parameter, up to the next quote. The key starts with "; " so that looking for
// name cannot match inside filename: in form-data; name="document"; filename="a.txt" only the
// first fits.
std::optional<QByteArray> dispositionParameter(const QByteArray& headers, const QByteArray& parameter) {
    const QByteArray key = "; " + parameter + "=\"";
    const qsizetype start = headers.indexOf(key);
    if (start < 0)
        return std::nullopt;
    const qsizetype valueStart = start + key.size();
    const qsizetype end = headers.indexOf('"', valueStart);
    if (end < 0)
        return std::nullopt;
    return headers.mid(valueStart, end - valueStart);
}

// Walks from delimiter to delimiter and returns the parts in the order sent. A part with no
// delimiter after it is dropped, as is whatever follows it.
QList<FakeMultipartPart> parseMultipart(const QByteArray& body, const QByteArray& boundary) {
    QList<FakeMultipartPart> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        qsizetype partStart = position + delimiter.size();
        // Two dashes straight after the delimiter mark the end of the whole body.
        if (body.mid(partStart, 2) == "--")
            break;
        partStart += 2; // CR LF after the delimiter
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the part's body, while line breaks that are the content's own stay in.
        const qsizetype next = body.indexOf("\r\n" + delimiter, partStart);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(partStart, next - partStart);
        // Only the first blank line divides headers from content, so a document may contain blank
        // lines itself.
        const qsizetype split = raw.indexOf("\r\n\r\n");
        FakeMultipartPart part;
        part.headers = split < 0 ? raw : raw.left(split);
        part.body = split < 0 ? QByteArray() : raw.mid(split + 4);
        part.name = QString::fromUtf8(dispositionParameter(part.headers, "name").value_or(QByteArray()));
        if (const auto fileName = dispositionParameter(part.headers, "filename"))
            part.fileName = QString::fromUtf8(*fileName);
        // Splitting at the line feed leaves a carriage return on each line, which the trim
        // removes. The 13 is the length of "content-type:".
        for (const QByteArray& line : part.headers.split('\n')) {
            if (line.toLower().startsWith("content-type:"))
                part.contentType = line.mid(13).trimmed();
        }
        parts.append(part);
        // Skips the two bytes of the line break, so position stands on the delimiter's dashes
        // again, as the loop expects.
        position = next + 2;
    }
    return parts;
}

} // namespace

// The pointer leads into this request's own list and is good only as long as the request is. With
// two parts of one name the first wins.
const FakeMultipartPart* FakeBotRequest::part(const QString& name) const {
    for (const auto& candidate : parts)
        if (candidate.name == name)
            return &candidate;
    return nullptr;
}

// A null description leaves the field out altogether, while an empty but non-null one is sent as
// an empty text.
FakeBotReply FakeBotReply::okFalse(const QString& description) {
    QJsonObject object{{"ok", false}};
    if (!description.isNull())
        object.insert("description", description);
    return json(object);
}

// The status goes out twice, on the HTTP status line and as error_code in the body, so a client
// may read either.
FakeBotReply FakeBotReply::telegramError(int status, const QString& description) {
    return json(QJsonObject{{"ok", false}, {"error_code", status}, {"description", description}}, status);
}

// The wait is given both in the text and in parameters.retry_after: for 3 seconds the description
// ends in "retry after 3" and the parameter is the number 3.
FakeBotReply FakeBotReply::rateLimited(int retryAfterSeconds) {
    return json(QJsonObject{{"ok", false},
                            {"error_code", 429},
                            {"description",
                             QStringLiteral("Too Many Requests: retry after %1").arg(retryAfterSeconds)},
                            {"parameters", QJsonObject{{"retry_after", retryAfterSeconds}}}},
                429);
}

FakeBotReply FakeBotReply::plain(int status, const QByteArray& body) {
    FakeBotReply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = "text/html";
    return reply;
}

FakeBotReply FakeBotReply::json(const QJsonObject& object, int status) {
    return raw(compact(object), status);
}

FakeBotReply FakeBotReply::raw(const QByteArray& body, int status) {
    FakeBotReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeBotReply FakeBotReply::dropped() {
    FakeBotReply reply;
    reply.dropConnection = true;
    return reply;
}

// The start bytes go out with the headers. The stream's chunk then follows again and again until
// the client hangs up.
FakeBotReply FakeBotReply::endless(const QByteArray& start, Stream stream) {
    FakeBotReply reply = raw(start);
    reply.stream = std::move(stream);
    return reply;
}

FakeBotAPIServer::FakeBotAPIServer(QString token, QObject* parent)
    : LoopbackHTTPServer(parent), m_token(std::move(token)) {}

// The timers go together with their entries, so no entry is left pointing at a deleted timer.
FakeBotAPIServer::~FakeBotAPIServer() {
    for (auto& poll : m_pendingPolls)
        delete poll.timer;
    m_pendingPolls.clear();
}

qint64 FakeBotAPIServer::queueUserMessage(qint64 chatID, const QString& text, qint64 fromID) {
    const qint64 id = m_nextMessageID++;
    // Stored before the update is queued, since queueing can answer a waiting poll at once. The
    // last value marks the message as the user's, which makes a later edit by the bot fail.
    m_messages.insert({QString::number(chatID), id}, StoredMessage{text, QJsonValue(), std::nullopt, true});
    queueUpdate(QJsonObject{{"message", message(chatID, text, fromID, id)}});
    return id;
}

qint64 FakeBotAPIServer::queueUpdate(QJsonObject update) {
    qint64 id;
    if (update.contains("update_id")) {
        id = update.value("update_id").toInteger();
        // An id chosen by the test moves the counter past it but never back: after 50 the next
        // automatic id is at least 51, and a lower chosen id leaves the counter alone.
        m_nextUpdateID = std::max(m_nextUpdateID, id + 1);
    } else {
        id = m_nextUpdateID++;
        update.insert("update_id", id);
    }
    m_updates.push_back({id, update});
    releasePolls();
    return id;
}

// Takes any JSON value, even one that is no object, and adds no update_id to it. The queue keeps
// the position beside the value, so an offset can still confirm it.
void FakeBotAPIServer::queueRawUpdate(const QJsonValue& update) {
    m_updates.push_back({m_nextUpdateID++, update});
    releasePolls();
}

QJsonObject FakeBotAPIServer::message(qint64 chatID, const QString& text, std::optional<qint64> fromID,
                                      qint64 messageID) {
    QJsonObject message{
        {"message_id", messageID},
        {"date", QDateTime::currentSecsSinceEpoch()},
        {"chat", QJsonObject{{"id", chatID}, {"type", chatID < 0 ? "supergroup" : "private"}}},
        {"text", text}};
    if (fromID)
        message.insert("from", QJsonObject{{"id", *fromID}, {"is_bot", false}, {"first_name", "Tester"}});
    return message;
}

QJsonObject FakeBotAPIServer::messageUpdate(qint64 chatID, const QString& text,
                                            std::optional<qint64> fromID) {
    return QJsonObject{{"message", message(chatID, text, fromID)}};
}

// A missing step in the chain reads as an undefined value, so a message without buttons gives an
// empty string rather than a failure.
QString FakeBotAPIServer::firstButtonData(const QJsonObject& sentMessage) {
    return sentMessage.value("reply_markup")
        .toObject()
        .value("inline_keyboard")
        .toArray()
        .at(0)
        .toArray()
        .at(0)
        .toObject()
        .value("callback_data")
        .toString();
}

// The pressed message is rebuilt under the given id with the bot as its sender. Pass the id of the
// message that carried the buttons, so that the client's edits find it in the store.
QJsonObject FakeBotAPIServer::callbackUpdate(qint64 chatID, qint64 fromID, const QString& data,
                                             qint64 messageID) {
    QJsonObject botMessage = message(chatID, QStringLiteral("Buttons"), botUserID, messageID);
    return QJsonObject{
        {"callback_query",
         QJsonObject{{"id", QStringLiteral("cb-%1").arg(messageID)},
                     {"from", QJsonObject{{"id", fromID}, {"is_bot", false}, {"first_name", "Tester"}}},
                     {"message", botMessage},
                     {"chat_instance", "1"},
                     {"data", data}}}};
}

// Kept under two keys because a download takes two calls: getFile looks up the id and returns the
// path, then the download looks up the path. A reported size changes only what getFile claims, so
// it can differ from the bytes actually sent.
void FakeBotAPIServer::addFile(const QString& fileID, const QString& filePath, const QByteArray& bytes,
                               std::optional<qint64> reportedSize) {
    m_filesByID.insert(fileID, File{filePath, bytes, reportedSize});
    m_filesByPath.insert(filePath, bytes);
}

// Replies of one method queue up, and each is used for one call, in the order they were added.
void FakeBotAPIServer::scriptReply(const QString& method, FakeBotReply reply) {
    m_scripted[method].push_back(std::move(reply));
}

// Finds the first rule that fits and counts the use. A positive times runs down, so 2 covers two
// calls and the third passes; at 0 the rule is spent but stays in the list; a negative count never
// runs out. The pointer leads into the list, so use it before the list changes.
template <typename Rule> Rule* FakeBotAPIServer::takeRule(QList<Rule>& rules, const FakeBotRequest& request) {
    for (Rule& rule : rules) {
        CallFilter& calls = rule.calls;
        if (calls.method != request.method || calls.times == 0 || (calls.matches && !calls.matches(request)))
            continue;
        if (calls.times > 0)
            --calls.times;
        return &rule;
    }
    return nullptr;
}

void FakeBotAPIServer::slowDown(CallFilter calls, std::chrono::milliseconds delay) {
    m_slowRules.append({std::move(calls), delay});
}

void FakeBotAPIServer::refuse(CallFilter calls, FakeBotReply refusal) {
    m_refusals.append({std::move(calls), std::move(refusal)});
}

void FakeBotAPIServer::loseReplies(CallFilter calls) {
    m_lostReplies.append({std::move(calls)});
}

// Applies to requests that arrive from now on, until releaseHeldAnswers lifts every hold at once.
void FakeBotAPIServer::holdAnswers(const QString& method,
                                   std::function<bool(const FakeBotRequest&)> matches) {
    m_holds.append({method, std::move(matches)});
}

// Nothing means the message is not there. A document's message is there but has empty text.
std::optional<QString> FakeBotAPIServer::messageText(const QString& chatID, qint64 messageID) const {
    const auto it = m_messages.find({chatID, messageID});
    if (it == m_messages.end())
        return std::nullopt;
    return it->text;
}

bool FakeBotAPIServer::hasMessage(const QString& chatID, qint64 messageID) const {
    return m_messages.contains({chatID, messageID});
}

QList<FakeChatMessage> FakeBotAPIServer::chatMessages(const QString& chatID) const {
    QList<FakeChatMessage> messages;
    for (auto it = m_messages.cbegin(); it != m_messages.cend(); ++it)
        if (it.key().first == chatID)
            messages.append({it.key().second, it->text, it->replyTo});
    return messages; // the map orders by chat, then by id: the order they were sent in
}

QList<FakeBotRequest> FakeBotAPIServer::requests(const QString& method) const {
    QList<FakeBotRequest> matching;
    for (const auto& request : m_requests)
        if (request.method == method)
            matching.append(request);
    return matching;
}

// Takes the latest receipt time among the requests the predicate accepts, or among all without a
// predicate. If none counts, the result is the clock's zero point, which is no real time.
std::chrono::steady_clock::time_point
FakeBotAPIServer::lastRequestAt(const std::function<bool(const FakeBotRequest&)>& counts) const {
    std::chrono::steady_clock::time_point last{};
    for (const auto& request : m_requests)
        if (!counts || counts(request))
            last = std::max(last, request.receivedAt);
    return last;
}

// Polls and typing signals go on by themselves, so they are left out and the result tells when the
// bot last did something else.
std::chrono::steady_clock::time_point FakeBotAPIServer::lastChatCallAt() const {
    return lastRequestAt([](const FakeBotRequest& request) {
        return request.method != QLatin1String("getUpdates") &&
               request.method != QLatin1String("sendChatAction");
    });
}

// Waiting this way keeps the event loop running, which lets a server on the same thread take the
// requests being waited for. False means the deadline passed first.
bool FakeBotAPIServer::waitForRequests(const QString& method, int count, std::chrono::milliseconds deadline) {
    return QTest::qWaitFor([&] { return requests(method).size() >= count; }, int(deadline.count()));
}

// Forgets the poll of a client that hung up, so a later update is not written to its socket.
void FakeBotAPIServer::connectionClosed(QTcpSocket* socket) {
    finishPoll(socket);
}

void FakeBotAPIServer::handle(QTcpSocket* socket, LoopbackHTTPRequest http) {
    FakeBotRequest request;
    request.httpMethod = std::move(http.method);
    request.target = std::move(http.target);
    request.headers = std::move(http.headers);
    request.body = std::move(http.body);
    request.arrivedAt = http.arrivedAt;
    // The query is cut off before decoding, so an encoded question mark stays part of the path.
    const QString path = QUrl::fromPercentEncoding(request.target.split('?').value(0));
    // For /file/botT/docs/a.txt the token is T, the file path docs/a.txt and the method the
    // made-up name "file". For /botT/sendMessage the token is T and the method sendMessage.
    if (path.startsWith("/file/bot")) {
        const QString rest = path.mid(9);
        request.token = rest.section('/', 0, 0);
        request.method = QStringLiteral("file");
        request.filePath = rest.section('/', 1);
    } else if (path.startsWith("/bot")) {
        const QString rest = path.mid(4);
        request.token = rest.section('/', 0, 0);
        request.method = rest.section('/', 1);
    }
    const QByteArray contentType = request.headers.value("content-type");
    if (contentType.startsWith("application/json")) {
        request.json = QJsonDocument::fromJson(request.body).object();
    } else if (contentType.startsWith("multipart/form-data")) {
        const qsizetype at = contentType.indexOf("boundary=");
        if (at >= 0)
            request.boundary = contentType.mid(at + 9);
        request.parts = parseMultipart(request.body, request.boundary);
    }
    request.receivedAt = std::chrono::steady_clock::now();
    // Recorded before any delay or hold, so a test can wait for a request whose answer is still
    // outstanding.
    m_requests.append(request);

    // A slow rule comes before the method's general delay, and either one leads straight to
    // serving, past the holds. With the socket as context the timer's call is dropped if the
    // socket is deleted; the state check covers one that still exists but has closed.
    if (const SlowRule* slow = takeRule(m_slowRules, request)) {
        QTimer::singleShot(slow->delay, socket, [this, socket, request] {
            if (socket->state() == QAbstractSocket::ConnectedState)
                serve(socket, request);
        });
        return;
    }
    if (const auto delay = m_delays.constFind(request.method); delay != m_delays.cend()) {
        QTimer::singleShot(*delay, socket, [this, socket, request] {
            if (socket->state() == QAbstractSocket::ConnectedState)
                serve(socket, request);
        });
        return;
    }
    // An empty method here stands for every method, unlike in the counted rules, where the name
    // must match exactly.
    for (const auto& [method, matches] : std::as_const(m_holds))
        if ((method.isEmpty() || method == request.method) && (!matches || matches(request))) {
            m_held.append({socket, request});
            return;
        }
    serve(socket, request);
}

// Lifts the holds first and takes the list out before walking it, so serving runs on a list that
// nothing else changes. Requests whose client has gone are dropped without taking effect.
void FakeBotAPIServer::releaseHeldAnswers() {
    m_holds.clear();
    for (const auto& [socket, request] : std::exchange(m_held, {}))
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            serve(socket, request);
}

void FakeBotAPIServer::serve(QTcpSocket* socket, const FakeBotRequest& request) {
    // A refused call changes nothing: a refused sendMessage stores no message.
    if (const RefusalRule* refusal = takeRule(m_refusals, request)) {
        respond(socket, refusal->refusal);
        return;
    }
    // The work is done and only the reply is lost. If sendMessage stored message 7 here and the
    // client tries again, the chat holds 7 and 8, which is how a test sees a duplicate.
    if (takeRule(m_lostReplies, request)) {
        (void)answer(request);
        socket->abort();
        return;
    }
    auto scripted = m_scripted.find(request.method);
    if (scripted != m_scripted.end() && !scripted->empty()) {
        // Copied before the pop destroys it. A scripted reply bypasses the token check and leaves
        // the stored chats and updates as they were.
        const FakeBotReply reply = scripted->front();
        scripted->pop_front();
        respond(socket, reply);
        return;
    }
    if (request.token != m_token) {
        respond(socket, FakeBotReply::telegramError(401, "Unauthorized"));
        return;
    }
    if (request.method == "getUpdates") {
        const std::optional<qint64> offset =
            request.json.contains("offset") ? std::optional<qint64>(request.json.value("offset").toInteger())
                                            : std::nullopt;
        // Confirming comes before collecting: an offset of 12 removes the updates before it at the
        // front of the queue for good. Updates sent but not confirmed are delivered again on the
        // next poll.
        confirmBelow(offset);
        const QJsonArray ready = updatesFrom(offset);
        const qint64 timeout = request.json.value("timeout").toInteger();
        // Without a timeout the call is a short poll and gets its answer at once, even an empty
        // list.
        if (!ready.isEmpty() || timeout <= 0) {
            respond(socket, okResult(ready));
            return;
        }
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            // Looks the poll up by its socket because the list may have changed since the timer
            // started, which would make a kept iterator invalid.
            for (auto it = m_pendingPolls.begin(); it != m_pendingPolls.end(); ++it) {
                if (it->socket != socket)
                    continue;
                const auto offset = it->offset;
                // The timer is still emitting its signal here, so it may only be deleted later.
                // The offset was copied out because the erase destroys the entry.
                it->timer->deleteLater();
                m_pendingPolls.erase(it);
                respond(socket, okResult(updatesFrom(offset)));
                return;
            }
        });
        // The cap keeps tests short: a client asking for 30 seconds under a cap of 1 second gets
        // its empty list after 1.
        timer->start(std::min<std::chrono::milliseconds>(std::chrono::seconds(timeout), m_maximumPollHold));
        m_pendingPolls.push_back({socket, offset, timer});
        return;
    }
    respond(socket, answer(request));
}

// Carries out one method on the stored state and returns its reply without writing to a socket,
// which lets the lost-reply case use it too. JSON calls must send chat_id as text and message_id
// as a number; otherwise they read as empty and 0. A method with no branch here ends in 404.
FakeBotReply FakeBotAPIServer::answer(const FakeBotRequest& request) {
    const QJsonObject& body = request.json;
    const QString chatID = body.value("chat_id").toString();
    const qint64 messageID = body.value("message_id").toInteger();
    const QString method = request.method;
    // Telegram counts a message's length in UTF-16 units: an emoji is two of them.
    if ((method == "sendMessage" || method == "editMessageText") &&
        body.value("text").toString().size() > 4096)
        return FakeBotReply::telegramError(400, "Bad Request: message is too long");
    if (method == "sendMessage")
        return okResult(storeSentMessage(chatID, body.value("text").toString(), body.value("reply_markup"),
                                         replyTarget(body.value("reply_to_message_id"))));
    if (method == "editMessageText") {
        auto it = m_messages.find({chatID, messageID});
        if (it == m_messages.end())
            return FakeBotReply::telegramError(400, "Bad Request: message to edit not found");
        // A bot may edit only its own messages, so one queued as the user's is refused even though
        // it exists.
        if (it->fromUser)
            return FakeBotReply::telegramError(400, "Bad Request: message can't be edited");
        const QString text = body.value("text").toString();
        // Refused only if text and markup are both unchanged, so an edit that changes just the
        // buttons goes through.
        if (it->text == text && it->replyMarkup == body.value("reply_markup"))
            return FakeBotReply::telegramError(
                400,
                "Bad Request: message is not modified: specified new message content and reply markup are "
                "exactly the same as a current content and reply markup of the message");
        it->text = text;
        // An edit without reply_markup stores an undefined value, which drops the buttons the
        // message had.
        it->replyMarkup = body.value("reply_markup");
        return okResult(true);
    }
    if (method == "deleteMessage") {
        // The message must also exist for this error, so deleting an undeletable id that was never
        // sent still reports "not found".
        if (m_undeletable.contains({chatID, messageID}) && m_messages.contains({chatID, messageID}))
            return FakeBotReply::telegramError(400, "Bad Request: message can't be deleted for everyone");
        // The number removed doubles as the existence check: a second delete of the same message
        // removes 0 and fails.
        if (m_messages.remove({chatID, messageID}) == 0)
            return FakeBotReply::telegramError(400, "Bad Request: message to delete not found");
        return okResult(true);
    }
    if (method == "deleteMessages") {
        // As Telegram has it: 1 to 100 ids, and those it cannot find are skipped.
        const QJsonArray ids = body.value("message_ids").toArray();
        if (ids.isEmpty() || ids.size() > 100)
            return FakeBotReply::telegramError(400, "Bad Request: message_ids must have 1 to 100 entries");
        // Undeletable messages are passed over silently too, so success here does not prove that
        // every message is gone. Check the store for that.
        for (const QJsonValue& id : ids)
            if (!m_undeletable.contains({chatID, id.toInteger()}))
                m_messages.remove({chatID, id.toInteger()});
        return okResult(true);
    }
    // Neither changes any state. A test sees them only among the recorded requests.
    if (method == "answerCallbackQuery" || method == "sendChatAction")
        return okResult(true);
    if (method == "getFile") {
        const auto it = m_filesByID.constFind(body.value("file_id").toString());
        if (it == m_filesByID.constEnd())
            return FakeBotReply::telegramError(400, "Bad Request: invalid file_id");
        return okResult(QJsonObject{{"file_id", it.key()},
                                    {"file_unique_id", "u-" + it.key()},
                                    {"file_size", it->reportedSize.value_or(it->bytes.size())},
                                    {"file_path", it->path}});
    }
    // Downloads arrive under the name that request parsing gave them, and have passed the same
    // token check as the other methods.
    if (method == "file") {
        const auto it = m_filesByPath.constFind(request.filePath);
        if (it == m_filesByPath.constEnd())
            return FakeBotReply::telegramError(404, "Not Found");
        FakeBotReply reply = FakeBotReply::raw(*it);
        reply.contentType = "application/octet-stream";
        return reply;
    }
    if (method == "sendDocument") {
        // The fields of an upload are in the multipart parts, not in the JSON body, so the chat id
        // read above is empty here and is taken from its part instead.
        const FakeMultipartPart* chat = request.part("chat_id");
        const FakeMultipartPart* document = request.part("document");
        if (!chat || !document)
            return FakeBotReply::telegramError(400, "Bad Request: there is no document in the request");
        const FakeMultipartPart* caption = request.part("caption");
        // The file ids use the counter before storing advances it, so they match the message: if
        // the next id is 7, message 7 carries doc-7 and udoc-7.
        QJsonObject extra{
            {"document", QJsonObject{{"file_id", QStringLiteral("doc-%1").arg(m_nextMessageID)},
                                     {"file_unique_id", QStringLiteral("udoc-%1").arg(m_nextMessageID)},
                                     {"file_name", document->fileName.value_or(QString())},
                                     {"file_size", document->body.size()}}}};
        if (caption)
            extra.insert("caption", QString::fromUtf8(caption->body));
        const FakeMultipartPart* replyTo = request.part("reply_to_message_id");
        return okResult(storeSentMessage(
            QString::fromUtf8(chat->body), QString(), QJsonValue(),
            replyTo ? std::optional<qint64>(replyTo->body.toLongLong()) : std::nullopt, extra));
    }
    return FakeBotReply::telegramError(404, "Not Found");
}

// Stores the bot's message and builds the JSON that Telegram would return for it. The store is
// keyed by the chat id as text, exactly as the client sent it.
QJsonObject FakeBotAPIServer::storeSentMessage(const QString& chatID, const QString& text,
                                               const QJsonValue& replyMarkup, std::optional<qint64> replyTo,
                                               const QJsonObject& extra) {
    const qint64 id = m_nextMessageID++;
    m_messages.insert({chatID, id}, StoredMessage{text, replyMarkup, replyTo});
    bool numeric = false;
    const qint64 chat = chatID.toLongLong(&numeric);
    // The chat type follows the id: "42" is private, "-100" a supergroup. A name such as "@news"
    // is no number and becomes id 0, also a supergroup.
    QJsonObject message{{"message_id", id},
                        {"date", QDateTime::currentSecsSinceEpoch()},
                        {"from", QJsonObject{{"id", botUserID},
                                             {"is_bot", true},
                                             {"first_name", "Corvane Test Bot"},
                                             {"username", "corvane_test_bot"}}},
                        {"chat", QJsonObject{{"id", numeric ? chat : 0},
                                             {"type", numeric && chat > 0 ? "private" : "supergroup"}}}};
    if (!text.isEmpty())
        message.insert("text", text);
    if (replyMarkup.isObject())
        message.insert("reply_markup", replyMarkup);
    // Extra fields go in last, so one with the same name would replace a field set above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        message.insert(it.key(), it.value());
    return message;
}

// Returns the updates without removing them. Without an offset every queued update is included.
QJsonArray FakeBotAPIServer::updatesFrom(std::optional<qint64> offset) {
    QJsonArray ready;
    for (const auto& update : m_updates)
        if (!offset || update.position >= *offset)
            ready.append(update.json);
    return ready;
}

void FakeBotAPIServer::confirmBelow(std::optional<qint64> offset) {
    if (!offset)
        return;
    // Stops at the first update at or above the offset and removes only from the front, so a lower
    // id queued behind a higher one stays in the queue.
    while (!m_updates.empty() && m_updates.front().position < *offset)
        m_updates.pop_front();
}

void FakeBotAPIServer::releasePolls() {
    // The list is taken out whole and refilled with the polls that still have nothing to deliver.
    // The clear afterwards makes sure the moved-from list is empty before entries go back in.
    auto polls = std::move(m_pendingPolls);
    m_pendingPolls.clear();
    for (auto& poll : polls) {
        const QJsonArray ready = updatesFrom(poll.offset);
        if (ready.isEmpty()) {
            m_pendingPolls.push_back(poll);
            continue;
        }
        poll.timer->deleteLater();
        respond(poll.socket, okResult(ready));
        // Pushes the bytes towards the client now, so that the time noted next is when the updates
        // left and not when the event loop got round to writing them.
        poll.socket->flush();
        m_updatesLeftAt = std::chrono::steady_clock::now();
    }
}

void FakeBotAPIServer::finishPoll(QTcpSocket* socket) {
    for (auto it = m_pendingPolls.begin(); it != m_pendingPolls.end(); ++it) {
        if (it->socket == socket) {
            // Deleted later rather than at once, so this is also allowed while the timer's own
            // signal is running. The erase ends the iterator's life, hence the return straight
            // after it.
            it->timer->deleteLater();
            m_pendingPolls.erase(it);
            return;
        }
    }
}

// Writes the reply in one of three ways: a dropped connection sends nothing at all, a plain body
// carries its length and keeps the connection open, and a stream goes on until the client leaves.
void FakeBotAPIServer::respond(QTcpSocket* socket, const FakeBotReply& reply) {
    if (reply.dropConnection) {
        socket->abort();
        return;
    }
    QByteArray head = statusLine(reply.status);
    head += "Content-Type: " + reply.contentType + "\r\n";
    if (!reply.stream) {
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: keep-alive\r\n\r\n";
        socket->write(head + reply.body);
        return;
    }
    // Without a declared length the client can tell the end only by the connection closing. A
    // declared one is sent as given, whatever amount really follows.
    if (reply.stream->declaredLength)
        head += "Content-Length: " + QByteArray::number(*reply.stream->declaredLength) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + reply.body);
    const QByteArray chunk = reply.stream->chunk;
    // Ends with the socket when the client hangs up. Writing again only once the last chunk has left
    // keeps the fake's own buffer small however long the stream runs.
    const auto writeMore = [socket, chunk] {
        if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() <= chunk.size())
            socket->write(chunk);
    };
    // Owned by the socket, so the stream's timer is deleted along with it and needs no cleanup
    // here.
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, writeMore);
    timer->start(reply.stream->interval);
}

} // namespace corvane::test
