/*
 * Runs the Telegram Bot API client against a local fake server and looks at both ends of a call:
 * the value or error the caller gets, and the request the server recorded. The fixture supplies
 * the client, the server and the token; a test queues an update or scripts a reply first, then
 * awaits the call, then reads the recorded requests by method name. An awaited result has two
 * layers, the outer one telling whether the wait finished and the inner one whether the call
 * succeeded, which is why so many checks read "sent && *sent". One test needs no server and
 * compares a message body with its JSON object.
 */
#include "Support/AwaitTask.h"
#include "Telegram/TelegramRequestBodies.h"
#include "Telegram/TelegramTestFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

using namespace corvane;
using corvane::test::awaitTask;
using corvane::test::FakeBotAPIServer;
using corvane::test::FakeBotReply;

namespace {

using corvane::test::TelegramBotAPITest;

QJsonObject keyboardJson(const TelegramInlineKeyboardMarkup& markup) {
    return markup.toJson();
}

} // namespace

TEST_F(TelegramBotAPITest, SendMessageSendsPlainTextWithPreviewsOffAndReturnsTheMessage) {
    // The blanks and line breaks around the token are deliberate: the call must still reach the
    // server under the bare token. The chat ID goes out as a string but comes back in the message
    // as the number 12345.
    const auto sent = awaitTask(api.sendMessage(" \n" + token() + "\t\n", "12345", "hello"));
    // error() may be read only from a call that finished and failed, so the failure text tests
    // both layers again before it touches it.
    ASSERT_TRUE(sent && *sent) << (sent && !*sent ? sent->error().description().toStdString() : "");
    ASSERT_TRUE(sent->value().has_value());
    EXPECT_EQ(sent->value()->messageID, server.lastMessageID());
    EXPECT_EQ(sent->value()->chat.id, 12345);

    const auto requests = server.requests("sendMessage");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].token, token()); // trimmed before it goes into the address
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    // The whole object is compared, not single keys, so an option that was not given must be left
    // out altogether; writing it as null would fail here.
    EXPECT_EQ(requests[0].json,
              (QJsonObject{{"chat_id", "12345"}, {"text", "hello"}, {"disable_web_page_preview", true}}));

    // Built but not sent, because the server sees neither the full address nor the client's own
    // time-out. The 60'000 is in milliseconds, one minute.
    const auto built = TelegramBotAPI::makeSendMessageRequest(" " + token() + "\n", "1", "x");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->request.url().toString(), server.baseAddress() + "/bot" + token() + "/sendMessage");
    EXPECT_EQ(built->request.transferTimeout(), 60'000);

    // Two rows, the first of one button and the second of two, so a flattened or regrouped
    // keyboard would show in the nested arrays below.
    TelegramInlineKeyboardMarkup markup{{{{"One", "a:1"}}, {{"Two", "a:2"}, {"Three", "a:3"}}}};
    ASSERT_TRUE(awaitTask(api.sendMessage(token(), "-100200", "pick", 42, markup)));
    // Index 1 is this second send; the request built above never went out and takes no place in
    // the list. value() gives an empty request if the index is missing, so the checks fail instead
    // of reading past the end.
    const QJsonObject withExtras = server.requests("sendMessage").value(1).json;
    EXPECT_EQ(withExtras.value("chat_id"), QJsonValue("-100200"));
    EXPECT_EQ(withExtras.value("reply_to_message_id"), QJsonValue(42));
    EXPECT_EQ(
        withExtras.value("reply_markup"),
        QJsonObject({{"inline_keyboard",
                      QJsonArray{QJsonArray{QJsonObject{{"text", "One"}, {"callback_data", "a:1"}}},
                                 QJsonArray{QJsonObject{{"text", "Two"}, {"callback_data", "a:2"}},
                                            QJsonObject{{"text", "Three"}, {"callback_data", "a:3"}}}}}}));
    EXPECT_FALSE(withExtras.contains("parse_mode"));
    EXPECT_EQ(keyboardJson(TelegramInlineKeyboardMarkup{}), QJsonObject({{"inline_keyboard", QJsonArray()}}));
}

