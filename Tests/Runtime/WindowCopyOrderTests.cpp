#include "PromptedRuntimeFixture.h"

#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Decision = CodexUserDecision;

const QString copyHeader = QStringLiteral("📱 app\n");

bool isWindowCopy(const FakeBotRequest& request) {
    return request.json.value("text").toString().startsWith(copyHeader);
}

// The agent asks for an approval, then answers.
QCoro::Task<ProviderRunResult> askThenAnswer(ProviderRunRequest request) {
    const CodexUserInputRequest question{
        "Codex command approval",
        "Codex wants to run a command.\ncommand: npm test",
        {{"accept", "Approve once", {Decision::Accept{}}}, {"decline", "Deny", {Decision::Decline{}}}},
        std::nullopt,
        std::nullopt};
    co_await request.decisionHandler(question);
    CodexExecutionResult result;
    result.message = QStringLiteral("The tests pass.");
    co_return result;
}

// The agent says what it will do, asks the user to act, and answers.
QCoro::Task<ProviderRunResult> sayAskThenAnswer(ProviderRunRequest request) {
    co_await request.progressHandler(
        {ProviderProgressUpdate::AssistantMessage{QStringLiteral("I will read the loader first.")}});
    co_await request.progressHandler(
        {ProviderProgressUpdate::UserActionRequired{QStringLiteral("Sign in to the registry to go on.")}});
    CodexExecutionResult result;
    result.message = QStringLiteral("The tests pass.");
    co_return result;
}

// What is typed in the window is copied to the configured chat, and what answers it follows that copy
// there, however slow the chat is to take it.
class WindowCopyOrderTest : public PromptedRuntimeTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PromptedRuntimeTest::SetUp());
        runtime->liveResponses().setReplyWait(500ms);
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates"));
        server.holdAnswers("sendMessage", isWindowCopy);
    }

    // The chat as a person sees it, oldest first, without the bridge's greeting.
    QList<FakeChatMessage> shown() const {
        QList<FakeChatMessage> messages;
        for (const auto& message : server.chatMessages(chat))
            if (!message.text.endsWith(QLatin1String(" is now online.")))
                messages << message;
        return messages;
    }
    QString listed() const {
        QStringList texts;
        for (const auto& message : shown())
            texts << QString::number(message.messageID) + ":" + message.text.left(30) + " ->" +
                         QString::number(message.replyTo.value_or(0));
        return texts.join(" | ");
    }
};

TEST_F(WindowCopyOrderTest, ARunsLiveMessageQuestionAndAnswerFollowThePromptsCopy) {
    runtime->providerDispatch().setRunner(
        AgentProvider::codex,
        [](ProviderRunRequest request, ProviderModelRoute) { return askThenAnswer(std::move(request)); });
    bool ended = false;
    auto prompting = runtime->windowFront().submitText("run the tests", std::nullopt);
    auto watching = prompting.then([&ended](const BridgeSurfaceActionOutcome&) { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->promptRunner().isExecuting(); }, otherProcessWait));
    holdStill([&] { return sentTo(configuredChat).size(); }, std::chrono::milliseconds(300));
    // Nothing of the run went ahead of the copy the chat has not taken yet.
    EXPECT_EQ(sentTo(configuredChat).size(), 1) << listed().toStdString();

    server.releaseHeldAnswers();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto messages = shown();
            return std::any_of(messages.begin(), messages.end(), [&](const FakeChatMessage& message) {
                return message.text.startsWith("Codex command approval");
            });
        },
        otherProcessWait))
        << listed().toStdString();
    // Approved in the chat.
    QString approve;
    for (const auto& sent : sentTo(configuredChat))
        if (sent.json.value("text").toString().startsWith("Codex command approval"))
            approve = FakeBotAPIServer::firstButtonData(sent.json);
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, approve, shown().last().messageID));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, otherProcessWait)) << listed().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown().last().text == "The tests pass."; }, otherProcessWait))
        << listed().toStdString();
    // The live message goes once the answer is in; whatever else the run left under way has a second to
    // land.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown().size() <= 3; }, otherProcessWait))
        << listed().toStdString();
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(1000));

    // The copy first; the question and the answer reply to it; the live message went with the run.
    const auto messages = shown();
    ASSERT_EQ(messages.size(), 3) << listed().toStdString();
    EXPECT_EQ(messages[0].text, copyHeader + "run the tests");
    EXPECT_TRUE(messages[1].text.startsWith("Codex command approval")) << listed().toStdString();
    EXPECT_EQ(messages[1].replyTo, messages[0].messageID) << listed().toStdString();
    EXPECT_EQ(messages[2].text, "The tests pass.");
    EXPECT_EQ(messages[2].replyTo, messages[0].messageID) << listed().toStdString();
}

