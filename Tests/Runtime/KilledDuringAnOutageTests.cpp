#include "RuntimeTestFixture.h"

#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Telegram/TelegramBotAPI.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QProcess>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvane::test {
namespace {

// The terminal program, run and killed (SIGKILL) as a process while Telegram refuses its answer and then
// cannot be reached at all: the answer was on disk before its first try, so the next program of the bot
// sends it once Telegram answers, once, and does not report the request as not completed.
class KilledDuringAnOutageTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        JsonFileSettingsStore settings(env.settingsFile());
        const QJsonObject values =
            configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}});
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(settings.setValue(it.key(), it.value()));
    }

    // The chat's messages that are not the announcement of a fresh build.
    QStringList shown() const {
        QStringList texts;
        for (const auto& message : server.chatMessages(QString::number(configuredChat)))
            if (!message.text.startsWith("Corvane build "))
                texts << message.text;
        return texts;
    }
};

TEST_F(KilledDuringAnOutageTest, TheAnswerOfAKilledTerminalProgramReachesTheChatAfterTheNextStart) {
    const auto isAnswer = [](const FakeBotRequest& request) {
        return !request.json.value("text").toString().startsWith("Corvane build ");
    };
    // Telegram is failing for the answer (a 502), then cannot be reached at all.
    server.refuse({"sendMessage", isAnswer, 1}, FakeBotReply::telegramError(502, "Bad Gateway"));
    QProcess bridge;
    bridge.setStandardOutputFile(QProcess::nullDevice());
    bridge.setStandardErrorFile(QProcess::nullDevice());
    bridge.start(builtProgramPath("CorvaneCLI"), {});
    ASSERT_TRUE(bridge.waitForStarted());
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/help", owner));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& request : server.requests("sendMessage"))
                if (isAnswer(request))
                    return true;
            return false;
        },
        otherProcessWait));
    QString answer;
    for (const auto& request : server.requests("sendMessage"))
        if (isAnswer(request) && answer.isEmpty())
            answer = request.json.value("text").toString();
    server.goOffline();
    QTest::qWait(300); // the outage goes on; the program tries again meanwhile, in vain
    bridge.kill();
    ASSERT_TRUE(bridge.waitForFinished(otherProcessWait));
    EXPECT_TRUE(shown().isEmpty()) << "nothing reached the chat before the kill";

    ASSERT_TRUE(server.goOnline());
    JsonFileSettingsStore settings(env.settingsFile());
    auto restarted = std::make_unique<BridgeRuntimeModel>(settings);
    restarted->startBridge();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().contains(answer); }, otherProcessWait))
        << shown().join(" | ").toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates", int(server.requests("getUpdates").size()) + 2));
    EXPECT_EQ(shown().count(answer), 1) << shown().join(" | ").toStdString();
    for (const QString& text : shown())
        EXPECT_FALSE(text.contains("not completed")) << text.toStdString();
}

