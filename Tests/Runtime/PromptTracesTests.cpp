/*
 * Submits prompts through the window front and checks two things they leave on disk: the
 * conversation's context file and the project's memory database. The Codex runner is replaced by
 * one that records the prompt it was given and answers at once, so the tests can compare what the
 * agent got with what was kept. Memory outcomes arrive by signal and are waited for after the
 * submission has returned.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Platform/AppDataDirectory.h"
#include "Projects/ProjectLocation.h"
#include "Runtime/Prompt/PromptConversationContext.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/AwaitTask.h"

#include <QDir>
#include <QFile>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A window prompt with the agent's side scripted: what the run leaves behind besides its answer (the
// conversation's context file, the project's memory) and what the window hears of it.
class PromptTracesTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        // A fatal failure in the helper only leaves the helper; the wrapper makes SetUp stop too.
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
        runtime->providerDispatch().setRunner(
            AgentProvider::codex,
            [this](ProviderRunRequest request, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
                agentPrompts.append(request.agentPrompt);
                CodexExecutionResult result;
                result.message = "Done.";
                co_return result;
            });
        QObject::connect(&runtime->windowFront(), &WindowFront::memorySaveAttempted,
                         [this](const QString& failure) { memoryOutcomes.append(failure); });
    }

    void submit(const QString& text) {
        ASSERT_TRUE(awaitTask(runtime->windowFront().submitText(text, std::nullopt), 10s));
    }

    QString contextFile() const {
        QFile file(*appDataDirectory() + "/" + conversationContextFileName(Conversation::window().id()));
        // EXPECT, since ASSERT needs a function that returns void; a file that does not open reads
        // as empty text.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

    const QString project = env.root() + "/project";
    // Declared before the runtime made from it, so it is destroyed after it.
    InMemorySettingsStore settings{configured()};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QStringList agentPrompts;
    QStringList memoryOutcomes;
};

TEST_F(PromptTracesTest, TheContextFileKeepsALongPromptShortenedWhileTheAgentGetsItWhole) {
    const QString longPrompt = "Start of the request. " + QString(1'000'000, 'x') + " End of the request.";
    submit(longPrompt);
    ASSERT_EQ(agentPrompts.size(), 1);
    EXPECT_TRUE(agentPrompts[0].contains(longPrompt));

    const QString kept = contextFile();
    // The prompt is 1,000,042 characters long; the 1000 added to the entry limit leaves room for
    // the headings and fields around the shortened text.
    EXPECT_LT(kept.size(), conversationContextEntryLimit + 1000);
    const qsizetype promptAt = kept.indexOf("## Prompt\n\n```text\n");
    ASSERT_GE(promptAt, 0);
    // Counting from the heading, parts 0 to 2 are the heading, a blank line and the opening fence,
    // so part 3 is the prompt's first line.
    EXPECT_EQ(kept.mid(promptAt).section('\n', 3, 3).left(30), longPrompt.left(30));
    EXPECT_FALSE(kept.contains("End of the request."));
    EXPECT_TRUE(kept.endsWith("xxx\n…\n```\n")) << kept.right(40).toStdString();

    submit("A short request.");
    EXPECT_TRUE(contextFile().endsWith("## Prompt\n\n```text\nA short request.\n```\n"));
}

TEST_F(PromptTracesTest, AProjectMemoryThatCannotBeWrittenIsToldToTheWindowUntilItIs) {
    // A folder where the memory's database file belongs: the store cannot open it, for any user.
    const auto database = ProjectMemoryStore::databasePath(project);
    ASSERT_TRUE(database);
    ASSERT_TRUE(QDir().mkpath(*database));

    submit("remember this");
    // The prompt and the reply are both recorded, and both fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return memoryOutcomes.size() >= 2; }, otherProcessWait));
    for (const QString& failure : memoryOutcomes)
        EXPECT_FALSE(failure.isEmpty());
    EXPECT_TRUE(logContains(*runtime, "Failed to record recent prompt memory for " + project + ": " +
                                          memoryOutcomes.first()))
        << "the log keeps its line";

    // With the folder gone, the same running runtime must record again. The list is emptied first
    // so that two new outcomes, not the old failures, meet the wait; an empty string stands for
    // success.
    ASSERT_TRUE(QDir(*database).removeRecursively());
    memoryOutcomes.clear();
    submit("and this");
    ASSERT_TRUE(QTest::qWaitFor([&] { return memoryOutcomes.size() >= 2; }, otherProcessWait));
    EXPECT_EQ(memoryOutcomes, (QStringList{QString(), QString()}));
}

} // namespace
} // namespace corvane::test
