/*
 * Follows prompts given to the window through provider dispatch into the conversation's rows, its
 * JSON file and the page. Each test replaces the provider's runner with a coroutine, so the
 * replies and their timing are fixed and no agent is started. One test holds the file's lock to
 * see a save wait, be refused and then recover; the other streams progress and checks that only
 * the final answer remains. Both select a project and set the runner before the window is shown,
 * and let the status answer arrive before sending a prompt.
 */
#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Prompt/ProviderProgressHandling.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/HeldFileLock.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <qcorotimer.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Kind = BridgeSurfaceEvent::Kind;

// Builds the application for each test but opens no window, leaving the test to prepare the
// runtime before the first appearance asks for the status.
class ConversationWiringTest : public IsolatedTest {
protected:
    void SetUp() override {
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
    }
    void TearDown() override { app.reset(); }

    // Reads the file itself, not the controller's view of it. A file that is missing, cannot be
    // opened or does not parse gives an empty array, so a polling caller simply tries again.
    QJsonArray storedRows() const {
        QFile file(env.dataDirectory() + "/app.bridgeConversation.json");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    // Returns void because ASSERT macros need it; callers wrap the call so that a failure here
    // ends their test too.
    void selectAProject(BridgeRuntimeModel& runtime) {
        const QString project = env.root() + "/project";
        ASSERT_TRUE(QDir().mkpath(project));
        const auto added = runtime.projectStore().addProject(project, QStringLiteral("Demo"));
        ASSERT_TRUE(added);
        runtime.projectStore().selectProject(added->id, "test");
    }

    // Shows the window and waits for the answer to the status it asks for when it first appears.
    static void showAndAwaitTheStatus(MainWindow* window, ContentView& content) {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The command's own row does not count as its answer, so any other text ends the
                // wait. This suits a conversation that starts empty; older rows would end it at
                // once.
                for (const auto& entry : content.conversation().entries())
                    if (entry.text != "/status")
                        return true;
                return false;
            },
            otherProcessWait));
    }

    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
};

// Another program holding the conversation's file while a line is sent: the write waits for it off the
// event loop, which keeps turning meanwhile; the refusal is still told, and once the file is free every
// row is stored.
TEST_F(ConversationWiringTest, AWriteWaitingForAnotherProgramLeavesTheWindowTurning) {
    MainWindow* window = app->openMainWindow();
    ContentView& content = window->content();
    BridgeRuntimeModel& runtime = content.runtime();
    ASSERT_NO_FATAL_FAILURE(selectAProject(runtime));
    // Answers as soon as it is asked, so the only thing that can hold up the rows is the file.
    runtime.providerDispatch().setRunner(
        AgentProvider::codex, [](ProviderRunRequest, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
            CodexExecutionResult result;
            result.message = "Done.";
            co_return result;
        });
    ASSERT_NO_FATAL_FAILURE(showAndAwaitTheStatus(window, content));
    // A save still under way could hold the lock taken next, and would make the later isSaving
    // check true for the wrong reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !content.conversation().isSaving(); }, otherProcessWait));

    // The lock's name is the data file's name with ".lock" added. It is held through a pointer so
    // that the test can release it midway.
    auto other = std::make_unique<HeldFileLock>(env.dataDirectory() + "/app.bridgeConversation.json.lock");
    ASSERT_TRUE(other->holds());
    // Short enough for the refusal to come within the test's wait, yet room for about 150 ticks of
    // the 10 ms timer below.
    content.conversation().setStorageLockWait(1500ms);
    int ticks = 0;
    QTimer ticker;
    // Ticks come only while this thread's event loop turns. Had the write blocked inside the
    // submit call, the problem would already be there, the wait would end at its first check and
    // the count would stay 0.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    content.submitBridgeCommand(QStringLiteral("hello"));
    // No events have run since the command was submitted, so the save must be pending and cannot
    // have reported a problem yet.
    EXPECT_TRUE(content.conversation().isSaving()) << "the write waited on the window's thread";
    EXPECT_TRUE(content.conversation().saveProblems().isEmpty());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !content.conversation().saveProblems().isEmpty(); }, otherProcessWait));
    EXPECT_GT(ticks, 0) << "nothing else ran while the write waited";
    const QString problem = content.conversation().saveProblems().first();
    // The text is matched only up to "for", leaving the length of the wait open.
    EXPECT_TRUE(problem.contains("another window or program has held app.bridgeConversation.json for"))
        << problem.toStdString();
    // The refused rows are kept as unsaved, which is what the later write needs.
    EXPECT_TRUE(content.conversation().unsavedRows().has_value());

    // Once the other program lets go, the rows are written without waiting for a change, and a quit has
    // nothing left to ask about.
    other.reset();
    // Reads the file afresh at each call, so every poll sees its present state.
    const auto storedTexts = [&] {
        QStringList texts;
        for (const auto& row : storedRows())
            texts << row.toObject().value("text").toString();
        return texts;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The file must hold both the prompt and the answer, and the controller must have
            // dropped both its unsaved rows and its problem; one can come before the other.
            return storedTexts().contains("hello") && storedTexts().contains("Done.") &&
                   !content.conversation().unsavedRows() && content.conversation().saveProblems().isEmpty();
        },
        otherProcessWait))
        << storedTexts().join(" | ").toStdString();

    // And the next change is written as every other.
    content.submitBridgeCommand(QStringLiteral("again"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Read once per poll, so all three texts are found in the same state of the file; the
            // earlier rows must survive the new write.
            QStringList texts;
            for (const auto& row : storedRows())
                texts << row.toObject().value("text").toString();
            return texts.contains("hello") && texts.contains("Done.") && texts.contains("again") &&
                   content.conversation().saveProblems().isEmpty();
        },
        otherProcessWait));
    EXPECT_FALSE(content.conversation().unsavedRows().has_value());
}