// Eight answers a program killed during an outage left are taken over by the next terminal program, which
// is killed (SIGKILL) at one step of that takeover after another: each file event in the bot's folder, in
// the order a takeover let run to its end makes them, is a step. Then by a chain of 3 and of 17 takers, each
// killed at a later step after its own journal landed than the one before it, the files it took still
// there. Whatever step the kills meet, a start once Telegram answers sends every answer once: nothing was
// on its way when a kill came, so no answer may be repeated, let alone none.
TEST_F(KilledDuringAnOutageTest, ATakeoverKilledAtAnyStepSendsEachAnswerOnce) {
    const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
    const QString chatID = QString::number(configuredChat);
    const auto folder = OutboxJournal::botFolder(token);
    ASSERT_TRUE(folder);
    QNetworkAccessManager network;
    TelegramBotAPI api(&network);
    QStringList answers;
    for (int i = 1; i <= 8; ++i)
        answers << QStringLiteral("Answer %1 of the killed program.").arg(i);
    // The first program, killed with the answers waiting: its journal stays, its lock free.
    const auto leaveAnswers = [&] {
        server.goOffline();
        QDir(*folder).removeRecursively();
        ASSERT_TRUE(OutboxJournal::botFolder(token));
        ChatOutbox gone(api);
        for (const QString& answer : answers) {
            OutboxPiece piece;
            piece.chatID = chatID;
            piece.text = answer;
            gone.queue(token, piece);
        }
    };
    // The steps a taker went through, so far, and the number of them that came after its own journal got its
    // pieces (a file of its own renamed into place).
    struct Steps {
        QStringList names;
        int sinceLanded = -1;
    };
    // The taker, killed once `killNow` says so, or once the gone programs' files have gone. The steps it
    // went through.
    const auto takeOver = [&](const std::function<bool(const Steps&)>& killNow) {
        Steps steps;
        const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(events, 0);
        ::inotify_add_watch(events, QFile::encodeName(*folder).constData(),
                            IN_OPEN | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE);
        const QStringList before = QDir(*folder).entryList({"*.jsonl"}, QDir::Files);
        QProcess taker;
        taker.setStandardOutputFile(QProcess::nullDevice());
        taker.setStandardErrorFile(QProcess::nullDevice());
        taker.start(builtProgramPath("CorvaneCLI"), {});
        EXPECT_TRUE(taker.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        alignas(inotify_event) char buffer[16384];
        const auto goneFilesLeft = [&] {
            const QStringList now = QDir(*folder).entryList(QDir::Files);
            return std::any_of(before.cbegin(), before.cend(),
                               [&now](const QString& name) { return now.contains(name); });
        };
        while (taker.state() != QProcess::NotRunning && waited.elapsed() < otherProcessWait) {
            pollfd wait{events, POLLIN, 0};
            if (::poll(&wait, 1, 5) > 0) {
                const ssize_t n = ::read(events, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    at += ssize_t(sizeof(inotify_event) + event->len);
                    if (event->len == 0)
                        continue; // the folder itself, read
                    const QString name = QString::fromLocal8Bit(event->name);
                    const QString step = QStringLiteral("%1 %2").arg(
                        name.section('-', 0, 0) + QLatin1Char('.') + name.section('.', -1),
                        QString::number(event->mask & ~IN_ISDIR, 16));
                    if (!steps.names.isEmpty() && steps.names.last() == step)
                        continue;
                    steps.names << step;
                    if (steps.sinceLanded >= 0)
                        ++steps.sinceLanded;
                    else if ((event->mask & IN_MOVED_TO) && name.endsWith(".jsonl") && !before.contains(name))
                        steps.sinceLanded = 0;
                    if (killNow(steps))
                        taker.kill();
                }
            }
            if (!goneFilesLeft())
                taker.kill(); // the takeover is over
            QCoreApplication::processEvents();
        }
        EXPECT_LT(waited.elapsed(), otherProcessWait) << steps.names.join(", ").toStdString();
        if (taker.state() != QProcess::NotRunning) {
            taker.kill();
            EXPECT_TRUE(taker.waitForFinished(otherProcessWait));
        }
        ::close(events);
        return steps;
    };
    // The next start, once Telegram answers: each answer reached the chat once.
    const auto sentOnce = [&](const std::string& kills) {
        server.clearRequests();
        ASSERT_TRUE(server.goOnline());
        ChatOutbox next(api);
        ChatOutbox::Policy unpaced;
        unpaced.chatPace = std::chrono::milliseconds(0);
        next.setPolicy(unpaced);
        next.adoptAbandoned(token);
        ASSERT_TRUE(QTest::qWaitFor([&] { return next.isIdle(); }, otherProcessWait)) << kills;
        QStringList sent;
        for (const auto& request : server.requests("sendMessage"))
            sent << request.json.value("text").toString();
        for (const QString& answer : answers)
            ASSERT_EQ(sent.count(answer), 1) << kills << ": " << answer.toStdString();
        ASSERT_EQ(sent.size(), answers.size()) << kills;
    };

    ASSERT_NO_FATAL_FAILURE(leaveAnswers());
    const QStringList steps = takeOver([](const Steps&) { return false; }).names;
    ASSERT_GE(steps.size(), 3) << steps.join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(sentOnce("no kill"));
    for (int step = 0; step < int(steps.size()); ++step) {
        ASSERT_NO_FATAL_FAILURE(leaveAnswers());
        takeOver([step](const Steps& so) { return int(so.names.size()) - 1 == step; });
        ASSERT_NO_FATAL_FAILURE(sentOnce("one kill at step " + std::to_string(step)));
    }
    for (const int kills : {3, 17}) {
        ASSERT_NO_FATAL_FAILURE(leaveAnswers());
        for (int kill = 0; kill < kills; ++kill)
            takeOver([kill](const Steps& so) { return so.sinceLanded == kill % 4; });
        ASSERT_NO_FATAL_FAILURE(sentOnce(std::to_string(kills) + " kills"));
    }
}

} // namespace
} // namespace corvane::test
