#include "Claude/ClaudeHookBridge.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QByteArray deferAnswer =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"defer"}})";

QString helperPath() {
    return QCoreApplication::applicationDirPath() + "/corvane-claude-hook";
}

// Runs the hook program as Claude Code does: the state folder as its argument, the call on stdin.
QByteArray runHook(const QStringList& arguments, const QByteArray& input) {
    QProcess hook;
    hook.start(helperPath(), arguments);
    hook.write(input);
    hook.closeWriteChannel();
    EXPECT_TRUE(hook.waitForFinished(corvane::test::otherProcessWait));
    EXPECT_EQ(hook.exitCode(), 0);
    EXPECT_TRUE(hook.readAllStandardError().isEmpty());
    return hook.readAllStandardOutput();
}

QByteArray call(const QString& session, const QString& tool, const QString& extra = {}) {
    return QStringLiteral(R"({"session_id":"%1","tool_name":"%2","tool_input":{"command":"ls"}%3})")
        .arg(session, tool, extra)
        .toUtf8();
}

class ClaudeHookTest : public test::IsolatedTest {
protected:
    void SetUp() override {
        env.setVariable("XDG_RUNTIME_DIR", QFile::encodeName(env.root() + "/run"));
        QDir().mkpath(env.root() + "/run");
        QFile::setPermissions(env.root() + "/run",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const auto runtime = bridge.writeHookSettings();
        ASSERT_TRUE(runtime) << runtime.error().description().toStdString();
        settingsPath = runtime->settingsPath;
    }

    ClaudeHookBridge bridge{QString(), helperPath()};
    QString settingsPath;
};

TEST_F(ClaudeHookTest, SettingsRegisterTheHookInAPrivateFolder) {
    EXPECT_TRUE(bridge.rootDirectory().startsWith(env.root() + "/run/Corvane/"));
    EXPECT_EQ(test::unixMode(bridge.rootDirectory()), 0700);
    EXPECT_EQ(test::unixMode(bridge.stateDirectory()), 0700);
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject entry = QJsonDocument::fromJson(file.readAll())
                                  .object()["hooks"]
                                  .toObject()["PreToolUse"]
                                  .toArray()[0]
                                  .toObject();
    EXPECT_EQ(entry["matcher"],
              "AskUserQuestion|ExitPlanMode|Bash|Edit|Write|NotebookEdit|WebFetch|WebSearch|mcp__.*");
    const QJsonObject hook = entry["hooks"].toArray()[0].toObject();
    EXPECT_EQ(hook["type"], "command");
    EXPECT_EQ(hook["command"], "'" + helperPath() + "' '" + bridge.stateDirectory() + "'");
    EXPECT_EQ(ClaudeHookBridge::hookCommand("/tmp/it's", "/s"), R"('/tmp/it'\''s' '/s')");
}

TEST_F(ClaudeHookTest, AStoredDecisionAnswersOneCallOfItsToolAndIsGone) {
    EXPECT_EQ(runHook({bridge.stateDirectory()}, call("s1", "Bash")), deferAnswer);
    ASSERT_TRUE(bridge.writePendingDecision("s1", "Bash", ClaudeToolDecision::deny("User cancelled Bash.")));
    EXPECT_EQ(runHook({bridge.stateDirectory()}, call("s1", "Write")), deferAnswer)
        << "another tool's call waits";
    EXPECT_EQ(
        runHook({bridge.stateDirectory()}, call("s1", "Bash", R"(,"agent_id":"sub")")),
        R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","updatedInput":{"command":"ls"}}})")
        << "a subagent's call is let through without using the decision";
    EXPECT_EQ(
        runHook({bridge.stateDirectory()}, call("s1", "Bash")),
        R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":"User cancelled Bash."}})");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, call("s1", "Bash")), deferAnswer) << "used once";

    ASSERT_TRUE(bridge.writePendingDecision("s1", "Bash",
                                            ClaudeToolDecision::allow(QJsonObject{{"command", "pwd"}})));
    EXPECT_EQ(
        runHook({bridge.stateDirectory()}, call("other-session", "Bash")),
        R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","updatedInput":{"command":"pwd"}}})")
        << "the only waiting decision answers a session it was not stored under";
}

TEST_F(ClaudeHookTest, TheFallbackDefersWhenSeveralDecisionsWait) {
    ASSERT_TRUE(bridge.writePendingDecision("a", "Bash", ClaudeToolDecision::allow({})));
    ASSERT_TRUE(bridge.writePendingDecision("b", "Bash", ClaudeToolDecision::allow({})));
    EXPECT_EQ(runHook({bridge.stateDirectory()}, call("c", "Bash")), deferAnswer);
}