TEST_F(WindowCopyOrderTest, WhatTheRunSaysAndAsksMeanwhileFollowsThePromptsCopy) {
    runtime->providerDispatch().setRunner(
        AgentProvider::codex,
        [](ProviderRunRequest request, ProviderModelRoute) { return sayAskThenAnswer(std::move(request)); });
    bool ended = false;
    auto prompting = runtime->windowFront().submitText("run the tests", std::nullopt);
    auto watching = prompting.then([&ended](const BridgeSurfaceActionOutcome&) { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, otherProcessWait)) << listed().toStdString();
    holdStill([&] { return sentTo(configuredChat).size(); }, std::chrono::milliseconds(300));
    // Nothing of the run went ahead of the copy the chat has not taken yet.
    EXPECT_EQ(sentTo(configuredChat).size(), 1) << listed().toStdString();

    server.releaseHeldAnswers();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown().isEmpty() && shown().last().text == "The tests pass."; }, otherProcessWait))
        << listed().toStdString();
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(1000));
    const auto messages = shown();
    ASSERT_GE(messages.size(), 3) << listed().toStdString();
    EXPECT_EQ(messages.first().text, copyHeader + "run the tests") << listed().toStdString();
    EXPECT_EQ(messages.last().text, "The tests pass.") << listed().toStdString();
    for (const auto& message : messages)
        EXPECT_FALSE(message.text == "..." || message.text.contains("is working")) << listed().toStdString();
}

TEST_F(WindowCopyOrderTest, ACopyTheChatHasNoRoomForIsDroppedAndTheChatIsToldHowMany) {
    // Each line is two sends, its copy and its answer; the first copy is on its way, the rest wait.
    const int lines = 60;
    const int dropped = 2 * lines - 1 - int(AppSurfaceReplies::queueLimit);
    // A hundred messages at Telegram's pace for one chat would take minutes: the pace is not what is tried.
    ChatOutbox::Policy unpaced = runtime->outbox().policy();
    unpaced.chatPace = unpaced.overallPace = 0ms;
    runtime->outbox().setPolicy(unpaced);
    for (int line = 0; line < lines; ++line)
        ASSERT_TRUE(awaitTask(runtime->windowFront().submitText("/help", std::nullopt), 20s));
    int logged = 0;
    for (const auto& entry : runtime->log().entries())
        logged += entry.text.contains("App mirror dropped a message") ? 1 : 0;
    EXPECT_EQ(logged, dropped);

    server.releaseHeldAnswers();
    const QString told =
        QString::number(dropped) + " messages from the app were not copied here: the chat did not keep up.";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !shown().isEmpty() && shown().last().text == told; }, otherProcessWait))
        << listed().toStdString();
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(500));
    // The kept copies and answers, in order, then the count; nothing after it.
    const auto messages = shown();
    EXPECT_EQ(messages.last().text, told);
    qsizetype copies = 0;
    for (const auto& message : messages)
        copies += message.text.startsWith(copyHeader) ? 1 : 0;
    EXPECT_EQ(copies, (AppSurfaceReplies::queueLimit + 2) / 2);
}

} // namespace
} // namespace corvane::test
