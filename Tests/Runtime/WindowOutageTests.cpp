#include "PromptedRuntimeFixture.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/AwaitTask.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/KilledDataFolder.h"
#include "Support/Waits.h"

#include <QDir>
#include <QJsonArray>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString copyOfAWindowLine = QStringLiteral("📱 app\n");

// An answer of Codex's longer than one Telegram message, told apart by `turn`.
QString answerOfTurn(int turn) {
    QStringList paragraphs;
    for (int i = 1; paragraphs.join("\n\n").size() < 6000; ++i)
        paragraphs << QStringLiteral("Answer %1, paragraph %2: the loader reads the new key, and the tests "
                                     "cover the default and the override.")
                          .arg(turn)
                          .arg(i);
    return paragraphs.join("\n\n");
}

// When Telegram goes out of reach: before the prompts are typed, or once the "Queued:" notices of the
// prompts that wait behind the first are in the chat (the first turn answers only then); or, from then,
// Telegram stays in reach but slow, asking for a wait (429) at the answers' first messages.
enum class OutageFrom { beforeThePrompts, whileTheyWait, slowInstead };

// Prompts typed in the window while Telegram is out of reach, queued for the Codex app-server: once
// Telegram is back the chat shows each prompt's copy and its answer once, and nothing of the runs' live
// messages.
class WindowOutageTest : public PromptedRuntimeTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PromptedRuntimeTest::SetUp());
        // Each turn says what it will do, then answers at length, as Codex does.
        QObject::connect(&codex, &FakeCodexAppServer::messageReceived, [this](const QJsonObject& frame) {
            if (frame.value("method") != "turn/start")
                return;
            const int turn = ++turns;
            codex.turnScript = script(turn);
            // The first turn answers once it is let go.
            if (turn == 1 && holdFirstTurn)
                codex.turnScript = {};
        });
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }
    // The program as a start makes it, with Telegram's waits and the reply wait cut short.
    void startProgram() {
        if (!runtime)
            runtime = makeRuntime(settings);
        ChatOutbox::Policy policy;
        policy.firstWait = 200ms;
        policy.longestWait = 1000ms;
        policy.noticeAfter = 1000ms;
        runtime->outbox().setPolicy(policy);
        runtime->liveResponses().setUpdateDelay(200ms);
        runtime->liveResponses().setReplyWait(1500ms);
        if (executor)
            executor->tearDownConnection();
        executor = std::make_unique<CodexAppServerExecutor>(fakeCodexExecutorOptions(codex, env.root()));
        runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(*executor));
        const int polls = int(server.requests("getUpdates").size());
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", polls + 1));
    }
    QList<QJsonObject> script(int turn) const {
        QList<QJsonObject> said = saying(turn);
        // The turn whose answer is followed by a status: the answer is posted then, and its reply takes
        // its place.
        if (turn == statusAfterTheAnswer)
            said.insert(2, FakeCodexAppServer::notification("item/commandExecution/terminalInteraction", {}));
        return said;
    }
    static QList<QJsonObject> saying(int turn) {
        return {FakeCodexAppServer::notification(
                    "item/completed", {{"item", QJsonObject{{"type", "agentMessage"},
                                                            {"text", QStringLiteral("Reading %1.").arg(turn)},
                                                            {"phase", "commentary"}}}}),
                FakeCodexAppServer::notification(
                    "item/completed",
                    {{"item", QJsonObject{{"type", "agentMessage"}, {"text", answerOfTurn(turn)}}}}),
                FakeCodexAppServer::turnCompleted()};
    }
    void TearDown() override { stopProgram(); }
    // The program ends, whatever it was doing: nothing of it runs any more.
    void stopProgram() {
        if (executor)
            executor->tearDownConnection();
        runtime.reset();
        executor.reset();
    }

    QString listed() const {
        QStringList lines;
        for (const auto& message : server.chatMessages(chat))
            lines << QString::number(message.messageID) + ": " + message.text.left(40).replace('\n', ' ');
        lines << "calls:";
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                lines << request.method + " " + QString::fromUtf8(request.body.left(100));
        return lines.join('\n');
    }

    // Four prompts typed in the window and answered while Telegram goes as `from` says: done once every
    // turn has answered in the window and, where Telegram is out of reach, the outage has outlasted the
    // reply wait.
    void answerFourPrompts(OutageFrom from) {
        constexpr int prompts = 4;
        const bool slow = from == OutageFrom::slowInstead;
        const bool waitFirst = from != OutageFrom::beforeThePrompts;
        turns = 0;
        holdFirstTurn = waitFirst;
        if (!waitFirst)
            server.goOffline();
        auto ended = std::make_shared<int>(0);
        for (int i = 1; i <= prompts; ++i)
            [](QPointer<WindowFront> window, QString text, std::shared_ptr<int> ended) -> QCoro::Task<void> {
                co_await window->submitText(text, std::nullopt);
                ++*ended;
            }(&runtime->windowFront(), QStringLiteral("look at part %1").arg(i), ended);
        if (waitFirst) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    int queued = 0;
                    for (const auto& message : server.chatMessages(chat))
                        queued += message.text.startsWith("Queued:") ? 1 : 0;
                    return queued == prompts - 1 && turns == 1;
                },
                otherProcessWait))
                << listed().toStdString();
            if (slow)
                server.refuse({"sendMessage",
                               [](const FakeBotRequest& request) {
                                   return request.json.value("text").toString().startsWith("Answer ");
                               },
                               prompts},
                              FakeBotReply::rateLimited(1));
            else
                server.goOffline();
            codex.turnScript = script(1);
            codex.sendTurnScript();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return *ended == prompts; }, 60'000)) << listed().toStdString();
        // Whatever the runs left for the chat waits for it in the outbox, and has for longer than a reply
        // is waited for.
        if (!slow) {
            const auto waiting = [&] { return runtime->outbox().waitingPieces().size(); };
            ASSERT_TRUE(
                holdQuietSpell([] { return std::chrono::steady_clock::time_point{}; }, waiting, 2500ms))
                << listed().toStdString();
        }
    }

    FakeCodexAppServer codex;
    int turns = 0;
    bool holdFirstTurn = false;
    int statusAfterTheAnswer = 0;
    std::unique_ptr<CodexAppServerExecutor> executor;
};