TEST_F(ClaudeHookTest, HandWrittenDecisionFiles) {
    const auto write = [&](const QByteArray& content) {
        QDir().mkpath(bridge.stateDirectory() + "/s");
        QFile file(bridge.stateDirectory() + "/s/pending.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write(R"({"toolName":"Bash","decision":"allow"})");
    EXPECT_EQ(
        runHook({bridge.stateDirectory()}, call("s", "Bash")),
        R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","updatedInput":{"command":"ls"}}})");
    write(R"({"toolName":"Bash","decision":"deny"})");
    EXPECT_TRUE(
        runHook({bridge.stateDirectory()}, call("s", "Bash")).contains("\"User denied this action.\""));
    write(R"({"toolName":"Bash","decision":"maybe"})");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, call("s", "Bash")), deferAnswer);
    EXPECT_FALSE(QFile::exists(bridge.stateDirectory() + "/s/pending.json"))
        << "an unknown word is used up too";
    write("not json");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, call("s", "Bash")), deferAnswer);
    EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s/pending.json")) << "an unreadable file stays";
}

TEST_F(ClaudeHookTest, OddInputsDefer) {
    EXPECT_EQ(runHook({}, call("s", "Bash")), deferAnswer);
    EXPECT_EQ(runHook({bridge.stateDirectory()}, ""), deferAnswer);
    EXPECT_EQ(runHook({bridge.stateDirectory()}, "[1]"), deferAnswer);
    EXPECT_EQ(runHook({bridge.stateDirectory()}, call("s", "Bash", R"(,"agent_id":"   ")")), deferAnswer);
}

TEST_F(ClaudeHookTest, SessionIDsThatCouldEscapeTheFolderAreNeverPaths) {
    const QString outside = env.root() + "/victim";
    QDir().mkpath(outside);
    QFile(outside + "/keep").open(QIODevice::WriteOnly);
    for (const QString& id :
         {QString("../../victim"), QString(".."), QString(), QString("a/b"), QString(129, 'a')}) {
        const auto written = bridge.writePendingDecision(id, "Bash", ClaudeToolDecision::allow({}));
        ASSERT_FALSE(written) << id.toStdString();
        EXPECT_EQ(written.error().kind, ClaudeHookBridgeError::Kind::invalidSessionID);
        bridge.removeSessionState(id);
    }
    EXPECT_TRUE(QFile::exists(outside + "/keep"));
}

// Several bridges share the root: the window's, the terminal program's, another window's. Each keeps its
// decisions to itself for as long as it runs; what a bridge that is gone left, the next one to start
// removes.
TEST_F(ClaudeHookTest, EachBridgeKeepsItsOwnStateAndWhatAGoneBridgeLeftIsRemoved) {
    ASSERT_TRUE(bridge.writePendingDecision("s1", "Bash", ClaudeToolDecision::allow({})));
    ASSERT_TRUE(bridge.writePendingDecision("s2", "Bash", ClaudeToolDecision::allow({})));
    bridge.removeSessionState("s1");
    EXPECT_FALSE(QFile::exists(bridge.stateDirectory() + "/s1"));
    bridge.removeSessionState("never-there");
    ASSERT_TRUE(bridge.writeHookSettings());
    EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s2/pending.json"))
        << "the same bridge keeps its decisions";

    // What a bridge that was killed left: its folder, with a decision, and the lock nobody holds any more.
    const QString bridges = bridge.rootDirectory() + "/bridges";
    const QString killed = bridges + "/" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(killed + "/state/s9"));
    QFile(killed + "/state/s9/pending.json").open(QIODevice::WriteOnly);
    QFile(killed + ".lock").open(QIODevice::WriteOnly);

    QString gone;
    {
        ClaudeHookBridge second{QString(), helperPath()};
        const auto runtime = second.writeHookSettings();
        ASSERT_TRUE(runtime);
        gone = QFileInfo(second.stateDirectory()).path();
        EXPECT_NE(runtime->settingsPath, settingsPath) << "each bridge's hook reads its own folder";
        EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s2/pending.json"))
            << "a running bridge's decision is left alone";
        EXPECT_FALSE(QFile::exists(killed)) << "a decision left by a bridge that is gone is removed";
        EXPECT_FALSE(QFile::exists(killed + ".lock"));
        // A call of the other bridge's Claude never takes this bridge's decision, the only one waiting,
        // whatever its session.
        bridge.removeSessionState("s2");
        ASSERT_TRUE(bridge.writePendingDecision("s5", "Bash", ClaudeToolDecision::allow({})));
        EXPECT_EQ(runHook({second.stateDirectory()}, call("s3", "Bash")), deferAnswer);
        EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s5/pending.json"));
        ASSERT_TRUE(second.writePendingDecision("s4", "Bash", ClaudeToolDecision::allow({})));
    }
    EXPECT_FALSE(QFile::exists(gone)) << "a bridge's folder goes with it";
    EXPECT_FALSE(QFile::exists(gone + ".lock"));
    EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s5/pending.json"));
}

TEST_F(ClaudeHookTest, AMissingHelperIsAClearError) {
    ClaudeHookBridge missing{QString(), env.root() + "/no-such-helper"};
    const auto runtime = missing.writeHookSettings();
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().kind, ClaudeHookBridgeError::Kind::helperMissing);
}

} // namespace
