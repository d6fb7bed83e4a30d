#include "WindowOverRuntimeFixture.h"
#include "WindowPage.h"

#include "Conversation/BridgeWebView.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/AwaitTask.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/ScriptedCodexAgent.h"
#include "Support/Waits.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Vocabulary/VocabularySettings.h"

#include <QSet>
#include <QTest>
#include <QWebEnginePage>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString chat = QStringLiteral("4242");
// What begins the chat's copy of a line typed in the window.
const QString copyHeader = QStringLiteral("📱 app\n");
const QString prompt = QStringLiteral("please look at the loader");
const QString answer = QStringLiteral("The loader reads the new key now.");

// What a run's live message shows until the agent has more to say.
bool showsWork(const QString& text) {
    return text == "..." || text.endsWith(QLatin1String(" is working..."));
}

bool isWindowCopy(const FakeBotRequest& request) {
    return request.json.value("text").toString().startsWith(copyHeader);
}

// A line typed in the composer while the run works, how long the agent works, and how each message the
// chat shows of the run and the line begins, beside their copies.
struct TypedMeanwhile {
    const char* name;
    QString line;
    int agentSeconds;
    QStringList replies;
};

void PrintTo(const TypedMeanwhile& typed, std::ostream* out) {
    *out << typed.name;
}

// The window as a person uses it, over the real runtime, with the configured chat following its runs:
// lines are typed into the conversation page's composer and sent with Return.
class ComposerRunInChatTest : public WindowOverRuntimeTest,
                              public ::testing::WithParamInterface<TypedMeanwhile> {
public:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        ASSERT_TRUE(VocabularySettings::telegramBotToken.write(settings, server.token()));
        ASSERT_TRUE(VocabularySettings::telegramChatID.write(settings, chat));
        ASSERT_NO_FATAL_FAILURE(WindowOverRuntimeTest::SetUp());
        // Progress reaches the live message soon, and a run's end clears it soon: the test waits for both.
        runtime().liveResponses().setUpdateDelay(200ms);
        runtime().liveResponses().setReplyWait(1500ms);

        // The window asks for the status when it first appears; its copy and answer reach the chat first.
        ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
        ASSERT_TRUE(server.waitForRequests("sendMessage", 2)) << listed();
        holdQuietSpell([&] { return server.lastChatCallAt(); }, 300ms);
        before = server.requests("sendMessage").size();
        lastBefore = server.lastMessageID();
    }

    QVariant evaluate(const QString& script) { return evaluateInPage(*view, script); }
    QString composer() { return evaluate("document.getElementById('input').value").toString(); }

    void type(const QString& line) { typeInComposer(*view, line); }

    void agentWorks(int seconds) {
        const QString agent = env.root() + "/agent";
        ASSERT_TRUE(writeScriptedCodexAgent(agent, {codexTurnStart(), "sleep " + QString::number(seconds),
                                                    codexAgentMessage("m1", answer), codexTurnEnd()}));
        CustomProviderProbeResult probe;
        probe.detectedPreset = CustomProviderPreset::printPositional;
        const auto mine = awaitTask(runtime().customProviderStore().add("Mine", agent, probe)).value();
        ASSERT_TRUE(mine);
        runtime().selections().selectCustomProvider(mine->id, true);
    }

    // What the bridge sent the chat since the window's first status, in the order it sent it.
    QList<FakeBotRequest> sentSinceStart() const { return server.requests("sendMessage").mid(before); }

    // The run's live messages the chat still shows: a "..." and each message its progress was written
    // into, the status panel aside.
    QStringList liveMessagesLeft() const {
        QSet<qint64> edited;
        const auto panel = runtime().telegramFrontAdapter().chat(chat).statusPanelMessageID();
        for (const auto& request : server.requests("editMessageText"))
            if (request.json.value("message_id").toInteger() != panel)
                edited.insert(request.json.value("message_id").toInteger());
        QStringList left;
        for (const auto& message : server.chatMessages(chat))
            if ((edited.contains(message.messageID) || showsWork(message.text)) && message.text != answer)
                left << message.text;
        return left;
    }

    std::string listed() const {
        QStringList shown;
        for (const auto& message : server.chatMessages(chat))
            shown << QString::number(message.messageID) + ":" + message.text.left(40);
        QStringList requests;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                requests << request.method + " " + QString::fromUtf8(request.body.left(120));
        return ("\nchat: " + shown.join(" | ") + "\nrequests:\n" + requests.join('\n')).toStdString();
    }

    FakeBotAPIServer server;
    BridgeWebView* view = nullptr;
    qsizetype before = 0;
    qint64 lastBefore = 0;
};

