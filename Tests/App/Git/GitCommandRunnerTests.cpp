#include "GitTestSupport.h"

#include "Git/GitBackground.h"
#include "Git/GitCommandRunner.h"
#include "Support/AwaitTask.h"
#include "Support/ProcessGroups.h"
#include "Support/SignalDispositions.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::GitTest;
using corvane::test::otherProcessWait;

namespace {

bool processEnded(int pid) {
    // A zombie still answers kill(0): read its state instead.
    const auto status = processStatus(pid);
    return !status || !status->living();
}

// The signal is sent before the run returns; on a busy machine the process takes a moment to go.
bool processGone(int pid) {
    return QTest::qWaitFor([pid] { return processEnded(pid); }, otherProcessWait);
}

QList<int> recordedPids(const QString& file) {
    QFile pids(file);
    QList<int> result;
    if (pids.open(QIODevice::ReadOnly))
        for (const QByteArray& line : pids.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                result.append(line.trimmed().toInt());
    return result;
}

} // namespace

class GitCommandRunnerTest : public GitTest {};

TEST_F(GitCommandRunnerTest, AStrictRunThatFailsLosesItsOutputAndShowsTheGenericText) {
    const QString repository = makeRepository("strict", {{"a.txt", "a\n"}});
    setSpyMode("stdout-then-fail");
    const auto result = runGitOperation(GitOp::Status{}, repository);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.stdout, "");
    EXPECT_EQ(result.stderr, "");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, BridgeGitServiceError::commandFailed(1, ""));
    EXPECT_EQ(gitErrorMessage(*result.error), "Git command failed.");
    EXPECT_EQ(result.operation, BridgeGitOperation(GitOp::Status{}));
}

TEST_F(GitCommandRunnerTest, ATolerantRunKeepsBothTextsAndTheStatusWithoutAnError) {
    const QString repository = makeRepository("tolerant", {{"a.txt", "a\n"}});
    // The real git: a branch without an upstream.
    const auto real = runGitOperation(GitOp::Upstream{}, repository);
    EXPECT_NE(real.exitCode, 0);
    EXPECT_FALSE(real.error);
    EXPECT_TRUE(real.stderr.contains("upstream")) << real.stderr.toStdString();

    setSpyMode("tolerant-output");
    const auto result = runGitOperation(GitOp::Upstream{}, repository);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.stdout, "origin/main\n");
    EXPECT_EQ(result.stderr, "warning: something\n");
}

TEST_F(GitCommandRunnerTest, ErrorTextsAreGitsTrimmedMessage) {
    EXPECT_EQ(gitErrorMessage(BridgeGitServiceError::commandFailed(128, "  \nfatal: bad revision\n\n ")),
              "fatal: bad revision");
    EXPECT_EQ(gitErrorMessage(BridgeGitServiceError::commandFailed(2, " \n\t\n")), "Git command failed.");
    EXPECT_EQ(gitErrorMessage(BridgeGitServiceError::launchFailed("No such directory")), "No such directory");
    EXPECT_NE(BridgeGitServiceError::commandFailed(1, "x"), BridgeGitServiceError::commandFailed(2, "x"));
    EXPECT_NE(BridgeGitServiceError::launchFailed("x"), BridgeGitServiceError::commandFailed(0, "x"));
}

TEST_F(GitCommandRunnerTest, GitRunsInItsOwnSessionWithoutPromptsOrInputAndReadsSkipOptionalLocks) {
    const QString repository = makeRepository("surroundings", {{"a.txt", "a\n"}});
    runGitOperation(GitOp::Status{}, repository);
    runGitOperation(GitOp::CheckoutNewBranch{"topic"}, repository);
    const auto empty = runGitOperation(GitOp::StageHunk{QByteArray()}, repository);

    const auto calls = spyCalls();
    ASSERT_EQ(calls.size(), 3);
    for (const auto& call : calls) {
        EXPECT_EQ(call.terminalPrompt, "0");
        EXPECT_TRUE(call.sessionLeader);
        EXPECT_EQ(call.controllingTerminal, "0");
    }
    EXPECT_EQ(calls[0].optionalLocks, "0");
    EXPECT_EQ(calls[1].optionalLocks, "unset");
    EXPECT_EQ(calls[0].standardInput, "/dev/null");
    EXPECT_EQ(calls[1].standardInput, "/dev/null");
    // The patch waits whole in a file before git starts, so an end of the program cannot cut it short.
    EXPECT_TRUE(calls[2].standardInput.startsWith("/memfd:")) << calls[2].standardInput.toStdString();
    // An empty patch reaches git as an empty input, and git's verdict stands.
    EXPECT_NE(empty.exitCode, 0);
    ASSERT_TRUE(empty.error);
    EXPECT_FALSE(gitErrorMessage(*empty.error).isEmpty());
}

