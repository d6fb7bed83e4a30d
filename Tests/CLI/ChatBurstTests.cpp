/*
 * Runs the real terminal bridge as a child process between two fake servers, one playing the chat
 * service and one the model. The test writes the settings file, queues the whole backlog, starts
 * the bridge with a lowered descriptor limit, and then watches the fake chat until the answers are
 * in. Results are stored in variables first and checked only after the bridge has been told to
 * quit, so a failure can quote its error output.
 */
#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Projects/ProjectsSettings.h"
#include "Projects/RemoteProject.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Vocabulary/VocabularySettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using ChatBurstTest = IsolatedTest;

// A chat's backlog after an outage: a hundred prompts in one getUpdates answer, to the terminal bridge
// started with a soft limit of 256 file descriptors, each answered by a local model that thinks for three
// seconds. Every prompt is answered, a few at a time and the rest in turn (they say they are queued), the
// program lives on, and no live message stays in the chat.
TEST_F(ChatBurstTest, ABurstOfPromptsAgainstASlowModelIsAnsweredWithinTheDescriptorLimit) {
    constexpr int prompts = 100;
    constexpr qint64 chatID = 4242;
    const QString chat = QString::number(chatID);
    const QString answer = QStringLiteral("The slow model's answer.");
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    // Must be set before the child's environment is copied further down, or the bridge would not
    // talk to the fake server.
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    FakeChatCompletionsServer model;
    model.replies = {FakeChatCompletionsServer::streamedText({answer})};
    // Long enough for runs to pile up. Even strictly one at a time, 100 prompts of three seconds
    // need about 300 seconds, which fits in the 400 allowed below.
    model.answerDelay = std::chrono::seconds(3);

    const QString projectPath = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(projectPath));
    {
        // The store lives only in this block, so it is gone before the bridge opens the same file.
        JsonFileSettingsStore settings(env.settingsFile());
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", model.baseURL(), std::nullopt, {"English"}});
        const RemoteProject project{QUuid::createUuid(), "Alpha", projectPath,
                                    QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()};
        // All writes are done while the list is built; the loop afterwards only checks that each
        // one succeeded.
        for (const auto& written :
             {VocabularySettings::localLLMDefaultModel.write(settings, "qwen2.5:7b"),
              VocabularySettings::selectedProvider.write(settings, "local-llm"),
              ProjectsSettings::projectsJSON.write(
                  settings, QString::fromUtf8(
                                QJsonDocument(QJsonArray{project.toJson()}).toJson(QJsonDocument::Compact))),
              ProjectsSettings::selectedProjectID.write(settings, project.idString()),
              VocabularySettings::telegramBotToken.write(settings, server.token()),
              VocabularySettings::telegramChatID.write(settings, chat),
              VocabularySettings::telegramPollingIntervalSeconds.write(settings, 1),
              VocabularySettings::telegramLastUpdateID.write(settings, 1)})
            ASSERT_TRUE(written);
    }
    // Queued before the bridge starts, so that its polling meets the full backlog and not a
    // trickle.
    for (int i = 0; i < prompts; ++i)
        server.queueUpdate(FakeBotAPIServer::messageUpdate(chatID, QStringLiteral("question %1").arg(i), 99));

    QProcess bridge;
    bridge.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    bridge.setChildProcessModifier([] {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit is lowered and the hard limit is kept as read. This runs in the
        // child, so the test process and its servers keep their own limit.
        limit.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    bridge.start(builtProgramPath(QStringLiteral("CorvaneCLI")), {});
    ASSERT_TRUE(bridge.waitForStarted(otherProcessWait));

    // Counts messages by their exact final text, so a partly streamed answer or a status message
    // does not count.
    const auto answered = [&] {
        int count = 0;
        for (const auto& message : server.chatMessages(chat))
            count += message.text == answer;
        return count;
    };
    // The first runs answer after the model's three seconds; then a few every three seconds.
    const bool allAnswered = QTest::qWaitFor(
        [&] { return answered() == prompts || bridge.state() != QProcess::Running; }, 400'000);
    // The wait above also ends when the bridge stops, so its result alone does not prove that all
    // prompts were answered. This state and the later count settle that, and it has to be read
    // before "q" ends the bridge on purpose.
    const bool alive = bridge.state() == QProcess::Running;
    // What goes to the chat right after the last answer has its time to land.
    const bool onlyAnswersLeft = QTest::qWaitFor(
        [&] {
            const auto shown = server.chatMessages(chat);
            return std::none_of(shown.begin(), shown.end(), [&](const FakeChatMessage& message) {
                // The online notice is the one other message allowed to remain. Queue notices and
                // live progress must have been replaced or removed by then.
                return message.text != answer && !message.text.endsWith(QLatin1String(" is now online."));
            });
        },
        otherProcessWait);
    QStringList others;
    for (const auto& message : server.chatMessages(chat))
        if (message.text != answer && !message.text.endsWith(QLatin1String(" is now online.")))
            others << message.text;
    // Looked up in the recorded requests and not in the chat, because a queue notice must be gone
    // from the chat by the end.
    bool toldQueued = false;
    for (const auto& request : server.requests())
        toldQueued = toldQueued || request.json.value("text").toString().startsWith("Queued: ");

    // The bridge is asked to quit in the normal way, so its exit code can be checked.
    bridge.write("q\n");
    bridge.closeWriteChannel();
    const bool ended = bridge.waitForFinished(otherProcessWait);
    const QString errors = QString::fromUtf8(bridge.readAllStandardError());

    EXPECT_TRUE(alive) << "the bridge died: " << errors.right(2000).toStdString();
    EXPECT_TRUE(allAnswered) << answered() << " of " << prompts << " answered";
    EXPECT_EQ(answered(), prompts);
    EXPECT_TRUE(onlyAnswersLeft) << "left in the chat: " << others.join(" | ").left(2000).toStdString();
    EXPECT_TRUE(toldQueued) << "no prompt said it waits its turn";
    // The model's own peak count shows that the limit on simultaneous runs holds under load, which
    // is what keeps the number of open descriptors down.
    EXPECT_LE(model.mostThinkingAtOnce, PromptRunner::runsAtOncePerConversation);
    // One request per prompt: none was dropped, and none was sent to the model twice.
    EXPECT_EQ(model.requests.size(), prompts);
    EXPECT_TRUE(ended);
    EXPECT_EQ(bridge.exitCode(), 0);
}

} // namespace
