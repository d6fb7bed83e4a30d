/*
 * Runs real bash scripts through InteractiveScriptRunner and checks what it makes of their output,
 * prompts and endings. A script's request or prompt goes to the input handler, here an Answers
 * object with prepared replies, and the reply is written to the script's standard input; output
 * lines go to an optional handler in batches and are also collected in the outcome. The later
 * tests load a helper file into bash so that its prompting reads become requests too. Each run is
 * awaited before its outcome and the recorded requests are looked at.
 */
#include "Platform/OneShot.h"
#include "Process/InteractiveScriptRunner.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/ShellReadHelper.h"
#include "ProcessTestSupport.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::awaitTask;
using corvane::test::IsolatedTest;
using namespace std::chrono_literals;

namespace {

using Outcome = InteractiveScriptRunner::Outcome;

// Answers every request with the next scripted response and remembers what was asked.
struct Answers {
    std::vector<InteractiveScriptRequest> asked;
    std::vector<InteractiveScriptResponse> responses;

    // The handler keeps a pointer to this object, so an Answers must outlive the run it is given
    // to.
    InteractiveScriptRunner::InputHandler handler() {
        return [this](InteractiveScriptRequest request) -> QCoro::Task<InteractiveScriptResponse> {
            asked.push_back(request);
            InteractiveScriptResponse response = InteractiveScriptCancel{};
            // The request is already recorded, so request n takes responses[n - 1]. With one
            // response prepared, a second request makes 2 <= 1 false and is cancelled rather than
            // read past the end.
            if (asked.size() <= responses.size())
                response = responses[asked.size() - 1];
            co_return response;
        };
    }
};

} // namespace

class InteractiveScriptRunnerTest : public IsolatedTest {
protected:
    // A timeout of 0 sets no limit. The file is rewritten under the same name by each call, so a
    // test must finish one run before starting the next.
    QCoro::Task<Outcome> runBash(const QByteArray& body, Answers& answers,
                                 InteractiveScriptRunner::OutputHandler output = {},
                                 std::optional<EnvironmentMap> environment = std::nullopt,
                                 double timeout = 0) {
        const QString script = test::writeScript(env.root(), "script.sh", "#!/bin/bash\n" + body);
        return runner.run(script, {}, {}, std::move(environment), timeout, nullptr, std::move(output),
                          answers.handler());
    }
    InteractiveScriptRunner runner;
};

// The marker is printed on standard error and the JSON reply comes back through read. The marker
// line itself must vanish: it is in neither the collected standard error nor the delivered lines,
// which are just the two echoes. The carriage return after "before" is dropped as well.
TEST_F(InteractiveScriptRunnerTest, MarkerRequestGetsTheJsonReply) {
    Answers answers;
    answers.responses = {InteractiveScriptChoice{"confirm", "Confirm"}};
    std::vector<InteractiveScriptOutput> lines;
    auto output = [&](InteractiveScriptOutputBatch batch) -> QCoro::Task<void> {
        lines.insert(lines.end(), batch.outputs.begin(), batch.outputs.end());
        co_return;
    };
    const auto outcome =
        awaitTask(runBash("echo before\r\n"
                          "echo 'CORVANE_INPUT:{\"id\":\"q1\",\"kind\":\"confirm\",\"title\":\"Deploy\","
                          "\"message\":\"Deploy now?\"}' >&2\n"
                          "read -r reply\necho \"got:$reply\"\n",
                          answers, output));
    ASSERT_TRUE(outcome && outcome->has_value());
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].kind, InteractiveScriptInputKind::confirm);
    // The marker names no options, so a confirm request gets its two default ones.
    EXPECT_EQ(answers.asked[0].options.size(), 2);
    EXPECT_EQ((*outcome)->stdout,
              "before\ngot:{\"choice\":{\"id\":\"confirm\",\"label\":\"Confirm\"},\"id\":\"q1\","
              "\"text\":\"confirm\",\"type\":\"corvane_input_response\"}");
    EXPECT_EQ((*outcome)->stderr, "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (InteractiveScriptOutput{"before", TUIRawLogStream::stdout}));
}

// Both prompts lack a line break, but the one on standard error is kept as plain output. The one
// on standard output is asked, and its [y/N] ending turns it into a choice of two.
TEST_F(InteractiveScriptRunnerTest, InlinePromptsAreAskedOnStandardOutputOnly) {
    Answers answers;
    answers.responses = {InteractiveScriptChoice{"y", "Yes"}};
    const auto outcome =
        awaitTask(runBash("printf 'keep me [y/N] ' >&2\nprintf 'Please enter a choice [y/N] '\n"
                          "read -r a\necho \"answer:$a\"\n",
                          answers));
    ASSERT_TRUE(outcome && outcome->has_value());
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].kind, InteractiveScriptInputKind::select);
    EXPECT_EQ(answers.asked[0].options, (QList<InteractiveScriptOption>{{"y", "Yes", {}}, {"n", "No", {}}}));
    // The script prints no line break after its prompt, yet the answer starts a new line here: an
    // answered prompt ends its line. The script receives the option's id, y, and not the label.
    EXPECT_EQ((*outcome)->stdout, "Please enter a choice [y/N] \nanswer:y");
    EXPECT_EQ((*outcome)->stderr, "keep me [y/N] ");
}

