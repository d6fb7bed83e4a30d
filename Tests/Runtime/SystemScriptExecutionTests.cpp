/*
 * Tests scripts that run as jobs separate from the bridge, from the generated shell wrapper to the
 * log the job leaves. scheduleSystemExecution writes a wrapper and two output files, passes a
 * command line to a submitter and replies with the file paths; the job's own exit code appears
 * only in its log. Some tests submit through a real ShellCommandRunner and inspect the files just
 * before launch, others use a fake submitter that starts nothing. Throughout, odd paths must stay
 * literal text and credentials must stay out of the wrapper and the command line.
 */
#include "Runtime/ScriptRuns/SystemScriptExecution.h"
#include "Support/Waits.h"

#include "Platform/AppPaths.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A file that can't be opened reads as empty, so a log may be polled before it exists. Callers
// can't tell a missing file from an empty one.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns void because the ASSERT macros need it; a failed one leaves only this helper, and the
// calling test goes on. The owner's execute bit is required, as the wrapper starts the script by
// its path.
void writeScript(const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Closed before the script can be run: the body must be flushed, and Linux refuses to execute
    // a file that is still open for writing.
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// The log once the job has written its exit-code line, or what it holds at the deadline.
QString awaitJobLog(const QString& path) {
    // Either ending stops the wait: the exit-code line, or the notice that the working directory
    // was unavailable. A timeout isn't reported here; it shows as a text mismatch in the caller.
    QString log;
    (void)QTest::qWaitFor(
        [&] {
            log = readFile(path);
            return log.contains("Corvane system execution exit code:") ||
                   log.contains("Corvane system execution failed:");
        },
        10'000);
    return log;
}

// The pattern covers the wrapper as well as its .out and .err files, since all three share one
// stem.
QStringList leftoverFiles() {
    return QDir(*privateTemporaryDirectory()).entryList({"corvane-*"}, QDir::Files);
}

// What the submitting program found when it was started: the files must exist, private, before any
// program of another process can look at them.
struct SubmittedFiles {
    QString wrapper;
    // No real mode is -1, so a submitter that was never called fails the mode checks.
    int wrapperMode = -1;
    int outputMode = -1;
    int errorMode = -1;
    QString wrapperText;
};

// The lambda keeps references to runner and seen, so both must outlive the submission. It finds
// the wrapper as the argument after "/bin/sh" and cuts the three characters of ".sh" to get the
// stem: "corvane-deploy-1.sh" gives "corvane-deploy-1.out" and "corvane-deploy-1.err". Modes and
// text are read before the runner is called, because a finished job deletes its wrapper.
SystemJobSubmitter inspectingSubmitter(ShellCommandRunner& runner, SubmittedFiles& seen) {
    return
        [&runner, &seen](QString executable, QStringList arguments, std::optional<EnvironmentMap> environment,
                         double timeoutSeconds, std::shared_ptr<TUIRawCaptureSession> rawLog) {
            seen.wrapper = arguments[arguments.indexOf("/bin/sh") + 1];
            const QString stem = seen.wrapper.chopped(3);
            seen.wrapperMode = unixMode(seen.wrapper);
            seen.outputMode = unixMode(stem + ".out");
            seen.errorMode = unixMode(stem + ".err");
            seen.wrapperText = readFile(seen.wrapper);
            return runner.runExecutable(executable, arguments, {}, environment, timeoutSeconds, rawLog);
        };
}

// Stands in for a submission that succeeds at once: exit code 0, no output, no process.
QCoro::Task<ShellCommandRunner::Outcome> submitted() {
    co_return ShellCommandResult{0, "", "", false};
}

// The arguments cover what careless quoting would lose or run: a space, an apostrophe, a command
// substitution and an empty string. Among the variables, API_TOKEN, OPENAI_API_KEY and
// DB_PASSWORD_FILE count as credentials, and MY-VAR is no valid shell name.
SystemExecutionRequest requestFor(const QString& project, const QString& script) {
    SystemExecutionRequest request;
    request.command.name = "deploy";
    request.script = script;
    request.arguments = {"two words", "it's", "$(echo no)", ""};
    request.workingDirectory = project;
    request.environment = {{"PROJECT_DIR", project},
                           {"GREETING", "it's \"here\" $HOME"},
                           {"API_TOKEN", "t0ken"},
                           {"OPENAI_API_KEY", "k3y"},
                           {"DB_PASSWORD_FILE", "/p"},
                           {"MY-VAR", "x"},
                           {"PATH", qEnvironmentVariable("PATH")}};
    return request;
}

class SystemScriptExecution : public IsolatedTest {};

TEST_F(SystemScriptExecution, TheWrapperExportsOnlyShellNamesThatAreNoSecretsAndQuotesEveryPath) {
    // Only PROJECT_DIR, _X and KEYRING survive. A hyphen rules out MY-VAR and a leading digit
    // 1ABC; GH_TOKEN, aws_secret, MY_KEY and PASSWORD go as credentials, in either case of
    // letters. KEYRING shows that merely containing "KEY" is not enough. PWD is left out as well,
    // since cd sets it for the job.
    const EnvironmentMap environment{
        {"PROJECT_DIR", "/p"}, {"_X", "it's"},  {"MY-VAR", "1"},    {"1ABC", "2"},      {"GH_TOKEN", "t"},
        {"aws_secret", "s"},   {"MY_KEY", "k"}, {"PASSWORD", "pw"}, {"PWD", "/bridge"}, {"KEYRING", "kept"}};
    // An apostrophe can't stand inside single quotes, so it's becomes 'it'\''s': close, escaped
    // apostrophe, reopen. The script's status is saved on the very next line because the following
    // echo would overwrite $?. Both ways out remove the wrapper and exit 0, so the script's result
    // is found in the log alone.
    EXPECT_EQ(
        systemExecutionWrapperText("/p/it's $(x)", "/p/run me.sh", environment),
        "#!/bin/sh\n"
        "sleep 0.5\n"
        "if ! cd '/p/it'\\''s $(x)'; then\n"
        "  printf '%s\\n' \"Corvane system execution failed: working directory unavailable: \"'/p/it'\\''s "
        "$(x)'\n"
        "  rm -f \"$0\"\n"
        "  exit 0\n"
        "fi\n"
        "export KEYRING='kept'\n"
        "export PROJECT_DIR='/p'\n"
        "export _X='it'\\''s'\n"
        "SCRIPT_PATH='/p/run me.sh'\n"
        "\"$SCRIPT_PATH\" \"$@\"\n"
        "script_exit_code=$?\n"
        "echo \"Corvane system execution exit code: $script_exit_code\"\n"
        "rm -f \"$0\"\n"
        "exit 0");
    // With nothing to export, an empty line remains where the exports would stand.
    EXPECT_TRUE(systemExecutionWrapperText("/p", "/p/s", {}).contains("fi\n\nSCRIPT_PATH='/p/s'"));
}

TEST_F(SystemScriptExecution, ADetachedJobRunsTheScriptInTheProjectAndLogsItsExitCode) {
    // A folder whose name would run a command if a wrapper ever let the shell read it.
    const QString marker = env.root() + "/pwned-marker";
    // The marker path contains slashes, so this name spans several nested folders; writeScript
    // creates them along with the script's bin folder.
    const QString project = env.root() + "/it's \"$(touch " + marker + ")\" `touch " + marker + "` \\ $HOME";
    const QString script = project + "/bin/deploy.sh";
    // The bridge's own environment holds a credential the script's does not: the job must not inherit it.
    env.setVariable("BRIDGE_TOKEN", "b");
    // The form ${NAME-unset} prints "unset" only for a variable that doesn't exist, which tells a
    // withheld credential from one passed on empty.
    writeScript(script,
                "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n"
                "pwd\n"
                "printf '%s|%s|%s|%s\\n' \"$GREETING\" \"${API_TOKEN-unset}\" \"${OPENAI_API_KEY-unset}\" "
                "\"${BRIDGE_TOKEN-unset}\"\n"
                "echo oops >&2\n"
                "exit 3\n");
    ShellCommandRunner runner;
    SubmittedFiles seen;
    const auto reply = awaitTask(scheduleSystemExecution(
        requestFor(project, script), inspectingSubmitter(runner, seen), SystemJobRoad::detachedSession));
    ASSERT_TRUE(reply && *reply) << (reply && !*reply ? (*reply).error().description().toStdString() : "");
    const QString stem = seen.wrapper.chopped(3);
    EXPECT_EQ((*reply)->text, "System execution scheduled.\ncommand: /deploy\ndelay: 0.5s\nstdout: " + stem +
                                  ".out\nstderr: " + stem + ".err");
    // This is the exit code of the submission; the script's own 3 appears only in the log.
    EXPECT_EQ((*reply)->processExitCode, 0);
    EXPECT_TRUE(seen.wrapper.startsWith(*privateTemporaryDirectory() + "/corvane-deploy-"));
    EXPECT_TRUE(seen.wrapper.endsWith(".sh"));
    EXPECT_EQ(seen.wrapperMode, 0700);
    EXPECT_EQ(seen.outputMode, 0600);
    EXPECT_EQ(seen.errorMode, 0600);
    for (const char* secret : {"t0ken", "k3y", "DB_PASSWORD_FILE", "MY-VAR"})
        EXPECT_FALSE(seen.wrapperText.contains(secret)) << secret;

    // The credentials arrive although the wrapper text lacks them, so they travelled in the job's
    // environment. The empty argument survives as "<>", and BRIDGE_TOKEN from the bridge's
    // environment is unset.
    EXPECT_EQ(awaitJobLog(stem + ".out"), "<two words>\n<it's>\n<$(echo no)>\n<>\n" + project +
                                              "\nit's \"here\" $HOME|t0ken|k3y|unset\n"
                                              "Corvane system execution exit code: 3\n");
    EXPECT_EQ(readFile(stem + ".err"), "oops\n");
    EXPECT_EQ(unixMode(stem + ".out"), 0600);
    // Polled because the wrapper writes the exit-code line, which ended the wait for the log,
    // before it deletes itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(seen.wrapper); }, otherProcessWait))
        << "the wrapper removes itself";
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(SystemScriptExecution, AJobWhoseProjectFolderIsGoneSaysSoAndRunsNothing) {
    const QString marker = env.root() + "/pwned-marker";
    // This folder is never created. The script lies outside it and is runnable, so only the failed
    // cd keeps it from touching the marker.
    const QString project = env.root() + "/gone \"$(touch " + marker + ")\"";
    const QString script = env.root() + "/deploy.sh";
    writeScript(script, "touch \"" + QFile::encodeName(marker) + "\"\n");
    ShellCommandRunner runner;
    SubmittedFiles seen;
    const auto reply = awaitTask(scheduleSystemExecution(
        requestFor(project, script), inspectingSubmitter(runner, seen), SystemJobRoad::detachedSession));
    ASSERT_TRUE(reply && *reply);
    EXPECT_EQ(awaitJobLog(seen.wrapper.chopped(3) + ".out"),
              "Corvane system execution failed: working directory unavailable: " + project + "\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(seen.wrapper); }, otherProcessWait));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(SystemScriptExecution, ASubmissionThatFailsLeavesNoFilesBehind) {
    // expected holds either the reply's text or the kind of error. A submitter that ran and exited
    // with a non-zero code still gives a reply; only one that could not run gives an error.
    struct Case {
        const char* name;
        ShellCommandRunner::Outcome outcome;
        std::expected<QString, SystemExecutionError::Kind> expected;
    };
    // A section appears only for a stream that has text, and the newline ending "Unit failed." is
    // trimmed. Of the 3000 characters of output, 2500 are kept ahead of the truncation mark.
    const std::vector<Case> cases = {
        {"refused", std::unexpected(ShellCommandRunnerError::alreadyRunning()),
         std::unexpected(SystemExecutionError::Kind::alreadyRunning)},
        {"not started", std::unexpected(ShellCommandRunnerError::launchFailed("no such file")),
         std::unexpected(SystemExecutionError::Kind::launchFailed)},
        {"only errors", ShellCommandResult{1, "", "Unit failed.\n", false},
         "Failed to schedule system execution (exit: 1).\n\n\nError:\nUnit failed."},
        {"both streams", ShellCommandResult{4, "out", "err", false},
         "Failed to schedule system execution (exit: 4).\n\nOutput:\nout\n\nError:\nerr"},
        {"long output", ShellCommandResult{5, QString(3000, 'o'), "", false},
         "Failed to schedule system execution (exit: 5).\n\nOutput:\n" + QString(2500, 'o') +
             "\n...(truncated)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool submitted = false;
        // This lambda is a coroutine that uses its captures, so the callable has to stay alive
        // until the task is done; the named variable ensures that.
        SystemJobSubmitter submitter =
            [&](QString, QStringList, std::optional<EnvironmentMap>, double timeoutSeconds,
                std::shared_ptr<TUIRawCaptureSession>) -> QCoro::Task<ShellCommandRunner::Outcome> {
            submitted = true;
            EXPECT_EQ(timeoutSeconds, 15);
            co_return c.outcome;
        };
        const auto reply = awaitTask(scheduleSystemExecution(requestFor(env.root(), "/bin/true"), submitter,
                                                             SystemJobRoad::detachedSession));
        ASSERT_TRUE(reply);
        // Shows that the submission was reached, so an empty folder afterwards means more than a
        // job abandoned before it was submitted.
        EXPECT_TRUE(submitted);
        if (c.expected) {
            ASSERT_TRUE(*reply);
            EXPECT_EQ((*reply)->text, *c.expected);
            EXPECT_EQ((*reply)->processExitCode, c.outcome->exitCode);
        } else {
            ASSERT_FALSE(*reply);
            EXPECT_EQ(reply->error().kind, c.expected.error());
        }
        EXPECT_EQ(leftoverFiles(), QStringList());
    }
}

// Credentials are written down nowhere and dropped by no one unsaid: a detached job inherits them from
// its submission; the service manager would write them into the unit's file, so its job goes without and
// the reply names them.
TEST_F(SystemScriptExecution, CredentialsReachADetachedJobAndAUnitsReplyNamesThoseItGoesWithout) {
    const struct {
        SystemJobRoad road;
        std::optional<EnvironmentMap> environment;
        QString lastLine;
    } cases[] = {
        {SystemJobRoad::serviceManager, std::nullopt,
         "withheld: API_TOKEN, DB_PASSWORD_FILE, OPENAI_API_KEY (the service manager would write them into "
         "the job's unit file; choose App executes to run with them)"},
        {SystemJobRoad::detachedSession,
         EnvironmentMap{{"API_TOKEN", "t0ken"}, {"DB_PASSWORD_FILE", "/p"}, {"OPENAI_API_KEY", "k3y"}},
         "stderr: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLine.toStdString());
        QStringList arguments;
        // Starts with a value neither case expects: if the submitter were never called, an empty
        // optional would wrongly match the service manager's case.
        std::optional<EnvironmentMap> environment{EnvironmentMap{{"NOT", "CALLED"}}};
        const SystemJobSubmitter submitter = [&](QString, QStringList submittedArguments,
                                                 std::optional<EnvironmentMap> submittedEnvironment, double,
                                                 std::shared_ptr<TUIRawCaptureSession>) {
            arguments = submittedArguments;
            environment = submittedEnvironment;
            return submitted();
        };
        const auto reply =
            awaitTask(scheduleSystemExecution(requestFor(env.root(), "/bin/true"), submitter, c.road));
        ASSERT_TRUE(reply && *reply) << (reply && !*reply ? (*reply).error().description().toStdString()
                                                          : "");
        // Only the last line is compared. For a detached job it is the stderr path, which shows
        // that no "withheld:" line follows it.
        EXPECT_TRUE((*reply)->text.section('\n', -1).startsWith(c.lastLine)) << (*reply)->text.toStdString();
        EXPECT_EQ(environment, c.environment);
        // The command line must carry neither the values nor the name API_TOKEN; the detached job
        // gets them through the environment argument instead.
        for (const char* secret : {"t0ken", "k3y", "API_TOKEN"})
            EXPECT_FALSE(arguments.join(' ').contains(secret)) << secret;
    }
}

// Only where the user's service manager answers (CI has none): the job becomes one of its units and goes
// without the credentials, which the reply names.
TEST(SystemScriptExecutionServiceManager, AJobRunsAsATransientUnit) {
    // Both variables are read before IsolatedEnvironment is built, because afterwards the runtime
    // folder is the isolated one.
    const QByteArray runtimeFolder = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    IsolatedEnvironment env;
    // The isolated runtime folder holds no bus: reach the user's own.
    if (!runtimeFolder.isEmpty())
        env.setVariable("DBUS_SESSION_BUS_ADDRESS",
                        bus.isEmpty() ? "unix:path=" + runtimeFolder + "/bus" : bus);
    const auto road = awaitTask(availableSystemJobRoad());
    if (!road || *road != SystemJobRoad::serviceManager)
        GTEST_SKIP() << "no user service manager answers here";

    const QString project = env.root() + "/it's $(x)";
    const QString script = project + "/deploy.sh";
    writeScript(script, "printf '<%s>\\n' \"$@\"; pwd; echo \"${API_TOKEN-unset}\"\n");
    ShellCommandRunner runner;
    SubmittedFiles seen;
    // Takes the usual credentials but simpler arguments, since the hostile ones are covered by the
    // detached test.
    auto request = requestFor(project, script);
    request.arguments = {"a b", "it's"};
    const auto reply = awaitTask(
        scheduleSystemExecution(request, inspectingSubmitter(runner, seen), SystemJobRoad::serviceManager));
    ASSERT_TRUE(reply && *reply) << (reply && !*reply ? (*reply).error().description().toStdString() : "");
    EXPECT_TRUE((*reply)->text.section('\n', -1).startsWith(
        "withheld: API_TOKEN, DB_PASSWORD_FILE, OPENAI_API_KEY (the service manager"))
        << (*reply)->text.toStdString();
    // "unset" confirms from inside the job what the reply announced: API_TOKEN did not reach the
    // unit.
    EXPECT_EQ(awaitJobLog(seen.wrapper.chopped(3) + ".out"),
              "<a b>\n<it's>\n" + project + "\nunset\nCorvane system execution exit code: 0\n");
}

} // namespace
} // namespace corvane::test
