/*
 * Runs scripts through a blocking call that returns the exit status and both output streams, or an
 * error if the program cannot be started. The tests cover a plain run, output too large to sit in
 * a pipe, a child that will not stop at its time limit, and a missing program. Running out of time
 * is reported as a flag on a normal result, not as an error.
 */
#include "Process/SynchronousProcess.h"
#include "ProcessTestSupport.h"
#include "Support/TestEnvironment.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::IsolatedTest;

class SynchronousProcessTest : public IsolatedTest {};

TEST_F(SynchronousProcessTest, ReturnsStatusAndBothStreams) {
    const QString script = test::writeScript(env.root(), "both", "echo out; echo err >&2; exit 3\n");
    const auto output = runProcessCapturingOutput(script, {});
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->exitCode, 3);
    EXPECT_EQ(output->standardOutput, "out\n");
    EXPECT_EQ(output->standardError, "err\n");
    EXPECT_FALSE(output->timedOut);
}

TEST_F(SynchronousProcessTest, DrainsLargeOutputAndKeepsInvalidBytesAsReplacements) {
    // 300000 bytes exceed a pipe's usual capacity, so the child would block for good if the caller
    // read the output after waiting for the exit. The byte 0xFF is never valid in UTF-8 and
    // becomes one U+FFFD, with the text on both sides kept.
    const QString script = test::writeScript(
        env.root(), "big", "head -c 300000 /dev/zero | tr '\\0' x\nprintf 'ok\\377end' >&2\n");
    const auto output = runProcessCapturingOutput(script, {}, std::chrono::seconds(10));
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->standardOutput.size(), 300000);
    EXPECT_EQ(output->standardError, QString::fromUtf16(u"ok\uFFFDend"));
}

TEST_F(SynchronousProcessTest, StopsAChildThatIgnoresTermAtItsTimeLimit) {
    // The grandchild keeps the pipes open too; neither may hold the caller.
    const QString script =
        test::writeScript(env.root(), "stubborn", "trap '' TERM\necho started\nsleep 30 &\nsleep 30\n");
    QElapsedTimer timer;
    timer.start();
    // The limit leaves a loaded machine time to start the script and print before it runs out.
    const auto output = runProcessCapturingOutput(script, {}, std::chrono::seconds(2));
    ASSERT_TRUE(output.has_value());
    EXPECT_TRUE(output->timedOut);
    EXPECT_EQ(output->standardOutput, "started\n");
    // Well below the 30-second sleeps, so waiting for either process to end by itself fails the
    // test.
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST_F(SynchronousProcessTest, LaunchFailureIsAnError) {
    const auto output = runProcessCapturingOutput(env.root() + "/no-such-program", {});
    ASSERT_FALSE(output.has_value());
    EXPECT_FALSE(output.error().isEmpty());
}
