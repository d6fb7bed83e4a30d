#include "PromptedRuntimeFixture.h"

#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>

#include <QJsonArray>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// What a program writes for a terminal, each beside a word that must still be seen: colours, a window
// title, the clipboard, a cleared screen, a bell, a backspace, a bare carriage return, and the C1 forms.
const QString reply = QString::fromUtf16(u"\x1b[31mred\x1b[0m \x1b]0;title\x07titled \x1b]52;c;ZXZpbA==\x07"
                                         u"clipped \x1b[2J\x1b[Hcleared \x07rung abX\x08"
                                         u"c one\rtwo "
                                         u"\x9b"
                                         u"31mcsi \x9d"
                                         u"0;t\x9c"
                                         u"osc \x85next");
// Two entries show that controls are carried out, not just dropped: in "abX", backspace, "c" the X
// is erased and "abc" remains, and the bare carriage return becomes a line feed. The literals
// above are split after some escapes because \x takes in all the hex digits that follow, so \x08
// directly before c would be read as \x08c.
const QStringList seenWords{"red", "titled",   "clipped", "cleared", "rung",
                            "abc", "one\ntwo", "csi",     "osc",     "next"};

// The first character a front would act on or show as a box: ESC, a C0 control other than tab and line
// feed, DEL or a C1 control; nothing when there is none.
std::optional<int> controlIn(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Works on UTF-16 units. Surrogates start at 0xD800, far outside both ranges, so an emoji
        // is not mistaken for a control.
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u <= 0x9F))
            return int(u);
    }
    return std::nullopt;
}

// A running bridge whose agent answers with `reply`.
class AgentControlBytesTest : public PromptedRuntimeTest,
                              public ::testing::WithParamInterface<NamedCase<AgentControlBytesTest>> {
public:
    // Like the other prepare methods, returns nullopt when the agent is ready, or the reason why
    // the test has to be skipped.
    std::optional<std::string> codex() {
        responses.replyText = reply;
        return useRealCodex(env, settings, responses);
    }
    std::optional<std::string> claude() {
        messages.replyText = reply;
        return useRealClaude(env, settings, runtime->selections(), messages);
    }
    std::optional<std::string> registeredClaude() {
        messages.replyText = reply;
        return useRegisteredClaude(env, settings, runtime->selections(), runtime->customProviderStore(),
                                   messages);
    }
    std::optional<std::string> antigravity() {
        const QString bin = env.root() + QStringLiteral("/bin");
        if (!QDir().mkpath(bin) ||
            !QFile::copy(testSourcePath(QStringLiteral("../Endpoints/Fixtures/agy")), bin + "/agy"))
            return "the Antigravity stand-in could not be put in place";
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
        env.setVariable("FAKE_AGY_STDOUT", reply.toUtf8());
        runtime->selections().selectCustomProvider(
            CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);
        return std::nullopt;
    }
    std::optional<std::string> localModel() {
        FakeChatCompletionsServer::Reply answer;
        answer.pieces = {FakeChatCompletionsServer::deltaEvent(reply),
                         FakeChatCompletionsServer::doneEvent()};
        // Two equal answers, because the test asks twice: once from the chat and once from the
        // window.
        endpoint.replies = {answer, answer};
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        return std::nullopt;
    }

    // Every text the chat was sent or had edited, and every text the window was given.
    QStringList shownTexts() const {
        QStringList texts;
        // Edits count as well as new messages, so a control that appeared briefly in a partial
        // text and was edited away later still fails the test.
        for (const auto& request : server.requests())
            if (request.method == "sendMessage" || request.method == "editMessageText")
                texts << request.json.value("text").toString();
        for (const BridgeSurfaceEvent& event : events)
            texts << event.message.text << event.message.followUpTexts;
        return texts;
    }

    FakeChatCompletionsServer endpoint;
};

// Whichever agent answers and whichever front asks, the chat and the window show the reply's words and
// none of its control characters.
TEST_P(AgentControlBytesTest, TheChatAndTheWindowShowPlainText) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    runtime->startBridge();
    // Waits until the bridge has asked for updates, so the message is queued for one that is
    // already polling.
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(
        QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, "hello", owner, 103)}});
    // "cleared" stands in the middle of the reply and serves as its marker, telling the answer
    // from other messages in the chat.
    const auto replied = [&] {
        for (const auto& message : server.chatMessages(chat))
            if (message.text.contains("cleared"))
                return true;
        return false;
    };
    // Both conditions are needed: the word can appear in a partial text while the agent is still
    // running, and the window's prompt should not meet a busy runner. qWaitFor keeps the event
    // loop turning meanwhile.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return replied() && !runtime->promptRunner().isExecuting(); }, 120'000));
    const auto window =
        awaitTask(runtime->windowFront().submitText(QStringLiteral("again"), std::nullopt), 120s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, 120'000));

    // Both loops keep the last match, so a finished text takes the place of an earlier partial
    // one.
    QString windowReply;
    for (const BridgeSurfaceEvent& event : events)
        if (event.message.text.contains("cleared"))
            windowReply = event.message.text;
    ASSERT_FALSE(windowReply.isEmpty()) << "the window shows the reply";
    QString chatReply;
    for (const auto& message : server.chatMessages(chat))
        if (message.text.contains("cleared"))
            chatReply = message.text;
    for (const QString& word : seenWords) {
        EXPECT_TRUE(windowReply.contains(word)) << word.toStdString() << " in " << windowReply.toStdString();
        EXPECT_TRUE(chatReply.contains(word)) << word.toStdString() << " in " << chatReply.toStdString();
    }
    // Checks all the gathered texts, not just the two replies above, and names the first control
    // of each offending text in hex, for example U+9b.
    for (const QString& text : shownTexts())
        if (const auto control = controlIn(text))
            ADD_FAILURE() << "U+" << QString::number(*control, 16).toStdString() << " in "
                          << text.toStdString();
}

// The names are distinct and free of spaces, as GoogleTest requires of parameter names. The
// lambdas capture nothing and get the running fixture as their argument, since no fixture exists
// yet when this list is built.
INSTANTIATE_TEST_SUITE_P(
    Agents, AgentControlBytesTest,
    ::testing::Values(
        NamedCase<AgentControlBytesTest>{"Codex", [](AgentControlBytesTest& test) { return test.codex(); }},
        NamedCase<AgentControlBytesTest>{"Claude", [](AgentControlBytesTest& test) { return test.claude(); }},
        NamedCase<AgentControlBytesTest>{"RegisteredCLI",
                                         [](AgentControlBytesTest& test) { return test.registeredClaude(); }},
        NamedCase<AgentControlBytesTest>{"Antigravity",
                                         [](AgentControlBytesTest& test) { return test.antigravity(); }},
        NamedCase<AgentControlBytesTest>{"LocalModel",
                                         [](AgentControlBytesTest& test) { return test.localModel(); }}),
    caseName);

} // namespace
} // namespace corvane::test
