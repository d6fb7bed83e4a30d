/*
 * Runs the Telegram client against a local TCP server that sends malformed, oversized, endless or
 * missing answers, and checks that the calls end with a value or an error. A test builds a peer
 * with its answer, points the API base at the peer's port with useBase, and then makes the call,
 * in that order, since the port is known once the peer listens. The peer also records request
 * targets, which the download and shutdown tests read back. Everything runs on one event loop, so
 * a test has to wait through awaitTask or qWaitFor for the peer to get its turn.
 */
#include "Support/AwaitTask.h"
#include "Telegram/TelegramTestFixture.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

using namespace corvane;
using corvane::test::awaitTask;
using corvane::test::IsolatedTest;

namespace {

// A Bot API peer that answers every request with whatever the test writes on the socket.
class RawPeer {
public:
    using Answer = std::function<void(QTcpSocket*)>;

    explicit RawPeer(Answer answer) : m_answer(std::move(answer)) {
        // No port is given, so the system picks a free one, which baseAddress() then reports.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
    }

    QByteArray baseAddress() const { return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort()); }
    const QList<QByteArray>& targets() const { return m_targets; }

private:
    // Answers once the request head is in; the bodies sent here are small enough to come along with it.
    void read(QTcpSocket* socket) {
        // A request head may arrive in pieces, and two connections may be open at once, so bytes
        // are gathered for each socket until the blank line shows up.
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0 || buffer.isEmpty())
            return;
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        // The target is the second word, "/a" in "GET /a HTTP/1.1"; value() gives an empty entry
        // where a line has no second word.
        m_targets << requestLine.split(' ').value(1);
        buffer.clear();
        m_answer(socket);
    }

    QTcpServer m_server;
    Answer m_answer;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QByteArray> m_targets;
};

RawPeer::Answer answerWith(const QByteArray& body, const QByteArray& status = "200 OK") {
    // Captures by copy, because the answer runs later, when the arguments of this call are gone.
    return [=](QTcpSocket* socket) {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        // Closes once the written bytes are out, so a large body is still sent whole.
        socket->disconnectFromHost();
    };
}

class HostilePeerTest : public IsolatedTest {
protected:
    void useBase(const QByteArray& base) { env.setVariable("CORVANE_TELEGRAM_API_BASE", base); }

    const QString token = QStringLiteral("123:hostile");
    // Declared before the client, which takes its address, so it is built first and destroyed
    // last.
    QNetworkAccessManager session;
    TelegramBotAPI api{&session};
};

} // namespace