TEST_F(ConversationWiringTest, AWindowPromptStreamsIntoOneRowAndEndsAsTheStoredAnswer) {
    MainWindow* window = app->openMainWindow();
    ContentView& content = window->content();
    BridgeRuntimeModel& runtime = content.runtime();
    ASSERT_NO_FATAL_FAILURE(selectAProject(runtime));
    // Well below the 150 ms between the texts, so that one can be shown before the next arrives.
    runtime.progressHandling().setFlushDelay(20ms);

    // The agent streams three growing texts, a little apart, then answers.
    runtime.providerDispatch().setRunner(
        AgentProvider::codex,
        [](ProviderRunRequest request, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
            // Each text contains the one before it, so an update has to replace the row, not add
            // to it.
            static const QStringList texts{"Looking", "Looking at the", "Looking at the bug"};
            for (qsizetype i = 0; i < texts.size(); ++i) {
                ProviderProgressUpdate update{ProviderProgressUpdate::StreamingResponse{texts[i]}};
                co_await request.progressHandler(update);
                // Awaiting the timer suspends the coroutine and lets the event loop turn. The
                // pause also follows the last text, which gives it time to be shown before the
                // answer.
                QTimer pause;
                pause.start(150);
                co_await pause;
            }
            CodexExecutionResult result;
            result.message = "Fixed the bug in main.c.";
            co_return result;
        });

    // The most progress rows the controller held at once, and the last streamed text it showed.
    int mostProgressRows = 0;
    QStringList streamedTexts;
    QObject::connect(&content.webViewBridge(), &BridgeWebViewBridge::updated,
                     [&](const BridgeWebViewBridge::Snapshot& snapshot) {
                         int progress = 0;
                         // Counts the progress rows within one snapshot; two at once would mean
                         // that an update got a row of its own.
                         for (const auto& entry : snapshot.entries)
                             if (entry.eventReplacementKey == "provider-progress") {
                                 ++progress;
                                 // Snapshots may repeat a text: "Looking", "Looking", "Looking at
                                 // the" is recorded as two entries.
                                 if (streamedTexts.isEmpty() || streamedTexts.last() != entry.text)
                                     streamedTexts << entry.text;
                             }
                         mostProgressRows = std::max(mostProgressRows, progress);
                     });

    ASSERT_NO_FATAL_FAILURE(showAndAwaitTheStatus(window, content));
    // A late row of the status would upset the checks on the last two rows, so the count has to
    // settle first.
    holdStill([&] { return content.conversation().entries().size(); }, 200ms);

    content.submitBridgeCommand(QStringLiteral("fix the bug"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& entries = content.conversation().entries();
            return !entries.isEmpty() && entries.last().text == "Fixed the bug in main.c.";
        },
        otherProcessWait));

    // Zero would mean that no progress was ever shown, and two that the updates piled up.
    EXPECT_EQ(mostProgressRows, 1);
    // With nothing recorded the index is -1, and value() gives an empty string, so the check fails
    // without reading outside the list.
    EXPECT_EQ(streamedTexts.value(streamedTexts.size() - 1), "Looking at the bug");
    const auto& entries = content.conversation().entries();
    ASSERT_GE(entries.size(), 2);
    // The prompt directly before the answer shows that no streamed row was left between them.
    EXPECT_EQ(entries[entries.size() - 2].text, "fix the bug");
    EXPECT_EQ(entries.last().kind, Kind::finalResponse);
    for (const auto& entry : entries)
        EXPECT_NE(entry.eventReplacementKey, "provider-progress") << entry.text.toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return content.conversation().activityState() == BridgeConversationActivityState::idle; },
        otherProcessWait));

    // The file holds the answer and nothing of the streamed text.
    const QJsonArray stored = storedRows();
    ASSERT_GE(stored.size(), 2);
    EXPECT_EQ(stored.last().toObject().value("text"), "Fixed the bug in main.c.");
    EXPECT_EQ(stored[stored.size() - 2].toObject().value("text"), "fix the bug");
    // All three streamed texts begin with this word, so one prefix covers them.
    for (const auto& row : stored)
        EXPECT_FALSE(row.toObject().value("text").toString().startsWith("Looking"));
    // The page draws the rows.
    auto* page = content.findChild<BridgeWebView*>("conversationView");
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isReady(); }, otherProcessWait));
    // Turns the asynchronous script call into a value by running events until the callback has set
    // the text. A missing row and a timeout both give an empty string, so the outer wait asks
    // again.
    const auto lastDrawn = [&] {
        std::optional<QString> text;
        page->page()->runJavaScript(
            "document.querySelector('#messages > .entry:last-child .markdown')?.textContent ?? ''",
            [&](const QVariant& value) { text = value.toString(); });
        return QTest::qWaitFor([&] { return text.has_value(); }, otherProcessWait) ? *text : QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return lastDrawn() == "Fixed the bug in main.c."; }, otherProcessWait));

    // A later window opens with the stored conversation and does not ask for the status again.
    MainWindow* second = app->openMainWindow();
    second->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second, otherProcessWait));
    // A second status request would add rows and make the count larger than the stored one.
    EXPECT_EQ(second->content().conversation().entries().size(), stored.size());
    // Asserted first because the next line dereferences the snapshot, which must carry the same
    // rows as the controller.
    ASSERT_TRUE(second->content().webViewBridge().latestSnapshot());
    EXPECT_EQ(second->content().webViewBridge().latestSnapshot()->entries.size(), stored.size());
}

} // namespace
} // namespace corvane::test