// A reply's body, written without an object, is the object's compact text, whatever its text holds (what
// JSON escapes, two-, three- and four-byte characters, half a surrogate pair) and whichever members it has.
TEST(TelegramSendMessageBody, IsTheCompactTextOfItsObject) {
    const QString tricky = QStringLiteral("quote \" backslash \\ slash / tab \t newline \n return \r ") +
                           QChar(0x08) + QChar(0x0c) + QChar(0x01) + QChar(0x1f) + QChar(0x7f) +
                           QStringLiteral(" é € 😀 ") + QChar(0xd800) + QStringLiteral("x") + QChar(0xdc00);
    TelegramSendMessageRequest plain;
    plain.chatID = "12345";
    plain.text = "/help";
    TelegramSendMessageRequest everything;
    everything.chatID = "-100200";
    everything.text = tricky;
    everything.parseMode = tricky;
    everything.disableWebPagePreview = false;
    everything.replyToMessageID = 42;
    // The quotes in the button's title bring escaping into the nested keyboard as well as the
    // top-level fields.
    everything.replyMarkup = TelegramInlineKeyboardMarkup{{{{"One \"1\"", "a:1"}}}};
    for (const TelegramSendMessageRequest& request : {plain, everything}) {
        const QByteArray body = request.body();
        // QJsonObject keeps its keys sorted, so equal bytes also fix the order in which body()
        // writes its members. A new member has to go in at its sorted place, with no spaces around
        // it.
        EXPECT_EQ(body, QJsonDocument(request.toJson()).toJson(QJsonDocument::Compact));
        QJsonParseError error{};
        // Equal bytes alone would not show that the text is valid JSON. Reading it back does, and
        // shows that the lone surrogates survive the round trip.
        const QJsonObject read = QJsonDocument::fromJson(body, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << body.toStdString();
        EXPECT_EQ(read, request.toJson());
    }
}

TEST_F(TelegramBotAPITest, GetUpdatesAsksForTheFiveKindsAndSendsTheOffsetOnlyWhenKnown) {
    server.queueUpdate(FakeBotAPIServer::messageUpdate(12345, "hi", 7));
    QJsonObject callback = FakeBotAPIServer::callbackUpdate(12345, 7, "x");
    server.queueUpdate(callback);
    server.queueUpdate(QJsonObject{{"poll", QJsonObject{{"id", "1"}}}}); // a kind the bridge never asks for

    // With no offset given, the request must lack the key, which is checked below on the first
    // recorded request.
    const auto first = awaitTask(api.getUpdates(token(), std::nullopt, 1));
    ASSERT_TRUE(first && *first);
    ASSERT_EQ(first->value().size(), 3);
    EXPECT_EQ(first->value()[0].message->text, "hi");
    EXPECT_EQ(first->value()[0].message->from->id, 7);
    EXPECT_EQ(first->value()[1].callbackQuery->data, "x");
    EXPECT_EQ(first->value()[1].callbackQuery->message->chat.id, 12345);
    // An update of a kind the client does not know is not dropped. It keeps its place in the list
    // with all five known fields empty, so callers must be ready for an update that carries
    // nothing they can handle.
    const TelegramUpdate& other = first->value()[2];
    EXPECT_FALSE(other.message || other.editedMessage || other.channelPost || other.editedChannelPost ||
                 other.callbackQuery);

    // Zero is a known offset and must be sent. A client that tested the number instead of its
    // presence would leave it out and fail the second comparison below.
    ASSERT_TRUE(awaitTask(api.getUpdates(token(), 0, 1)));
    const auto requests = server.requests("getUpdates");
    const QJsonArray kinds{"message", "edited_message", "channel_post", "edited_channel_post",
                           "callback_query"};
    EXPECT_EQ(requests[0].json, (QJsonObject{{"timeout", 1}, {"allowed_updates", kinds}}));
    EXPECT_EQ(requests[1].json, (QJsonObject{{"offset", 0}, {"timeout", 1}, {"allowed_updates", kinds}}));
}

TEST_F(TelegramBotAPITest, OneBrokenUpdateDoesNotHideItsNeighbours) {
    // Four updates are queued and three are expected back: the two good ones, and between them the
    // one whose message lacks its chat. queueUpdate returns the ID the server gave, which is how
    // the results are matched.
    const qint64 before = server.queueUpdate(FakeBotAPIServer::messageUpdate(1, "before"));
    QJsonObject broken = FakeBotAPIServer::messageUpdate(1, "no chat");
    // toObject() returns a copy, so removing the chat changes nothing in the update until the
    // message is inserted again.
    QJsonObject message = broken.value("message").toObject();
    message.remove("chat");
    broken.insert("message", message);
    const qint64 brokenID = server.queueUpdate(broken);
    // With no ID there is nothing an offset could move past, so this one is left out of the result
    // without failing the call.
    server.queueRawUpdate(QJsonObject{{"message", "no id at all"}});
    const qint64 after = server.queueUpdate(FakeBotAPIServer::messageUpdate(1, "after"));

    const auto updates = awaitTask(api.getUpdates(token(), std::nullopt, 1));
    ASSERT_TRUE(updates && *updates);
    ASSERT_EQ(updates->value().size(), 3);
    EXPECT_EQ(updates->value()[0].updateID, before);
    // Returned bare so that the offset still moves past it.
    TelegramUpdate bare;
    bare.updateID = brokenID;
    // Comparing with an update that has only its ID set shows that no half-read message is passed
    // on.
    EXPECT_EQ(updates->value()[1], bare);
    EXPECT_EQ(updates->value()[2].updateID, after);
    EXPECT_EQ(updates->value()[2].message->text, "after");
}

TEST_F(TelegramBotAPITest, FailuresCarryTheExactTextsAndNeverTheToken) {
    struct Case {
        const char* name;
        FakeBotReply reply;
        QString expected;
    };
    const QString conflict =
        "Conflict: terminated by other getUpdates request; make sure that only one bot instance "
        "is running";
    // With an error status, a usable description gives both parts, as in "HTTP 429: Too Many
    // Requests: retry after 5". A body that is not JSON, lacks ok or has a blank description
    // leaves only the status. Without an error status, ok false gives the description alone, or
    // "unknown error" when there is none, and an answer that cannot be read as the expected shape
    // is a decoding failure.
    const Case cases[] = {
        {"502 plain body", FakeBotReply::plain(502, "<html>Bad Gateway</html>"),
         "Telegram API returned HTTP 502."},
        {"409 description", FakeBotReply::telegramError(409, conflict),
         "Telegram request failed: HTTP 409: " + conflict},
        {"400 blank description", FakeBotReply::telegramError(400, "   "), "Telegram API returned HTTP 400."},
        {"429 description", FakeBotReply::telegramError(429, "Too Many Requests: retry after 5"),
         "Telegram request failed: HTTP 429: Too Many Requests: retry after 5"},
        {"500 error body without ok", FakeBotReply::json({{"description", "x"}}, 500),
         "Telegram API returned HTTP 500."},
        {"ok false without description", FakeBotReply::okFalse(), "Telegram request failed: unknown error"},
        {"ok false with description", FakeBotReply::okFalse("Bad Request: chat not found"),
         "Telegram request failed: Bad Request: chat not found"},
        {"not JSON", FakeBotReply::raw("<html>"), "Failed to decode Telegram response."},
        {"JSON without ok", FakeBotReply::json({{"result", QJsonObject()}}),
         "Failed to decode Telegram response."},
        {"result of the wrong shape", FakeBotReply::json({{"ok", true}, {"result", "text"}}),
         "Failed to decode Telegram response."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the count of 1 at the end of the loop belongs to this
        // call alone.
        server.clearRequests();
        server.scriptReply("sendMessage", c.reply);
        const auto sent = awaitTask(api.sendMessage(token(), "1", "x"));
        ASSERT_TRUE(sent);
        ASSERT_FALSE(*sent);
        EXPECT_EQ(sent->error().description(), c.expected);
        EXPECT_FALSE(sent->error().description().contains(token()));
        EXPECT_EQ(server.requests().size(), 1); // nothing is retried
    }
}

TEST_F(TelegramBotAPITest, TransportFailuresAreRequestFailedWithoutTheToken) {
    server.scriptReply("sendMessage", FakeBotReply::dropped());
    const auto dropped = awaitTask(api.sendMessage(token(), "1", "x"));
    ASSERT_TRUE(dropped && !*dropped);
    EXPECT_EQ(dropped->error().kind(), TelegramBotAPIError::Kind::requestFailed);
    EXPECT_TRUE(dropped->error().description().startsWith("Telegram request failed: "));

    // Listening and closing at once yields a port number that was free a moment ago, so a
    // connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // The client was constructed before the fixture set this variable, yet follows each change to
    // it, so the address is read at the time of a call. From here on the test's calls no longer go
    // to the fake server.
    env.setVariable("CORVANE_TELEGRAM_API_BASE", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    const auto refused = awaitTask(api.getFile(token(), "f"));
    ASSERT_TRUE(refused && !*refused);
    EXPECT_EQ(refused->error().kind(), TelegramBotAPIError::Kind::requestFailed);
    EXPECT_FALSE(refused->error().description().contains(token()));

    // A download cut short is a failure, never a partial file.
    QTcpServer truncating;
    ASSERT_TRUE(truncating.listen(QHostAddress::LocalHost));
    // The header promises 100 bytes but only the 5 of "short" follow. disconnectFromHost() lets
    // the written bytes go out before it closes, so the client sees a good status and the start of
    // a body, and can tell only from the length that the rest is missing.
    QObject::connect(&truncating, &QTcpServer::newConnection, &truncating, [&truncating] {
        while (QTcpSocket* socket = truncating.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
                socket->disconnectFromHost();
            });
        }
    });
    env.setVariable("CORVANE_TELEGRAM_API_BASE",
                    QByteArray("http://127.0.0.1:") + QByteArray::number(truncating.serverPort()));
    const auto truncated = awaitTask(api.downloadFile(token(), "a/b"));
    ASSERT_TRUE(truncated);
    ASSERT_FALSE(*truncated);
    EXPECT_EQ(truncated->error().kind(), TelegramBotAPIError::Kind::requestFailed);

    // An exchange Qt cannot even start over this address gives no HTTP status, and is still no success.
    env.setVariable("CORVANE_TELEGRAM_API_BASE", "ftp://127.0.0.1:1");
    const auto unsupported = awaitTask(api.deleteMessage(token(), "1", 2));
    ASSERT_TRUE(unsupported);
    ASSERT_FALSE(*unsupported);
    EXPECT_EQ(unsupported->error().kind(), TelegramBotAPIError::Kind::requestFailed);
    EXPECT_FALSE(unsupported->error().description().contains(token()));

    // Qt's own texts may quote the request address.
    const QString quoted = "Error transferring https://api.telegram.org/bot" + token() +
                           "/getUpdates - server replied: Bad Gateway";
    // The token is passed with a space in front and is still found, so redaction trims it just as
    // the calls do.
    EXPECT_EQ(
        TelegramBotAPI::redactToken(quoted, " " + token()),
        "Error transferring https://api.telegram.org/bot<redacted>/getUpdates - server replied: Bad Gateway");
    // And as an address writes it, in either case, beside percent signs of its own.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token()));
    // Percent-encoding leaves letters and digits alone, so the token must hold some other
    // character, such as a colon, for the encoded form to differ. Without that the next check
    // would only repeat the plain one.
    ASSERT_NE(encoded, token());
    // toLower() changes the hex digits, such as %3A to %3a, and the token's own letters too, so
    // the encoded form has to match whatever the case. The "100% sure" must come through
    // unchanged, which decoding the whole text first would put at risk.
    EXPECT_EQ(
        TelegramBotAPI::redactToken("100% sure: /bot" + encoded + " and /bot" + encoded.toLower(), token()),
        "100% sure: /bot<redacted> and /bot<redacted>");
}

TEST_F(TelegramBotAPITest, BadTokensSendNothing) {
    for (const QString& blank : {QString(), QString(" \n\t")}) {
        const auto sent = awaitTask(api.sendMessage(blank, "1", "x"));
        ASSERT_TRUE(sent && !*sent);
        EXPECT_EQ(sent->error().description(), "Telegram bot token is missing.");
        const auto download = awaitTask(api.downloadFile(blank, "a/b"));
        EXPECT_EQ(download->error(), TelegramBotAPIError::invalidToken());
        // The file does not exist either, yet the error is about the token: the token is checked
        // before a problem with the file is reported.
        const auto upload = awaitTask(api.sendDocument(blank, "1", "/nonexistent"));
        EXPECT_EQ(upload->error().description(), "Telegram bot token is missing.");
    }
    // A token that would change the address's path, query or fragment is not an address at all.
    for (const QString& odd : {QString("12:ab/../x"), QString("12:ab?x=1"), QString("12 ab")}) {
        const auto sent = awaitTask(api.deleteMessage(odd, "1", 2));
        ASSERT_TRUE(sent && !*sent);
        EXPECT_EQ(sent->error().description(), "Invalid Telegram API URL.");
    }
    // No method is named, so this covers the requests of both loops, downloads and uploads
    // included.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(TelegramBotAPITest, CallsWithoutResultsOnlyCheckTheStatus) {
    // Sent first so that the server holds a real message; the edits below work on its ID.
    const auto sent = awaitTask(api.sendMessage(token(), "12345", "v1"));
    const qint64 id = sent->value()->messageID;

    EXPECT_TRUE(*awaitTask(api.editMessageText(token(), "12345", id, "v2")));
    // The server now stores "v2", which is what makes the second edit to the same text below an
    // error.
    EXPECT_EQ(server.messageText("12345", id), "v2");
    EXPECT_EQ(
        server.requests("editMessageText")[0].json,
        (QJsonObject{
            {"chat_id", "12345"}, {"message_id", id}, {"text", "v2"}, {"disable_web_page_preview", true}}));

    // Telegram's description reaches the caller verbatim, so the runtime can look for its phrases.
    const auto unchanged = awaitTask(api.editMessageText(token(), "12345", id, "v2"));
    ASSERT_FALSE(*unchanged);
    // Only the start of the sentence is compared, up to the phrase a caller would look for.
    EXPECT_TRUE(unchanged->error().description().startsWith(
        "Telegram request failed: HTTP 400: Bad Request: message is not modified: specified new message"));

    // The same kind of reply makes sendMessage fail, as the table of failures shows. Here the body
    // is not consulted, so ok false under a good status still counts as done.
    server.scriptReply("deleteMessage", FakeBotReply::okFalse("ignored"));
    EXPECT_TRUE(*awaitTask(api.deleteMessage(token(), "12345", id)));
    EXPECT_EQ(server.requests("deleteMessage")[0].json,
              (QJsonObject{{"chat_id", "12345"}, {"message_id", id}}));

    EXPECT_TRUE(*awaitTask(api.answerCallbackQuery(token(), "cb-1", std::nullopt, false)));
    EXPECT_TRUE(*awaitTask(api.answerCallbackQuery(token(), "cb-2", "Unknown action.", false)));
    // Without a text the key is absent, not empty, while show_alert is written even when false.
    EXPECT_EQ(server.requests("answerCallbackQuery")[0].json,
              (QJsonObject{{"callback_query_id", "cb-1"}, {"show_alert", false}}));
    EXPECT_EQ(server.requests("answerCallbackQuery")[1].json.value("text"), QJsonValue("Unknown action."));

    EXPECT_TRUE(*awaitTask(api.sendChatAction(token(), "12345", "typing")));
    EXPECT_EQ(server.requests("sendChatAction")[0].json,
              (QJsonObject{{"chat_id", "12345"}, {"action", "typing"}}));

    // A reply of ok without a result is still a sent message, only one whose ID is unknown.
    // Callers must test the optional before they read the message from it.
    server.scriptReply("sendMessage", FakeBotReply::json({{"ok", true}}));
    const auto noResult = awaitTask(api.sendMessage(token(), "12345", "x"));
    ASSERT_TRUE(*noResult);
    EXPECT_FALSE(noResult->value().has_value());
}

TEST_F(TelegramBotAPITest, ALongPollNeverHoldsBackOtherCalls) {
    // The fake holds the poll for at most 30 s, longer than any wait below, so it cannot time out first.
    auto poll = api.getUpdates(token(), std::nullopt, 50);
    // The poll must have reached the server before the send starts. Otherwise the send could
    // finish first and the test would pass without showing anything.
    ASSERT_TRUE(server.waitForRequests("getUpdates"));
    EXPECT_EQ(server.pendingPollCount(), 1);

    const auto sent = awaitTask(api.sendMessage(token(), "1", "while polling"));
    ASSERT_TRUE(sent && *sent);
    // The poll is still open after the send has finished, so the send cannot have waited behind
    // it.
    EXPECT_EQ(server.pendingPollCount(), 1);

    server.queueUpdate(FakeBotAPIServer::messageUpdate(1, "late"));
    // The task can only be moved, not copied, so awaitTask takes it over and poll must not be used
    // after this line.
    const auto updates = awaitTask(std::move(poll));
    ASSERT_TRUE(updates && *updates);
    ASSERT_EQ(updates->value().size(), 1);
    EXPECT_EQ(updates->value()[0].message->text, "late");
}
