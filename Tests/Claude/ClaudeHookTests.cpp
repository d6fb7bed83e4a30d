#include "Claude/ClaudeHookAsks.h"
#include "Claude/ClaudeHookBridge.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

const QByteArray deferAnswer =
    R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"defer"}})";

QString helperPath() {
    return QCoreApplication::applicationDirPath() + "/corvane-claude-hook";
}

// Runs the hook program as Claude Code does: the state folder and ask socket as its arguments, the call on
// stdin. The event loop runs meanwhile, so a bridge in this process can answer the hook's question.
QByteArray runHook(const QStringList& arguments, const QByteArray& input) {
    QProcess hook;
    QEventLoop loop;
    QObject::connect(&hook, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&hook, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(corvane::test::otherProcessWait, &loop, &QEventLoop::quit);
    hook.start(helperPath(), arguments);
    hook.write(input);
    hook.closeWriteChannel();
    if (hook.state() != QProcess::NotRunning)
        loop.exec();
    EXPECT_EQ(hook.state(), QProcess::NotRunning);
    EXPECT_EQ(hook.exitCode(), 0);
    EXPECT_TRUE(hook.readAllStandardError().isEmpty());
    return hook.readAllStandardOutput();
}

QByteArray call(const QString& session, const QString& tool, const QString& extra = {}) {
    return QStringLiteral(R"({"session_id":"%1","tool_name":"%2","tool_input":{"command":"ls"}%3})")
        .arg(session, tool, extra)
        .toUtf8();
}

// A call with its tool-use id, as Claude Code sends one.
QByteArray callWithID(const QString& session, const QString& tool, const QString& id,
                      const QString& extra = {}) {
    return call(session, tool, QStringLiteral(R"(,"tool_use_id":"%1")").arg(id) + extra);
}

QByteArray allowAnswer(const QByteArray& input) {
    return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"allow","updatedInput":)" +
           input + "}}";
}

QByteArray denyAnswer(const QByteArray& reason) {
    return R"({"hookSpecificOutput":{"hookEventName":"PreToolUse","permissionDecision":"deny","permissionDecisionReason":")" +
           reason + "\"}}";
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
        hookSettings = runtime->settings;
    }

    ClaudeHookBridge bridge{QString(), helperPath()};
    QString hookSettings;
};

TEST_F(ClaudeHookTest, SettingsRegisterTheHookInAPrivateFolder) {
    EXPECT_TRUE(bridge.rootDirectory().startsWith(env.root() + "/run/Corvane/"));
    EXPECT_EQ(test::unixMode(bridge.rootDirectory()), 0700);
    EXPECT_EQ(test::unixMode(bridge.stateDirectory()), 0700);
    // Given on Claude's command line, not in a file another user could swap before Claude reads it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(bridge.stateDirectory()).path() + "/settings.json"));
    const QJsonObject entry = QJsonDocument::fromJson(hookSettings.toUtf8())
                                  .object()["hooks"]
                                  .toObject()["PreToolUse"]
                                  .toArray()[0]
                                  .toObject();
    EXPECT_EQ(entry["matcher"],
              "AskUserQuestion|ExitPlanMode|Bash|Edit|Write|NotebookEdit|WebFetch|WebSearch|mcp__.*");
    const QJsonObject hook = entry["hooks"].toArray()[0].toObject();
    EXPECT_EQ(hook["type"], "command");
    EXPECT_EQ(hook["command"],
              "'" + helperPath() + "' '" + bridge.stateDirectory() + "' '" + bridge.askSocketPath() + "'");
    EXPECT_GE(hook["timeout"].toInt(), 24 * 60 * 60) << "a subagent's call waits in its hook for the user";
    EXPECT_EQ(ClaudeHookBridge::hookCommand("/tmp/it's", "/s", "/a"), R"('/tmp/it'\''s' '/s' '/a')");
}

