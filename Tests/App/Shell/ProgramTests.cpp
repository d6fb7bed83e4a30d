#include "Support/FakeBotAPIServer.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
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

TEST_F(DesktopProgramTest, WithoutADisplayItSaysSoInOneLine) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess program;
    start(program, {}, environment);
    ASSERT_TRUE(program.waitForFinished(otherProcessWait));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError(),
              "Corvane needs a display. Without one, run the bridge in this terminal with CorvaneCLI.\n");
}

// A start prints what the user needs and no more: the web engine's graphics set-up and Qt's word on a
// missing runtime folder (no login session made one) stay out, and the logging rules the README names
// bring them back.
TEST_F(DesktopProgramTest, ItsOutputLeavesTheEnginesDetailsOutUnlessLoggingRulesAskForThem) {
    struct Case {
        const char* name;
        QByteArray rules;
        bool detailsShown;
    };
    for (const Case& each :
         {Case{"no rules", {}, false}, Case{"the README's rule", "qt.webenginecontext.info=true", true}}) {
        SCOPED_TRACE(each.name);
        QProcessEnvironment environment = offscreen();
        for (const char* name : {"XDG_RUNTIME_DIR", "QT_LOGGING_RULES", "QT_LOGGING_CONF"})
            environment.remove(name);
        if (!each.rules.isEmpty())
            environment.insert("QT_LOGGING_RULES", each.rules);
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        start(program, {}, environment);
        // The engine reports its set-up as it starts, before it starts its first helper process.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<ProcessIdentity> started = descendantsOf(program.processId());
                return std::any_of(started.begin(), started.end(), [](const ProcessIdentity& process) {
                    return process.command.contains("QtWebEngineProcess");
                });
            },
            otherProcessWait));
        ::kill(pid_t(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(otherProcessWait));
        const QByteArray output = program.readAll();
        EXPECT_EQ(output.contains("qt.webenginecontext"), each.detailsShown) << output.toStdString();
        EXPECT_EQ(output.contains("XDG_RUNTIME_DIR"), each.detailsShown) << output.toStdString();
    }
}

} // namespace
} // namespace corvane::test
