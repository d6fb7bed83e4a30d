/*
 * Gives the panel tests real repositories on disk whose content and identity don't depend on the
 * machine. Scripts run through bash with their own environment, while the fixture sets matching
 * variables for git started by the code under test. makeRepository builds on folder and
 * runGitScript, and readSnapshot then loads the result.
 */
#include "GitPanelTestSupport.h"

#include "Git/GitSnapshotLoader.h"
#include "Support/Waits.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace corvane::test {

QString runGitScript(const QString& script, const QString& directory) {
    QProcess process;
    process.setWorkingDirectory(directory);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GIT_CONFIG_GLOBAL", "/dev/null");
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_AUTHOR_NAME", "Panel Tester");
    environment.insert("GIT_AUTHOR_EMAIL", "panel@example.invalid");
    environment.insert("GIT_COMMITTER_NAME", "Panel Tester");
    environment.insert("GIT_COMMITTER_EMAIL", "panel@example.invalid");
    // Fixed times make commit hashes repeatable for the same content, parents and message. The
    // fixture's SetUp does not set them.
    environment.insert("GIT_AUTHOR_DATE", "2026-01-02T03:04:05Z");
    environment.insert("GIT_COMMITTER_DATE", "2026-01-02T03:04:05Z");
    process.setProcessEnvironment(environment);
    // Bash stops at the first failing command, at an unset variable or at a failure inside a pipe,
    // so a broken step shows in the exit code.
    process.start("bash", {"-euo", "pipefail", "-c", script});
    // Closing standard input gives a command that reads it an immediate end of file instead of a
    // wait until the timeout.
    process.closeWriteChannel();
    // A script that builds a repository runs git dozens of times: minutes on a machine that also builds.
    EXPECT_TRUE(process.waitForFinished(10 * otherProcessWait));
    EXPECT_EQ(process.exitCode(), 0) << script.toStdString() << "\n"
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

BridgeGitRepositorySnapshot readSnapshot(const QString& directory, qint64 commitLimit) {
    return loadRepositorySnapshot(directory, commitLimit);
}

void GitPanelTest::SetUp() {
    env.setVariable("GIT_CONFIG_GLOBAL", "/dev/null");
    env.setVariable("GIT_CONFIG_NOSYSTEM", "1");
    env.setVariable("GIT_AUTHOR_NAME", "Panel Tester");
    env.setVariable("GIT_AUTHOR_EMAIL", "panel@example.invalid");
    env.setVariable("GIT_COMMITTER_NAME", "Panel Tester");
    env.setVariable("GIT_COMMITTER_EMAIL", "panel@example.invalid");
}

QString GitPanelTest::folder(const QString& name) const {
    const QString path = env.root() + "/" + name;
    // Missing parents are created and an existing folder is accepted, so asking for the same name
    // twice yields the same path.
    QDir().mkpath(path);
    return path;
}

QString GitPanelTest::makeRepository(const QString& name) {
    const QString path = folder(name);
    // The branch is named explicitly because, without configuration, git's own default would
    // decide it, and the tests expect main.
    runGitScript("git init -q -b main . && echo hello > README && git add README && git commit -qm initial",
                 path);
    return path;
}

} // namespace corvane::test