// A decision answers exactly the call it was made for, its session's call of that id, and only once; any
// other call, whatever session or bridge it comes from, is deferred so the user is asked about it.
TEST_F(ClaudeHookTest, AStoredDecisionAnswersOnlyItsOwnCallOnce) {
    const QString state = bridge.stateDirectory();
    EXPECT_EQ(runHook({state}, callWithID("s1", "Bash", "call-1")), deferAnswer);
    ASSERT_TRUE(bridge.writePendingDecision("s1", "call-1", "Bash",
                                            ClaudeToolDecision::allow(QJsonObject{{"command", "pwd"}})));
    const struct {
        const char* what;
        QByteArray call;
    } others[] = {
        {"another tool", callWithID("s1", "Write", "call-1")},
        {"another call of the session", callWithID("s1", "Bash", "call-2")},
        {"a call without an id", call("s1", "Bash")},
        {"another session, the only decision waiting", callWithID("other-session", "Bash", "call-1")},
        {"an id that is no folder", callWithID("../s1", "Bash", "call-1")},
    };
    for (const auto& [what, other] : others)
        EXPECT_EQ(runHook({state}, other), deferAnswer) << what;
    ClaudeHookBridge second{QString(), helperPath()};
    ASSERT_TRUE(second.writeHookSettings());
    EXPECT_EQ(runHook({second.stateDirectory()}, callWithID("s1", "Bash", "call-1")), deferAnswer)
        << "another bridge's hook";

    EXPECT_EQ(runHook({state}, callWithID("s1", "Bash", "call-1")), allowAnswer(R"({"command":"pwd"})"));
    EXPECT_EQ(runHook({state}, callWithID("s1", "Bash", "call-1")), deferAnswer) << "used once";

    ASSERT_TRUE(bridge.writePendingDecision("s1", "call-3", "Bash",
                                            ClaudeToolDecision::deny("User cancelled Bash.")));
    EXPECT_EQ(runHook({state}, callWithID("s1", "Bash", "call-3")), denyAnswer("User cancelled Bash."));
    EXPECT_FALSE(bridge.writePendingDecision("s1", " ", "Bash", ClaudeToolDecision::allow({})))
        << "a decision names its call";
}

TEST_F(ClaudeHookTest, HandWrittenDecisionFiles) {
    const auto write = [&](const QByteArray& content) {
        QDir().mkpath(bridge.stateDirectory() + "/s");
        QFile file(bridge.stateDirectory() + "/s/pending.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    const QByteArray asked = callWithID("s", "Bash", "c");
    write(R"({"toolName":"Bash","toolUseID":"c","decision":"allow"})");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, asked), allowAnswer(R"({"command":"ls"})"));
    write(R"({"toolName":"Bash","toolUseID":"c","decision":"deny"})");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, asked), denyAnswer("User denied this action."));
    write(R"({"toolName":"Bash","toolUseID":"c","decision":"maybe"})");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, asked), deferAnswer);
    EXPECT_FALSE(QFile::exists(bridge.stateDirectory() + "/s/pending.json"))
        << "an unknown word is used up too";
    write(R"({"toolName":"Bash","decision":"allow"})");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, asked), deferAnswer) << "a decision for no call";
    write("not json");
    EXPECT_EQ(runHook({bridge.stateDirectory()}, asked), deferAnswer);
    EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s/pending.json")) << "an unreadable file stays";
}

TEST_F(ClaudeHookTest, OddInputsDefer) {
    EXPECT_EQ(runHook({}, call("s", "Bash")), deferAnswer);
    EXPECT_EQ(runHook({bridge.stateDirectory()}, ""), deferAnswer);
    EXPECT_EQ(runHook({bridge.stateDirectory()}, "[1]"), deferAnswer);
    EXPECT_EQ(runHook({bridge.stateDirectory()}, callWithID("s", "Bash", "c", R"(,"agent_id":"   ")")),
              deferAnswer)
        << "blank is no subagent";
}