// The window ignores SIGPIPE and SIGXFSZ (SIGQUIT too where whoever started it did) and blocks signals on
// some threads; git gets none of it, or a file-size limit would no longer stop it.
TEST_F(GitCommandRunnerTest, GitStartsWithDefaultSignalsWhateverTheWindowIgnoresOrBlocks) {
    const QString repository = makeRepository("signals", {{"a.txt", "a\n"}});
    {
        const test::ProgramSignalSettings settings;
        runGitOperation(GitOp::Status{}, repository);
        runGitOperation(GitOp::StageHunk{QByteArray()}, repository);
    }
    const auto calls = spyCalls();
    ASSERT_EQ(calls.size(), 2);
    for (const auto& call : calls)
        EXPECT_EQ(call.signalMasks, test::kDefaultSignals) << call.arguments.join(' ').toStdString();
}

TEST_F(GitCommandRunnerTest, ALargeHunkPatchStagesWhileGitsOutputIsDrained) {
    QByteArray original;
    QByteArray edited;
    for (int line = 0; line < 40000; ++line) {
        original += QByteArray("original line number ") + QByteArray::number(line) + '\n';
        edited += QByteArray("edited line number ") + QByteArray::number(line) + '\n';
    }
    const QString repository = makeRepository("hunk", {{"big.txt", original}});
    writeFile(repository + "/big.txt", edited);
    const QByteArray patch = test::runBash("git diff -- big.txt", repository).toUtf8();
    ASSERT_GT(patch.size(), 2'000'000);

    GitRunLimits limits;
    limits.standard = 60s; // a stalled pipe fails as a time-out instead of hanging the suite
    const auto result = runGitOperation(GitOp::StageHunk{patch}, repository, limits);
    ASSERT_FALSE(result.error) << gitErrorMessage(*result.error).toStdString();
    EXPECT_EQ(test::runBash("git diff --cached --numstat", repository), "40000\t40000\tbig.txt\n");
    EXPECT_EQ(test::runBash("git diff --numstat", repository), "");
}

TEST_F(GitCommandRunnerTest, AGitPastItsTimeLimitIsStoppedWithItsGroupAndReportedAsTimedOut) {
    const QString repository = makeRepository("hang", {{"a.txt", "a\n"}});
    setSpyMode("hang");
    GitRunLimits limits;
    // Long enough for the stand-in to reach its hang on a crowded machine, where starting a shell that
    // starts a child takes more than a few hundred milliseconds.
    limits.standard = 2s;
    limits.network = 2s;
    // A tolerant read fails too: what a stopped git printed is not to be trusted. A fetch changes the
    // repository and writes to files rather than pipes: what it printed is read from there.
    for (const BridgeGitOperation& operation :
         {BridgeGitOperation(GitOp::Status{}), BridgeGitOperation(GitOp::Upstream{}),
          BridgeGitOperation(GitOp::Fetch{})}) {
        const QString pidFile = env.root() + "/pids-" + gitOperationName(operation);
        env.setVariable("GIT_SPY_PIDS", QFile::encodeName(pidFile));
        const auto result = runGitOperation(operation, repository, limits);
        ASSERT_TRUE(result.error) << gitOperationName(operation).toStdString();
        EXPECT_EQ(result.stdout, "");
        EXPECT_EQ(gitErrorMessage(*result.error),
                  "Git did not finish within 2 seconds and was stopped.\nfetching...");
        const QList<int> pids = recordedPids(pidFile);
        ASSERT_EQ(pids.size(), 2);
        for (const int pid : pids)
            EXPECT_TRUE(processGone(pid)) << "process " << pid << " outlived the time limit";
    }
}