TEST_F(HostilePeerTest, HostileUpdateAnswersNeitherCrashNorPoisonTheBatch) {
    const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
    const QByteArray hugeText = QByteArray(8 * 1024 * 1024, 'x');
    const QByteArray chat = R"("chat":{"id":5,"type":"private"})";
    struct Case {
        const char* what;
        QByteArray body;
        std::optional<TelegramBotAPIError::Kind> failure; // or the update ids that come back
        QList<qint64> ids;
    };
    // A broken envelope fails the whole call, while a bad update costs no more than itself or its
    // own members. In "ids out of range", 9223372036854775808 is one above the largest qint64 and
    // 1.5 is no whole number, so of five updates 7 alone comes back. In the case after it, updates
    // 8 to 11 keep their ids although their messages or taps are malformed, and the four entries
    // that are no objects are skipped.
    const QList<Case> cases{
        {"deep nesting", R"({"ok":true,"result":)" + deep + "}", TelegramBotAPIError::Kind::decodeFailed, {}},
        {"deep nesting inside an update",
         R"({"ok":true,"result":[{"update_id":3,"message":)" + QByteArray(500, '[') + QByteArray(500, ']') +
             "}]}",
         std::nullopt,
         {3}},
        {"huge text",
         R"({"ok":true,"result":[{"update_id":4,"message":{"message_id":1,)" + chat + R"(,"text":")" +
             hugeText + R"("}}]})",
         std::nullopt,
         {4}},
        {"ids out of range",
         R"({"ok":true,"result":[{"update_id":1e300},{"update_id":9223372036854775808},)"
         R"({"update_id":-1e19},{"update_id":1.5},{"update_id":7}]})",
         std::nullopt,
         {7}},
        {"members out of range or of the wrong type",
         R"({"ok":true,"result":[{"update_id":8,"message":{"message_id":1e40,)" + chat +
             R"(}},{"update_id":9,"message":{"message_id":"1",)" + chat +
             R"(}},{"update_id":10,"callback_query":[]},{"update_id":11,"message":{"message_id":1,)"
             R"("chat":{"id":{},"type":5}}},"update_id",null,17,[]]})",
         std::nullopt,
         {8, 9, 10, 11}},
        {"ok of the wrong type", R"({"ok":"true","result":[]})", TelegramBotAPIError::Kind::decodeFailed, {}},
        {"result of the wrong type",
         R"({"ok":true,"result":{"update_id":1}})",
         TelegramBotAPIError::Kind::decodeFailed,
         {}},
        {"no JSON at all", "<html>502 Bad Gateway</html>", TelegramBotAPIError::Kind::decodeFailed, {}},
        {"empty body", "", TelegramBotAPIError::Kind::decodeFailed, {}},
        {"a bare array", "[1,2,3]", TelegramBotAPIError::Kind::decodeFailed, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawPeer peer(answerWith(c.body));
        useBase(peer.baseAddress());
        // Two layers come back: the outer one says whether the task ended within the wait, the
        // inner one holds the updates or the error. The long wait leaves room for the 8 MiB text.
        const auto updates = awaitTask(api.getUpdates(token, std::nullopt, 0), std::chrono::seconds(60));
        ASSERT_TRUE(updates);
        if (c.failure) {
            ASSERT_FALSE(*updates);
            EXPECT_EQ(updates->error().kind(), *c.failure);
            continue;
        }
        ASSERT_TRUE(*updates) << updates->error().description().toStdString();
        QList<qint64> ids;
        for (const TelegramUpdate& update : updates->value())
            ids << update.updateID;
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(HostilePeerTest, AnUpdateCarryingBothAMessageAndATapKeepsBoth) {
    RawPeer peer(answerWith(
        R"({"ok":true,"result":[{"update_id":1,"message":{"message_id":2,"chat":{"id":5,"type":"private"}},)"
        R"("callback_query":{"id":"q","from":{"id":6},"data":"x"}}]})"));
    useBase(peer.baseAddress());
    const auto updates = awaitTask(api.getUpdates(token, std::nullopt, 0));
    ASSERT_TRUE(updates && *updates);
    ASSERT_EQ(updates->value().size(), 1);
    EXPECT_TRUE(updates->value()[0].message);
    EXPECT_TRUE(updates->value()[0].callbackQuery);
}

TEST_F(HostilePeerTest, DownloadsStayInsideTheFileAddress) {
    RawPeer peer(answerWith("bytes"));
    useBase(peer.baseAddress());
    const QByteArray prefix = "/file/bot" + token.toUtf8() + "/";
    const QList<QString> paths{"../../etc/passwd", "/etc/passwd",  "a/../../../b", "./x/./../y",
                               "x?y=1#z",          "%2e%2e/%2F/x", "..",           "a\\..\\..\\b"};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Remembered because a path may be refused before any request goes out; an unchanged count
        // after the call tells that case from a request sent.
        const qsizetype before = peer.targets().size();
        const auto bytes = awaitTask(api.downloadFile(token, path));
        ASSERT_TRUE(bytes);
        if (peer.targets().size() == before)
            continue; // refused without asking
        const QByteArray target = peer.targets().last();
        // Resolves dot segments as a server might, with a made-up host to get a full URL. The path
        // stays encoded, so an escaped slash is not mistaken for a separator. What is left must
        // still begin with "/file/bot123:hostile/".
        const QString resolved = QUrl("http://h" + QString::fromLatin1(target))
                                     .adjusted(QUrl::NormalizePathSegments)
                                     .path(QUrl::FullyEncoded);
        EXPECT_TRUE(resolved.startsWith(QString::fromLatin1(prefix))) << target.toStdString();
        // An unescaped "?" or "#" would end the path early, so "x?y=1#z" would ask for the file
        // "x".
        EXPECT_FALSE(target.contains('?') || target.contains('#')) << target.toStdString();
        EXPECT_FALSE(target.contains("/../") || target.contains("/./") || target.endsWith("/.."))
            << target.toStdString();
    }
}