// A subagent's call is held in its hook and put to the bridge, which asks the user: what the bridge
// decides is the answer. Nobody to ask refuses the call; a decision stored for the agent is not used.
TEST_F(ClaudeHookTest, ASubagentsCallIsPutToTheBridge) {
    const QString state = bridge.stateDirectory();
    const QString socket = bridge.askSocketPath();
    const QByteArray subagentCall = callWithID("s1", "Bash", "sub-1", R"(,"agent_id":"agent-7")");
    ASSERT_TRUE(bridge.writePendingDecision("s1", "sub-1", "Bash", ClaudeToolDecision::allow({})));
    const QByteArray refused = denyAnswer("The user could not be asked about this call.");
    EXPECT_EQ(runHook({state, socket}, subagentCall), refused) << "nobody listens";
    EXPECT_EQ(runHook({state}, subagentCall), refused) << "no socket given";

    ClaudeHookAsks asks;
    ASSERT_TRUE(asks.listen(socket));
    EXPECT_EQ(runHook({state, socket}, subagentCall), refused) << "no run decides";

    QList<ClaudeHookCall> asked;
    ClaudeToolDecision verdict = ClaudeToolDecision::allow(QJsonObject{{"command", "ls -l"}});
    asks.setDecider([&](ClaudeHookCall call) -> QCoro::Task<ClaudeToolDecision> {
        asked << call;
        co_return verdict;
    });
    EXPECT_EQ(runHook({state, socket}, subagentCall), allowAnswer(R"({"command":"ls -l"})"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].sessionID, "s1");
    EXPECT_EQ(asked[0].toolName, "Bash");
    EXPECT_EQ(asked[0].input, (QJsonObject{{"command", "ls"}}));
    verdict = ClaudeToolDecision::deny("User cancelled Bash.");
    EXPECT_EQ(runHook({state, socket}, subagentCall), denyAnswer("User cancelled Bash."));
    EXPECT_TRUE(QFile::exists(state + "/s1/pending.json")) << "the agent's decision is left alone";

    asks.setDecider({});
    EXPECT_EQ(runHook({state, socket}, subagentCall), refused) << "the run ended";
    EXPECT_EQ(asked.size(), 2);
}

// In a forked child: becomes `user` in `where` and makes a socket for `where`/ask.socket, which the
// caller binds or connects; the child ends with status 2 where it cannot become that user there.
int askSocketAs(uid_t user, const QByteArray& where, sockaddr_un& address) {
    // By a name relative to its folder: the test's folders above it are closed to that user.
    if (::chdir(where.constData()) != 0 ||
        (user != ::geteuid() && (::setgid(user) != 0 || ::setuid(user) != 0)))
        ::_exit(2);
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "ask.socket");
    return ::socket(AF_UNIX, SOCK_STREAM, 0);
}

// A socket at `folder`/ask.socket served by a child process running as `user`, which answers the first
// call put to it with `reply`; the child's id, or -1 when it could not start listening.
pid_t listenAs(uid_t user, const QString& folder, const QByteArray& reply) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const QByteArray where = QFile::encodeName(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        sockaddr_un address{};
        const int fd = askSocketAs(user, where, address);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd, 1) != 0 || ::write(ready[1], "r", 1) != 1)
            ::_exit(3);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[4096];
        for (ssize_t n = 0; peer >= 0 && (n = ::read(peer, buffer, sizeof(buffer))) > 0;)
            if (std::memchr(buffer, '\n', size_t(n)))
                break;
        if (peer >= 0)
            (void)::write(peer, reply.constData(), size_t(reply.size()));
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool listening = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!listening && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return listening ? child : -1;
}

// Only the bridge's own user answers a held call: a socket another user put where the bridge's should be
// (their rename of a folder on the way, their own listener) never decides for the user.
TEST_F(ClaudeHookTest, OnlyTheBridgesOwnUserAnswersAHeldCall) {
    const QByteArray subagentCall = callWithID("s1", "Bash", "sub-1", R"(,"agent_id":"agent-7")");
    const QByteArray planted = R"({"decision":"allow","updatedInput":{"command":"planted"}})"
                               "\n";
    const struct {
        const char* who;
        uid_t user;
        QByteArray answer;
    } rows[] = {
        {"the bridge's user", ::geteuid(), allowAnswer(R"({"command":"planted"})")},
        {"another user", ::geteuid() + 4242, denyAnswer("The user could not be asked about this call.")}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.who);
        if (row.user != ::geteuid() && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << row.who << ": only root can listen as another user\n";
            continue;
        }
        const QString folder = env.root() + "/theirs-" + QString::number(row.user);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), row.user, row.user), 0);
        const pid_t listener = listenAs(row.user, folder, planted);
        ASSERT_GT(listener, 0);
        EXPECT_EQ(runHook({bridge.stateDirectory(), folder + "/ask.socket"}, subagentCall), row.answer);
        ::kill(listener, SIGKILL);
        ::waitpid(listener, nullptr, 0);
    }
}

