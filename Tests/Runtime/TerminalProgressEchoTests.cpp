#include "RuntimeTestFixture.h"

#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/TerminalFront/TerminalFront.h"
#include "Support/AwaitTask.h"
#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QDir>

namespace corvane::test {
namespace {

using Update = ProviderProgressUpdate;

// A prompt of the terminal's conversation through the whole runtime, with the agent's progress scripted:
// what the terminal the interactive mode hands the runtime prints while the agent works.
class TerminalProgressEchoTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));
        runtime->terminalFront().setTerminal(
            {[this](const QString& line) { printed << line; },
             []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
    }

    // The agent reports `updates` in order; after each, what the terminal printed meanwhile is noted.
    void scriptAgent(QList<Update> updates) {
        runtime->providerDispatch().setRunner(AgentProvider::codex,
                                              [this, updates](ProviderRunRequest request, ProviderModelRoute)
                                                  -> QCoro::Task<ProviderRunResult> {
                                                  for (const Update& update : updates) {
                                                      const qsizetype before = printed.size();
                                                      co_await request.progressHandler(update);
                                                      printedPerUpdate.append(printed.mid(before));
                                                  }
                                                  CodexExecutionResult result;
                                                  result.message = QStringLiteral("Done.");
                                                  co_return result;
                                              });
    }

    InMemorySettingsStore settings{configured()};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QStringList printed;
    QList<QStringList> printedPerUpdate;
};

TEST_F(TerminalProgressEchoTest, EachNotableKindOfProgressIsPrintedAsItComes) {
    const auto change = BridgeFileChangeSummary::reported("/project/src/main.cpp", "src/main.cpp", 3, 1, {});
    const QString rendered = "\nsrc/main.cpp\n+3 / -1";
    struct Case {
        Update update;
        QStringList printed;
    };
    const QList<Case> cases{
        {{Update::StatusUpdate{"Codex is working..."}}, {"\nCodex is working..."}},
        {{Update::WorkInfo{"Codex is running make test"}}, {"\nCodex is running make test"}},
        {{Update::UserActionRequired{"Codex needs your approval to run make install"}},
         {"\nCodex needs your approval to run make install"}},
        {{Update::Error{"Codex command failed (2): make test"}}, {"\nCodex command failed (2): make test"}},
        {{Update::UsageLimit{"You've hit your usage limit. Try again at 5:00 PM."}},
         {"\nYou've hit your usage limit. Try again at 5:00 PM."}},
        // Published as work information with its rendering as text, and printed under both rules.
        {{Update::FileChange{change}}, {rendered, rendered}},
        // Text is held for the answer, which the submission returns: nothing is printed of it.
        {{Update::StreamingResponse{"The answer so far"}}, {}},
        {{Update::AssistantMessage{"The answer so far, and more"}}, {}},
    };
    QList<Update> updates;
    for (const Case& c : cases)
        updates << c.update;
    scriptAgent(updates);

    const auto outcome = awaitTask(runtime->terminalFront().submitLine("check the build"));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(printedPerUpdate.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(printedPerUpdate[i], cases[i].printed) << "update " << i;
}

TEST_F(TerminalProgressEchoTest, ProgressOfOtherConversationsIsNotPrinted) {
    scriptAgent({{Update::StatusUpdate{"Codex is working..."}}, {Update::WorkInfo{"Codex is running ls"}}});
    ASSERT_TRUE(awaitTask(submitInput(*runtime, Conversation::window().id(), "list the files")));
    EXPECT_EQ(printedPerUpdate.size(), 2);
    EXPECT_EQ(printed, QStringList{});

    // With no terminal set (the desktop program, or the interactive mode ended) nothing is printed.
    runtime->terminalFront().setTerminal({});
    ASSERT_TRUE(awaitTask(runtime->terminalFront().submitLine("list the files")));
    EXPECT_EQ(printed, QStringList{});
}

} // namespace
} // namespace corvane::test
