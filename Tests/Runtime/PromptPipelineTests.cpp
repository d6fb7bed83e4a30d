/*
 * Sends a chat message through a whole bridge runtime and checks what comes back, once with no
 * project selected and once with the installed Codex CLI answering from a fake model server.
 * startWith builds the settings and the runtime and waits for the first poll; a test then queues
 * an update and waitForSent watches the messages to the chat. The second test follows its prompt
 * further, into the model's requests, the stored usage and the surface events. Without an
 * installed CLI that test is skipped.
 */
#include "RuntimeTestFixture.h"

#include "Codex/CodexSettings.h"
#include "Commands/BridgeFeature.h"
#include "Platform/AppDataDirectory.h"
#include "Runtime/Base/PromptEnvelope.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/AwaitTask.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class PromptPipelineTest : public RuntimeTest {
protected:
    void startWith(const QJsonObject& extra) {
        QJsonObject values = configured({{"telegram.chatID", QString::number(configuredChat)},
                                         {"telegram.allowedUserID", QString::number(owner)},
                                         {"telegram.lastUpdateID", 1}});
        // insert replaces a value already stored under a key, so `extra` can override the three
        // defaults as well as add to them.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            values.insert(it.key(), it.value());
        settings = std::make_unique<InMemorySettingsStore>(values);
        runtime = makeRuntime(*settings);
        runtime->startBridge();
        // Returning only after the first poll means a test queues its update for a bridge that is
        // already asking for them.
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    // The reply sent to the chat after the prompt, waiting until one arrives that satisfies `done`.
    bool waitForSent(const std::function<bool(const QString&)>& done, std::chrono::milliseconds deadline) {
        // qWaitFor keeps the event loop running between checks, which the runtime on this thread
        // needs to make progress. Every check reads the whole list again, so a match sent before
        // the call counts too.
        return QTest::qWaitFor(
            [&] {
                for (const auto& request : sentTo(configuredChat))
                    if (done(request.json.value("text").toString()))
                        return true;
                return false;
            },
            int(deadline.count()));
    }

    // Declared before the runtime made from it, so it is destroyed after the runtime.
    std::unique_ptr<InMemorySettingsStore> settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(PromptPipelineTest, WithoutAProjectTheChatIsAskedToChooseOne) {
    startWith({});
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
    ASSERT_TRUE(
        waitForSent([](const QString& text) { return text.startsWith("No project selected."); }, 10s));
    const auto sent = sentTo(configuredChat);
    EXPECT_TRUE(sent.last().json.value("text").toString().startsWith(
        "No project selected. Run /projects and tap one first.\n\n"));
    EXPECT_TRUE(server.requests("sendChatAction").isEmpty()) << "no run started, so nobody is typing";
    EXPECT_FALSE(QFile::exists(*appDataDirectory() + "/" + lastUsageByChatFileName));
}

TEST_F(PromptPipelineTest, AChatPromptRunsTheRealCodexAndComesBackWithItsReplyAndUsage) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    FakeResponsesServer model;
    model.replyText = "Hello from the fake model.";
    ASSERT_TRUE(pointCodexAtFakeModel(env, model.baseURL()));
    startWith({{CodexSettings::executablePath.name(), *codex}});
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));

    // Connected after the project was selected, so the exact event counts below cover the prompt
    // and not the selection.
    QList<BridgeSurfaceEvent> events;
    QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) { events.append(event); });
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
    ASSERT_TRUE(
        waitForSent([](const QString& text) { return text.contains("Hello from the fake model."); }, 90s));

    // Someone was typing, a live message stood in for the reply, and the reply came last.
    const auto typing = server.requests("sendChatAction");
    ASSERT_FALSE(typing.isEmpty());
    EXPECT_EQ(typing.first().json.value("action").toString(), "typing");
    // Going through a variant gives the same string whether the ID was sent as a JSON number or as
    // a string.
    EXPECT_EQ(typing.first().json.value("chat_id").toVariant().toString(), QString::number(configuredChat));
    const auto sent = sentTo(configuredChat);
    ASSERT_GE(sent.size(), 2);
    EXPECT_FALSE(sent.first().json.value("text").toString().contains("Hello from the fake model."))
        << "the live message comes before the reply";
    EXPECT_TRUE(typing.first().receivedAt <= sent.first().receivedAt);
    EXPECT_EQ(sent.last().json.value("text").toString(), "Hello from the fake model.");

    // The model saw the envelope: the priority block first, the request between its tags.
    QStringList texts;
    // The envelope's place in the request body is not assumed: every string of every request is
    // gathered, and the tagged request is searched for among them.
    for (const auto& request : model.requests)
        collectStrings(request.body, texts);
    const auto envelope = std::find_if(texts.begin(), texts.end(), [](const QString& text) {
        return text.contains("<USER_REQUEST>\nhello\n</USER_REQUEST>");
    });
    ASSERT_NE(envelope, texts.end());
    EXPECT_TRUE(envelope->startsWith("[Bridge prompt priority]\n")) << envelope->left(200).toStdString();
    EXPECT_TRUE(envelope->endsWith("ask whether to continue."));

    // The chat's usage is kept, and written once the run completed.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runtime->lastUsageByChatID().contains(QString::number(configuredChat)); },
        otherProcessWait));
    // Only the in-memory map is waited for. The file is read once, so it must already be written
    // when the map has the chat.
    const auto stored = readAppDataJSONValue(lastUsageByChatFileName);
    ASSERT_TRUE(stored && stored->isObject());
    const auto usage = decodeLastUsageByChatID(*stored);
    ASSERT_TRUE(usage);
    const auto chat = usage->value(QString::number(configuredChat));
    ASSERT_TRUE(chat.usage);
    EXPECT_EQ(chat.usage->inputTokens, 42);
    EXPECT_EQ(chat.usage->outputTokens, 5);
    EXPECT_EQ(chat.projectName, "demo");
    EXPECT_FALSE(runtime->promptRunner().isExecuting());

    // The surfaces saw the working indicator on and off, and one usage line.
    const auto of = [&](BridgeSurfaceEvent::Kind kind) {
        QList<BridgeSurfaceEvent> found;
        for (const auto& event : events)
            if (event.kind == kind)
                found.append(event);
        return found;
    };
    const auto usageLines = of(BridgeSurfaceEvent::Kind::usageSummary);
    ASSERT_EQ(usageLines.size(), 1);
    // 47 is the 42 input tokens plus the 5 output tokens checked above.
    EXPECT_TRUE(usageLines.first().message.text.startsWith("Context estimate: 47 used"));
    EXPECT_EQ(usageLines.first().presentation, BridgeSurfaceEvent::Presentation::replace("usage-summary"));
    // Only events that carry a control state count here. The exact list also rules out repeats:
    // on, on, off would fail.
    QList<bool> working;
    for (const auto& event : events)
        if (event.control)
            working.append(event.control->working);
    EXPECT_EQ(working, (QList<bool>{true, false}));
    // The chat's prompt was echoed to the other fronts once.
    ASSERT_EQ(of(BridgeSurfaceEvent::Kind::promptSubmitted).size(), 1);
    EXPECT_EQ(of(BridgeSurfaceEvent::Kind::promptSubmitted).first().message.text, "hello");
}

} // namespace
} // namespace corvane::test
