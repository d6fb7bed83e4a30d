#include "RuntimeTestFixture.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Delivery/TypingIndicator.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace corvane::test {
namespace {

const QString fakeAgy = testSourcePath(QStringLiteral("../Endpoints/Fixtures/agy"));
const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);

bool textIs(const FakeBotRequest& request, const QString& text) {
    return request.json.value("text").toString() == text;
}

// A runtime whose conversations are mirrored to the chat, closed while the chat holds some of its answers,
// as a network that stalled would: every task it started ends, and none goes on after it.
class RuntimeTearDownTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        env.setVariable("SHELL", "/bin/false");
        const QString bin = env.root() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin) && QFile::copy(fakeAgy, bin + "/agy"));
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
        env.setVariable("FAKE_AGY_STDOUT", "Hello from agy.");
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + QStringLiteral("/project")));
        runtime->selections().selectCustomProvider(
            CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);
    }

    // The methods of the requests that reached the chat from the `from`th on.
    QStringList methodsFrom(qsizetype from) const {
        QStringList methods;
        const auto requests = server.requests();
        for (qsizetype i = from; i < requests.size(); ++i)
            methods << requests[i].method;
        return methods;
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(RuntimeTearDownTest, AWindowClosedDuringARunLeavesNoTaskBehindAndTheChatHearsNothingMore) {
    server.holdAnswers("sendChatAction");
    // The run's live message, which follows the window's copy of the prompt, stays on its way.
    const auto isLiveMessage = [](const FakeBotRequest& request) {
        return !request.json.value("text").toString().startsWith(QStringLiteral("📱 app\n"));
    };
    server.holdAnswers("sendMessage", isLiveMessage);
    bool ended = false;
    auto submitting = runtime->windowFront().submitText(QStringLiteral("hello"), std::nullopt);
    auto watching = submitting.then([&ended](const BridgeSurfaceActionOutcome&) { ended = true; });
    ASSERT_TRUE(server.waitForRequests("sendChatAction"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sent = server.requests("sendMessage");
            return std::any_of(sent.begin(), sent.end(), isLiveMessage);
        },
        otherProcessWait));

    const qsizetype sent = server.requests().size();
    runtime.reset();
    // The run's every wait ended with the runtime, so the window's task came back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, otherProcessWait)) << "a task stayed suspended";
    // No typing beat, live message or reply of the run reaches the chat afterwards: two beats and a half
    // go by without a call.
    holdStill([&] { return server.requests().size(); }, TypingIndicator::defaultInterval * 5 / 2);
    EXPECT_EQ(methodsFrom(sent), QStringList());
}

TEST_F(RuntimeTearDownTest, AReplyWaitingForAnAgentMessageOnItsWayEndsWithTheRuntime) {
    server.holdAnswers("sendMessage",
                       [](const FakeBotRequest& request) { return textIs(request, "Reading."); });
    auto posting = runtime->liveResponses().replaceWithFinal(token, chat, QStringLiteral("Reading."));
    ASSERT_TRUE(server.waitForRequests("sendMessage"));
    bool ended = false;
    auto delivering =
        runtime->delivery().sendMessage(token, chat, BridgeSurfaceMessage{.text = QStringLiteral("Done.")});
    auto watching = delivering.then([&ended](const OutboundDelivery::Result&) { ended = true; });

    const qsizetype sent = server.requests().size();
    runtime.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, otherProcessWait)) << "the reply stayed suspended";
    EXPECT_EQ(methodsFrom(sent), QStringList()) << "the reply went on after the runtime";
}

} // namespace
} // namespace corvane::test