TEST_F(GitCommandRunnerTest, EachOperationHasItsTimeLimit) {
    const GitRunLimits limits{1s, 2s, 3s};
    EXPECT_EQ(limits.limitFor(GitOp::Status{}), 1s);
    EXPECT_EQ(limits.limitFor(GitOp::Commit{"m"}), 1s);
    for (const BridgeGitOperation& network :
         {BridgeGitOperation(GitOp::Fetch{}), BridgeGitOperation(GitOp::Pull{}),
          BridgeGitOperation(GitOp::Push{}), BridgeGitOperation(GitOp::FetchRemote{"o"}),
          BridgeGitOperation(GitOp::PruneRemote{"o"}), BridgeGitOperation(GitOp::PushSetUpstream{"o", "b"}),
          BridgeGitOperation(GitOp::PushSetUpstreamTo{"o", "a", "b"})})
        EXPECT_EQ(limits.limitFor(network), 2s) << gitOperationName(network).toStdString();
    EXPECT_EQ(limits.limitFor(GitOp::MergeTool{{}}), 3s);
    EXPECT_EQ(gitTimeoutText(GitRunLimits{}.standard),
              "Git did not finish within 2 minutes and was stopped.");
    EXPECT_EQ(gitTimeoutText(GitRunLimits{}.mergeTool), "Git did not finish within 1 hour and was stopped.");
    EXPECT_EQ(gitTimeoutText(300ms), "Git did not finish within 300 milliseconds and was stopped.");
}

TEST_F(GitCommandRunnerTest, WithoutGitOnThePathAStrictRunEndsWith127) {
    const QString repository = makeRepository("nogit", {{"a.txt", "a\n"}});
    const QString emptyBin = env.root() + "/empty-bin";
    QDir().mkpath(emptyBin);
    env.setVariable("PATH", QFile::encodeName(emptyBin));
    const auto result = runGitOperation(GitOp::Status{}, repository);
    EXPECT_EQ(result.exitCode, 127);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, BridgeGitServiceError::Kind::commandFailed);
    EXPECT_EQ(result.error->exitCode, 127);
    EXPECT_EQ(result.stdout, "");
}

TEST_F(GitCommandRunnerTest, ALaunchThePlatformRefusesStartsNothing) {
    const auto result = runGitOperation(GitOp::StageHunk{"patch"}, env.root() + "/no-such-folder");
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.stdout, "");
    EXPECT_EQ(result.stderr, "");
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->kind, BridgeGitServiceError::Kind::launchFailed);
    EXPECT_FALSE(gitErrorMessage(*result.error).isEmpty());
    EXPECT_TRUE(spyCalls().isEmpty());
}

TEST_F(GitCommandRunnerTest, OutputThatIsNotUtf8KeepsEverythingElse) {
    const QString repository = makeRepository("latin1", {{"a.txt", "a\n"}});
    writeFile(repository + "/plain.txt", "x\n");
    writeFile(QFile::decodeName(QFile::encodeName(repository) + "/caf\xe9.txt"), "x\n");
    const auto result = runGitOperation(GitOp::Status{}, repository);
    ASSERT_FALSE(result.error);
    EXPECT_TRUE(result.stdout.contains(QStringLiteral("?? plain.txt"))) << result.stdout.toStdString();
    EXPECT_TRUE(result.stdout.contains(QStringLiteral("?? caf\uFFFD.txt"))) << result.stdout.toStdString();
}

TEST_F(GitCommandRunnerTest, CredentialsInGitsErrorTextAreReplaced) {
    const QString repository = makeRepository("leak", {{"a.txt", "a\n"}});
    setSpyMode("leak-credentials");
    const auto result = runGitOperation(GitOp::Push{}, repository);
    ASSERT_TRUE(result.error);
    const QString shown = gitErrorMessage(*result.error);
    EXPECT_FALSE(shown.contains("s3cret")) << shown.toStdString();
    EXPECT_FALSE(result.stderr.contains("s3cret"));
    EXPECT_TRUE(shown.contains("https://fixture:***@example.invalid/repo.git/")) << shown.toStdString();
}

TEST_F(GitCommandRunnerTest, TheBackgroundFormLeavesTheEventLoopTurning) {
    const QString repository = makeRepository("background", {{"a.txt", "a\n"}});
    setSpyMode("hang");
    env.setVariable("GIT_SPY_PIDS", QFile::encodeName(env.root() + "/pids"));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20ms);
    GitRunLimits limits;
    limits.standard = 400ms;
    const auto result =
        test::awaitTask(runGitOperationInBackground(GitOp::Status{}, repository, limits), 20s);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error);
    EXPECT_GE(ticks, 10) << "the event loop stood still while git ran";
}

// ---- No git outlives the program that started it