TEST_F(HostilePeerTest, AnAnswerThatNeverEndsFailsAtItsDeadline) {
    // Headers promise a body that trickles in a byte at a time, never stalling long enough for the
    // inactivity time-out alone to notice.
    RawPeer peer([](QTcpSocket* socket) {
        // At one byte every 100 ms the promised 100000 bytes would take close to three hours. Each
        // byte also arrives well within the 1000 ms transfer time-out set below, so that limit
        // does not end the exchange, and the 15 s bound shows that an overall deadline does.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{");
        // The socket owns the timer, so the trickle stops when the socket is destroyed.
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        timer->start(100);
    });
    useBase(peer.baseAddress());
    auto request = TelegramBotAPI::makeTelegramRequest(token, "getUpdates", {});
    ASSERT_TRUE(request);
    request->request.setTransferTimeout(1'000);
    QElapsedTimer clock;
    clock.start();
    const auto answer = awaitTask(api.performTelegramRequest(*request), std::chrono::seconds(30));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error().kind(), TelegramBotAPIError::Kind::requestFailed);
    EXPECT_LT(clock.elapsed(), 15'000);
}

TEST_F(HostilePeerTest, APeerThatHangsUpMidHeadersIsAFailure) {
    // Cut off inside a header name, cut off inside the status code, and a finished head that is
    // not HTTP at all.
    for (const QByteArray& partial : {QByteArray("HTTP/1.1 200 OK\r\nContent-Len"), QByteArray("HTTP/1.1 2"),
                                      QByteArray("garbage\r\n\r\n")}) {
        SCOPED_TRACE(partial.toStdString());
        RawPeer peer([partial](QTcpSocket* socket) {
            socket->write(partial);
            socket->disconnectFromHost();
        });
        useBase(peer.baseAddress());
        const auto sent = awaitTask(api.sendMessage(token, "1", "x"), std::chrono::seconds(60));
        ASSERT_TRUE(sent);
        ASSERT_FALSE(*sent);
        // The token is part of the request address, so an error text that quoted the address would
        // reveal it.
        EXPECT_FALSE(sent->error().description().contains(token));
        const auto download = awaitTask(api.downloadFile(token, "a/b"), std::chrono::seconds(60));
        ASSERT_TRUE(download);
        EXPECT_FALSE(*download);
    }
}

// The network manager goes (with the bridge that owns it) while a request and a download wait for a peer
// that never answers: both end, saying why, rather than staying suspended for ever.
TEST_F(HostilePeerTest, ExchangesWaitingWhenTheirNetworkGoesEndWithIt) {
    RawPeer peer([](QTcpSocket*) {});
    useBase(peer.baseAddress());
    // Uses a manager of its own, since the fixture's session lives until the test is over and
    // could not be destroyed midway.
    auto network = std::make_unique<QNetworkAccessManager>();
    TelegramBotAPI client(network.get());
    auto sending = client.sendMessage(token, "1", "x");
    auto downloading = client.downloadFile(token, "a/b");
    // Both requests must have reached the peer first; otherwise the test would cover exchanges
    // that had not yet been sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.targets().size() == 2; }, corvane::test::otherProcessWait));
    network.reset();
    // No event loop runs between the reset and this check, so both tasks have to finish while the
    // manager is being destroyed, not some time later.
    ASSERT_TRUE(sending.isReady() && downloading.isReady()) << "an exchange stayed suspended";
    const QString gone = QStringLiteral(
        "Telegram request failed: the connection closed with the bridge before the answer came");
    const auto sent = awaitTask(std::move(sending));
    ASSERT_TRUE(sent && !*sent);
    EXPECT_EQ(sent->error().description(), gone);
    const auto download = awaitTask(std::move(downloading));
    ASSERT_TRUE(download && !*download);
    EXPECT_EQ(download->error().description(), gone);
}
