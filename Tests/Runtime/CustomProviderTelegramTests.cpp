/*
 * Registers a custom provider by typing into a Telegram chat served by a fake Bot API server, then
 * checks the replies, the saved definition, the selection and the probe. The set-up starts the
 * bridge and waits until it polls; after that each typed message is queued as an update, and the
 * next message sent to the chat is taken as its answer. The steps form one conversation, so their
 * order matters. At the end a second runtime on the same settings has to find the provider again.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Projects/CustomProviderDefinitions.h"
#include "Projects/ProjectLocation.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Support/AwaitTask.h"
#include "Support/TestPaths.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QFile>
#include <QJsonArray>

namespace corvane::test {
namespace {

// The registration dialogue as a Telegram chat goes through it, against a provider program that takes its
// prompt only on standard input.
class CustomProviderTelegramTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    // The text of the next message the chat is sent after `text` is typed.
    QString say(const QString& text, qint64 from = owner) {
        // The count is taken before the update is queued: an answer that came in between would be
        // counted as old, and the wait would run out.
        const qsizetype before = sentTo(configuredChat).size();
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, from));
        // An empty string means that no answer came in time, which the callers' text comparisons
        // then report.
        if (!QTest::qWaitFor([&] { return sentTo(configuredChat).size() > before; }, otherProcessWait))
            return {};
        return sentTo(configuredChat).last().json.value("text").toString();
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(CustomProviderTelegramTest, AProviderRegisteredInTheChatIsProbedSelectedAndRemembered) {
    const QString program =
        testSourcePath(QStringLiteral("../CustomProviders/Fixtures/stdin-only-provider.sh"));
    ASSERT_TRUE(QFile::exists(program));

    EXPECT_EQ(say("/custom_provider add"), "Send custom provider name. Send /cancel or tap Cancel to stop.");
    // A stranger's reply never reaches the dialogue.
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "Intruder", owner + 1));
    // The stranger's update was queued first, so had it been taken as the name, this answer would
    // speak of Intruder.
    EXPECT_EQ(say("Stdin Bot"), "Send CLI execution command for Stdin Bot.\nExamples: gemini, npx "
                                "@google/gemini-cli, codex --profile "
                                "work\nThe whole message is saved as the command.");
    const QString saved = say(program);
    EXPECT_TRUE(saved.startsWith("Provider saved: Stdin Bot\nCommand: " + program +
                                 "\nDetected: Prompt on stdin\n\nProvider selected: Stdin Bot\n"))
        << saved.toStdString();
    const auto definition = runtime->customProviderStore().provider(QStringLiteral("Stdin Bot"));
    ASSERT_TRUE(definition);
    EXPECT_EQ(runtime->selections().customProviderID(), definition->id);
    ASSERT_TRUE(definition->lastProbe);
    EXPECT_EQ(definition->lastProbe->attempts.size(), 5);

    EXPECT_EQ(say("/custom_provider remove Codex"), "Built-in providers cannot be removed: Codex");
    // A stranger's tap on a removal button is dropped unanswered.
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(
        configuredChat, owner + 1, "provider:custom:remove:" + customProviderIDText(definition->id),
        server.lastMessageID()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.allUpdatesTaken(); }, otherProcessWait));
    // An answer that must not come cannot be waited for, and an update taken is not yet an update
    // handled, so the chat calls get time to settle before the check.
    holdStill([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    EXPECT_TRUE(server.requests("answerCallbackQuery").isEmpty());
    EXPECT_TRUE(runtime->customProviderStore().provider(definition->id));

    // The first runtime is gone before the second starts, so the second must learn of the provider
    // from what was stored.
    runtime.reset();
    auto restarted = makeRuntime(settings);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return restarted->customProviderStore().hasRead(); }, otherProcessWait));
    EXPECT_EQ(restarted->customProviderStore().provider(definition->id), definition);
    const auto stored =
        ProjectMemoryStore::loadCustomProviderDefinitions(ProjectMemoryStore::globalMemoryProjectPath);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->first().toObject().value("name").toString(), "Stdin Bot");
}

} // namespace
} // namespace corvane::test
