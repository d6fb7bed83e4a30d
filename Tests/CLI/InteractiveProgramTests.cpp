#include "CLITestSupport.h"
#include "Commands/HelpFeature.h"
#include "Interactive/InteractiveMode.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using InteractiveProgramTest = IsolatedTest;

// What the program prints before its first prompt: the banner, then the /help reply.
QString startUpText() {
    return InteractiveMode::bannerLines().join('\n') + "\n\n" + helpText(BridgeCommandSurface::cli) + "\n";
}

void writeSettings(const IsolatedEnvironment& env, const QJsonObject& settings) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
    QFile file(env.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(settings).toJson());
}

TEST_F(InteractiveProgramTest, AnyOtherArgumentStartsTheTerminalBridgeAndAQuitWordEndsIt) {
    const QByteArray quit = "q\n";
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"Deliver", "x"}, QStringList{"--version"}}) {
        const CLIRun run = runCLI(arguments, {}, &quit);
        EXPECT_EQ(run.out, startUpText() + "> Bye.\n") << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(InteractiveProgramTest, EndOfInputEndsTheRunOnThePromptLine) {
    const CLIRun run = runCLI({});
    EXPECT_EQ(run.out, startUpText() + "> Bye.\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(InteractiveProgramTest, BlankLinesPromptAgainAndOnlyAWholeQuitWordQuits) {
    const QByteArray input = "\n   \nq please\n  QUIT  \n/help\n";
    const CLIRun run = runCLI({}, {}, &input);
    // "q please" is a prompt; the runtime answers it (here: that it cannot run prompts), and the loop goes
    // on.
    EXPECT_TRUE(run.out.startsWith(startUpText() + "> > > \n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.startsWith(startUpText() + "> > > \n> ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("\n> Bye.\n")) << run.out.toStdString();
    // Only the start-up /help: the /help after the quit word never runs.
    EXPECT_EQ(run.out.count(helpText(BridgeCommandSurface::cli)), 1);
    EXPECT_EQ(run.status, 0);
}

// Installed, the program finds its interactive part in the prefix's lib/corvane folder.
TEST_F(InteractiveProgramTest, TheInstalledLayoutFindsTheInteractiveProgram) {
    const QString prefix = env.root() + "/prefix";
    ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/lib/corvane"));
    ASSERT_TRUE(QFile::copy(builtProgramPath(QStringLiteral("CorvaneCLI")), prefix + "/bin/CorvaneCLI"));
    ASSERT_TRUE(
        QFile::copy(builtProgramPath(QStringLiteral("CorvaneCLIFull")), prefix + "/bin/CorvaneCLIFull"));
    ASSERT_TRUE(QFile::copy(builtProgramPath(QStringLiteral("CorvaneCLIInteractive")),
                            prefix + "/lib/corvane/CorvaneCLIInteractive"));

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(prefix + "/bin/CorvaneCLI", {});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).endsWith("> Bye.\n"));
    EXPECT_EQ(process.exitCode(), 0);

    ASSERT_TRUE(QFile::remove(prefix + "/lib/corvane/CorvaneCLIInteractive"));
    process.start(prefix + "/bin/CorvaneCLI", {});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "The interactive mode is not installed: CorvaneCLIInteractive was not found beside this "
              "program.\n");
    EXPECT_EQ(process.exitCode(), 1);
}