class WindowOutageRoadTest : public WindowOutageTest, public ::testing::WithParamInterface<OutageFrom> {};

TEST_P(WindowOutageRoadTest, PromptsQueuedOverAnOutageLeaveEachAnswerOnceAndNoLiveMessage) {
    constexpr int prompts = 4;
    ASSERT_NO_FATAL_FAILURE(answerFourPrompts(GetParam()));
    if (GetParam() != OutageFrom::slowInstead) {
        ASSERT_TRUE(server.goOnline());
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runtime->outbox().isIdle() && runtime->liveResponses().isIdle(); }, 60'000))
        << listed().toStdString();
    holdQuietSpell([&] { return server.lastChatCallAt(); }, 1500ms);

    // Each id a removal names, named once in its call.
    for (const auto& request : server.requests("deleteMessages")) {
        const QJsonArray ids = request.json.value("message_ids").toArray();
        QSet<qint64> distinct;
        for (const QJsonValue& id : ids)
            distinct.insert(id.toInteger());
        EXPECT_EQ(distinct.size(), ids.size()) << request.body.toStdString();
    }
    // The chat as a person reads it: every copy, and what each turn said and answered, once, and no
    // turn's message above one of an earlier turn.
    int copies = 0;
    int newestTurn = 0;
    QStringList said(prompts);
    for (const auto& message : server.chatMessages(chat)) {
        if (message.text.startsWith(copyOfAWindowLine))
            ++copies;
        for (int turn = 1; turn <= prompts; ++turn)
            if (message.text.startsWith(QStringLiteral("Reading %1.").arg(turn)) ||
                message.text.contains(QStringLiteral("Answer %1,").arg(turn))) {
                said[turn - 1] += message.text;
                EXPECT_GE(turn, newestTurn) << message.text.left(40).toStdString() << "\n"
                                            << listed().toStdString();
                newestTurn = std::max(newestTurn, turn);
            }
    }
    EXPECT_EQ(copies, prompts) << listed().toStdString();
    for (int turn = 1; turn <= prompts; ++turn)
        EXPECT_TRUE(said[turn - 1].simplified().remove(' ') ==
                    (QStringLiteral("Reading %1.").arg(turn) + answerOfTurn(turn)).simplified().remove(' '))
            << "turn " << turn << "\n"
            << listed().toStdString();
}

