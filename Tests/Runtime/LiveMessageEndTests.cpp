#include "RuntimeTestFixture.h"

#include "Codex/CodexSettings.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/ResourceLimit.h"
#include "Support/ScriptedCodexAgent.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QJsonObject>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

enum class EndFront { terminal, window, chat };

const char* frontName(EndFront front) {
    switch (front) {
    case EndFront::terminal:
        return "Terminal";
    case EndFront::window:
        return "Window";
    case EndFront::chat:
        return "Chat";
    }
    return "";
}

// An answer longer than one Telegram message: paragraphs, as an agent writes them.
QString longAnswer() {
    QStringList paragraphs;
    for (int i = 1; paragraphs.join("\n\n").size() < 6000; ++i)
        paragraphs << QStringLiteral("Paragraph %1: the loader now reads the new key, the tests cover the "
                                     "default and the override, and the notes say so.")
                          .arg(i);
    return paragraphs.join("\n\n");
}

// How a run ends. The agent is a small program speaking Codex's JSON lines, or a local model.
enum class Ending {
    shortAnswer,
    longAnswer,
    answerRepeatingAProgressLine,
    localModel,
    failure,
    // "/cancel" typed once the chat shows the agent at work, in the chat or the window (the window for a
    // terminal run, whose own line is its prompt's until the run ends).
    cancelWhileTheAgentWorks,
    // The cancel comes while the progress is being written into the live message.
    cancelWhileAProgressEditIsOnItsWay,
    // "/status" or "/help" typed, where "/cancel" is above, once the "..." reached the chat; the run then
    // answers.
    statusWhileTheAgentWorks,
    helpWhileTheAgentWorks,
    // A prompt sent with a file that downloads slowly is cancelled, and the next prompt runs while the
    // cancelled one still waits for its file; that one's end comes while the next one works.
    newPromptWhileACancelledOneWaitsForItsFile,
    // Telegram no longer lets the live message be edited, and the new one the progress sends instead is
    // still on its way when the run ends.
    liveMessageOnItsWayAtTheEnd,
    // The run answers, and the same prompt is sent again at once: a second run of the front.
    nextPrompt,
    // A second prompt while the first works: its run begins beside the first and waits for the agent,
    // which answers it after the first.
    overlappingRun,
};

// Which call to the Bot API is slow or refused while the run goes on.
enum class Trouble {
    none,
    // The run's "..." lands seconds late; the progress comes meanwhile.
    slowDots,
    // The "..." is refused once (HTTP 500), and the message the progress sends instead is seconds slow.
    refusedDotsThenSlowProgress,
    // Every edit of a live message answers seconds late.
    slowEdits,
    // The first deletion is refused for now (429, retry after a second).
    deletionRateLimited,
    // Every deletion is refused for good (HTTP 400, as for an old message): a live message can only be
    // edited.
    deletionsRefused,
    // Every deletion answers seconds late.
    slowDeletions,
    // Below, the network's troubles that the chat must outlast: each row of the second table.
    // The Bot API refuses connections from once the "..." is in until a moment after the run's end.
    outageOverTheEnd,
    // The answer's send fails twice (HTTP 500).
    answerRefusedTwice,
    // Flood control: the deletion is refused for now twice (429, retry after a second), and the edit that
    // tells the run ended once.
    floodOnTheEnd,
    // The "..." is held until the agent has started.
    slowDotsBeforeTheAgent,
    // The program quits while a progress edit of the live message is held; it is started again after.
    editInFlightAtQuit,
    // Deletions are not answered until the next start, and the program quits as soon as the run has ended.
    quitRightAfterTheAnswer,
    // The program quits while the Bot API refuses connections, and is started again once it takes them.
    quitDuringAnOutage,
    // The same, but the outage outlasts the next start, which is quit too before the Bot API comes back.
    quitDuringALongerOutage,
    // The window's copy of its first prompt is slow; its run answers, and the next prompt's agent says
    // something at once while the first reply's copy still waits behind that copy.
    windowCopyWaiting,
    // The window's copy of its prompt is slower than the wind-up's bound, so its reply's copy waits behind
    // it as the program quits right after the answer; a prompt typed during the wind-up is not run.
    promptDuringTheWindUp,
    // Flood control asks 3 s twice on the answer, longer than any step of the outbox.
    floodAskingLongerThanAStep,
    // Flood control asks 61 s on the answer: longer than the clock the calls once gave up on (60 s here).
    floodLongerThanTheOldClock,
    // The Bot API refuses connections for 62 s over the run's end: longer than that clock.
    outageLongerThanTheOldClock,
    // The run answers during an outage, and a "/help" typed in the window answers too before it ends.
    twoAnswersThroughOneOutage,
    // Telegram takes the answer three times and each time its reply is lost.
    lostReply,
    // Telegram makes the run's "..." and its reply is lost: the bridge never learns the message's id.
    lostDotsReply,
    // The program is killed (nothing of it runs any more: no wind-up, no quit) during an outage, and
    // started again once the Bot API takes connections.
    killedDuringAnOutage,
    // The program quits during an outage, starts while the Bot API still refuses, which comes back later.
    startWhileStillDownThenReturn,
    // The data folder cannot hold the outbox (a file stands where its folder goes); the program quits
    // during an outage, and the next start sends what the user's state folder kept instead.
    cannotKeepOnDisk,
    // The same, but the program is killed during the outage.
    cannotKeepOnDiskThenKilled,
    // The Bot API takes the answer's first piece, then drops the connection on each of the next three
    // tries of the second (the request may have reached it).
    dropsAfterTheFirstPiece,
    // The program is killed while its agent works (Telegram up), and started again.
    killedWhileTheAgentWorks,
    // The run answers during an outage, and so do two "/help" typed in the window; then the program is
    // killed and started again once the Bot API takes connections.
    killedAfterAnswersDuringAnOutage,
    // A second program of the bot starts during an outage, and the first is killed: the second takes over
    // what the first left, without a start of its own.
    otherProgramTakesOver,
    // From the run's end (the deletion of its live message is the last call answered), the Bot API takes
    // every call and answers none, so that each times out, until several tries of the answer have.
    everyCallTimesOut,
    // The disk fills while the answer waits out an outage, so that nothing Telegram then takes can be
    // recorded as gone; the program is killed once the disk has room again.
    diskFullThenKilled,
};

struct EndingCase {
    const char* name;
    Ending ending;
    QString answer; // empty where the run gives no answer
    Trouble trouble = Trouble::none;
};

void PrintTo(const EndingCase& ending, std::ostream* out) {
    *out << ending.name;
}

using Case = std::tuple<EndFront, EndingCase>;

const QString progressLine = QStringLiteral("Checking how the loader reads its settings.");
// What begins the chat's copy of a line typed in the window.
const QString windowCopyHeader = QString::fromUtf8("\xF0\x9F\x93\xB1 app\n");

