/*
 * Checks how a login shell's environment is captured, parsed and merged into a base environment.
 * The shell named by SHELL prints NUL-separated records, the parser turns them into a map, and the
 * merge lets those values win and rebuilds PATH with a fixed tail of folders. A failed capture is
 * an empty map, which the merge accepts like any other.
 */
#include "Process/LoginShellEnvironment.h"
#include "ProcessTestSupport.h"
#include "Support/TestEnvironment.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::IsolatedTest;

namespace {
// The folders a rebuilt PATH must offer, in this order, except that one already listed earlier is
// not repeated.
const QString kFixedTail = QStringLiteral(
    "/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/local/sbin:/usr/bin:/bin:/usr/sbin:/sbin");
}

TEST(LoginShellEnvironment, ParsesNulSeparatedRecords) {
    static const char raw[] = "A=1\0B=x=y\0=z\0NOEQ\0A=2\0\0ML=line1\nline2\0BAD=\xff\xfe\0";
    // The explicit length is needed because the data holds NULs; the - 1 leaves out the one the
    // compiler adds to the literal.
    const QByteArray output(raw, sizeof(raw) - 1);
    const EnvironmentMap parsed = parseLoginShellEnvironment(output);
    // Only the first = splits a record, so B is "x=y", and the later A wins. Records with no name,
    // no = or invalid UTF-8 are left out.
    EXPECT_EQ(parsed, (EnvironmentMap{{"A", "2"}, {"B", "x=y"}, {"ML", "line1\nline2"}}));
}

TEST(LoginShellEnvironment, RebuildsSearchPath) {
    // Empty entries go, because in a PATH they mean the current directory. The two folders given
    // keep their places in front and the tail adds only the other six.
    EXPECT_EQ(
        rebuildAgentSearchPath(QStringLiteral("/usr/bin::/opt/homebrew/bin:")),
        QStringLiteral("/usr/bin:/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:/usr/local/sbin:/bin:"
                       "/usr/sbin:/sbin"));
    EXPECT_EQ(rebuildAgentSearchPath(std::nullopt), kFixedTail);
    EXPECT_EQ(rebuildAgentSearchPath(QStringLiteral("/home/u/bin")), "/home/u/bin:" + kFixedTail);
}

TEST(LoginShellEnvironment, MergeLetsLoginShellWinAndRebuildsPath) {
    const EnvironmentMap base{{"HOME", "/a"}, {"ONLY_BASE", "kept"}, {"PATH", "/base/bin"}};
    const EnvironmentMap merged =
        mergeAgentLoginShellEnvironment(base, {{"HOME", "/b"}, {"PATH", "/login/bin:/usr/bin"}});
    EXPECT_EQ(merged.value("HOME"), "/b");
    EXPECT_EQ(merged.value("ONLY_BASE"), "kept");
    EXPECT_EQ(merged.value("PATH"), "/login/bin:/usr/bin:/opt/homebrew/bin:/opt/homebrew/sbin:/usr/local/bin:"
                                    "/usr/local/sbin:/bin:/usr/sbin:/sbin");

    // Without a login-shell PATH the base one is kept; with none anywhere only the tail remains.
    EXPECT_EQ(mergeAgentLoginShellEnvironment(base, {}).value("PATH"), "/base/bin:" + kFixedTail);
    EXPECT_EQ(mergeAgentLoginShellEnvironment({}, {}).value("PATH"), kFixedTail);
}

TEST(LoginShellEnvironment, CapturesOnceAndKeepsAFailedCaptureEmpty) {
    int captures = 0;
    LockedAgentLoginShellEnvironment failed([&] {
        ++captures;
        return EnvironmentMap();
    });
    // An empty result counts as captured: asking again must not start the shell a second time.
    EXPECT_TRUE(failed.environment().isEmpty());
    EXPECT_TRUE(failed.environment().isEmpty());
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(mergeAgentLoginShellEnvironment({{"X", "1"}}, failed.environment()).keys(),
              (QStringList{"PATH", "X"}));
}

class LoginShellCaptureTest : public IsolatedTest {};

TEST_F(LoginShellCaptureTest, CapturesFromTheUsersShell) {
    // A stand-in shell that behaves like "sh -lic '/usr/bin/env -0'" with a startup file's variable.
    const QString shell =
        test::writeScript(env.root(), "fake-shell",
                          "[ \"$1\" = -lic ] || exit 9\nexport FROM_PROFILE='a=b'\nexec sh -c \"$2\"\n");
    // The capture picks its shell from this variable. The script exits with 9 unless its first
    // argument is -lic, so a value coming back also proves how it was called.
    env.setVariable("SHELL", shell.toUtf8());
    const EnvironmentMap captured = captureLoginShellEnvironment(std::chrono::seconds(5));
    EXPECT_EQ(captured.value("FROM_PROFILE"), "a=b");
    EXPECT_EQ(captured.value("HOME"), env.home());
}

TEST_F(LoginShellCaptureTest, FailuresGiveAnEmptyMapWithinTheTimeLimit) {
    const QString slow = test::writeScript(env.root(), "slow-shell", "trap '' TERM\nsleep 30\n");
    // This shell prints a complete environment and then fails, so its output must be thrown away
    // on the exit status alone.
    const QString failing = test::writeScript(env.root(), "failing-shell", "/usr/bin/env -0\nexit 1\n");
    for (const QString& shell : {slow, failing, env.root() + "/missing-shell"}) {
        env.setVariable("SHELL", shell.toUtf8());
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(captureLoginShellEnvironment(std::chrono::milliseconds(300)).isEmpty())
            << qPrintable(shell);
        // The bound is loose for slow machines but half of the 30 seconds the slow shell sleeps,
        // so passing it means the capture did not wait for the sleep to end.
        EXPECT_LT(timer.elapsed(), 15000) << qPrintable(shell);
    }
}