TEST_P(ComposerRunInChatTest, TheChatShowsThePromptFirstAndKeepsNoLiveMessageOfTheRun) {
    ASSERT_NO_FATAL_FAILURE(agentWorks(GetParam().agentSeconds));
    // The chat is slow to take the copy of what is typed.
    server.holdAnswers("sendMessage", isWindowCopy);
    ASSERT_NO_FATAL_FAILURE(type(prompt));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime().promptRunner().isExecuting(); }, otherProcessWait))
        << listed();
    holdStill([&] { return sentSinceStart().size(); }, 500ms);
    // Nothing of the run went ahead of the copy the chat has not taken yet.
    ASSERT_EQ(sentSinceStart().size(), 1) << listed();
    EXPECT_EQ(sentSinceStart().first().json.value("text").toString(), copyHeader + prompt);
    server.releaseHeldAnswers();

    // Typed once the chat shows the agent at work.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto messages = server.chatMessages(chat);
            return std::any_of(messages.begin(), messages.end(), [](const FakeChatMessage& message) {
                return message.text.endsWith(QLatin1String(" is working..."));
            });
        },
        otherProcessWait))
        << listed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime().liveResponses().liveMessageID(chat).has_value(); },
                                otherProcessWait))
        << listed();
    ASSERT_NO_FATAL_FAILURE(type(GetParam().line));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime().promptRunner().isExecuting(); }, 60'000)) << listed();
    // What the chat shows since the window's first status: the prompt's copy first, the line's copy, one
    // message for each reply, and the answer, when the run gives one, last (the line came while the agent
    // worked).
    const auto shownSinceStatus = [&] {
        QStringList texts;
        for (const auto& message : server.chatMessages(chat))
            if (message.messageID > lastBefore)
                texts << message.text;
        return texts;
    };
    const QStringList expected =
        QStringList{copyHeader + prompt, copyHeader + GetParam().line} + GetParam().replies;
    // The run's live messages end and every reply lands, however long a busy machine takes; then what
    // would come on top (a late progress flush, a reply sent twice) has longer than the progress flush
    // and the wait for a reply that never comes to land.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return runtime().liveResponses().isIdle() && liveMessagesLeft().isEmpty() &&
                   shownSinceStatus().size() >= expected.size();
        },
        otherProcessWait))
        << listed();
    holdQuietSpell([&] { return server.lastChatCallAt(); }, 3000ms);

    EXPECT_EQ(liveMessagesLeft().join(" | ").toStdString(), "") << listed();
    const QStringList shown = shownSinceStatus();
    ASSERT_EQ(shown.size(), expected.size()) << listed();
    EXPECT_EQ(shown.first(), copyHeader + prompt) << listed();
    for (const QString& start : expected)
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const QString& text) { return text.startsWith(start); }),
                  1)
            << start.toStdString() << listed();
    if (GetParam().replies.contains(answer)) {
        EXPECT_EQ(shown.last(), answer) << listed();
    }
}

INSTANTIATE_TEST_SUITE_P(
    TypedWhileTheAgentWorks, ComposerRunInChatTest,
    ::testing::Values(TypedMeanwhile{"Status", "/status", 5, {"bridge: ", answer}},
                      // The registered CLI is named as itself.
                      TypedMeanwhile{
                          "Cancel", "/cancel", 30, {"Mine cancel signal sent.", "Mine run cancelled."}}),
    [](const ::testing::TestParamInfo<TypedMeanwhile>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