// A run from one of the fronts, with the configured chat following it. Whatever ended it, what the chat
// keeps afterwards is the run's reply (or nothing): never its live "..." or progress, never a part of the
// answer.
class LiveMessageEndTest : public RuntimeTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        env.setVariable("SHELL", "/bin/false");
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));
        watchFronts();
        runtime->liveResponses().setUpdateDelay(200ms);
        runtime->liveResponses().setReplyWait(replyWait);
        shortenRetries();
        if (front() == EndFront::chat) {
            runtime->startBridge();
            ASSERT_TRUE(server.waitForRequests("getUpdates"));
        }
    }

    EndFront front() const { return std::get<0>(GetParam()); }

    // What the terminal prints and the window shows of the runtime's own notices.
    void watchFronts() {
        runtime->cliSurface().setTerminal(
            {[this](const QString& line) { terminalLines << line; },
             []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted, runtime.get(),
                         [this](const BridgeSurfaceEvent& event) { windowRows << event.message.text; });
    }
    static qsizetype countContaining(const QStringList& lines, const QString& text) {
        qsizetype count = 0;
        for (const QString& line : lines)
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    // The outbox's steps are short: no row waits out a real one.
    void shortenRetries() {
        ChatOutbox::Policy policy;
        policy.firstWait = 200ms;
        policy.longestWait = 1000ms;
        policy.noticeAfter = 1000ms;
        runtime->outbox().setPolicy(policy);
    }

    void troubleTheBotAPI() {
        using Filter = FakeBotAPIServer::CallFilter;
        // The "..." of the run, or of the second run where two overlap.
        const int dotsOfRun = ending().ending == Ending::overlappingRun ? 2 : 1;
        const auto dots = [seen = std::make_shared<int>(0), dotsOfRun](const FakeBotRequest& request) {
            return request.json.value("text") == "..." && ++*seen == dotsOfRun;
        };
        // A message the progress sends: none of the run's other texts.
        const auto progress = [answer = ending().answer](const FakeBotRequest& request) {
            const QString text = request.json.value("text").toString();
            return text != "..." && !text.startsWith(windowCopyHeader) && text != answer &&
                   !text.endsWith(QLatin1String(" is now online.")) &&
                   !text.contains(QLatin1String("cancel"), Qt::CaseInsensitive);
        };
        switch (ending().trouble) {
        case Trouble::none:
            break;
        case Trouble::slowDots:
            server.slowDown(Filter{"sendMessage", dots, -1}, 3s);
            break;
        case Trouble::refusedDotsThenSlowProgress:
            server.refuse(Filter{"sendMessage", dots, -1},
                          FakeBotReply::telegramError(500, "Internal Server Error"));
            server.slowDown(Filter{"sendMessage", progress, 1}, 3s);
            break;
        case Trouble::slowEdits:
            server.slowDown(Filter{"editMessageText", {}, -1}, 3s);
            break;
        case Trouble::deletionRateLimited:
            server.refuse(Filter{"deleteMessage", {}, 1}, FakeBotReply::rateLimited(1));
            break;
        case Trouble::deletionsRefused:
            server.refuse(Filter{"deleteMessage", {}, -1},
                          FakeBotReply::telegramError(400, "Bad Request: message can't be deleted"));
            break;
        case Trouble::slowDeletions:
            server.slowDown(Filter{"deleteMessage", {}, -1}, 2s);
            break;
        default: // the network's troubles: set up by their own test
            break;
        }
    }
    const EndingCase& ending() const { return std::get<1>(GetParam()); }

    // The agent prints `lines` of Codex exec JSON; a line "sleep N" waits N seconds, "exit N" ends it so.
    void agentSays(const QStringList& lines) {
        const QString agent = env.root() + "/agent";
        ASSERT_TRUE(writeScriptedCodexAgent(agent, lines));
        CustomProviderProbeResult probe;
        probe.detectedPreset = CustomProviderPreset::printPositional;
        const auto mine = awaitTask(runtime->customProviderStore().add("Mine", agent, probe)).value();
        ASSERT_TRUE(mine);
        runtime->selections().selectCustomProvider(mine->id, true);
    }

    void prepareAgent() {
        const QString start = codexTurnStart();
        const QString end = codexTurnEnd();
        switch (ending().ending) {
        case Ending::shortAnswer:
        case Ending::longAnswer:
        case Ending::liveMessageOnItsWayAtTheEnd:
        case Ending::nextPrompt:
            agentSays({start, "sleep 1", codexAgentMessage("m1", ending().answer), end});
            break;
        case Ending::overlappingRun:
            agentSays({start, "sleep 4", codexAgentMessage("m1", ending().answer), end});
            break;
        case Ending::statusWhileTheAgentWorks:
        case Ending::helpWhileTheAgentWorks:
        case Ending::newPromptWhileACancelledOneWaitsForItsFile:
            agentSays({start, "sleep 3", codexAgentMessage("m1", ending().answer), end});
            break;
        case Ending::answerRepeatingAProgressLine:
            agentSays({start, codexAgentMessage("m0", progressLine), "sleep 1",
                       codexAgentMessage("m1", ending().answer), end});
            break;
        case Ending::failure:
            agentSays({start, "sleep 1", "exit 3"});
            break;
        case Ending::cancelWhileTheAgentWorks:
        case Ending::cancelWhileAProgressEditIsOnItsWay:
            agentSays({start, "sleep 30", codexAgentMessage("m1", "too late"), end});
            break;
        case Ending::localModel: {
            const QString answer = ending().answer;
            endpoint.replies = {FakeChatCompletionsServer::streamedText(
                {answer.left(answer.size() / 2), answer.mid(answer.size() / 2)})};
            selectLocalModel(settings, *runtime, endpoint.baseURL());
            break;
        }
        }
    }

    QString conversation() const {
        switch (front()) {
        case EndFront::terminal:
            return Conversation::terminal().id();
        case EndFront::window:
            return Conversation::window().id();
        case EndFront::chat:
            return chat;
        }
        return {};
    }

    // Prompts from the front; done once the run is over.
    std::function<bool()> prompt(const QString& text) {
        switch (front()) {
        case EndFront::terminal: {
            auto done = std::make_shared<bool>(false);
            [](QPointer<CLISurface> surface, QString text, std::shared_ptr<bool> done) -> QCoro::Task<void> {
                co_await surface->submitCLISurfaceInput(text);
                *done = true;
            }(&runtime->cliSurface(), text, done);
            return [done] { return *done; };
        }
        case EndFront::window: {
            auto done = std::make_shared<bool>(false);
            [](QPointer<WindowFront> window, QString text, std::shared_ptr<bool> done) -> QCoro::Task<void> {
                co_await window->submitText(text, std::nullopt);
                *done = true;
            }(&runtime->windowFront(), text, done);
            return [done] { return *done; };
        }
        case EndFront::chat: {
            server.queueUpdate(
                QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, text, owner, 7)}});
            const bool started =
                QTest::qWaitFor([&] { return runtime->promptRunner().isExecuting(); }, otherProcessWait);
            return [this, started] { return started && !runtime->promptRunner().isExecuting(); };
        }
        }
        return [] { return true; };
    }

    // Types `line` while the run works: in the chat for the chat's run, in the window otherwise.
    void typeMeanwhile(const QString& line) {
        if (front() == EndFront::chat) {
            server.queueUpdate(
                QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, line, owner, ++typedID)}});
            return;
        }
        [](QPointer<WindowFront> window, QString line) -> QCoro::Task<void> {
            co_await window->submitText(line, std::nullopt);
        }(&runtime->windowFront(), line);
    }

    // Whether the chat shows the run's live message: before anything is typed meanwhile, the one message
    // the bridge sends the chat besides the window's copy of the prompt and its greeting.
    bool liveMessageShown() const {
        return chatShows([](const QString& text) {
            return !text.startsWith(windowCopyHeader) && !text.endsWith(QLatin1String(" is now online.")) &&
                   !text.contains(QLatin1String("cancel"), Qt::CaseInsensitive);
        });
    }

    // The run's live messages the chat still shows: each "..." and each message its progress was written
    // into, but for a piece of the answer.
    QStringList liveMessagesLeft() const {
        QSet<qint64> edited;
        QSet<QString> progress{QStringLiteral("...")};
        const auto panel = runtime->telegramFrontAdapter().chat(chat).statusPanelMessageID();
        for (const auto& request : server.requests("editMessageText")) {
            if (request.json.value("message_id").toInteger() == panel)
                continue;
            edited.insert(request.json.value("message_id").toInteger());
            progress.insert(request.json.value("text").toString());
        }
        QStringList left;
        const QString answer = ending().answer;
        for (const auto& message : server.chatMessages(chat))
            if (message.text != LiveResponseMessages::endedText &&
                (edited.contains(message.messageID) || progress.contains(message.text)) &&
                (answer.isEmpty() || !answer.contains(message.text.trimmed())))
                left << message.text;
        return left;
    }

    // The chat's messages that speak of a cancel.
    qsizetype cancelLines() const {
        qsizetype lines = 0;
        for (const auto& message : server.chatMessages(chat))
            lines += message.text.contains(QLatin1String("cancel"), Qt::CaseInsensitive) ? 1 : 0;
        return lines;
    }

    bool chatShows(const std::function<bool(const QString&)>& matches) const {
        for (const auto& message : server.chatMessages(chat))
            if (matches(message.text))
                return true;
        return false;
    }

    // The chat as a person sees it, without the prompt's copy: a message that is a piece of the answer
    // shows as "<answer>".
    QStringList shownInChat() const {
        QStringList shown;
        const QString answer = ending().answer;
        for (const auto& message : server.chatMessages(chat)) {
            if (message.text.startsWith(windowCopyHeader) ||
                message.text.endsWith(QLatin1String(" is now online.")) ||
                message.text == LiveResponseMessages::endedText)
                continue;
            shown << (!answer.isEmpty() && answer.contains(message.text.trimmed())
                          ? QStringLiteral("<answer>")
                          : message.text);
        }
        return shown;
    }

    // Everything the chat still shows that carries the answer, glued together, spacing aside.
    QString answerInChat() const {
        QString glued;
        for (const auto& message : server.chatMessages(chat))
            if (ending().answer.contains(message.text.trimmed()))
                glued += message.text;
        return glued.simplified().remove(' ');
    }

    std::string describe() const {
        QStringList requests;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                requests << request.method + " " + QString::fromUtf8(request.body.left(120));
        return ("\nshown: " + shownInChat().join(" | ") + "\nrequests:\n" + requests.join('\n'))
            .toStdString();
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    static constexpr std::chrono::milliseconds replyWait{1500};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QStringList terminalLines;
    QStringList windowRows;
    // Whether the overlapping second prompt has ended.
    std::shared_ptr<std::function<bool()>> overlapEnded;
    FakeChatCompletionsServer endpoint;
    qint64 typedID = 7;
};

