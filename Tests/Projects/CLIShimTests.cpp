/*
 * Tests the small shell launcher that finds and runs CorvaneCLI, from its exact text to its
 * behaviour when executed. The fixture installs into an isolated home and runs the launcher as a
 * real process with a controlled environment. The cases cover shell quoting, repair of file and
 * folder modes, replacement of links, the order in which programs are tried, and the fallback when
 * the home cannot take the launcher. The last test starts this same test program again from a home
 * that already holds an installed copy, to show that the other tests do not depend on the user's
 * machine.
 */
#include "Projects/CLIShim.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

class CLIShim : public corvane::test::IsolatedTest {
protected:
    QString launcher() const { return env.home() + "/.tindral/bin/corvane"; }

    // Writes an executable shell script and makes its folder first. The file is closed before it
    // is used, because the system refuses to run a file that is still open for writing.
    QString writeScript(const QString& path, const QByteArray& body) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body);
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Runs the launcher with a search path that holds no CorvaneCLI.
    std::pair<int, QString> runLauncher(const QStringList& arguments, const QString& corvaneCLI = {}) {
        QProcess process;
        // Starts from an empty environment, so neither the user's PATH nor a CORVANE_CLI set
        // outside can decide which program runs.
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        // A null string, the default, leaves the variable unset; an empty but non-null one would
        // set it to nothing.
        if (!corvaneCLI.isNull())
            environment.insert("CORVANE_CLI", corvaneCLI);
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(launcher(), arguments);
        // The exit code and the output are complete only once the process has ended. Standard
        // error is appended after standard output, whatever order they were written in.
        EXPECT_TRUE(process.waitForFinished(corvane::test::otherProcessWait));
        return {process.exitCode(),
                QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
    }
};

} // namespace

TEST_F(CLIShim, ScriptWithoutExecutableHasNoCandidateLoop) {
    // The whole text is compared because an install decides by it whether the launcher is up to
    // date. Without a program path there are no candidates, so the script goes straight from the
    // CORVANE_CLI check to the search path.
    EXPECT_EQ(cliShimScript(std::nullopt),
              "#!/bin/sh\n"
              "set -u\n"
              "\n"
              "if [ -n \"${CORVANE_CLI:-}\" ] && [ -x \"$CORVANE_CLI\" ]; then\n"
              "  exec \"$CORVANE_CLI\" \"$@\"\n"
              "fi\n"
              "\n"
              "if command -v CorvaneCLI >/dev/null 2>&1; then\n"
              "  exec CorvaneCLI \"$@\"\n"
              "fi\n"
              "\n"
              "echo \"CorvaneCLI not found. Install Corvane CLI or set CORVANE_CLI.\" >&2\n"
              "exit 127");
}

TEST_F(CLIShim, CandidatesAreQuotedForTheShell) {
    // The folder name holds the characters that stay special inside double quotes: the quote
    // itself, the dollar sign, the backtick and the backslash. Each needs a backslash, so the
    // single one at the end becomes two.
    const QString folder = env.root() + "/odd \"dir\" $HOME `x` \\";
    const QString script = cliShimScript(folder + "/Corvane");
    EXPECT_TRUE(script.contains("for candidate in \"" + env.root() +
                                "/odd \\\"dir\\\" \\$HOME \\`x\\` \\\\/CorvaneCLI\" "));
    // The candidate list holds plain paths; quoting belongs to the script alone. Here the last
    // path component, Corvane, is exchanged for CorvaneCLI.
    EXPECT_EQ(cliLaunchCandidates(folder + "/Corvane").first(), folder + "/CorvaneCLI");
    EXPECT_TRUE(cliLaunchCandidates(std::nullopt).isEmpty());

    // The shell sees the path literally and runs the program there.
    writeScript(folder + "/CorvaneCLI", "echo found \"$@\"\n");
    ASSERT_TRUE(installCLIShim(env.home(), folder + "/Corvane").has_value());
    const auto [status, output] = runLauncher({"memory", "index"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "found memory index\n");
}

TEST_F(CLIShim, InstallWritesOnceAndRepairsPermissions) {
    const auto installed = installCLIShim(env.home(), std::nullopt);
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(*installed, launcher());
    EXPECT_EQ(corvane::test::unixMode(launcher()), 0755);
    const QDateTime written = QFileInfo(launcher()).lastModified();

    // The pause makes sure that a rewrite would carry a different modification time.
    QThread::msleep(20);
    ASSERT_TRUE(installCLIShim(env.home(), std::nullopt).has_value());
    EXPECT_EQ(QFileInfo(launcher()).lastModified(), written); // unchanged text is not rewritten

    struct Case {
        int before;
        int after;
    };
    // 0644 gains the execute bits, and 0777 and 0775 lose write access for group and others. 0700
    // is stricter than needed but works, so it is left alone instead of being widened to 0755.
    for (const Case c : {Case{0644, 0755}, Case{0700, 0700}, Case{0777, 0755}, Case{0775, 0755}}) {
        ASSERT_EQ(::chmod(QFile::encodeName(launcher()).constData(), c.before), 0);
        ASSERT_TRUE(installCLIShim(env.home(), std::nullopt).has_value());
        EXPECT_EQ(corvane::test::unixMode(launcher()), c.after) << std::oct << c.before;
    }

    // Another program's text replaces this one's.
    ASSERT_TRUE(installCLIShim(env.home(), QStringLiteral("/opt/x/Corvane")).has_value());
    QFile file(launcher());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), cliShimScript(QStringLiteral("/opt/x/Corvane")));
}

