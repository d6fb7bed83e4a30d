#include "Process/ProcessTable.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace corvane::test {
namespace {

class DesktopProgramTest : public IsolatedTest {
protected:
    void writeSettings(const QJsonObject& settings) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
        QFile file(env.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
    }

    // The program in a process group of its own, so that whatever it starts can be found afterwards.
    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& environment) {
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(builtProgramPath(QStringLiteral("Corvane")), arguments);
        ASSERT_TRUE(process.waitForStarted(otherProcessWait));
    }

    static QProcessEnvironment offscreen() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }
};

TEST_F(DesktopProgramTest, StartBridgePollsAndSigtermEndsCleanlyWithNothingLeftBehind) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    writeSettings({{"telegram.botToken", server.token()},
                   {"telegram.chatID", "4242"},
                   {"telegram.lastUpdateID", 1},
                   {"telegram.pollingIntervalSeconds", 1}});
    QProcess program;
    start(program, {"--start-bridge"}, offscreen());
    EXPECT_TRUE(server.waitForRequests("getUpdates", 1)) << program.readAllStandardError().toStdString();
    const pid_t group = pid_t(program.processId());

    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(otherProcessWait));
    // Seconds on a loaded machine, where the web engine's processes take long to end, but well short of
    // waiting out a poll or a lookup.
    EXPECT_LT(ending.elapsed(), otherProcessWait / 2);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // Nothing the window started (lookups, agents) outlives it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(-group, 0) != 0; }, otherProcessWait));
}

// Without a display the program says so, and names the command that runs the bridge in the terminal
// instead, as it can be typed there: the command-line program beside it, by its name where the search path
// finds that one (an installed copy), else by its path (build/bin/CorvaneCLI in the repository).
TEST_F(DesktopProgramTest, WithoutADisplayItSaysSoAndNamesACommandThatRunsThere) {
    const QFileInfo self(builtProgramPath(QStringLiteral("Corvane")));
    const QDir bin = self.absoluteDir();
    QDir above = bin;
    ASSERT_TRUE(above.cdUp());
    const QString buildName = above.dirName();
    ASSERT_TRUE(above.cdUp());
    struct Case {
        const char* name;
        QString workingFolder;
        bool onPath;
        QString command;
    };
    for (const Case& each : {Case{"from above the build folder", above.path(), false,
                                  buildName + "/" + bin.dirName() + "/CorvaneCLI"},
                             Case{"from the program's folder", bin.path(), false, "./CorvaneCLI"},
                             Case{"from elsewhere", env.root(), false, bin.filePath("CorvaneCLI")},
                             Case{"found on the search path", env.root(), true, "CorvaneCLI"}}) {
        SCOPED_TRACE(each.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        if (each.onPath)
            environment.insert("PATH", bin.path() + ":" + environment.value("PATH"));
        QProcess program;
        program.setWorkingDirectory(each.workingFolder);
        start(program, {}, environment);
        ASSERT_TRUE(program.waitForFinished(otherProcessWait));
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()),
                  "Corvane needs a display. Without one, run the bridge in this terminal with " +
                      each.command + ".\n");
    }
}

// Run as root with the web engine's sandbox on, which the engine refuses by ending the program, the start
// ends with status 1 and says why and how to run it so, in the program's words, whatever the logging rules:
// the engine's own line is its log's, which the quiet start leaves out.
TEST_F(DesktopProgramTest, AsRootWithTheEnginesSandboxItSaysWhyItCannotStartAndHowToRunIt) {
    if (::getuid() != 0)
        GTEST_SKIP() << "the engine refuses its sandbox to root alone";
    for (const QByteArray& rules : {QByteArray(), QByteArray("bridge.info=true")}) {
        SCOPED_TRACE(rules.isEmpty() ? "no rules" : "the README's rule");
        QProcessEnvironment environment = offscreen();
        for (const char* name : {"QTWEBENGINE_DISABLE_SANDBOX", "QT_LOGGING_RULES", "QT_LOGGING_CONF"})
            environment.remove(name);
        if (!rules.isEmpty())
            environment.insert("QT_LOGGING_RULES", rules);
        QProcess program;
        start(program, {}, environment);
        ASSERT_TRUE(program.waitForFinished(otherProcessWait));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QString output = QString::fromUtf8(program.readAllStandardError());
        EXPECT_TRUE(output.contains(
            "Corvane cannot run as root with the web engine's sandbox, which the engine refuses. Run it as "
            "your own user, or, to run it as root without the sandbox, start it with "
            "QTWEBENGINE_DISABLE_SANDBOX=1.\n"))
            << output.toStdString();
    }
}

