#include "CLITestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// How a run ended whose standard output went where the test said.
struct Ended {
    int status = -1; // the exit status, -1 when a signal ended it
    QByteArray err;
};

// Runs `program` in `folder` with standard output on `output` and standard input on /dev/null. With
// `ignorePipeSignal` the program starts with SIGPIPE ignored, as a parent that ignores it leaves it.
Ended runWithOutput(const QString& program, const QStringList& arguments, const QString& folder, int output,
                    bool ignorePipeSignal) {
    QList<QByteArray> words{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        words << argument.toUtf8();
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const QByteArray where = QFile::encodeName(folder);
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        if (::chdir(where.constData()) != 0 || input < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
            ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(errors[1], STDERR_FILENO) < 0)
            ::_exit(127);
        std::signal(SIGPIPE, ignorePipeSignal ? SIG_IGN : SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(errors[1]);
    Ended ended;
    char buffer[4096];
    for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            ended.err.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

class LostOutputTest : public IsolatedTest {
protected:
    void SetUp() override {
        project = env.root() + "/project";
        ASSERT_TRUE(QDir().mkpath(project));
        ASSERT_EQ(runCLI({"memory", "add", "notes/a", "alpha is the first letter"}, project).status, 0);
    }

    QString project;
};

// An agent takes what a command printed for its answer: an answer that never reached it must not pass for
// an empty one. Both programs answer the memory commands, the full one also everything else.
TEST_F(LostOutputTest, ACommandWhoseOutputIsLostFailsAndSaysWhyUnlessItsReaderLeft) {
    const QList<QStringList> memoryCommands{
        {"memory", "search", "alpha"},
        {"memory", "index"},
        {"memory", "topics"},
        {"memory", "read", "notes/a"},
        {"memory", "help"},
        {"memory"},
        {"memory", "path"},
        {"memory", "usage"},
    };
    const QString full = "Could not write to standard output: No space left on device\n";
    struct Case {
        QString program;
        QStringList arguments;
        QString message;
    };
    QList<Case> cases;
    for (const QString program : {"CorvaneCLI", "CorvaneCLIFull"})
        for (const QStringList& arguments : memoryCommands)
            cases.append({program, arguments, "Memory command failed: " + full});
    // The lean program hands these to the full one.
    for (const QString program : {"CorvaneCLI", "CorvaneCLIFull"})
        cases.append({program, {"--help"}, full});

    const int deviceFull = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(deviceFull, 0);
    int closedPipe[2];
    ASSERT_EQ(::pipe2(closedPipe, O_CLOEXEC), 0);
    ::close(closedPipe[0]);
    for (const Case& each : cases) {
        const QString program = builtProgramPath(each.program);
        SCOPED_TRACE((each.program + ' ' + each.arguments.join(' ')).toStdString());

        const Ended full = runWithOutput(program, each.arguments, project, deviceFull, false);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(QString::fromUtf8(full.err), each.message);

        // As `head` leaves a pipe once it has its lines: nothing to say about it.
        const Ended left = runWithOutput(program, each.arguments, project, closedPipe[1], true);
        EXPECT_EQ(left.status, 1);
        EXPECT_EQ(QString::fromUtf8(left.err), "");
    }
    ::close(closedPipe[1]);
    ::close(deviceFull);
}

} // namespace
