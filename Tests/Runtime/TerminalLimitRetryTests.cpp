#include "PromptedRuntimeFixture.h"

#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Questions/RateLimitRecovery.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The first run meets the agent's usage limit, which ends two minutes after a moment ten minutes ago;
// every later run answers.
QCoro::Task<ProviderRunResult> limitedOnce(std::shared_ptr<int> runs, QString limitText) {
    if (++*runs == 1)
        co_return std::unexpected(ProviderRunError{limitText, false, ReportedUsageLimit{true, std::nullopt}});
    CodexExecutionResult answer;
    answer.message = QStringLiteral("The loader is fixed.");
    co_return answer;
}

// A prompt typed in the terminal that meets the limit, whose offer is answered there by number with the
// automatic re-send: the re-sent prompt's answer comes back to the terminal and the chat's copy, never to
// the window's conversation.
class TerminalLimitRetryTest : public PromptedRuntimeTest {
protected:
    void SetUp() override {
        PromptedRuntimeTest::SetUp();
        runtime->rateLimitRecovery().setClock([this] { return reference; });
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
        runtime->providerDispatch().setRunner(
            AgentProvider::codex, [runs = runs, text = limitText](ProviderRunRequest, ProviderModelRoute) {
                return limitedOnce(runs, text);
            });
    }

    static QStringList texts(const BridgeSurfaceActionOutcome& outcome) {
        QStringList shown;
        for (const auto& message : outcome.appended)
            shown << message.text;
        return shown;
    }

    QDateTime reference = QDateTime::currentDateTime().addSecs(-600);
    QString limitText =
        "You have hit your usage limit, try again at " + reference.addSecs(120).toString("H:mm") + ".";
    std::shared_ptr<int> runs = std::make_shared<int>(0);
};

TEST_F(TerminalLimitRetryTest, TheResentPromptsAnswerComesBackToTheTerminalAndTheChatNotTheWindow) {
    const auto limited = awaitTask(runtime->cliSurface().submitCLISurfaceInput("please fix the loader"), 30s);
    ASSERT_TRUE(limited);
    const QString offered = texts(*limited).join('\n');
    ASSERT_TRUE(offered.contains("[2] 복구 시간에 자동 재입력")) << offered.toStdString();

    const auto scheduled = awaitTask(runtime->cliSurface().submitCLISurfaceInput("2"), 30s);
    ASSERT_TRUE(scheduled);
    ASSERT_TRUE(texts(*scheduled).join('\n').contains("Token recovery auto retry scheduled: "))
        << texts(*scheduled).join('\n').toStdString();

    // The limit's time has come: the prompt goes again at once and its answer is printed on the terminal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return printedOnTerminal.join('\n').contains("The loader is fixed."); },
                                otherProcessWait))
        << "terminal:\n"
        << printedOnTerminal.join('\n').toStdString();
    EXPECT_EQ(*runs, 2);
    // The chat's copy of the terminal's conversation gets it once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto requests = server.requests();
            return std::any_of(requests.begin(), requests.end(), [](const auto& request) {
                return request.json.value("text").toString().contains("The loader is fixed.");
            });
        },
        otherProcessWait));
    QTest::qWait(300);
    qsizetype copies = 0;
    for (const auto& message : server.chatMessages(chat))
        copies += message.text.contains("The loader is fixed.");
    EXPECT_EQ(copies, 1);
    // The window's conversation is not where the prompt came from.
    for (const auto& event : events)
        EXPECT_FALSE(event.origin == BridgeSurfaceEvent::Origin::app &&
                     event.message.text.contains("The loader is fixed."))
            << "shown in the window: " << event.message.text.toStdString();
}

} // namespace
} // namespace corvane::test