// A display named but not there (the X server gone) is told as a missing one is, with the program's own line
// and status rather than Qt's abort; and the command it names is quoted so that the shell takes it whole
// where it is typed, here a program in a folder whose name holds a space.
TEST_F(DesktopProgramTest, AnUnreachableDisplayIsToldAsAMissingOneWithACommandThatRunsWhereTyped) {
    const QDir spaced(env.root() + "/Corvane build");
    ASSERT_TRUE(QDir().mkpath(spaced.path()));
    for (const char* name : {"Corvane", "CorvaneCLI"}) {
        const QString built = builtProgramPath(QString::fromLatin1(name));
        const QString placed = spaced.filePath(QString::fromLatin1(name));
        // A link of the same file where the file system allows, else a copy.
        ASSERT_TRUE(::link(QFile::encodeName(built).constData(), QFile::encodeName(placed).constData()) ==
                        0 ||
                    QFile::copy(built, placed))
            << name;
    }
    // A display number no X server of this machine serves.
    int number = 4711;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const QString unreachable = QStringLiteral(":%1").arg(number);
    const QString command = "'" + spaced.filePath("CorvaneCLI") + "'";
    const QString elsewhere = env.root() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    struct Case {
        const char* name;
        QString display;
        QString platform;
        QString reason;
    };
    for (const Case& each : {Case{"no display", {}, {}, "Corvane needs a display."},
                             Case{"a display nobody serves",
                                  unreachable,
                                  {},
                                  "Corvane cannot open the display " + unreachable + "."},
                             Case{"X asked for by name", unreachable, "xcb",
                                  "Corvane cannot open the display " + unreachable + "."}}) {
        SCOPED_TRACE(each.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        if (!each.display.isEmpty())
            environment.insert("DISPLAY", each.display);
        if (!each.platform.isEmpty())
            environment.insert("QT_QPA_PLATFORM", each.platform);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setStandardInputFile(QProcess::nullDevice());
        // Run from beside the program's folder, which it names by its whole path.
        program.setWorkingDirectory(elsewhere);
        program.start(spaced.filePath("Corvane"), {});
        ASSERT_TRUE(program.waitForFinished(otherProcessWait));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()).toStdString(),
                  (each.reason + " Without one, run the bridge in this terminal with " + command + ".\n")
                      .toStdString());
    }
    // Typed into a shell, the command names the program beside the window's.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), {"-c", "command -v " + command});
    ASSERT_TRUE(shell.waitForFinished(otherProcessWait));
    EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()).trimmed().toStdString(),
              spaced.filePath("CorvaneCLI").toStdString());
}

// An X server that answers but refuses this user (a session of another user's, reached after `su -`
// without the README's `xhost` step): the program says that the display refused this user and points to
// that step, under libxcb's own line, rather than telling the user to do without a display.
TEST_F(DesktopProgramTest, ADisplayThatRefusesThisUserIsToldSoWithTheStepThatLetsTheUserIn) {
    int number = 4811;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    // The server lets in only who holds its cookie: an authority file with one entry for every address.
    const QString authority = env.root() + "/server-authority";
    {
        QFile file(authority);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto counted = [](const QByteArray& bytes) {
            return QByteArray(1, char(bytes.size() >> 8)) + char(bytes.size() & 0xff) + bytes;
        };
        file.write(QByteArray("\xff\xff", 2) + counted({}) + counted(QByteArray::number(number)) +
                   counted("MIT-MAGIC-COOKIE-1") + counted(QByteArray(16, '\x5a')));
    }
    QProcess server;
    server.setStandardInputFile(QProcess::nullDevice());
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("Xvfb"), {display, "-auth", authority, "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(otherProcessWait)) << "Xvfb is not installed";
    const auto stopServer = qScopeGuard([&] {
        server.terminate();
        server.waitForFinished(otherProcessWait);
    });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); },
                        otherProcessWait));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("DISPLAY", display);
    environment.insert("XAUTHORITY", env.root() + "/no-authority");
    QProcess program;
    start(program, {}, environment);
    ASSERT_TRUE(program.waitForFinished(otherProcessWait));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString output = QString::fromUtf8(program.readAllStandardError());
    const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << output.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Authorization required")) << output.toStdString();
    EXPECT_TRUE(lines[1].startsWith("Corvane cannot open the display " + display +
                                    ": the display refused this user. Let this user in with the README's "
                                    "xhost step, or run the bridge in this terminal with "))
        << output.toStdString();
    EXPECT_FALSE(output.contains("Without one")) << output.toStdString();
}

// On an X server of one screen, a DISPLAY naming another screen of it (":N.1") is told as an unreachable
// display is, in the program's one line and status 1, rather than by Qt's abort (status 134).
class DesktopProgramOnScreenTest : public DesktopProgramTest {};