TEST_F(CLIShim, InstallClosesItsFoldersAndReplacesALinkedLauncher) {
    ASSERT_TRUE(installCLIShim(env.home(), std::nullopt).has_value());
    const QString bin = env.home() + "/.tindral/bin";
    const QString parent = env.home() + "/.tindral";
    // Masking with ~022 removes write access for group and others: 0777 and 0775 become 0755,
    // while 0700 stays as it is. Both folders are checked, since whoever can write to the parent
    // can swap the folder inside it.
    for (const int before : {0777, 0775, 0700}) {
        ASSERT_EQ(::chmod(QFile::encodeName(bin).constData(), before), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), before), 0);
        ASSERT_TRUE(installCLIShim(env.home(), std::nullopt).has_value());
        EXPECT_EQ(corvane::test::unixMode(bin), before & ~022) << std::oct << before;
        EXPECT_EQ(corvane::test::unixMode(parent), before & ~022) << std::oct << before;
    }

    // The link's target is left as it was, even when it already holds the launcher's text.
    const QByteArray script = cliShimScript(std::nullopt).toUtf8();
    // The second round matters because an install that compared text through the link would find
    // it up to date and leave the link in place.
    for (const QByteArray& content : {QByteArray("precious"), script}) {
        const QString target = env.root() + "/target";
        QFile::remove(target);
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // A mode unlike the launcher's 0755 would reveal a permission change that went through the
        // link to the target.
        ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
        QFile::remove(launcher());
        ASSERT_TRUE(QFile::link(target, launcher()));

        ASSERT_TRUE(installCLIShim(env.home(), std::nullopt).has_value());
        EXPECT_FALSE(QFileInfo(launcher()).isSymLink());
        EXPECT_EQ(corvane::test::unixMode(launcher()), 0755);
        QFile installed(launcher());
        ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
        EXPECT_EQ(installed.readAll(), script);
        // The object was closed after writing, so it can be reopened here to read the target by
        // its own path.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
        EXPECT_EQ(corvane::test::unixMode(target), 0600);
    }

    // Giving a folder to another user takes root, so this part runs only then. Root could still
    // write there, which means the refusal comes from the ownership check and not from a failed
    // write.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(bin).constData(), 65534, 65534), 0);
        const auto refused = installCLIShim(env.home(), std::nullopt);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "The folder " + bin + " belongs to another user.");
    }
}

TEST_F(CLIShim, LauncherPrefersCorvaneCLIAndExitsWith127WhenNothingIsFound) {
    // The folder "nowhere" does not exist yet, so neither the variable, the search path nor the
    // candidate leads to a program.
    ASSERT_TRUE(installCLIShim(env.home(), env.root() + "/nowhere/Corvane").has_value());
    const auto [missing, message] = runLauncher({"memory"});
    EXPECT_EQ(missing, 127);
    EXPECT_EQ(message, "CorvaneCLI not found. Install Corvane CLI or set CORVANE_CLI.\n");

    // Exit status 3 is unusual enough to show that the launcher passes on the program's own
    // status.
    const QString chosen = writeScript(env.root() + "/chosen/cli", "echo chosen \"$@\"\nexit 3\n");
    // This candidate exists before the next run, so the answer "chosen" proves precedence and not
    // merely that something was found.
    writeScript(env.root() + "/nowhere/CorvaneCLI", "echo candidate\n");
    const auto [status, output] = runLauncher({"a b", "c"}, chosen);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(output, "chosen a b c\n");

    // An unusable CORVANE_CLI falls through to the candidates.
    const auto [fallback, fallbackOutput] = runLauncher({}, env.root() + "/missing");
    EXPECT_EQ(fallback, 0);
    EXPECT_EQ(fallbackOutput, "candidate\n");
}