TEST_F(InteractiveProgramTest, ABotMessageIsAnsweredWhileTheTerminalWaitsAtItsPrompt) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    constexpr qint64 chat = 4242;
    writeSettings(env, {{"telegram.botToken", server.token()},
                        {"telegram.chatID", QString::number(chat)},
                        {"telegram.pollingIntervalSeconds", 1},
                        {"telegram.lastUpdateID", 1}});

    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(builtProgramPath(QStringLiteral("CorvaneCLI")), {});
    ASSERT_TRUE(process.waitForStarted(10'000));
    QByteArray out;
    // The terminal sits at its prompt with nothing typed; its standard input stays open.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += process.readAllStandardOutput();
            return out.endsWith("> ");
        },
        20'000));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(chat, "/help", 99));
    const bool answered = QTest::qWaitFor(
        [&] {
            for (const auto& sent : server.requests("sendMessage"))
                if (sent.json.value("text").toString() == helpText(BridgeCommandSurface::telegram))
                    return true;
            return false;
        },
        20'000);
    process.write("q\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(20'000));
    EXPECT_TRUE(answered);
    out += process.readAllStandardOutput();
    EXPECT_TRUE(out.endsWith("> Bye.\n"));
    EXPECT_EQ(process.exitCode(), 0);
}

// A program in a pseudo-terminal, driven as a person would drive it.
class PseudoTerminal {
public:
    explicit PseudoTerminal(const QString& programPath) {
        const QByteArray program = programPath.toLocal8Bit();
        m_child = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_child == 0) {
            ::execl(program.constData(), program.constData(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PseudoTerminal() {
        if (m_child > 0 && !m_exited) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    bool started() const { return m_child > 0; }

    void type(const QByteArray& keys) {
        [[maybe_unused]] const auto n = ::write(m_master, keys.data(), keys.size());
    }

    // Reads the screen until it has `count` copies of `text` or the deadline passes.
    bool waitForScreen(const QByteArray& text, int count = 1, int milliseconds = 20'000) {
        QElapsedTimer timer;
        timer.start();
        while (m_screen.count(text) < count) {
            if (timer.elapsed() > milliseconds)
                return false;
            pollfd fd{m_master, POLLIN, 0};
            if (::poll(&fd, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                return m_screen.count(text) >= count; // the program ended
            m_screen.append(chunk, n);
        }
        return true;
    }
    const QByteArray& screen() const { return m_screen; }

    // The exit status, or -1 when the program did not end in time or ended by a signal.
    int waitForExit(int milliseconds = 20'000) {
        QElapsedTimer timer;
        timer.start();
        int status = 0;
        while (timer.elapsed() < milliseconds) {
            if (::waitpid(m_child, &status, WNOHANG) == m_child) {
                m_exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            waitForScreen("\x01never", 1, 50);
        }
        return -1;
    }

private:
    int m_master = -1;
    pid_t m_child = -1;
    bool m_exited = false;
    QByteArray m_screen;
};

TEST_F(InteractiveProgramTest, APersonTypesACommandReadsTheReplyAndQuitsWithCtrlC) {
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ")) << terminal.screen().toStdString();

    terminal.type("/help\r");
    // The typed line is echoed, then the reply, then a fresh prompt.
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ", 2)) << terminal.screen().toStdString();
    const QByteArray screen = terminal.screen();
    EXPECT_TRUE(screen.contains("> /help\r\n\r\nCommands:\r\n/help\r\n")) << screen.toStdString();
    EXPECT_EQ(screen.count("Commands:"), 2);

    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitForScreen("Bye.\r\n")) << terminal.screen().toStdString();
    EXPECT_EQ(terminal.waitForExit(), 0);
}

TEST_F(InteractiveProgramTest, StatusAnswersAtOnceInATerminal) {
    // /status looks the agents up through the user's login shell, interactive as the user's own. Started
    // from a terminal, such a shell must not share it, or the terminal stops it until its time-out.
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ")) << terminal.screen().toStdString();
    QElapsedTimer clock;
    clock.start();
    terminal.type("/status\r");
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ", 2, 60'000)) << terminal.screen().toStdString();
    EXPECT_LT(clock.elapsed(), 3000) << "the answer took " << clock.elapsed() << " ms";
    EXPECT_TRUE(terminal.screen().contains("> /status\r\n")) << terminal.screen().toStdString();

    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitForScreen("Bye.\r\n")) << terminal.screen().toStdString();
    EXPECT_EQ(terminal.waitForExit(), 0);
}

} // namespace