TEST_F(DesktopProgramOnScreenTest, ADisplayNamingAScreenItsServerLacksIsToldInOneLine) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (runs under Xvfb as ShellOnScreen)";
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    QString display = qEnvironmentVariable("DISPLAY");
    if (const qsizetype dot = display.lastIndexOf(u'.'); dot > display.lastIndexOf(u':'))
        display.truncate(dot);
    display += QStringLiteral(".1");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    environment.insert("DISPLAY", display);
    QProcess program;
    start(program, {}, environment);
    ASSERT_TRUE(program.waitForFinished(otherProcessWait));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString output = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(output.startsWith("Corvane cannot open the display " + display +
                                  ". Without one, run the bridge in this terminal with "))
        << output.toStdString();
    EXPECT_EQ(output.count(u'\n'), 1) << output.toStdString();
}

// A start prints the program's warnings and failures and nothing more: its own information lines (each
// message the bridge passes, the window's first status among them), the web engine's log and Qt's details
// (the engine's graphics set-up, Qt's word on a missing runtime folder no login session made) stay out.
// The logging rules the README names bring all of it back; the engine's own log level brings its log
// alone. The engine is made to log an error at its start by a scale it cannot read.
TEST_F(DesktopProgramTest, ItsOutputHoldsWarningsAloneUnlessLoggingRulesOrTheEnginesLevelAskForMore) {
    struct Case {
        const char* name;
        QByteArray rules;
        QByteArray engineFlags;
        bool programDetailsShown;
        bool engineLogShown;
    };
    const QByteArray unreadableScale = "--disable-gpu --force-device-scale-factor=unreadable";
    for (const Case& each :
         {Case{"no rules", {}, unreadableScale, false, false},
          Case{"the README's rule", "bridge.info=true", unreadableScale, true, true},
          Case{"the engine's own level", {}, unreadableScale + " --log-level=0", false, true}}) {
        SCOPED_TRACE(each.name);
        // Each case starts as the first start does: a stored conversation would stand for the first status.
        QFile::remove(env.dataDirectory() + QStringLiteral("/app.bridgeConversation.json"));
        FakeBotAPIServer server;
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        writeSettings({{"telegram.botToken", server.token()}, {"telegram.chatID", "4242"}});
        QProcessEnvironment environment = offscreen();
        for (const char* name : {"XDG_RUNTIME_DIR", "QT_LOGGING_RULES", "QT_LOGGING_CONF"})
            environment.remove(name);
        if (!each.rules.isEmpty())
            environment.insert("QT_LOGGING_RULES", each.rules);
        environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", each.engineFlags);
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        start(program, {}, environment);
        // The window's first status is answered (its answer is copied to the chat after the bridge logs
        // it), and the page's renderer runs, which the engine starts once its own start is over. Each case
        // starts the whole program with its engine, which can take tens of seconds on a machine the whole
        // suite keeps busy: the ceiling is that of two such waits.
        qsizetype copies = 0;
        QStringList engines;
        bool rendering = false;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                copies = server.chatMessages("4242").size();
                const QList<ProcessIdentity> started = descendantsOf(program.processId());
                const auto isEngine = [](const ProcessIdentity& process) {
                    return process.command.contains("QtWebEngineProcess");
                };
                engines.clear();
                for (const ProcessIdentity& process : started)
                    if (isEngine(process))
                        engines << process.command.section(' ', 0, 1);
                rendering = std::any_of(started.begin(), started.end(), [&](const auto& process) {
                    const auto status = processStatus(process.pid);
                    return isEngine(process) && status &&
                           std::any_of(started.begin(), started.end(), [&](const auto& parent) {
                               return parent.pid == status->parent && isEngine(parent);
                           });
                });
                return copies >= 2 && rendering;
            },
            2 * otherProcessWait))
            << "messages in the chat: " << copies << ", renderer: " << rendering
            << ", engine processes: " << engines.join(" | ").toStdString() << "\n"
            << program.readAll().toStdString();
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(otherProcessWait));
        const QByteArray output = program.readAll();
        EXPECT_EQ(output.contains("bridge: inbound message"), each.programDetailsShown)
            << output.toStdString();
        EXPECT_EQ(output.contains("bridge: outbound message"), each.programDetailsShown)
            << output.toStdString();
        EXPECT_EQ(output.contains("qt.webenginecontext"), each.programDetailsShown) << output.toStdString();
        EXPECT_EQ(output.contains("XDG_RUNTIME_DIR"), each.programDetailsShown) << output.toStdString();
        EXPECT_EQ(output.contains("Failed to parse the default device scale factor"), each.engineLogShown)
            << output.toStdString();
    }
}

} // namespace
} // namespace corvane::test