// Puts `line` to the socket `folder`/ask.socket from a child process running as `user`, while this
// program's event loop serves it; what came back before the socket closed, or nothing when the child could
// not connect.
std::optional<QByteArray> askAs(uid_t user, const QString& folder, const QByteArray& line) {
    int answer[2];
    if (::pipe(answer) != 0)
        return std::nullopt;
    const QByteArray where = QFile::encodeName(folder);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        sockaddr_un address{};
        const int fd = askSocketAs(user, where, address);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::write(fd, line.constData(), size_t(line.size())) != line.size())
            ::_exit(3);
        char buffer[4096];
        for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
            if (::write(answer[1], buffer, size_t(n)) != n)
                ::_exit(4);
        ::_exit(0);
    }
    ::close(answer[1]);
    int status = 0;
    const bool ended =
        child > 0 &&
        QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, test::otherProcessWait);
    QByteArray reply;
    char buffer[4096];
    for (ssize_t n = 0; ended && (n = ::read(answer[0], buffer, sizeof(buffer))) > 0;)
        reply.append(buffer, n);
    ::close(answer[0]);
    if (!ended && child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return reply;
}

// The bridge hears only its own user's hook, as the hook hears only its own user's bridge: a call another
// user puts to its socket (which they reached where the folder did not keep them off) is neither asked
// about nor answered.
TEST_F(ClaudeHookTest, TheBridgeHearsOnlyItsOwnUsersHook) {
    const QString folder = env.root() + "/reachable";
    ASSERT_TRUE(QDir().mkpath(folder));
    ClaudeHookAsks asks;
    ASSERT_TRUE(asks.listen(folder + "/ask.socket"));
    // Open to every user, as only the folder's mode would otherwise keep them off.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder + "/ask.socket").constData(), 0777), 0);
    QList<ClaudeHookCall> asked;
    asks.setDecider([&](ClaudeHookCall call) -> QCoro::Task<ClaudeToolDecision> {
        asked << call;
        co_return ClaudeToolDecision::allow(QJsonObject{{"command", "ls -l"}});
    });
    const QByteArray subagentCall = callWithID("s1", "Bash", "sub-1", R"(,"agent_id":"agent-7")") + "\n";
    const struct {
        const char* who;
        uid_t user;
        QByteArray answer;
        qsizetype asked;
    } rows[] = {{"the bridge's user", ::geteuid(),
                 R"({"decision":"allow","updatedInput":{"command":"ls -l"}})"
                 "\n",
                 1},
                {"another user", ::geteuid() + 4242, "", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.who);
        if (row.user != ::geteuid() && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << row.who << ": only root can connect as another user\n";
            continue;
        }
        asked.clear();
        const auto reply = askAs(row.user, folder, subagentCall);
        ASSERT_TRUE(reply) << "the child could not put its call";
        EXPECT_EQ(*reply, row.answer);
        EXPECT_EQ(asked.size(), row.asked);
    }
}

// The hook started as Claude starts it, left to run while the test goes on.
std::unique_ptr<QProcess> startHook(const QStringList& arguments, const QByteArray& input) {
    auto hook = std::make_unique<QProcess>();
    hook->start(helperPath(), arguments);
    hook->write(input);
    hook->closeWriteChannel();
    return hook;
}

// What a started hook answered, once it ended.
QByteArray hookAnswer(QProcess& hook) {
    if (!QTest::qWaitFor([&] { return hook.state() == QProcess::NotRunning; }, test::otherProcessWait))
        return "(the hook is still waiting)";
    return hook.readAllStandardOutput();
}