// The program killed at an instant across the turns of four prompts typed in the window, with what it
// leaves on disk (its data folder as it was then) found by the next start, or quit while Telegram is out
// of reach: the chat read whole once that
// start is quiet shows each prompt's copy, then each turn's commentary and answer once, no turn's message
// above an earlier turn's, and no live message. Every turn had answered in the window before the kill, so
// nothing of any turn may be missing.
TEST_F(WindowOutageTest, KilledAcrossTheTurnsTheNextStartShowsEachTurnOnceAndInOrder) {
    constexpr int prompts = 4;
    const auto texted = [](QString start) {
        return [start](const FakeBotRequest& request) {
            return request.json.value("text").toString().startsWith(start);
        };
    };
    const struct {
        const char* name;
        OutageFrom from;
        // The call at whose first try the program is killed, once Telegram is back; none: killed while
        // the outage lasts.
        std::function<bool(const FakeBotRequest&)> killAt;
        // Quit, not killed, while the outage lasts.
        bool quit = false;
        // The turn whose answer a status follows, if one is.
        int statusAfterTheAnswer = 0;
    } rows[] = {
        {"while a reply's copy that took the place of its posted answer waits behind the outage",
         OutageFrom::whileTheyWait,
         {},
         false,
         2},
        {"while a reply's copy waits behind the outage", OutageFrom::whileTheyWait, {}},
        {"quit while a reply's copy waits behind the outage", OutageFrom::whileTheyWait, {}, true},
        {"as a later run's commentary goes", OutageFrom::whileTheyWait, texted("Reading 2.")},
        {"as a reply's copy, claimed while it waited, goes", OutageFrom::whileTheyWait,
         texted("Answer 2, paragraph 1:")},
        {"as a prompt's copy that waited goes", OutageFrom::beforeThePrompts,
         texted(copyOfAWindowLine + "look at part 2")},
    };
    const QString atKill = env.root() + "/at-kill";
    bool first = true;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!std::exchange(first, false)) {
            ASSERT_NO_FATAL_FAILURE(stopProgram());
            ASSERT_TRUE(QDir(env.dataDirectory()).removeRecursively());
            runtime = makeRuntime(settings);
            ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
            ASSERT_NO_FATAL_FAILURE(startProgram());
        }
        ASSERT_TRUE(QDir(atKill).removeRecursively());
        const qint64 rowStart = server.lastMessageID();
        statusAfterTheAnswer = row.statusAfterTheAnswer;
        ASSERT_NO_FATAL_FAILURE(answerFourPrompts(row.from));
        // Killed: what it wrote until now is what it leaves, and nothing it tries from now on reaches
        // Telegram.
        bool killed = false;
        const auto kill = [&] {
            copyFolder(env.dataDirectory(), atKill);
            server.holdAnswers(QString());
            killed = true;
        };
        if (row.quit) {
            ASSERT_TRUE(awaitVoidTask(runtime->windUp(1s), 60s));
            ASSERT_NO_FATAL_FAILURE(stopProgram());
        } else if (row.killAt) {
            server.refuse({"sendMessage",
                           [&](const FakeBotRequest& request) {
                               if (killed || !row.killAt(request))
                                   return false;
                               kill();
                               return true;
                           },
                           1},
                          FakeBotReply::telegramError(502, "Bad Gateway"));
            ASSERT_TRUE(server.goOnline());
            ASSERT_TRUE(QTest::qWaitFor([&] { return killed; }, otherProcessWait)) << listed().toStdString();
        } else {
            kill();
        }
        if (!row.quit) {
            server.goOffline();
            ASSERT_NO_FATAL_FAILURE(stopProgram());
            server.releaseHeldAnswers();
            ASSERT_TRUE(QDir(env.dataDirectory()).removeRecursively());
            copyFolder(atKill, env.dataDirectory());
        }

        ASSERT_TRUE(server.goOnline());
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return runtime->outbox().isIdle() && runtime->liveResponses().isIdle(); }, 60'000))
            << listed().toStdString();
        holdQuietSpell([&] { return server.lastChatCallAt(); }, 1500ms);

        // The chat since the row began, a word a message: "copy 2", "said 2", "answer 2", or its text; the
        // start's word that it runs a new build aside.
        const auto read = [&] {
            QList<FakeChatMessage> messages;
            for (const auto& message : server.chatMessages(chat))
                if (message.messageID > rowStart && !message.text.startsWith("Corvane build "))
                    messages << message;
            return messages;
        };
        QStringList shown;
        for (const auto& message : read()) {
            const QString text = message.text;
            if (text.startsWith(copyOfAWindowLine))
                shown << "copy " + text.right(1);
            else if (text.startsWith("Reading "))
                shown << "said " + text.mid(8, 1);
            else if (text.contains("Answer "))
                shown << "answer " + text.mid(text.indexOf("Answer ") + 7, 1);
            else
                shown << text.left(30);
        }
        const std::string chatShown = shown.join(", ").toStdString();
        QStringList copies;
        bool answering = false;
        int newestTurn = 0;
        QStringList said(prompts);
        for (const auto& message : read()) {
            if (message.text.startsWith(copyOfAWindowLine)) {
                copies << message.text.mid(copyOfAWindowLine.size());
                EXPECT_FALSE(answering) << "a prompt's copy below an answer: " << chatShown;
                continue;
            }
            EXPECT_FALSE(message.text == "..." || message.text.startsWith("Queued:"))
                << "a live message left: " << chatShown;
            for (int turn = 1; turn <= prompts; ++turn)
                if (message.text.startsWith(QStringLiteral("Reading %1.").arg(turn)) ||
                    message.text.contains(QStringLiteral("Answer %1,").arg(turn))) {
                    answering = true;
                    said[turn - 1] += message.text;
                    EXPECT_GE(turn, newestTurn) << chatShown;
                    newestTurn = std::max(newestTurn, turn);
                }
        }
        EXPECT_TRUE(copies ==
                    QStringList({"look at part 1", "look at part 2", "look at part 3", "look at part 4"}))
            << chatShown;
        for (int turn = 1; turn <= prompts; ++turn)
            EXPECT_TRUE(
                said[turn - 1].simplified().remove(' ') ==
                (QStringLiteral("Reading %1.").arg(turn) + answerOfTurn(turn)).simplified().remove(' '))
                << "turn " << turn << ": " << chatShown;
    }
}

INSTANTIATE_TEST_SUITE_P(WhenTelegramGoes, WindowOutageRoadTest,
                         ::testing::Values(OutageFrom::beforeThePrompts, OutageFrom::whileTheyWait,
                                           OutageFrom::slowInstead),
                         [](const ::testing::TestParamInfo<OutageFrom>& info) {
                             switch (info.param) {
                             case OutageFrom::beforeThePrompts:
                                 return "BeforeThePrompts";
                             case OutageFrom::whileTheyWait:
                                 return "WhileTheyWait";
                             case OutageFrom::slowInstead:
                                 return "SlowInstead";
                             }
                             return "";
                         });

} // namespace
} // namespace corvane::test
