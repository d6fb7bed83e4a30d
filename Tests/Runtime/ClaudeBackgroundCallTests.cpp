/*
 * Runs the real Claude Code against a fake model server and a fake Bot API, to check a permission
 * question that comes up while the turn is still going. SetUp scripts the model's calls; the test
 * then sends one chat message, waits until the question has buttons, taps the first and waits for
 * the command's output in the chat. The two helpers read the fake server afresh at each call, so
 * they serve both as polled conditions and as failure text.
 */
#include "PromptedRuntimeFixture.h"

#include "Runtime/Prompt/PromptRunner.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/Waits.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The real Claude Code starts a subagent in the background, then calls Bash itself while the subagent
// still works. Claude cannot stop its turn at that call, so the question reaches the chat while the
// process runs, and the agent gets the answer tapped there.
class ClaudeBackgroundCallTest : public PromptedRuntimeTest {
protected:
    void SetUp() override {
        PromptedRuntimeTest::SetUp();
        messages.toolCall =
            FakeMessagesServer::ToolCall{"Agent", QJsonObject{{"description", "Delegated work"},
                                                              {"prompt", "SUBTASK: look around"},
                                                              {"subagent_type", "general-purpose"}}};
        messages.followUpCall =
            FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo mine"}}, {}, "toolu_mine"};
        // The word matches the subagent's prompt above, so the delay keeps the subagent at work
        // while the main agent calls Bash.
        messages.promptDelay = std::pair{QStringLiteral("SUBTASK"), std::chrono::milliseconds(4000)};
        messages.replyText = "Done.";
        // A returned text says why the real agent cannot be used here; the test is then skipped,
        // not failed.
        if (const auto missing = useRealClaude(env, settings, runtime->selections(), messages))
            GTEST_SKIP() << *missing;
    }

    // The buttons of the chat's newest message that has some, and that message's id.
    std::pair<QStringList, qint64> question() const {
        for (const auto& message : server.chatMessages(chat))
            if (message.text.contains("Claude wants to use Bash.")) {
                QStringList ids;
                // The chat supplies the message id, the recorded requests supply the buttons. The
                // first button of each keyboard row is taken, so the list has one id per row.
                for (const auto& request : sentTo(configuredChat))
                    if (request.json.value("text").toString().contains("Claude wants to use Bash."))
                        for (const auto& row :
                             request.json.value("reply_markup").toObject().value("inline_keyboard").toArray())
                            ids << row.toArray()[0].toObject().value("callback_data").toString();
                return {ids, message.messageID};
            }
        // An empty list means that the question has not come yet, which is what the test polls on.
        return {};
    }

    std::string shown() const {
        QStringList lines;
        for (const auto& message : server.chatMessages(chat))
            lines << message.text;
        return lines.join("\n---\n").toStdString();
    }
};

TEST_F(ClaudeBackgroundCallTest, TheAgentsOwnCallIsAskedInTheChatAndGetsTheAnswer) {
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(QJsonObject{
        {"message", FakeBotAPIServer::message(configuredChat, "Delegate, then run it yourself", owner, 11)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !question().first.isEmpty(); }, 120'000)) << shown();
    const auto [buttons, questionID] = question();
    EXPECT_TRUE(QString::fromStdString(shown()).contains("Claude wants to use Bash.\n\ncommand: echo mine"))
        << shown();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, buttons[0], questionID));
    const bool answered = QTest::qWaitFor(
        [&] {
            // Both must hold in the same poll: the output of "echo mine" is in the chat and the
            // runner is idle. The checks below then see the chat as the finished run left it.
            for (const auto& message : server.chatMessages(chat))
                if (message.text.contains("Done. Tool said: mine"))
                    return !runtime->promptRunner().isExecuting();
            return false;
        },
        120'000);
    EXPECT_TRUE(answered) << shown();
    // Exactly one: the question's text is still in the chat after the tap, and the call was not
    // asked about a second time.
    EXPECT_EQ(QString::fromStdString(shown()).count("Claude wants to use Bash."), 1) << shown();
    EXPECT_FALSE(QString::fromStdString(shown()).contains("internal error")) << shown();
}

} // namespace
} // namespace corvane::test