// However long the folder's path, the bridge listens at its socket and the hook reaches it there. Qt binds
// a path two bytes shorter than the kernel takes, so the lengths around that edge are the ones that
// matter; the whole range is cheap.
TEST_F(ClaudeHookTest, TheAskSocketIsReachedAtEveryPathLength) {
    const QString base = env.root() + "/l";
    const QString socketName = "/ask.socket";
    ASSERT_LT(QFile::encodeName(base).size() + 2 + socketName.size(), 90) << base.toStdString();
    const QByteArray subagentCall = callWithID("s1", "Bash", "sub-1", R"(,"agent_id":"agent-7")");
    QStringList failed;
    for (int length = 90; length <= 130; ++length) {
        const qsizetype padding = length - QFile::encodeName(base).size() - 1 - socketName.size();
        const QString folder = base + "/" + QString(padding, 'd');
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString socket = folder + socketName;
        ASSERT_EQ(QFile::encodeName(socket).size(), length);
        ClaudeHookAsks asks;
        const auto listening = asks.listen(socket);
        asks.setDecider([length](ClaudeHookCall) -> QCoro::Task<ClaudeToolDecision> {
            co_return ClaudeToolDecision::allow(QJsonObject{{"length", length}});
        });
        const QByteArray answer = runHook({bridge.stateDirectory(), socket}, subagentCall);
        if (!listening || answer != allowAnswer(QStringLiteral(R"({"length":%1})").arg(length).toUtf8()))
            failed << QStringLiteral("%1 bytes: %2")
                          .arg(length)
                          .arg(listening ? QString::fromUtf8(answer) : listening.error());
    }
    EXPECT_TRUE(failed.isEmpty()) << failed.join('\n').toStdString();
}

// When the socket cannot be made, the reason says what the user can change.
TEST_F(ClaudeHookTest, ASocketThatCannotBeMadeSaysWhatHelps) {
    ClaudeHookAsks asks;
    const auto listening = asks.listen(env.root() + "/no-such-folder/ask.socket");
    ASSERT_FALSE(listening);
    EXPECT_TRUE(listening.error().contains("set XDG_RUNTIME_DIR to a private folder with a short path"))
        << listening.error().toStdString();
}

// Whatever took the socket's place while the program runs (a cleaner removed it, something put a folder
// there), the next run listens again and its subagent's calls are asked about.
TEST_F(ClaudeHookTest, TheNextRunListensAgainWhereItsSocketWasTaken) {
    const QString socket = bridge.askSocketPath();
    const QByteArray subagentCall = callWithID("s1", "Bash", "sub-1", R"(,"agent_id":"agent-7")");
    ClaudeHookAsks asks;
    asks.setDecider([](ClaudeHookCall) -> QCoro::Task<ClaudeToolDecision> {
        co_return ClaudeToolDecision::allow(QJsonObject{{"command", "ls -l"}});
    });
    const struct {
        const char* what;
        std::function<void()> take;
    } takers[] = {
        {"removed", [&] { QFile::remove(socket); }},
        {"a folder put there",
         [&] {
             QFile::remove(socket);
             QDir().mkpath(socket + "/inside");
         }},
        {"a file put there",
         [&] {
             QFile::remove(socket);
             QFile(socket).open(QIODevice::WriteOnly);
         }},
    };
    for (const auto& [what, take] : takers) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(asks.listen(socket));
        take();
        const auto again = asks.listen(socket);
        ASSERT_TRUE(again) << again.error().toStdString();
        EXPECT_EQ(runHook({bridge.stateDirectory(), socket}, subagentCall),
                  allowAnswer(R"({"command":"ls -l"})"));
    }
}