TEST_F(InteractiveScriptRunnerTest, SlowHandlerGetsTheNewest256LinesAndTheDroppedCount) {
    Answers answers;
    std::vector<InteractiveScriptOutputBatch> batches;
    auto output = [&](InteractiveScriptOutputBatch batch) -> QCoro::Task<void> {
        batches.push_back(batch);
        if (batches.size() == 1) {
            OneShot<bool> released;
            // Holding the first batch for three seconds lets the loop, which starts after one
            // second, print all its lines while the handler is busy. They must then wait together
            // and arrive as one second batch.
            QTimer::singleShot(3000, [released] { released.fulfil(true); });
            co_await released;
        }
    };
    const auto outcome = awaitTask(
        runBash("echo first\nsleep 1\nfor i in $(seq 1 300); do echo line$i; done\n", answers, output));
    ASSERT_TRUE(outcome && outcome->has_value());
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].outputs.size(), 1);
    EXPECT_EQ(batches[1].outputs.size(), 256);
    // 300 lines wait and 256 are kept, so 300 - 256 = 44 are dropped from the oldest end and
    // line45 is the first left.
    EXPECT_EQ(batches[1].droppedLineCount, 44);
    EXPECT_EQ(batches[1].outputs.front().text, "line45");
    EXPECT_EQ(batches[1].outputs.back().text, "line300");
}

TEST_F(InteractiveScriptRunnerTest, LongLinesAreCappedFromTheStart) {
    Answers answers;
    const auto outcome =
        awaitTask(runBash("head -c 299999 /dev/zero | tr '\\0' a\necho b\necho short\n", answers));
    ASSERT_TRUE(outcome && outcome->has_value());
    // The long line alone is cut to its last 262,144 characters; the short line after it pushes it out.
    EXPECT_EQ((*outcome)->stdout, "short");
    // 299,999 letters and the b make 300,000 characters. The cut removes 37,856 from the front,
    // which leaves 262,143 letters and the b.
    const auto single = awaitTask(runBash("head -c 299999 /dev/zero | tr '\\0' a\necho b\n", answers));
    ASSERT_TRUE(single && single->has_value());
    EXPECT_EQ((*single)->stdout, QString(262143, 'a') + "b");
}

TEST_F(InteractiveScriptRunnerTest, SendInputTerminateAndLaunchFailure) {
    // With no run in progress there is nobody to take the input, and the call says so instead of
    // keeping it for the next run.
    EXPECT_FALSE(runner.sendInput("nobody"));
    runner.terminate(); // idle: nothing happens
    Answers answers;
    // The script is stopped only once it has echoed both lines, however slowly it starts.
    auto output = [this](InteractiveScriptOutputBatch batch) -> QCoro::Task<void> {
        for (const auto& line : batch.outputs)
            if (line.text == QString::fromUtf8("got:한"))
                runner.requestTermination();
        co_return;
    };
    auto task = runBash("while read -r l; do echo \"got:$l\"; done\necho closed\n", answers, output);
    // "hello" is sent without a line break and the next text with one, yet read returns them as
    // two lines, so sendInput supplies the break that is missing. Sending straight after the start
    // must work even if bash is not reading yet.
    EXPECT_TRUE(runner.sendInput("hello"));
    EXPECT_TRUE(runner.sendInput("한\n"));
    const auto outcome = awaitTask(std::move(task), 30s);
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_TRUE((*outcome)->stdout.startsWith(QString::fromUtf8("got:hello\ngot:한")));
    // A stop that was asked for must not be reported as a time-out.
    EXPECT_FALSE((*outcome)->timedOut);
    EXPECT_FALSE(runner.sendInput("late"));

    const auto failed = awaitTask(
        runner.run(env.root() + "/missing", {}, {}, std::nullopt, 0, nullptr, {}, answers.handler()));
    // A script that cannot be started gives an error in place of an outcome, so callers can tell
    // it from a script that ran and failed.
    ASSERT_TRUE(failed && !failed->has_value());
    EXPECT_EQ(failed->error().kind, ShellCommandRunnerError::Kind::launchFailed);
}

