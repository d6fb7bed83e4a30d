#include "RuntimeTestFixture.h"

#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Prompt/ProviderProgressHandling.h"
#include "Runtime/TerminalFront/TerminalFront.h"
#include "Support/AwaitTask.h"
#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace corvane::test {
namespace {

using Update = ProviderProgressUpdate;

// What this process writes to its standard output while the capture lives goes to the file at `path`
// instead, by descriptor, so a write through stdio, a stream or the descriptor itself is seen alike.
class StandardOutputCapture {
public:
    explicit StandardOutputCapture(const QString& path) : m_path(path) {
        flush();
        m_saved = ::dup(STDOUT_FILENO);
        const int file =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_active = m_saved >= 0 && file >= 0 && ::dup2(file, STDOUT_FILENO) >= 0;
        if (file >= 0)
            ::close(file);
    }
    ~StandardOutputCapture() { restore(); }
    StandardOutputCapture(const StandardOutputCapture&) = delete;
    StandardOutputCapture& operator=(const StandardOutputCapture&) = delete;

    bool active() const { return m_active; }
    // Ends the capture and returns what was written.
    QByteArray take() {
        restore();
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    static void flush() {
        std::cout.flush();
        std::fflush(stdout);
    }
    void restore() {
        if (m_saved < 0)
            return;
        flush();
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QString m_path;
    int m_saved = -1;
    bool m_active = false;
};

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

TEST_F(TerminalProgressEchoTest, EachNotableKindOfProgressIsPrintedAsTheRunGoesOn) {
    const auto change = BridgeFileChangeSummary::reported("/project/src/main.cpp", "src/main.cpp", 3, 1, {});
    const QString rendered = "\nsrc/main.cpp\n+3 / -1";
    struct Case {
        Update update;
        QStringList printed;
    };
    const QList<Case> cases{
        // A status and an error wait for what the run does next, which may be its reply repeating them.
        {{Update::StatusUpdate{"Codex is working..."}}, {}},
        {{Update::WorkInfo{"Codex is running make test"}},
         {"\nCodex is working...", "\nCodex is running make test"}},
        {{Update::UserActionRequired{"Codex needs your approval to run make install"}},
         {"\nCodex needs your approval to run make install"}},
        {{Update::Error{"Codex command failed (2): make test"}}, {}},
        // A reported limit waits for the reply, which would tell it again when it offers the recovery.
        {{Update::UsageLimit{"You've hit your usage limit. Try again at 5:00 PM."}}, {}},
        // Published as work information with its rendering as text, and printed under both rules.
        {{Update::FileChange{change}}, {"\nCodex command failed (2): make test", rendered, rendered}},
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
    // "Done." tells no limit: the limit is printed when the run ends, before the reply.
    ASSERT_FALSE(printed.isEmpty());
    EXPECT_EQ(printed.last(), "\nYou've hit your usage limit. Try again at 5:00 PM.");
}

// A long run's work: its first steps as they come, then the newest with how many were left out, and its
// last step before the answer, however many steps it took.
TEST_F(TerminalProgressEchoTest, ALongRunsWorkIsCoalescedSoItNeverBuriesTheAnswer) {
    constexpr int steps = 10'000;
    constexpr int asTheyCome = ProviderProgressHandling::terminalWorkLinesAsTheyCome;
    QList<Update> updates;
    for (int i = 0; i < steps; ++i)
        updates << Update{Update::WorkInfo{QStringLiteral("Codex is running step %1").arg(i)}};
    scriptAgent(updates);

    const auto outcome = awaitTask(runtime->terminalFront().submitLine("check the build"));
    ASSERT_TRUE(outcome);
    QStringList expected;
    for (int i = 0; i < asTheyCome; ++i)
        expected << QStringLiteral("\nCodex is running step %1").arg(i);
    expected << QStringLiteral("\n(%1 more steps not shown)").arg(steps - asTheyCome - 1)
             << QStringLiteral("\nCodex is running step %1").arg(steps - 1);
    EXPECT_EQ(printed, expected);
}

TEST_F(TerminalProgressEchoTest, ProgressOfOtherConversationsIsNotPrinted) {
    scriptAgent({{Update::StatusUpdate{"Codex is working..."}}, {Update::WorkInfo{"Codex is running ls"}}});
    ASSERT_TRUE(awaitTask(submitInput(*runtime, Conversation::window().id(), "list the files")));
    EXPECT_EQ(printedPerUpdate.size(), 2);
    EXPECT_EQ(printed, QStringList{});

    // With no terminal set (the desktop program, or the interactive mode ended) nothing is printed, not
    // even to the process's own standard output.
    runtime->terminalFront().setTerminal({});
    printedPerUpdate.clear();
    StandardOutputCapture output(env.root() + "/stdout");
    ASSERT_TRUE(output.active());
    const bool submitted = awaitTask(runtime->terminalFront().submitLine("list the files")).has_value();
    const QByteArray written = output.take();
    ASSERT_TRUE(submitted) << written.toStdString();
    EXPECT_EQ(printedPerUpdate.size(), 2) << "the agent reported its progress";
    EXPECT_TRUE(written.isEmpty()) << "printed to standard output:\n" << written.toStdString();
    EXPECT_EQ(printed, QStringList{});
}

} // namespace
} // namespace corvane::test