TEST_P(LiveMessageEndTest, TheChatKeepsTheRunsEndAndNothingOfItsLiveMessage) {
    ASSERT_NO_FATAL_FAILURE(prepareAgent());
    troubleTheBotAPI();
    const Ending kind = ending().ending;
    if (kind == Ending::liveMessageOnItsWayAtTheEnd) {
        // The live message is gone when the progress is written into it, and the new message that the
        // progress sends instead does not land before the run's reply.
        server.scriptReply("editMessageText",
                           FakeBotReply::telegramError(400, "Bad Request: message can't be edited"));
        server.holdAnswers("sendMessage", [](const FakeBotRequest& request) {
            return request.json.value("text").toString() != "..." &&
                   !request.json.value("text").toString().contains(QLatin1String("the loader"));
        });
    }
    if (kind == Ending::cancelWhileAProgressEditIsOnItsWay)
        server.holdAnswers("editMessageText");
    if (kind == Ending::newPromptWhileACancelledOneWaitsForItsFile) {
        server.addFile("notes", "docs/notes.txt", "the loader's notes");
        server.holdAnswers("file");
        QJsonObject message = FakeBotAPIServer::message(configuredChat, QString(), owner, ++typedID);
        message.remove("text");
        message.insert("caption", "what do these notes say?");
        message.insert("document", QJsonObject{{"file_id", "notes"}, {"file_name", "notes.txt"}});
        server.queueUpdate(QJsonObject{{"message", message}});
        ASSERT_TRUE(server.waitForRequests("file")) << describe();
        typeMeanwhile(QStringLiteral("/cancel"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancelLines() == 1; }, otherProcessWait)) << describe();
    }
    const auto ended = prompt(QStringLiteral("please look at the loader"));
    if (kind == Ending::newPromptWhileACancelledOneWaitsForItsFile) {
        // The next prompt's live message shows its agent at work.
        ASSERT_TRUE(server.waitForRequests("editMessageText")) << describe();
        // The cancelled prompt gets its file now, and ends, while the next one works.
        server.releaseHeldAnswers();
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancelLines() == 2; }, otherProcessWait)) << describe();
        EXPECT_TRUE(runtime->promptRunner().isExecuting()) << "the next prompt ended before" << describe();
    }
    if (kind == Ending::statusWhileTheAgentWorks || kind == Ending::helpWhileTheAgentWorks) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return liveMessageShown() && runtime->liveResponses().liveMessageID(chat).has_value(); },
            otherProcessWait))
            << describe();
        typeMeanwhile(kind == Ending::statusWhileTheAgentWorks ? QStringLiteral("/status")
                                                               : QStringLiteral("/help"));
    }
    if (kind == Ending::cancelWhileAProgressEditIsOnItsWay) {
        ASSERT_TRUE(server.waitForRequests("editMessageText")) << describe();
        typeMeanwhile(QStringLiteral("/cancel"));
        ASSERT_TRUE(QTest::qWaitFor(ended, 30'000)) << describe();
        QTest::qWait(500);
        server.releaseHeldAnswers();
    }
    if (kind == Ending::cancelWhileTheAgentWorks) {
        // Cancelled once the chat shows the agent at work.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return chatShows([](const QString& text) {
                    return text != "..." && !text.isEmpty() && !text.startsWith(windowCopyHeader);
                });
            },
            otherProcessWait))
            << describe();
        typeMeanwhile(QStringLiteral("/cancel"));
    }
    if (kind == Ending::liveMessageOnItsWayAtTheEnd) {
        ASSERT_TRUE(QTest::qWaitFor(ended, 30'000)) << describe();
        QTest::qWait(500);
        server.releaseHeldAnswers();
    }
    if (kind == Ending::overlappingRun) {
        // The second prompt once the first's live message shows its agent at work.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return server.requests("editMessageText").size() >= 1; }, otherProcessWait))
            << describe();
        overlapEnded = std::make_shared<std::function<bool()>>(prompt(QStringLiteral("and the writer?")));
    }
    ASSERT_TRUE(QTest::qWaitFor(ended, 60'000)) << describe();
    if (kind == Ending::nextPrompt) {
        const auto again = prompt(QStringLiteral("please look at the loader"));
        ASSERT_TRUE(QTest::qWaitFor(again, 60'000)) << describe();
    }
    if (kind == Ending::overlappingRun) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlapEnded && (*overlapEnded)(); }, 60'000)) << describe();
    }
    // What must land has landed: the live messages' calls are done and none is left, and the chat holds the
    // run's answer or failure.
    const QString wholeAnswer = ending().answer.simplified().remove(' ');
    (void)QTest::qWaitFor(
        [&] {
            if (!runtime->liveResponses().isIdle() || !liveMessagesLeft().isEmpty())
                return false;
            if (kind == Ending::nextPrompt || kind == Ending::overlappingRun)
                return shownInChat().count("<answer>") == 2;
            if (kind == Ending::failure)
                return chatShows([](const QString& text) { return text.contains(QLatin1String("failed")); });
            return wholeAnswer.isEmpty() || answerInChat() == wholeAnswer;
        },
        otherProcessWait);
    // What must not come (a copy twice, a late progress message) has had its time to: a quiet spell from
    // the last call longer than the progress flush, the wait for a reply that never comes, and the slow
    // calls.
    holdQuietSpell([&] { return server.lastChatCallAt(); },
                   std::chrono::milliseconds(
                       kind == Ending::nextPrompt || ending().trouble != Trouble::none ? 6000 : 3000));

    // Every live message of the run is gone, whatever was typed meanwhile.
    EXPECT_EQ(liveMessagesLeft().join(" | ").toStdString(), "") << describe();
    // A deletion refused for now is tried again: the live message goes rather than say the run ended.
    if (ending().trouble == Trouble::deletionRateLimited) {
        EXPECT_FALSE(chatShows([](const QString& text) { return text == LiveResponseMessages::endedText; }))
            << describe();
    }
    switch (kind) {
    case Ending::nextPrompt:
        // Each run's answer once, one after the other, and nothing else.
        EXPECT_EQ(shownInChat().join(" | ").toStdString(), "<answer> | <answer>") << describe();
        break;
    case Ending::overlappingRun: {
        // Each run's answer once (the second waited for the agent), and nothing of their live messages.
        const QStringList shown = shownInChat();
        EXPECT_EQ(shown.count("<answer>"), 2) << describe();
        EXPECT_EQ(answerInChat().toStdString(),
                  ending().answer.simplified().remove(' ').repeated(2).toStdString())
            << describe();
        for (const QString& each : shown)
            EXPECT_FALSE(each == "..." || each.contains(QLatin1String("is working"))) << describe();
        break;
    }
    case Ending::statusWhileTheAgentWorks:
    case Ending::helpWhileTheAgentWorks:
    case Ending::newPromptWhileACancelledOneWaitsForItsFile:
        // The run's answer, whole, below what was typed meanwhile and its answer.
        EXPECT_EQ(answerInChat().toStdString(), ending().answer.simplified().remove(' ').toStdString())
            << describe();
        EXPECT_EQ(shownInChat().last().toStdString(), "<answer>") << describe();
        break;
    case Ending::failure:
        ASSERT_EQ(shownInChat().size(), 1) << describe();
        EXPECT_TRUE(shownInChat().first().contains(QLatin1String("failed"))) << describe();
        break;
    case Ending::cancelWhileTheAgentWorks:
    case Ending::cancelWhileAProgressEditIsOnItsWay:
        // The run's reply and the cancel's, whatever they say, and nothing of the live message.
        EXPECT_LE(shownInChat().size(), 2) << describe();
        for (const QString& shown : shownInChat()) {
            EXPECT_NE(shown.toStdString(), "...") << describe();
            EXPECT_FALSE(shown.contains(QLatin1String("is working"))) << describe();
        }
        break;
    default:
        for (const QString& shown : shownInChat())
            EXPECT_EQ(shown.toStdString(), "<answer>") << describe();
        EXPECT_EQ(answerInChat().toStdString(), ending().answer.simplified().remove(' ').toStdString())
            << describe();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LiveMessageEndTest,
    ::testing::Combine(
        ::testing::Values(EndFront::terminal, EndFront::window, EndFront::chat),
        ::testing::Values(
            EndingCase{"ShortAnswer", Ending::shortAnswer, "The loader reads the new key now."},
            EndingCase{"AnswerLongerThanOneMessage", Ending::longAnswer, longAnswer()},
            EndingCase{"AnswerRepeatingAProgressLine", Ending::answerRepeatingAProgressLine,
                       progressLine + "\nThe loader reads the new key now, and the tests cover it."},
            EndingCase{"LocalModel", Ending::localModel, "Hello from the local model."},
            EndingCase{"Failure", Ending::failure, {}},
            EndingCase{"CancelWhileTheAgentWorks", Ending::cancelWhileTheAgentWorks, {}},
            EndingCase{"CancelWhileAProgressEditIsOnItsWay", Ending::cancelWhileAProgressEditIsOnItsWay, {}},
            EndingCase{"LiveMessageOnItsWayAtTheEnd", Ending::liveMessageOnItsWayAtTheEnd,
                       "The loader reads the new key now."},
            EndingCase{"StatusWhileTheAgentWorks", Ending::statusWhileTheAgentWorks,
                       "The loader reads the new key now."},
            EndingCase{"HelpWhileTheAgentWorks", Ending::helpWhileTheAgentWorks,
                       "The loader reads the new key now."})),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(frontName(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

// A slow or refused call to the Bot API, the way the run ends and the front it was typed in, the cells that
// tell the faults apart.
const QString shortAnswer = QStringLiteral("The loader reads the new key now.");

INSTANTIATE_TEST_SUITE_P(
    TroubledBotAPI, LiveMessageEndTest,
    ::testing::Values(
        Case{EndFront::chat,
             {"SlowEditsThenTheNextPrompt", Ending::nextPrompt, shortAnswer, Trouble::slowEdits}},
        Case{EndFront::terminal,
             {"SlowEditsThenTheNextPrompt", Ending::nextPrompt, shortAnswer, Trouble::slowEdits}},
        Case{EndFront::window,
             {"SlowEditsThenTheNextPrompt", Ending::nextPrompt, shortAnswer, Trouble::slowEdits}},
        Case{EndFront::terminal, {"SlowEditsThenAFailure", Ending::failure, {}, Trouble::slowEdits}},
        Case{EndFront::chat,
             {"DeletionRateLimitedThenAnswer", Ending::shortAnswer, shortAnswer,
              Trouble::deletionRateLimited}},
        Case{EndFront::terminal,
             {"DeletionRateLimitedThenAnswer", Ending::shortAnswer, shortAnswer,
              Trouble::deletionRateLimited}},
        Case{EndFront::chat,
             {"DeletionsRefusedThenAnswer", Ending::shortAnswer, shortAnswer, Trouble::deletionsRefused}},
        Case{EndFront::window,
             {"DeletionsRefusedThenCancel", Ending::cancelWhileTheAgentWorks, {}, Trouble::deletionsRefused}},
        Case{EndFront::chat,
             {"SlowDeletionsThenCancel", Ending::cancelWhileTheAgentWorks, {}, Trouble::slowDeletions}},
        Case{EndFront::chat,
             {"RefusedDotsAndSlowProgressThenAnswer", Ending::shortAnswer, shortAnswer,
              Trouble::refusedDotsThenSlowProgress}},
        Case{EndFront::window,
             {"RefusedDotsAndSlowProgressThenAnswer", Ending::shortAnswer, shortAnswer,
              Trouble::refusedDotsThenSlowProgress}},
        Case{EndFront::window, {"SlowDotsThenAnswer", Ending::shortAnswer, shortAnswer, Trouble::slowDots}},
        Case{EndFront::chat, {"OverlappingRun", Ending::overlappingRun, shortAnswer}},
        Case{EndFront::chat,
             {"SlowDotsOfAnOverlappingRun", Ending::overlappingRun, shortAnswer, Trouble::slowDots}}),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(frontName(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

INSTANTIATE_TEST_SUITE_P(
    ChatEndings, LiveMessageEndTest,
    ::testing::Combine(::testing::Values(EndFront::chat),
                       ::testing::Values(EndingCase{"NewPromptWhileACancelledOneWaitsForItsFile",
                                                    Ending::newPromptWhileACancelledOneWaitsForItsFile,
                                                    "The loader reads the new key now."})),
    [](const ::testing::TestParamInfo<Case>& info) {
        return std::string(frontName(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

// The network fails the chat while a run ends (an outage, refusals, flood control, a stalled call, a lost
// reply), or the program quits or is killed meanwhile and is started again: the chat ends with the run's
// answer once (once more for each time Telegram took it and its reply was lost) and no working status, in
// the order the answers came, and no agent waits for the chat. Each row waits for the chat's state, then
// holds a quiet spell measured from the bridge's last call, so that a copy twice or a late live message
// shows.
class UnreliableBotAPITest : public LiveMessageEndTest {
protected:
    // Quits as the program does, then starts it again over the same settings and data.
    void quitAndStartAgain(bool comeBackOnline) {
        ASSERT_TRUE(awaitVoidTask(runtime->windUp(), 60s));
        ASSERT_NO_FATAL_FAILURE(startAgain(comeBackOnline));
    }
    void startAgain(bool comeBackOnline) {
        runtime.reset();
        if (comeBackOnline) {
            ASSERT_TRUE(server.goOnline());
        }
        runtime = makeRuntime(settings);
        shortenRetries();
        watchFronts();
        runtime->startBridge();
    }

    bool runEnded() const { return !runtime->promptRunner().isExecuting(); }

    // Whether the outbox holds the answer (or its first piece) for the chat.
    bool answerQueued() const {
        const QString first = ending().answer.left(200);
        for (const OutboxPiece& piece : runtime->outbox().waitingPieces())
            if (piece.kind == OutboxPiece::Kind::send && first.startsWith(piece.text.left(200).trimmed()) &&
                !piece.text.trimmed().isEmpty())
                return true;
        return false;
    }

    // The answer's sends as Telegram received them.
    QList<FakeBotRequest> answerSends() const {
        QList<FakeBotRequest> sends;
        for (const auto& request : server.requests("sendMessage"))
            if (request.json.value("text").toString().contains(ending().answer))
                sends.append(request);
        return sends;
    }
};

TEST_P(UnreliableBotAPITest, TheChatGetsTheAnswerOnceAndKeepsNoWorkingStatus) {
    using Filter = FakeBotAPIServer::CallFilter;
    const QString answer = ending().answer;
    const Trouble trouble = ending().trouble;
    if (ending().ending == Ending::shortAnswer)
        ASSERT_NO_FATAL_FAILURE(
            agentSays({codexTurnStart(), "sleep 3", codexAgentMessage("m1", answer), codexTurnEnd()}));
    else if (ending().ending == Ending::nextPrompt)
        ASSERT_NO_FATAL_FAILURE(
            agentSays({codexTurnStart(), codexAgentMessage("m1", answer), "sleep 2", codexTurnEnd()}));
    else
        ASSERT_NO_FATAL_FAILURE(prepareAgent());
    const auto isAnswer = [answer](const FakeBotRequest& request) {
        return !answer.isEmpty() && request.json.value("text").toString().contains(answer);
    };
    switch (trouble) {
    case Trouble::answerRefusedTwice:
        server.refuse(Filter{"sendMessage", isAnswer, 2},
                      FakeBotReply::telegramError(500, "Internal Server Error"));
        break;
    case Trouble::floodOnTheEnd:
        server.refuse(Filter{"deleteMessage", {}, 2}, FakeBotReply::rateLimited(1));
        server.refuse(Filter{"editMessageText",
                             [](const FakeBotRequest& request) {
                                 return request.json.value("text") == LiveResponseMessages::endedText;
                             },
                             1},
                      FakeBotReply::rateLimited(1));
        break;
    case Trouble::floodAskingLongerThanAStep:
        server.refuse(Filter{"sendMessage", isAnswer, 2}, FakeBotReply::rateLimited(3));
        break;
    case Trouble::floodLongerThanTheOldClock:
        server.refuse(Filter{"sendMessage", isAnswer, 1}, FakeBotReply::rateLimited(61));
        break;
    case Trouble::lostReply:
        server.loseReplies(Filter{"sendMessage", isAnswer, 3});
        break;
    case Trouble::lostDotsReply:
        server.loseReplies(
            Filter{"sendMessage",
                   [](const FakeBotRequest& request) { return request.json.value("text") == "..."; }, 1});
        break;
    case Trouble::dropsAfterTheFirstPiece:
        server.refuse(Filter{"sendMessage",
                             [answer](const FakeBotRequest& request) {
                                 const QString text = request.json.value("text").toString().trimmed();
                                 return !text.isEmpty() && answer.contains(text) && !answer.startsWith(text);
                             },
                             3},
                      FakeBotReply::dropped());
        break;
    case Trouble::cannotKeepOnDisk:
    case Trouble::cannotKeepOnDiskThenKilled: {
        // A file where the outbox's folder (and the old kept answers' folder) would go.
        ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
        for (const char* name : {"telegram-outbox", "telegram-undelivered"}) {
            ASSERT_TRUE(QDir(env.dataDirectory() + "/" + name).removeRecursively());
            QFile blocker(env.dataDirectory() + "/" + name);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        break;
    }
    case Trouble::slowDotsBeforeTheAgent:
        server.holdAnswers("sendMessage",
                           [](const FakeBotRequest& request) { return request.json.value("text") == "..."; });
        break;
    case Trouble::editInFlightAtQuit:
        server.holdAnswers("editMessageText");
        break;
    case Trouble::quitRightAfterTheAnswer:
        // The deletion is on its way, unanswered, until the next program has started.
        server.holdAnswers("deleteMessage");
        break;
    case Trouble::promptDuringTheWindUp:
        server.slowDown(Filter{"sendMessage",
                               [](const FakeBotRequest& request) {
                                   return request.json.value("text").toString().startsWith(windowCopyHeader);
                               },
                               1},
                        12s);
        break;
    case Trouble::windowCopyWaiting:
        server.slowDown(Filter{"sendMessage",
                               [](const FakeBotRequest& request) {
                                   return request.json.value("text").toString().startsWith(windowCopyHeader);
                               },
                               1},
                        6s);
        break;
    case Trouble::everyCallTimesOut: {
        // A call gives up after a short silence: the row waits out several, not a minute each.
        TelegramTransferLimits limits = runtime->botAPI().limits();
        limits.requestTimeout = 1500ms;
        runtime->botAPI().setLimits(limits);
        break;
    }
    default:
        break;
    }

    const auto ended = prompt(QStringLiteral("please look at the loader"));
    bool answerLost = false;
    switch (trouble) {
    case Trouble::outageOverTheEnd:
    case Trouble::outageLongerThanTheOldClock:
    case Trouble::quitDuringAnOutage:
    case Trouble::quitDuringALongerOutage:
    case Trouble::twoAnswersThroughOneOutage:
    case Trouble::killedDuringAnOutage:
    case Trouble::startWhileStillDownThenReturn:
    case Trouble::cannotKeepOnDisk:
    case Trouble::cannotKeepOnDiskThenKilled:
    case Trouble::killedAfterAnswersDuringAnOutage:
    case Trouble::otherProgramTakesOver:
    case Trouble::everyCallTimesOut:
    case Trouble::diskFullThenKilled:
        // Once the bridge knows the "..." is in: an answer cut off by the outage would leave it unknown.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return liveMessageShown() && runtime->liveResponses().liveMessageID(chat).has_value(); },
            otherProcessWait))
            << describe();
        if (trouble == Trouble::everyCallTimesOut)
            server.holdAnswers({}, [stalled = std::make_shared<bool>(false)](const FakeBotRequest& request) {
                return std::exchange(*stalled, *stalled || request.method == "deleteMessage");
            });
        else
            server.goOffline();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runEnded(); }, otherProcessWait)) << describe();
        // The answer waits in the outbox: from there it reaches the chat whatever becomes of the program.
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerQueued(); }, otherProcessWait)) << describe();
        if (trouble == Trouble::quitDuringAnOutage) {
            ASSERT_NO_FATAL_FAILURE(quitAndStartAgain(true));
        } else if (trouble == Trouble::quitDuringALongerOutage) {
            ASSERT_NO_FATAL_FAILURE(quitAndStartAgain(false));
            // The start has begun to deliver what the quit kept, and polls, in vain, by the time it tells
            // of a failed poll.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return runtime->lastErrorMessage().has_value(); }, otherProcessWait))
                << describe();
            ASSERT_NO_FATAL_FAILURE(quitAndStartAgain(true));
        } else if (trouble == Trouble::startWhileStillDownThenReturn) {
            ASSERT_NO_FATAL_FAILURE(quitAndStartAgain(false));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return runtime->lastErrorMessage().has_value(); }, otherProcessWait))
                << describe();
            ASSERT_TRUE(server.goOnline());
        } else if (trouble == Trouble::otherProgramTakesOver) {
            auto other = makeRuntime(settings);
            other->startBridge();
            // The first program is killed; the other, which runs on, is the one that sends.
            runtime = std::move(other);
            shortenRetries();
            watchFronts();
            ASSERT_TRUE(server.goOnline());
        } else if (trouble == Trouble::killedDuringAnOutage) {
            // Nothing of the program runs any more: no wind-up, no quit. What it leaves is what it wrote.
            ASSERT_NO_FATAL_FAILURE(startAgain(true));
        } else if (trouble == Trouble::everyCallTimesOut) {
            // Tried again and again (or, wrongly, taken for sent).
            ASSERT_TRUE(QTest::qWaitFor([&] { return answerSends().size() >= 3 || !answerQueued(); },
                                        otherProcessWait))
                << describe();
            // Nothing went: no front is told that the answers did.
            EXPECT_EQ(countContaining(terminalLines, "answers again"), 0)
                << terminalLines.join('\n').toStdString();
            EXPECT_EQ(countContaining(windowRows, "answers again"), 0) << windowRows.join('\n').toStdString();
            // It comes back having done none of the calls it took: each is cut unanswered.
            server.goOffline();
            server.releaseHeldAnswers();
            ASSERT_TRUE(server.goOnline());
        } else if (trouble == Trouble::diskFullThenKilled) {
            {
                const FileSizeLimit full(1);
                ASSERT_TRUE(full.applied());
                ASSERT_TRUE(server.goOnline());
                ASSERT_TRUE(QTest::qWaitFor(
                    [&] {
                        return runtime->outbox().isIdle() && runtime->liveResponses().isIdle() &&
                               answerInChat() == answer.simplified().remove(' ');
                    },
                    otherProcessWait))
                    << describe();
            }
            // Told at once, once, with the folder: what waits is lost should the program end now.
            for (const QStringList* lines : {&terminalLines, &windowRows}) {
                EXPECT_EQ(countContaining(*lines, "cannot be kept on disk in " + env.dataDirectory()), 1)
                    << lines->join('\n').toStdString();
            }
            ASSERT_NO_FATAL_FAILURE(startAgain(false));
        } else if (trouble == Trouble::cannotKeepOnDiskThenKilled) {
            // Nothing of the program runs any more: the state folder kept what the data folder could not.
            ASSERT_NO_FATAL_FAILURE(startAgain(true));
        } else if (trouble == Trouble::cannotKeepOnDisk) {
            ASSERT_TRUE(awaitVoidTask(runtime->windUp(), 60s));
            // The answer and the live message's end were kept in the user's state folder instead: the quit
            // promises them for the next start, which sends them.
            EXPECT_TRUE(logContains(*runtime, "sent at the next start")) << describe();
            EXPECT_FALSE(logContains(*runtime, "could not be kept on disk")) << describe();
            // The fronts were told at once, once, with both folders, not only the log (the chat's bridge,
            // started before the folder was blocked, hears first that its journal went).
            for (const QStringList* lines : {&terminalLines, &windowRows}) {
                EXPECT_GE(countContaining(*lines, "cannot be kept on disk in " + env.dataDirectory()), 1)
                    << lines->join('\n').toStdString();
                EXPECT_EQ(countContaining(*lines, "kept in " + env.home() + "/.local/state/Corvane/"), 1)
                    << lines->join('\n').toStdString();
            }
            ASSERT_NO_FATAL_FAILURE(startAgain(true));
        } else if (trouble == Trouble::twoAnswersThroughOneOutage ||
                   trouble == Trouble::killedAfterAnswersDuringAnOutage) {
            // More answers during the same outage: "/help" typed in the window, copied to the chat.
            const int helps = trouble == Trouble::twoAnswersThroughOneOutage ? 1 : 2;
            for (int i = 0; i < helps; ++i) {
                auto helped = std::make_shared<bool>(false);
                [](QPointer<WindowFront> window, std::shared_ptr<bool> done) -> QCoro::Task<void> {
                    co_await window->submitText(QStringLiteral("/help"), std::nullopt);
                    *done = true;
                }(&runtime->windowFront(), helped);
                ASSERT_TRUE(QTest::qWaitFor([&] { return *helped; }, otherProcessWait)) << describe();
            }
            if (trouble == Trouble::killedAfterAnswersDuringAnOutage) {
                ASSERT_NO_FATAL_FAILURE(startAgain(true));
            } else {
                QTest::qWait(
                    2500); // the outage goes on: the first answer's steps have grown past the second's
                ASSERT_TRUE(server.goOnline());
            }
        } else {
            QTest::qWait(trouble == Trouble::outageLongerThanTheOldClock ? 62'000
                                                                         : 1500); // the outage goes on
            ASSERT_TRUE(server.goOnline());
        }
        break;
    case Trouble::slowDotsBeforeTheAgent:
        // The agent is asked while the chat has not taken the "..." yet.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !endpoint.requests.isEmpty(); }, 20'000))
            << "the agent waited for the chat" << describe();
        server.releaseHeldAnswers();
        ASSERT_TRUE(QTest::qWaitFor(ended, otherProcessWait)) << describe();
        break;
    case Trouble::editInFlightAtQuit:
        ASSERT_TRUE(server.waitForRequests("editMessageText")) << describe();
        ASSERT_NO_FATAL_FAILURE(quitAndStartAgain(false));
        break;
    case Trouble::killedWhileTheAgentWorks:
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return liveMessageShown() && runtime->liveResponses().liveMessageID(chat).has_value(); },
            otherProcessWait))
            << describe();
        // Nothing of the program runs any more: what it leaves is what it wrote.
        ASSERT_NO_FATAL_FAILURE(startAgain(false));
        break;
    case Trouble::quitRightAfterTheAnswer:
        ASSERT_TRUE(QTest::qWaitFor(ended, otherProcessWait)) << describe();
        // The state the row is about: the live message's deletion is on its way, slow, as the quit begins.
        ASSERT_TRUE(server.waitForRequests("deleteMessage")) << describe();
        ASSERT_FALSE(runtime->outbox().isIdle()) << describe();
        ASSERT_TRUE(awaitVoidTask(runtime->windUp(), 60s));
        EXPECT_FALSE(runtime->outbox().isIdle()) << "the quit left nothing for the next start" << describe();
        ASSERT_NO_FATAL_FAILURE(startAgain(false));
        server.releaseHeldAnswers();
        break;
    case Trouble::promptDuringTheWindUp: {
        ASSERT_TRUE(QTest::qWaitFor(ended, otherProcessWait)) << describe();
        int started = 0;
        QObject::connect(&runtime->promptRunner(), &PromptRunner::executingChanged, runtime.get(),
                         [&started](bool executing) { started += executing ? 1 : 0; });
        auto woundUp = std::make_shared<bool>(false);
        [](QPointer<BridgeRuntimeModel> runtime, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            co_await runtime->windUp();
            *done = true;
        }(runtime.get(), woundUp);
        const auto typed = prompt(QStringLiteral("and the writer?"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return *woundUp; }, 60'000)) << describe();
        EXPECT_EQ(started, 0) << "a prompt ran during the wind-up" << describe();
        (void)QTest::qWaitFor(typed, otherProcessWait);
        ASSERT_NO_FATAL_FAILURE(startAgain(false));
        break;
    }
    case Trouble::windowCopyWaiting: {
        ASSERT_TRUE(QTest::qWaitFor(ended, otherProcessWait)) << describe();
        const auto again = prompt(QStringLiteral("please look at the loader"));
        ASSERT_TRUE(QTest::qWaitFor(again, otherProcessWait)) << describe();
        break;
    }
    default:
        ASSERT_TRUE(QTest::qWaitFor(ended, otherProcessWait)) << describe();
        break;
    }

    // Each run's answer, once; once more for each time Telegram took it and its reply was lost (it cannot
    // tell, and a repeat is better than a hole).
    const qsizetype answers = trouble == Trouble::windowCopyWaiting ? 2
                              : trouble == Trouble::lostReply       ? 4
                                                                    : 1;
    const QString wholeAnswer = answer.simplified().remove(' ').repeated(answerLost ? 0 : answers);
    // Where Telegram may have taken a call whose answer never came, a repeat is the price: the chat holds
    // the answer whole, once or more.
    const bool repeatsAllowed = trouble == Trouble::everyCallTimesOut;
    const auto answerWhole = [&] {
        const QString glued = answerInChat();
        if (!repeatsAllowed)
            return glued == wholeAnswer;
        return !glued.isEmpty() && glued == wholeAnswer.repeated(glued.size() / wholeAnswer.size());
    };
    // A terminal run's "..." whose reply was lost is the first message this program makes in the chat:
    // nothing known lies below it, so it is not looked for (a guess could rewrite an earlier message of
    // the bot), and it stays alone.
    const bool lostLiveStays = trouble == Trouble::lostDotsReply && front() == EndFront::terminal;
    const QStringList mayStay = lostLiveStays ? QStringList{QStringLiteral("...")} : QStringList();
    (void)QTest::qWaitFor(
        [&] {
            return runtime->liveResponses().isIdle() && runtime->outbox().isIdle() &&
                   (answerLost || liveMessagesLeft() == mayStay) && answerWhole();
        },
        trouble == Trouble::floodLongerThanTheOldClock ? 90'000 : otherProcessWait);
    // Longer than any step of the outbox and the wait for a reply: a copy twice, or a late live message,
    // comes within it.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, 2500ms);

    // What could not be kept is lost, the live message with the answer; everything else goes.
    if (!answerLost) {
        EXPECT_EQ(liveMessagesLeft().join(" | ").toStdString(), mayStay.join(" | ").toStdString())
            << describe();
    }
    const QStringList shown = shownInChat();
    for (const QString& each : shown) {
        if (!answerLost) {
            EXPECT_FALSE((each == "..." && !lostLiveStays) || each.contains(QLatin1String("is working")))
                << describe();
        }
        // A request whose answer was queued was finished: nobody is told it was not completed (but of the
        // run a kill cut short).
        if (trouble != Trouble::killedWhileTheAgentWorks) {
            EXPECT_FALSE(each.contains(QLatin1String("not completed"))) << describe();
        }
        // Nothing Telegram took is told as failed.
        EXPECT_FALSE(each.contains(QLatin1String("delivery failed"), Qt::CaseInsensitive)) << describe();
    }
    if (repeatsAllowed) {
        EXPECT_TRUE(answerWhole()) << describe();
    } else if (!answer.isEmpty()) {
        if (answer.size() <= telegramChunkCharacters) {
            EXPECT_EQ(shown.count("<answer>"), answerLost ? 0 : answers) << describe();
        }
        EXPECT_EQ(answerInChat().toStdString(), wholeAnswer.toStdString()) << describe();
    }
    switch (trouble) {
    case Trouble::floodOnTheEnd:
        // Flood control is waited out: the live message goes rather than stays as an ended run's.
        EXPECT_FALSE(chatShows([](const QString& text) { return text == LiveResponseMessages::endedText; }))
            << describe();
        break;
    case Trouble::floodAskingLongerThanAStep:
    case Trouble::floodLongerThanTheOldClock: {
        // Each try waited what Telegram asked, however much longer than the outbox's own steps.
        const auto sends = answerSends();
        const auto asked = trouble == Trouble::floodAskingLongerThanAStep ? 2900ms : 60'900ms;
        ASSERT_EQ(sends.size(), trouble == Trouble::floodAskingLongerThanAStep ? 3 : 2) << describe();
        for (qsizetype i = 1; i < sends.size(); ++i)
            EXPECT_GE(sends[i].receivedAt - sends[i - 1].receivedAt, asked) << i << describe();
        break;
    }
    case Trouble::twoAnswersThroughOneOutage:
    case Trouble::killedAfterAnswersDuringAnOutage:
        // The answers reach the chat in the order they came: the run's, then the help's.
        ASSERT_GE(shown.size(), 2) << describe();
        EXPECT_EQ(shown.first().toStdString(), "<answer>") << describe();
        break;

    case Trouble::outageOverTheEnd:
    case Trouble::outageLongerThanTheOldClock:
    case Trouble::everyCallTimesOut:
        // The front the prompt came from was told once that the answers wait, and once that they went.
        if (front() == EndFront::terminal) {
            EXPECT_EQ(countContaining(terminalLines, "cannot be reached"), 1)
                << terminalLines.join('\n').toStdString();
            EXPECT_EQ(countContaining(terminalLines, "answers again"), 1)
                << terminalLines.join('\n').toStdString();
        }
        if (front() == EndFront::window) {
            EXPECT_EQ(countContaining(windowRows, "cannot be reached"), 1)
                << windowRows.join('\n').toStdString();
            EXPECT_EQ(countContaining(windowRows, "answers again"), 1) << windowRows.join('\n').toStdString();
        }
        break;
    default:
        break;
    }
}

// Every row on each front: the chat through the poller, the terminal's and the window's
// copies in the chat.
std::vector<Case> unreliableRows() {
    std::vector<Case> rows;
    const auto everyFront = [&rows](EndingCase ending) {
        for (const EndFront front : {EndFront::chat, EndFront::terminal, EndFront::window})
            rows.push_back(Case{front, ending});
    };
    everyFront({"OutageOverTheEnd", Ending::shortAnswer, shortAnswer, Trouble::outageOverTheEnd});
    everyFront({"AnswerRefusedTwice", Ending::shortAnswer, shortAnswer, Trouble::answerRefusedTwice});
    everyFront({"FloodOnTheEnd", Ending::shortAnswer, shortAnswer, Trouble::floodOnTheEnd});
    everyFront({"SlowDotsBeforeTheAgent", Ending::localModel, "Hello from the local model.",
                Trouble::slowDotsBeforeTheAgent});
    everyFront({"FloodAskingLongerThanAStep", Ending::shortAnswer, shortAnswer,
                Trouble::floodAskingLongerThanAStep});
    everyFront({"FloodLongerThanTheOldClock", Ending::shortAnswer, shortAnswer,
                Trouble::floodLongerThanTheOldClock});
    everyFront({"OutageLongerThanTheOldClock", Ending::shortAnswer, shortAnswer,
                Trouble::outageLongerThanTheOldClock});
    everyFront({"TwoAnswersThroughOneOutage", Ending::shortAnswer, shortAnswer,
                Trouble::twoAnswersThroughOneOutage});
    everyFront({"LostReply", Ending::shortAnswer, shortAnswer, Trouble::lostReply});
    everyFront({"LostReplyToTheLiveMessage", Ending::shortAnswer, shortAnswer, Trouble::lostDotsReply});
    everyFront(
        {"LostReplyToTheLiveMessageOfALongAnswer", Ending::longAnswer, longAnswer(), Trouble::lostDotsReply});
    everyFront({"KilledDuringAnOutage", Ending::shortAnswer, shortAnswer, Trouble::killedDuringAnOutage});
    everyFront({"StartWhileStillDownThenReturn", Ending::shortAnswer, shortAnswer,
                Trouble::startWhileStillDownThenReturn});
    everyFront({"CannotKeepOnDisk", Ending::shortAnswer, shortAnswer, Trouble::cannotKeepOnDisk});
    everyFront({"CannotKeepOnDiskThenKilled", Ending::shortAnswer, shortAnswer,
                Trouble::cannotKeepOnDiskThenKilled});
    everyFront(
        {"DropsAfterTheFirstPiece", Ending::longAnswer, longAnswer(), Trouble::dropsAfterTheFirstPiece});
    everyFront({"KilledWhileTheAgentWorks",
                Ending::cancelWhileTheAgentWorks,
                {},
                Trouble::killedWhileTheAgentWorks});
    everyFront({"KilledAfterAnswersDuringAnOutage", Ending::shortAnswer, shortAnswer,
                Trouble::killedAfterAnswersDuringAnOutage});
    everyFront({"OtherProgramTakesOver", Ending::shortAnswer, shortAnswer, Trouble::otherProgramTakesOver});
    everyFront({"EveryCallTimesOut", Ending::shortAnswer, shortAnswer, Trouble::everyCallTimesOut});
    everyFront({"DiskFullThenKilled", Ending::longAnswer, longAnswer(), Trouble::diskFullThenKilled});
    everyFront({"QuitDuringAnOutage", Ending::shortAnswer, shortAnswer, Trouble::quitDuringAnOutage});
    everyFront(
        {"QuitRightAfterTheAnswer", Ending::shortAnswer, shortAnswer, Trouble::quitRightAfterTheAnswer});
    // A long answer kept through a quit reaches the chat in pieces Telegram takes.
    everyFront({"LongAnswerThroughAQuitDuringAnOutage", Ending::longAnswer, longAnswer(),
                Trouble::quitDuringAnOutage});
    rows.push_back(
        Case{EndFront::chat,
             {"EditInFlightAtQuit", Ending::cancelWhileTheAgentWorks, {}, Trouble::editInFlightAtQuit}});
    rows.push_back(
        Case{EndFront::terminal,
             {"EditInFlightAtQuit", Ending::cancelWhileTheAgentWorks, {}, Trouble::editInFlightAtQuit}});
    rows.push_back(Case{
        EndFront::chat,
        {"QuitDuringALongerOutage", Ending::shortAnswer, shortAnswer, Trouble::quitDuringALongerOutage}});
    rows.push_back(
        Case{EndFront::window,
             {"PromptDuringTheWindUp", Ending::shortAnswer, shortAnswer, Trouble::promptDuringTheWindUp}});
    rows.push_back(
        Case{EndFront::window,
             {"CopyWaitingBehindASlowCopy", Ending::nextPrompt, shortAnswer, Trouble::windowCopyWaiting}});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Network, UnreliableBotAPITest, ::testing::ValuesIn(unreliableRows()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(frontName(std::get<0>(info.param))) +
                                    std::get<1>(info.param).name;
                         });

// The real Codex, asked from the terminal, answers more than one Telegram message holds: the chat that
// followed the run keeps the whole answer, in pieces, and not its "working" status.
class LiveMessageEndWithCodexTest : public RuntimeTest {};

TEST_F(LiveMessageEndWithCodexTest, ALongTerminalAnswerReplacesTheWorkingStatusInTheChat) {
    const auto executable = installedCodex();
    if (!executable)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    env.setVariable("SHELL", "/bin/false");
    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1},
                                               {CodexSettings::executablePath.name(), *executable}})};
    FakeResponsesServer responses;
    responses.replyText = longAnswer();
    // Long enough for the chat to show Codex at work first.
    responses.replyDelay = 2000ms;
    ASSERT_TRUE(pointCodexAtFakeModel(env, responses.baseURL()));
    const auto runtime = makeRuntime(settings);
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));
    runtime->cliSurface().setTerminal(
        {[](const QString&) {}, []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
    runtime->liveResponses().setReplyWait(1500ms);

    ASSERT_TRUE(awaitTask(runtime->cliSurface().submitCLISurfaceInput(QStringLiteral("hello")), 120s));

    QString glued;
    QStringList shown;
    const auto read = [&] {
        glued.clear();
        shown.clear();
        for (const auto& message : server.chatMessages(chat)) {
            shown << message.text.left(40);
            glued += message.text;
        }
        return glued.simplified().remove(' ') == longAnswer().simplified().remove(' ');
    };
    // The reply's copy, in as many messages as it takes, once the live message has gone.
    (void)QTest::qWaitFor([&] { return runtime->liveResponses().isIdle() && read(); }, otherProcessWait);
    // Time for anything more to come.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, 1000ms);
    read();
    EXPECT_EQ(glued.simplified().remove(' ').toStdString(),
              longAnswer().simplified().remove(' ').toStdString())
        << shown.join(" | ").toStdString();
    EXPECT_GE(server.requests("editMessageText").size(), 1) << "the chat never showed Codex at work";
}

} // namespace
} // namespace corvane::test
