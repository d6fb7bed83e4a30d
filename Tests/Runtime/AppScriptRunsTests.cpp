/*
 * Checks how the output of a script started from the app reaches the log and the live view.
 * Batches go straight to AppScriptRuns; the log entry can be read back at once, while the live
 * text is collected from surface events that carry the run's output key. That text comes after a
 * delay unless flushLiveOutput or finish brings it out, so a test either waits for it or forces
 * it.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Process/InteractiveScriptRunner.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/ScriptRuns/AppScriptRuns.h"

namespace corvane::test {
namespace {

class AppScriptOutputTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        // The lambda reads id when an event arrives, so it can be connected before start() has
        // returned the id it filters by.
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) {
                             if (event.presentation.replaceKey == AppScriptRuns::liveOutputKey(id))
                                 live << event.message.text;
                         });
        id = runtime->appScriptRuns().start("t").id;
    }
    QString lastLog() const { return runtime->log().entries().last().text; }

    InMemorySettingsStore settings{configured()};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QUuid id;
    QStringList live;
};

TEST_F(AppScriptOutputTest, BatchesAreCleanedLoggedAndShownTogetherAfterAMoment) {
    const QString exact(2000, 'x');
    const QString over(2001, 'y');
    // Colour codes are removed, stderr lines get a prefix and the blank pty line disappears. A
    // line of 2000 characters passes whole; one of 2001 is cut to 2000 and marked. The trailing 3
    // is the number of lines reported as omitted.
    const InteractiveScriptOutputBatch batch{{{"\x1b[31mred\x1b[0m", TUIRawLogStream::stdout},
                                              {"oops", TUIRawLogStream::stderr},
                                              {"  \r\n", TUIRawLogStream::pty},
                                              {exact, TUIRawLogStream::screen},
                                              {over, TUIRawLogStream::stdout}},
                                             3};
    // Another conversation's run changes nothing here.
    const auto logged = runtime->log().entries().size();
    runtime->appScriptRuns().handleOutputBatch(batch, "4242", id);
    EXPECT_EQ(runtime->log().entries().size(), logged);

    runtime->appScriptRuns().handleOutputBatch(batch, Conversation::window().id(), id);
    const QString lines = "red\nstderr: oops\n" + exact + "\n" + QString(2000, 'y') + "\n...(truncated)";
    EXPECT_EQ(lastLog(), "...omitted 3 output lines\n" + lines);
    runtime->appScriptRuns().handleOutputBatch({{{"more", TUIRawLogStream::stdout}}, 0},
                                               Conversation::window().id(), id);
    EXPECT_TRUE(live.isEmpty()) << "shown a moment later, both batches at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isEmpty(); }, otherProcessWait));
    EXPECT_EQ(live, QStringList{"Script output\n...omitted 3 earlier lines\n" + lines + "\nmore"});
}

TEST_F(AppScriptOutputTest, TheLiveOutputKeepsTheNewestEightyLines) {
    auto& runs = runtime->appScriptRuns();
    QStringList lines;
    for (int i = 1; i <= 81; ++i)
        lines << QString::number(i);
    // 81 lines against a limit of 80 leave 2 to 81 and a count of 1. Adding 82 leaves 3 to 82 and
    // a count of 2, so omissions add up across flushes.
    runs.appendOutput(lines, 0, id);
    runs.flushLiveOutput(id);
    ASSERT_EQ(live.size(), 1);
    EXPECT_TRUE(live[0].startsWith("Script output\n...omitted 1 earlier line\n2\n3\n"));
    runs.appendOutput({"82"}, 0, id);
    runs.flushLiveOutput(id);
    EXPECT_TRUE(live[1].startsWith("Script output\n...omitted 2 earlier lines\n3\n"));
    EXPECT_TRUE(live[1].endsWith("\n82"));
    // The execution keeps a shorter list of its own: the newest 40 lines, here 43 to 82.
    EXPECT_EQ(runtime->scriptInputs().appScriptExecutions()[0].recentOutputLines.first(), "43");

    // Finishing shows what is pending once more, cancels a waiting question and forgets the script.
    runs.appendOutput({"last"}, 0, id);
    // Asked before finish so that the question is still open when the run ends.
    const auto question = runtime->scriptInputs().askAppScript(
        id, {"q", InteractiveScriptInputKind::text, "T", "M", std::nullopt, {}});
    runs.finish(id);
    EXPECT_TRUE(live.last().endsWith("\n82\nlast"));
    EXPECT_EQ(*question.peek(), InteractiveScriptResponse(InteractiveScriptCancel{}));
    EXPECT_TRUE(runtime->scriptInputs().appScriptExecutions().isEmpty());
    EXPECT_TRUE(runtime->scriptInputs().appScriptInputTargets().isEmpty());
    runs.finish(id); // an id no longer known changes nothing
}

} // namespace
} // namespace corvane::test