// An ignored TERM is inherited by sleep too, so a polite signal ends neither process. The run has
// to be stopped by stronger means after its two seconds, and what was printed before then must
// still be in the outcome.
TEST_F(InteractiveScriptRunnerTest, TimeOutStopsAScriptThatTrapsTerm) {
    Answers answers;
    const auto outcome =
        awaitTask(runBash("trap '' TERM\necho started\nsleep 30\n", answers, {}, std::nullopt, 2), 40s);
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_TRUE((*outcome)->timedOut);
    EXPECT_EQ((*outcome)->stdout, "started");
}

class ShellReadHelperTest : public InteractiveScriptRunnerTest {
protected:
    EnvironmentMap helperEnvironment() {
        const auto helper = writeShellReadHelper();
        // An ASSERT cannot be used in a function that returns a value, hence the EXPECT and the
        // empty fallback path below.
        EXPECT_TRUE(helper.has_value());
        EnvironmentMap environment = currentProcessEnvironment();
        // A non-interactive bash sources the file named by BASH_ENV before the script, which lets
        // the helper stand in for read without a change to the script.
        environment.insert("BASH_ENV", helper.value_or(QString()));
        environment.insert("CORVANE_BRIDGE", "1");
        return environment;
    }
};

TEST_F(ShellReadHelperTest, IsWrittenPrivatelyAndOnlyWhenChanged) {
    const auto path = writeShellReadHelper();
    ASSERT_TRUE(path.has_value()) << qPrintable(path.error());
    const QString folder = QFileInfo(*path).absolutePath();
    EXPECT_EQ(QFileInfo(*path).fileName(), "corvane-read.bash");
    EXPECT_EQ(QFileInfo(folder).fileName(), "corvane-shell-helpers");
    EXPECT_TRUE(folder.startsWith(env.root())) << qPrintable(folder);
    EXPECT_EQ(test::unixMode(folder), 0700);

    const auto modified = QFileInfo(*path).lastModified();
    // An unchanged modification time shows that the second call left the file alone.
    EXPECT_EQ(writeShellReadHelper(), path);
    EXPECT_EQ(QFileInfo(*path).lastModified(), modified);
    {
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Foreign content must be noticed and replaced, since bash would run whatever the file
        // holds; checking only that the file exists would not be enough.
        file.write("echo tampered\n");
    }
    EXPECT_EQ(writeShellReadHelper(), path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), shellReadHelperContent());
}

TEST_F(ShellReadHelperTest, BridgesPromptingReads) {
    Answers answers;
    answers.responses = {InteractiveScriptText{"Ada"}, InteractiveScriptText{"one two three"},
                         InteractiveScriptText{QString::fromUtf8("한글")},
                         InteractiveScriptChoice{"y", "Yes"}, InteractiveScriptCancel{}};
    // Five reads carry a prompt and become five requests. The last read has none and takes its
    // text from the pipe, so it must behave as bash's own read does.
    const auto outcome = awaitTask(runBash("read -p 'Name: ' n; echo \"n=$n rc=$?\"\n"
                                           "read -r -p 'Pair: ' a b; echo \"a=$a b=$b\"\n"
                                           "read -p $'\\e[1mColour\\e[0m:'; echo \"reply=$REPLY\"\n"
                                           "read -p 'Continue? [y/N] ' c; echo \"c=$c\"\n"
                                           "read -p 'Last: ' z; echo \"cancel rc=$? z=$z\"\n"
                                           "echo plain | read -r x; echo 'no prompt ok'\n",
                                           answers, {}, helperEnvironment()),
                                   15s);
    ASSERT_TRUE(outcome && outcome->has_value());
    ASSERT_EQ(answers.asked.size(), 5u) << qPrintable((*outcome)->stdout);
    EXPECT_EQ(answers.asked[0].title, "Name");
    EXPECT_EQ(answers.asked[0].message, "Name: ");
    // The number at the end of the id counts the requests of one script, so two prompts never
    // share an id.
    EXPECT_TRUE(answers.asked[0].id.endsWith("-1"));
    EXPECT_TRUE(answers.asked[1].id.endsWith("-2"));
    // A prompt holding escape sequences still arrives as a request.
    EXPECT_EQ(answers.asked[2].message, "\x1b[1mColour\x1b[0m:");
    EXPECT_EQ(answers.asked[3].kind, InteractiveScriptInputKind::select);
    // The answers follow read's own rules: the last variable takes the remaining words, so b is
    // "two three", and a read without a name fills REPLY. Cancelling gives status 1 and an empty
    // variable. The prompts themselves do not show up in the output.
    EXPECT_EQ((*outcome)->stdout, QString::fromUtf8("n=Ada rc=0\na=one b=two three\nreply=한글\nc=y\n"
                                                    "cancel rc=1 z=\nno prompt ok"));
}
