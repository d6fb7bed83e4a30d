#include "RuntimeTestFixture.h"

#include "Platform/DescriptorHeadroom.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/ResourceLimit.h"

namespace corvane::test {
namespace {

const QString agentAnswer = QStringLiteral("The loader reads the new key now.");

QCoro::Task<ProviderRunResult> answerAtOnce(ProviderRunRequest, ProviderModelRoute) {
    CodexExecutionResult result;
    result.message = agentAnswer;
    co_return result;
}

// A chat prompt that comes while the bridge has fewer file descriptors free than a run may take is not
// run: the chat hears why in words of its own, rather than the run failing wherever it happens to find
// none (or a thread started without one ending the program), and the bridge goes on: once descriptors are
// free again the prompt sent again is answered.
class DescriptorReserveTest : public RuntimeTest {};

TEST_F(DescriptorReserveTest, AChatPromptShortOfDescriptorsFailsWithItsOwnTextAndTheBridgeGoesOn) {
    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    const auto runtime = makeRuntime(settings);
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));
    runtime->providerDispatch().setRunner(AgentProvider::codex, answerAtOnce);
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates"));
    const auto shows = [&](const QString& text) {
        qsizetype count = 0;
        for (const auto& message : server.chatMessages(chat))
            count += message.text.contains(text) ? 1 : 0;
        return count;
    };

    const QString shortage = QStringLiteral("too few file descriptors left");
    const auto use = descriptorUse();
    ASSERT_TRUE(use);
    {
        // Enough left for the bridge's own connections, fewer than a run may take.
        const ResourceLimit few(RLIMIT_NOFILE, rlim_t(use->open + PromptRunner::descriptorsPerRun / 2));
        ASSERT_TRUE(few.applied());
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shows(shortage) + shows(agentAnswer) > 0; }, otherProcessWait));
    }
    EXPECT_EQ(shows(shortage), 1);
    EXPECT_EQ(shows(agentAnswer), 0) << "the prompt ran";

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(agentAnswer) == 1; }, otherProcessWait));
    EXPECT_EQ(shows(shortage), 1);
}

} // namespace
} // namespace corvane::test