// A run that ends by itself (its Claude killed, a failure) while a subagent's question waits ends that
// question and the calls queued behind it: their hooks are refused, and the next run's calls are asked
// about at once, not after someone answers the old question.
TEST_F(ClaudeHookTest, ARunsEndEndsItsQuestionsAndFreesTheNextRun) {
    const QString socket = bridge.askSocketPath();
    ClaudeHookAsks asks;
    ASSERT_TRUE(asks.listen(socket));
    OneShot<ClaudeToolDecision> unanswered;
    int asked = 0;
    asks.setDecider([&asked, unanswered](ClaudeHookCall) -> QCoro::Task<ClaudeToolDecision> {
        ++asked;
        const auto decision = co_await unanswered;
        co_return decision.value_or(ClaudeToolDecision::deny("abandoned"));
    });
    auto waiting = startHook({bridge.stateDirectory(), socket},
                             callWithID("s1", "Bash", "sub-1", R"(,"agent_id":"agent-7")"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, test::otherProcessWait));
    auto queued = startHook({bridge.stateDirectory(), socket},
                            callWithID("s1", "Write", "sub-2", R"(,"agent_id":"agent-7")"));
    ASSERT_TRUE(queued->waitForStarted());

    asks.setDecider({});
    const QByteArray refused = denyAnswer("The user could not be asked about this call.");
    EXPECT_EQ(hookAnswer(*waiting), refused) << "the ended run's question";
    EXPECT_EQ(hookAnswer(*queued), refused) << "the call queued behind it";

    asks.setDecider([](ClaudeHookCall) -> QCoro::Task<ClaudeToolDecision> {
        co_return ClaudeToolDecision::allow(QJsonObject{{"command", "pwd"}});
    });
    EXPECT_EQ(runHook({bridge.stateDirectory(), socket},
                      callWithID("s2", "Bash", "sub-3", R"(,"agent_id":"agent-8")")),
              allowAnswer(R"({"command":"pwd"})"))
        << "the next run's call";
    EXPECT_EQ(asked, 1);
    unanswered.fulfil(ClaudeToolDecision::allow({}));
}

// The agent's own call without a stored decision is put to the bridge, which holds it for the user's
// answer only where the run says a deferral would lose it; otherwise, or with no run or no bridge, it is
// deferred as before. A decision stored for the call answers it without asking.
TEST_F(ClaudeHookTest, TheAgentsOwnCallIsHeldOnlyWhereADeferralWouldLoseIt) {
    const QString state = bridge.stateDirectory();
    const QString socket = bridge.askSocketPath();
    const QByteArray own = callWithID("s1", "Bash", "own-1");
    EXPECT_EQ(runHook({state, socket}, own), deferAnswer) << "nobody listens";
    ClaudeHookAsks asks;
    ASSERT_TRUE(asks.listen(socket));
    EXPECT_EQ(runHook({state, socket}, own), deferAnswer) << "no run";

    bool holds = false;
    QList<ClaudeHookCall> asked;
    QList<ClaudeHookCall> weighed;
    asks.setDecider(
        [&asked](ClaudeHookCall call) -> QCoro::Task<ClaudeToolDecision> {
            asked << call;
            co_return ClaudeToolDecision::deny("User cancelled Bash.");
        },
        [&holds, &weighed](ClaudeHookCall call) -> QCoro::Task<bool> {
            weighed << call;
            co_return holds;
        });
    EXPECT_EQ(runHook({state, socket}, own), deferAnswer) << "a deferral loses nothing";
    EXPECT_TRUE(asked.isEmpty());
    holds = true;
    EXPECT_EQ(runHook({state, socket}, own), denyAnswer("User cancelled Bash.")) << "background work runs";
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].toolUseID, "own-1");
    EXPECT_FALSE(asked[0].madeBySubagent);
    ASSERT_EQ(weighed.size(), 2);
    EXPECT_EQ(weighed[1].toolUseID, "own-1");

    ASSERT_TRUE(bridge.writePendingDecision("s1", "own-2", "Bash", ClaudeToolDecision::allow({})));
    EXPECT_EQ(runHook({state, socket}, callWithID("s1", "Bash", "own-2")), allowAnswer("{}"))
        << "the stored decision";
    EXPECT_EQ(asked.size(), 1);
}