TEST_F(CLIShim, LocatesAnExecutableCorvaneCLIBesideTheProgram) {
    const QString folder = env.root() + "/bin";
    EXPECT_FALSE(locateCLIExecutable(folder + "/Corvane").has_value());
    writeScript(folder + "/CorvaneCLI", "exit 0\n");
    EXPECT_EQ(locateCLIExecutable(folder + "/Corvane"), folder + "/CorvaneCLI");
    // The file is still there but has no execute bit left, so being present is not enough to be
    // located.
    QFile::setPermissions(folder + "/CorvaneCLI", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(locateCLIExecutable(folder + "/Corvane").has_value());
    EXPECT_FALSE(locateCLIExecutable(std::nullopt).has_value());
}

TEST_F(CLIShim, CommandPathFallsBackWhenTheHomeIsNotWritable) {
    // No install came before this call in the test, yet the launcher's path is returned.
    EXPECT_EQ(cliCommandPath(), launcher());

    QDir().mkpath(env.home() + "/.tindral");
    QFile::remove(launcher());
    // The folder has to go before a plain file can take its name. Such a file stops the folder
    // from being made even for root, whom missing write permission would not hold back.
    QDir(env.home() + "/.tindral").removeRecursively();
    QFile blocker(env.home() + "/.tindral");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    EXPECT_FALSE(installCLIShim(env.home(), std::nullopt).has_value());
    // No CorvaneCLI beside the test program in its build folder is guaranteed, so accept either fallback.
    const QString fallback = cliCommandPath();
    EXPECT_TRUE(fallback == "CorvaneCLI" || fallback.endsWith("/CorvaneCLI")) << fallback.toStdString();
}

// A user who ran `make install` has CorvaneCLI in the install prefix (~/.local/bin), a launcher of their
// own and CORVANE_CLI pointing at that copy. The suite runs again from a home like that: none of its
// look-ups may find the user's copy, which answers like no test expects.
TEST(CLIShimBesideAnInstalledCopy, TheSuiteFindsNothingTheUserInstalled) {
    corvane::test::IsolatedEnvironment user;
    // The program path points elsewhere in the isolated root, and the last candidate is taken as
    // the installed copy. The assertion below stops the test before it could write outside that
    // home.
    const QString installed = cliLaunchCandidates(user.root() + "/elsewhere/Corvane").last();
    // The copy goes where a test would look for an installed one; that must be inside the test's folders.
    ASSERT_TRUE(installed.startsWith(user.home() + "/")) << installed.toStdString();

    const QByteArray answer = "#!/bin/sh\necho \"the user's own CorvaneCLI\"\n";
    // The copy and the launcher give the same answer, so a look-up that strays to either one shows
    // up in the inner run.
    for (const QString& path : {installed, user.home() + "/.tindral/bin/corvane"}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(answer);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    }

    QProcess suite;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The user's folders come first, so a test that searched the inherited PATH would meet these
    // copies before anything else.
    environment.insert("PATH", QFileInfo(installed).absolutePath() + ":" + user.home() +
                                   "/.tindral/bin:" + environment.value("PATH"));
    environment.insert("CORVANE_CLI", installed);
    suite.setProcessEnvironment(environment);
    suite.setProcessChannelMode(QProcess::MergedChannels);
    suite.setStandardInputFile(QProcess::nullDevice());
    // The filter needs a dot right after CLIShim, so it selects the fixture's tests but not this
    // one, whose suite name goes on. Without that the program would start itself again without
    // end.
    suite.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=CLIShim.*", "--gtest_brief=1"});
    ASSERT_TRUE(suite.waitForFinished(60000));
    const QString output = QString::fromUtf8(suite.readAll());
    // Both channels were merged before the start, so a failure prints what the inner run reported.
    EXPECT_EQ(suite.exitCode(), 0) << output.toStdString();
}