// The program's end, as the window's comes while git runs: git is started the one way the window starts
// it, on a thread of its own, and the program ends abruptly once git's hook (or the remote's transport)
// has begun. Not listed by CTest.
TEST(GitStepChildWriter, StartAStepAndEnd) {
    const auto operation =
        gitOperationFromJson(QJsonDocument::fromJson(qgetenv("CORVANE_GIT_STEP")).object());
    const QString root = qEnvironmentVariable("CORVANE_GIT_STEP_ROOT");
    const QString hookStarted = qEnvironmentVariable("CORVANE_GIT_STEP_HOOK");
    if (!operation || root.isEmpty() || hookStarted.isEmpty())
        ::_exit(2);
    QThread* worker = QThread::create([operation, root] { runGitOperation(*operation, root); });
    worker->start();
    for (int wait = 0; wait < 300 && !QFile::exists(hookStarted); ++wait)
        QThread::msleep(100);
    ::_exit(QFile::exists(hookStarted) ? 0 : 3);
}

// A commit whose hook runs, a push whose hook runs and a fetch whose remote is slow to answer, each still
// running when the program that started it ends without a word (no teardown, no event loop): git, its hook
// and the remote's transport end with it, and the commit leaves no lock behind.
TEST_F(GitCommandRunnerTest, GitAndWhatItStartedEndWithTheProgramHoweverItEnds) {
    struct Case {
        const char* name;
        BridgeGitOperation operation;
        // Brings the repository to where the step starts.
        const char* setUp;
        // The script that runs inside the step and writes its process group to $1.
        const char* slowPart;
        // Installs the slow part, given its path.
        const char* install;
    };
    const Case cases[] = {
        {"commit", GitOp::Commit{"Hooked commit"}, "echo b > b.txt && git add b.txt", "pre-commit",
         "cp \"$1\" .git/hooks/pre-commit"},
        {"push", GitOp::Push{},
         "git init -q --bare ../remote-push.git && git remote add origin ../remote-push.git && git push -q "
         "-u "
         "origin main && echo b > b.txt && git add b.txt && git commit -qm Second",
         "pre-push", "cp \"$1\" .git/hooks/pre-push"},
        {"fetch", GitOp::Fetch{},
         "git init -q --bare ../remote-fetch.git && git remote add origin ../remote-fetch.git && git push -q "
         "origin main",
         "upload-pack", "git config remote.origin.uploadpack \"$1\""},
    };
    for (const Case& each : cases) {
        const std::string what = each.name;
        const QString repository = makeRepository(QStringLiteral("ended-") + each.name, {{"a.txt", "a\n"}});
        test::runBash(QString::fromLatin1(each.setUp), repository);
        const QString gitGroup = env.root() + "/git-group-" + each.name;
        // The group is that of the process running the script: git's own, which the step leads.
        const QString slow = env.root() + "/slow-" + each.slowPart;
        // Written whole under its name at once: the program ends as soon as the name is there.
        writeFile(slow, "#!/bin/sh\nsed 's/^.*) . [0-9]* \\([0-9]*\\) .*/\\1/' /proc/$$/stat > '" +
                            gitGroup.toUtf8() + ".part' && mv '" + gitGroup.toUtf8() + ".part' '" +
                            gitGroup.toUtf8() + "'\nsleep 60\n" +
                            (what == "fetch" ? "exec git-upload-pack \"$@\"\n" : "exit 0\n"));
        QFile::setPermissions(slow, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        test::runBash(QString::fromLatin1(each.install).replace("$1", slow), repository);

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_GIT_STEP",
                           QString::fromUtf8(QJsonDocument(gitOperationToJson(each.operation)).toJson()));
        environment.insert("CORVANE_GIT_STEP_ROOT", repository);
        environment.insert("CORVANE_GIT_STEP_HOOK", gitGroup);
        program.setProcessEnvironment(environment);
        program.setStandardInputFile(QProcess::nullDevice());
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=GitStepChildWriter.StartAStepAndEnd")});
        ASSERT_TRUE(program.waitForFinished(otherProcessWait)) << what;
        ASSERT_EQ(program.exitCode(), 0) << what << ": the slow part never ran";
        ASSERT_TRUE(QTest::qWaitFor([&] { return test::recordedGroupsEnded(gitGroup); }, otherProcessWait))
            << what << ": git outlived the program";
        EXPECT_FALSE(QFile::exists(repository + "/.git/index.lock")) << what;
    }
}