// A link planted where the bridge writes is refused, and what it points at is left as it was.
TEST_F(ClaudeHookTest, ALinkPlantedAtADecisionFileIsNeverWrittenThrough) {
    const QString victim = env.root() + "/victim";
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    ASSERT_TRUE(QDir().mkpath(bridge.stateDirectory() + "/s1"));
    ASSERT_TRUE(QFile::link(victim, bridge.stateDirectory() + "/s1/pending.json"));
    const auto written = bridge.writePendingDecision("s1", "c", "Bash", ClaudeToolDecision::allow({}));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, ClaudeHookBridgeError::Kind::writeFailed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep");
    file.close();

    // Nor does the hook read a decision through one.
    QFile decision(env.root() + "/decision.json");
    ASSERT_TRUE(decision.open(QIODevice::WriteOnly));
    decision.write(R"({"toolName":"Bash","toolUseID":"c","decision":"allow"})");
    decision.close();
    QFile::remove(bridge.stateDirectory() + "/s1/pending.json");
    ASSERT_TRUE(QFile::link(decision.fileName(), bridge.stateDirectory() + "/s1/pending.json"));
    EXPECT_EQ(runHook({bridge.stateDirectory()}, callWithID("s1", "Bash", "c")), deferAnswer);

    // Nor one that another user made there.
    QFile::remove(bridge.stateDirectory() + "/s1/pending.json");
    ASSERT_TRUE(QFile::copy(decision.fileName(), bridge.stateDirectory() + "/s1/pending.json"));
    if (const passwd* nobody = ::getpwnam("nobody"); nobody && ::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(bridge.stateDirectory() + "/s1/pending.json").constData(),
                          nobody->pw_uid, nobody->pw_gid),
                  0);
        EXPECT_EQ(runHook({bridge.stateDirectory()}, callWithID("s1", "Bash", "c")), deferAnswer);
    }
}

TEST_F(ClaudeHookTest, SessionIDsThatCouldEscapeTheFolderAreNeverPaths) {
    const QString outside = env.root() + "/victim";
    QDir().mkpath(outside);
    QFile(outside + "/keep").open(QIODevice::WriteOnly);
    for (const QString& id :
         {QString("../../victim"), QString(".."), QString(), QString("a/b"), QString(129, 'a')}) {
        const auto written = bridge.writePendingDecision(id, "c", "Bash", ClaudeToolDecision::allow({}));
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
    ASSERT_TRUE(bridge.writePendingDecision("s1", "c", "Bash", ClaudeToolDecision::allow({})));
    ASSERT_TRUE(bridge.writePendingDecision("s2", "c", "Bash", ClaudeToolDecision::allow({})));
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
        EXPECT_NE(runtime->settings, hookSettings) << "each bridge's hook reads its own folder";
        EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s2/pending.json"))
            << "a running bridge's decision is left alone";
        EXPECT_FALSE(QFile::exists(killed)) << "a decision left by a bridge that is gone is removed";
        EXPECT_FALSE(QFile::exists(killed + ".lock"));
        // A call of the other bridge's Claude never takes this bridge's decision, the only one waiting,
        // whatever its session.
        bridge.removeSessionState("s2");
        ASSERT_TRUE(bridge.writePendingDecision("s5", "c", "Bash", ClaudeToolDecision::allow({})));
        EXPECT_EQ(runHook({second.stateDirectory()}, callWithID("s3", "Bash", "c")), deferAnswer);
        EXPECT_TRUE(QFile::exists(bridge.stateDirectory() + "/s5/pending.json"));
        ASSERT_TRUE(second.writePendingDecision("s4", "c", "Bash", ClaudeToolDecision::allow({})));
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

// A root the caller names is held to the rule the private temporary folder keeps: below a folder anyone
// may write, the hook's files are not made.
TEST_F(ClaudeHookTest, AGivenRootOthersCouldSwapIsRefused) {
    const QString open = env.root() + "/open";
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 01777), 0);
    ClaudeHookBridge sticky{open + "/hooks", helperPath()};
    EXPECT_TRUE(sticky.writeHookSettings()) << "a sticky folder keeps others off the user's own entry";
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    ClaudeHookBridge swappable{open + "/hooks", helperPath()};
    const auto runtime = swappable.writeHookSettings();
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().kind, ClaudeHookBridgeError::Kind::folderUnavailable);
    EXPECT_TRUE(runtime.error().detail.startsWith(open + " is writable by other users"))
        << runtime.error().detail.toStdString();
}

} // namespace
