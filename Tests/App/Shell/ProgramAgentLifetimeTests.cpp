/*
 * Starts the built window program once per agent and signal, lets a fake Telegram chat message set
 * an agent working, then ends the program and checks that the agent's processes end too. The test
 * process itself hosts both the bot API and the model address, so its event loop has to keep
 * turning while it waits. Within a case the order matters: settings are written before the start,
 * the message is queued after the first poll, and the list of processes is taken before the
 * signal.
 */
#include "Projects/RemoteProject.h"
#include "Runtime/TelegramFront/UpdateCursorFile.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/InstalledAgents.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>

namespace corvane::test {
namespace {

class DesktopProgramAgentTest : public IsolatedTest {};

// The window runs a chat prompt its agent cannot finish (the model never answers); then the program is
// ended from outside. A signal it handles ends it cleanly, SIGKILL outright; either way nothing the agent
// started outlives it for long.
TEST_F(DesktopProgramAgentTest, NoAgentProcessOutlivesTheWindowWhateverSignalEndsIt) {
    // Both agents are looked up before anything is started, since the cases below use both: if
    // either is missing, the whole test is skipped rather than only that agent's cases.
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    // The model's address takes every connection and never answers: a connection there says the agent's
    // whole chain of programs is up (Codex's launcher has started its native program).
    QTcpServer silentModel;
    ASSERT_TRUE(silentModel.listen(QHostAddress::LocalHost));
    // The port is picked by the system and known only once listen has succeeded, so both agents
    // are pointed at the model after that.
    const QString modelAddress = "http://127.0.0.1:" + QString::number(silentModel.serverPort());
    ASSERT_TRUE(pointCodexAtFakeModel(env, modelAddress + "/v1"));
    ASSERT_TRUE(pointClaudeAtFakeModel(env, modelAddress));
    const QString projectPath = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(projectPath));
    const RemoteProject project{QUuid::createUuid(), "demo", projectPath, QDateTime::currentDateTimeUtc(),
                                QDateTime::currentDateTimeUtc()};

    struct Case {
        const char* agent;
        int signal;
        // Matched as a substring of the command line of the program's descendants.
        const char* agentCommand; // what the agent's own process runs
    };
    const Case cases[] = {
        {"codex", SIGTERM, "app-server"},   {"codex", SIGKILL, "app-server"},
        {"codex", SIGHUP, "app-server"},    {"claude", SIGTERM, "stream-json"},
        {"claude", SIGKILL, "stream-json"},
    };
    constexpr qint64 chat = 4242;
    // A failed ASSERT in one case leaves the test and drops the cases after it, while a failed
    // EXPECT lets them run.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + strsignal(c.signal));
        // The last case's agent asked too.
        while (silentModel.hasPendingConnections())
            delete silentModel.nextPendingConnection();
        FakeBotAPIServer server;
        ASSERT_TRUE(server.listen());
        // Has to come before the copy of the environment that the program is started with.
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
        // Each case's fake is a new bot whose update ids start again: no position of the last case's is kept.
        QFile::remove(UpdateCursorFile::path());
        QFile settings(env.settingsFile());
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The chat and the user 99 are the ones the queued message carries below.
        settings.write(QJsonDocument(QJsonObject{
                                         {"telegram.botToken", server.token()},
                                         {"telegram.chatID", QString::number(chat)},
                                         {"telegram.allowedUserID", "99"},
                                         {"telegram.lastUpdateID", 1},
                                         {"telegram.pollingIntervalSeconds", 1},
                                         {"bridge.projectsJSON",
                                          QString::fromUtf8(QJsonDocument(QJsonArray{project.toJson()})
                                                                .toJson(QJsonDocument::Compact))},
                                         {"bridge.selectedProjectID", project.idString()},
                                         {"bridge.selectedProvider", c.agent},
                                         {"bridge.selectedModelProvider", c.agent},
                                         {"codex.executablePath", *codex},
                                         {"claude.executablePath", installedClaude},
                                     })
                           .toJson());
        // Puts the buffered text on disk before the program, a separate process, is started to
        // read it.
        settings.close();

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.setStandardInputFile(QProcess::nullDevice());
        program.start(builtProgramPath(QStringLiteral("Corvane")), {"--start-bridge"});
        ASSERT_TRUE(program.waitForStarted(otherProcessWait));
        // One poll shows that the bridge is up and asking this case's server before the message is
        // queued.
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1, std::chrono::seconds(30)))
            << program.readAllStandardError().toStdString();
        server.queueUpdate(FakeBotAPIServer::messageUpdate(chat, "Add a line saying hello to README.md", 99));

        // The agent runs, and has asked the model: whatever it starts has started.
        QList<ProcessIdentity> agents;
        // Waits with the event loop running, which the model's server needs to take connections.
        // Both signs are required: a connection alone does not show that a descendant runs the
        // expected command, and the command alone does not show that it has got as far as the
        // model.
        const bool running = QTest::qWaitFor(
            [&] {
                agents = descendantsOf(program.processId());
                return silentModel.hasPendingConnections() &&
                       std::any_of(agents.begin(), agents.end(), [&](const ProcessIdentity& p) {
                           return p.command.contains(c.agentCommand);
                       });
            },
            60'000);
        // Evaluated only on failure: shows what the bot sent to the chat, where a reason may
        // stand.
        ASSERT_TRUE(running) << [&] {
            QStringList sent;
            for (const auto& request : server.requests("sendMessage"))
                sent << request.json.value("text").toString();
            return sent.join("\n").toStdString();
        }();
        // Taken afresh, to include what started since the last look, and before the signal: once
        // the program is dead its children get another parent and can no longer be found as its
        // descendants.
        agents = descendantsOf(program.processId());

        ::kill(pid_t(program.processId()), c.signal);
        ASSERT_TRUE(program.waitForFinished(otherProcessWait));
        // SIGKILL cannot be handled, so that case has no clean exit to check; after SIGTERM and
        // SIGHUP a normal exit with code 0 is expected.
        if (c.signal != SIGKILL) {
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        }
        // Polled because the processes may end a little after the program does. An EXPECT, so that
        // the clean-up below runs on failure too.
        EXPECT_TRUE(QTest::qWaitFor([&] { return survivors(agents).isEmpty(); }, otherProcessWait))
            << survivors(agents).join('\n').toStdString();
        // Does nothing when the check above has passed; otherwise it ends the listed processes
        // still alive, so that they do not run on into the next case.
        for (const ProcessIdentity& process : agents)
            if (isAlive(process))
                ::kill(pid_t(process.pid), SIGKILL);
    }
}

} // namespace
} // namespace corvane::test
