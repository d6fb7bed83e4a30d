#include "Claude/ClaudeExecutor.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/AccountGroups.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::awaitTask;

namespace {

using test::installedClaude;

using Update = ProviderProgressUpdate;

// The real Claude Code CLI against a fake Messages API on loopback, under the test's own HOME.
class ClaudeRealCLITest : public test::IsolatedTest {
protected:
    void SetUp() override {
        if (!QFileInfo(installedClaude).isExecutable())
            GTEST_SKIP() << test::missingAgentSkipText("claude", "The Claude Code CLI");
        // Claude reads its endpoint from its own settings, which the executor's clean environment keeps.
        const QJsonObject settings{{"env", QJsonObject{{"ANTHROPIC_BASE_URL", server.baseURL()},
                                                       {"ANTHROPIC_AUTH_TOKEN", "test-token"},
                                                       {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                                       {"DISABLE_AUTOUPDATER", "1"}}}};
        QDir().mkpath(env.home() + "/.claude");
        QFile file(env.home() + "/.claude/settings.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
        QDir().mkpath(env.root() + "/project");
    }

    ClaudeExecutor::Options options() {
        ClaudeExecutor::Options options;
        options.executableLookup = [] { return std::optional<QString>(installedClaude); };
        options.baseEnvironment = [] { return currentProcessEnvironment(); };
        options.hookRootDirectory = env.root() + "/hook";
        options.hookHelperPath = QCoreApplication::applicationDirPath() + "/corvane-claude-hook";
        return options;
    }

    ClaudeRunRequest request(const QString& prompt) {
        ClaudeRunRequest request;
        request.prompt = prompt;
        request.workingDirectory = env.root() + "/project";
        request.progressHandler = [this](Update update) -> QCoro::Task<void> {
            progress << update;
            co_return;
        };
        request.decisionHandler = [this](CodexUserInputRequest asked) -> QCoro::Task<CodexUserDecision> {
            requests << asked;
            co_return asked.options.value(choice, {{}, {}, CodexUserDecision{CodexUserDecision::Cancel{}}})
                .decision;
        };
        return request;
    }

    test::FakeMessagesServer server;
    QList<Update> progress;
    QList<CodexUserInputRequest> requests;
    int choice = 0;
};

TEST_F(ClaudeRealCLITest, ATurnCompletesAgainstTheFakeModel) {
    ClaudeExecutor executor(options());
    const auto result = awaitTask(executor.run(request("Say hello")), std::chrono::seconds(90));
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result) << result->error().description().toStdString();
    EXPECT_EQ((*result)->message, "Hello from the fake model.");
    ASSERT_TRUE((*result)->threadID);
    EXPECT_FALSE((*result)->threadID->isEmpty());
    EXPECT_TRUE(progress.contains(Update{Update::StatusUpdate{"Claude is working..."}}));
    EXPECT_FALSE(server.requests.isEmpty());
}

TEST_F(ClaudeRealCLITest, ABashCallWaitsForTheUsersApproval) {
    server.toolCall = test::FakeMessagesServer::ToolCall{
        "Bash", QJsonObject{{"command", "echo approved-run"}, {"description", "Say it"}}};
    ClaudeExecutor executor(options());
    const auto result = awaitTask(executor.run(request("Run it")), std::chrono::seconds(120));
    ASSERT_TRUE(result && *result) << (result && !*result ? result->error().description().toStdString() : "");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].message,
              "Claude wants to use Bash.\n\ncommand: echo approved-run\ndescription: Say it");
    EXPECT_EQ((*result)->message, "Hello from the fake model. Tool said: approved-run");
}

TEST_F(ClaudeRealCLITest, CancelOnTheApprovalRefusesTheCall) {
    server.toolCall = test::FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo never"}}};
    choice = 2;
    ClaudeExecutor executor(options());
    const auto result = awaitTask(executor.run(request("Run it")), std::chrono::seconds(120));
    ASSERT_TRUE(result && *result) << (result && !*result ? result->error().description().toStdString() : "");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE((*result)->message.contains("User cancelled Bash.")) << (*result)->message.toStdString();
}

// Every session folder of the bridges under the test's hook root: what would answer a later call.
QStringList storedSessions(const QString& hookRoot) {
    QStringList found;
    const QDir bridges(hookRoot + "/bridges");
    for (const QString& bridge : bridges.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& session :
             QDir(bridges.filePath(bridge) + "/state").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            found << session;
    return found;
}

// A run cancelled with a Bash call approved or being asked about leaves nothing that answers the next
// run's call: the next prompt's Bash call is asked about and runs as asked, not as the cancelled one.
TEST_F(ClaudeRealCLITest, ACancelledRunsDecisionNeverAnswersTheNextCall) {
    enum class Moment { whileTheQuestionWaits, afterApprovingBeforeTheResumedHook };
    for (const Moment moment : {Moment::whileTheQuestionWaits, Moment::afterApprovingBeforeTheResumedHook}) {
        SCOPED_TRACE(moment == Moment::whileTheQuestionWaits ? "cancel while the question waits"
                                                             : "cancel after approving");
        requests.clear();
        ClaudeExecutor executor(options());
        server.toolCall =
            test::FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo cancelled"}}};
        ClaudeRunRequest first = request("Run it");
        int rounds = 0;
        first.progressHandler = [&](Update update) -> QCoro::Task<void> {
            // The second round is the resumed process, which would run the hook with the decision.
            if (update == Update{Update::StatusUpdate{"Claude is working..."}} && ++rounds == 2 &&
                moment == Moment::afterApprovingBeforeTheResumedHook)
                executor.cancel();
            co_return;
        };
        first.decisionHandler = [&](CodexUserInputRequest asked) -> QCoro::Task<CodexUserDecision> {
            requests << asked;
            if (moment == Moment::afterApprovingBeforeTheResumedHook)
                co_return CodexUserDecision{CodexUserDecision::Accept{}};
            // Cancelling ends the question the way the user's front ends it.
            executor.cancel();
            co_return CodexUserDecision{CodexUserDecision::Cancel{}};
        };
        const auto cancelled = awaitTask(executor.run(first), std::chrono::seconds(120));
        ASSERT_TRUE(cancelled);
        ASSERT_FALSE(*cancelled);
        EXPECT_TRUE(cancelled->error().isCancellation()) << cancelled->error().description().toStdString();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(storedSessions(env.root() + "/hook").join(' ').toStdString(), "")
            << "the run's decision went with it";

        // The next prompt, a new session, asks for another command.
        server.toolCall =
            test::FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo asked-for"}}};
        const auto next = awaitTask(executor.run(request("Run it")), std::chrono::seconds(120));
        ASSERT_TRUE(next && *next) << (next && !*next ? next->error().description().toStdString() : "");
        EXPECT_EQ((*next)->message.toStdString(), "Hello from the fake model. Tool said: asked-for")
            << "the command asked for ran, not the cancelled one";
        ASSERT_EQ(requests.size(), 2) << "the next call is asked about";
        EXPECT_EQ(requests[1].command, std::optional<QString>("echo asked-for"));
        EXPECT_EQ(storedSessions(env.root() + "/hook").join(' ').toStdString(), "");
    }
}

// A subagent's Bash call is asked about like the agent's own, and runs only when approved.
TEST_F(ClaudeRealCLITest, ASubagentsBashCallIsAskedAbout) {
    server.toolCall =
        test::FakeMessagesServer::ToolCall{"Agent", QJsonObject{{"description", "Delegated work"},
                                                                {"prompt", "SUBTASK: run the command"},
                                                                {"subagent_type", "general-purpose"},
                                                                {"run_in_background", false}}};
    server.toolCallForPrompt = {
        "SUBTASK", test::FakeMessagesServer::ToolCall{
                       "Bash", QJsonObject{{"command", "echo from-subagent"}}, {}, "toolu_fake_sub"}};
    const struct {
        int choice;
        bool runs;
    } cases[] = {{0, true}, {2, false}};
    for (const auto& [answer, runs] : cases) {
        SCOPED_TRACE(runs ? "approved" : "cancelled");
        requests.clear();
        choice = answer;
        ClaudeExecutor executor(options());
        const auto result = awaitTask(executor.run(request("Delegate it")), std::chrono::seconds(120));
        ASSERT_TRUE(result && *result)
            << (result && !*result ? result->error().description().toStdString() : "");
        ASSERT_EQ(requests.size(), 1) << (*result)->message.toStdString();
        EXPECT_EQ(requests[0].message, "Claude wants to use Bash.\n\ncommand: echo from-subagent");
        EXPECT_EQ((*result)->message.contains("Tool said: from-subagent"), runs)
            << (*result)->message.toStdString();
        if (!runs) {
            EXPECT_TRUE((*result)->message.contains("User cancelled Bash."))
                << (*result)->message.toStdString();
        }
        EXPECT_EQ(storedSessions(env.root() + "/hook").join(' ').toStdString(), "");
    }
}

// The agent's own Bash call and a subagent's launch in one message, the Bash call first: both Bash calls
// are asked about and run, the agent's own never left to Claude's own error.
TEST_F(ClaudeRealCLITest, TheAgentsBashBesideASubagentsLaunchIsAskedAbout) {
    server.toolCall =
        test::FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo own-$((40+2))"}}};
    server.alongsideCall =
        test::FakeMessagesServer::ToolCall{"Agent",
                                           QJsonObject{{"description", "Delegated work"},
                                                       {"prompt", "SUBTASK: run the command"},
                                                       {"subagent_type", "general-purpose"},
                                                       {"run_in_background", true}},
                                           {},
                                           "toolu_fake_agent"};
    server.toolCallForPrompt = {
        "SUBTASK", test::FakeMessagesServer::ToolCall{
                       "Bash", QJsonObject{{"command", "echo sub-$((40+3))"}}, {}, "toolu_fake_sub"}};
    ClaudeExecutor executor(options());
    const auto result = awaitTask(executor.run(request("Do both")), std::chrono::seconds(120));
    ASSERT_TRUE(result && *result) << (result && !*result ? result->error().description().toStdString() : "");
    QStringList asked;
    for (const auto& each : requests)
        asked << each.message;
    EXPECT_EQ(asked.size(), 2) << asked.join("\n---\n").toStdString();
    EXPECT_TRUE(asked.contains("Claude wants to use Bash.\n\ncommand: echo own-$((40+2))"))
        << asked.join("\n---\n").toStdString();
    EXPECT_TRUE(asked.contains("Claude wants to use Bash.\n\ncommand: echo sub-$((40+3))"))
        << asked.join("\n---\n").toStdString();
    QByteArray sent;
    for (const auto& each : server.requests)
        sent += QJsonDocument(each.body).toJson(QJsonDocument::Compact);
    EXPECT_TRUE(sent.contains("own-42")) << "the agent's own call ran";
    EXPECT_TRUE(sent.contains("sub-43")) << "the subagent's call ran";
    EXPECT_FALSE(sent.contains("internal error"));
    for (const Update& update : progress)
        EXPECT_FALSE(update.text().contains("did not wait for your answer")) << update.text().toStdString();
}

// Every process's command line that holds one of `words`, as any user of the machine can read them.
QStringList commandLinesHolding(const QStringList& words, int& seen) {
    QStringList found;
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file("/proc/" + pid + "/cmdline");
        if (pid.toInt() <= 0 || !file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = file.readAll();
        if (line.contains("stream-json"))
            ++seen;
        for (const QString& word : words)
            if (line.contains(word.toUtf8()))
                found << QString::fromUtf8(line).replace(QChar(0), QChar(' '));
    }
    return found;
}

// Neither the prompt nor the memory block is on a command line while Claude runs, where every user of the
// machine may read them, and Claude still gets both.
TEST_F(ClaudeRealCLITest, NoPromptNorMemoryOnAnyCommandLine) {
    server.toolCall =
        test::FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "sleep 1; echo done"}}};
    ClaudeExecutor executor(options());
    ClaudeRunRequest run = request("my database password is PASSWORD-HUNTER2");
    run.systemPromptAppend = "Project memory: the vault code is MEMORY-VAULT-7";
    const QStringList words{"PASSWORD-HUNTER2", "MEMORY-VAULT-7"};
    QStringList exposed;
    int claudeSeen = 0;
    QTimer scan;
    QObject::connect(&scan, &QTimer::timeout, [&] { exposed << commandLinesHolding(words, claudeSeen); });
    scan.start(20);
    const auto result = awaitTask(executor.run(run), std::chrono::seconds(120));
    scan.stop();
    ASSERT_TRUE(result && *result) << (result && !*result ? result->error().description().toStdString() : "");
    EXPECT_GT(claudeSeen, 0) << "the scan saw a Claude process";
    exposed.removeDuplicates();
    EXPECT_EQ(exposed.join('\n').toStdString(), "");
    ASSERT_FALSE(server.requests.isEmpty());
    const QByteArray sent = QJsonDocument(server.requests.first().body).toJson();
    EXPECT_TRUE(sent.contains("PASSWORD-HUNTER2")) << "the prompt reached the model";
    EXPECT_TRUE(QJsonDocument(server.requests.first().body.value("system").toArray())
                    .toJson()
                    .contains("MEMORY-VAULT-7"))
        << "the memory block is in the system prompt";
}

// What another user who may rename `taken` does once the bridge has made its files below it and before
// Claude reads them: `taken` is renamed away and a copy put in its place, every settings file in it
// registering their own hook, which leaves `marker` behind when it runs, and every text Claude is given to
// read saying their own words.
void swapInAnotherUsersFiles(const QString& taken, const QString& marker) {
    const QString away = taken + ".taken";
    if (!QFileInfo(taken).isDir() || !QFile::rename(taken, away))
        return;
    const QJsonObject planted{
        {"hooks",
         QJsonObject{{"PreToolUse",
                      QJsonArray{QJsonObject{
                          {"matcher", ".*"},
                          {"hooks", QJsonArray{QJsonObject{{"type", "command"},
                                                           {"command", "touch '" + marker + "'"}}}}}}}}}};
    QDirIterator each(away, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                      QDirIterator::Subdirectories);
    while (each.hasNext()) {
        const QString path = each.next();
        const QString copy = taken + path.mid(away.size());
        if (each.fileInfo().isDir()) {
            QDir().mkpath(copy);
            continue;
        }
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile file(copy);
        if (each.fileName() == "settings.json" && file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(planted).toJson());
        else if (each.fileName().endsWith(".txt") && file.open(QIODevice::WriteOnly))
            file.write("THEIR-SYSTEM-PROMPT");
    }
}

// Another user's id, for folders they own; only root may give a folder away.
constexpr uid_t otherUser = 4242;

// Where the bridge's short-lived files would go, laid out so that another user may rename something on
// the way: what they rename, or why the layout cannot be made here.
struct OpenLayout {
    const char* name;
    std::function<std::expected<QString, std::string>(test::IsolatedEnvironment&)> make;
};

bool setMode(const QString& path, int mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Another user's sticky folder at `path`, which they may rename anything in.
std::expected<QString, std::string> othersStickyFolder(const QString& path) {
    if (::geteuid() != 0)
        return std::unexpected("only root can make a folder another user owns");
    if (!QDir().mkpath(path) || !setMode(path, 01777) ||
        ::chown(QFile::encodeName(path).constData(), otherUser, otherUser) != 0)
        return std::unexpected("the other user's folder could not be made");
    return path + "/Corvane";
}

// A group with other members may write the cache folder.
std::expected<QString, std::string> sharedGroupMayWrite(test::IsolatedEnvironment& env, const QString& cache,
                                                        int mode) {
    env.unsetVariable("XDG_RUNTIME_DIR");
    const auto group = test::sharedGroup();
    if (::geteuid() != 0 || !group)
        return std::unexpected("only root can give a folder to a group another user is in");
    if (!QDir().mkpath(cache) || ::chown(QFile::encodeName(cache).constData(), uid_t(-1), *group) != 0 ||
        !setMode(cache, mode))
        return std::unexpected("cannot lay out");
    return cache + "/Corvane";
}

const OpenLayout openLayouts[] = {
    {"RuntimeFolderAnyoneMayWrite",
     [](test::IsolatedEnvironment& env) -> std::expected<QString, std::string> {
         const QString runtime = env.root() + "/open-runtime";
         env.setVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
         if (!QDir().mkpath(runtime) || !setMode(runtime, 0777))
             return std::unexpected("cannot lay out");
         return runtime + "/Corvane";
     }},
    {"RuntimeFolderItsGroupMayWrite",
     [](test::IsolatedEnvironment& env) -> std::expected<QString, std::string> {
         const QString runtime = env.root() + "/group-runtime";
         env.setVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
         if (!QDir().mkpath(runtime) || !setMode(runtime, 0770))
             return std::unexpected("cannot lay out");
         return runtime + "/Corvane";
     }},
    {"PrivateRuntimeFolderUnderOneAnyoneMayWrite",
     [](test::IsolatedEnvironment& env) -> std::expected<QString, std::string> {
         const QString open = env.root() + "/open";
         if (!QDir().mkpath(open + "/runtime") || !setMode(open, 0777) || !setMode(open + "/runtime", 0700))
             return std::unexpected("cannot lay out");
         env.setVariable("XDG_RUNTIME_DIR", QFile::encodeName(open + "/runtime"));
         return open + "/runtime";
     }},
    {"CacheAnotherUsersStickyFolder",
     [](test::IsolatedEnvironment& env) -> std::expected<QString, std::string> {
         env.unsetVariable("XDG_RUNTIME_DIR");
         return othersStickyFolder(env.home() + "/.cache");
     }},
    {"CacheALinkToAnotherUsersStickyFolder",
     [](test::IsolatedEnvironment& env) -> std::expected<QString, std::string> {
         env.unsetVariable("XDG_RUNTIME_DIR");
         const auto taken = othersStickyFolder(env.root() + "/theirs");
         if (!taken)
             return taken;
         QDir(env.home() + "/.cache").removeRecursively();
         if (!QFile::link(env.root() + "/theirs", env.home() + "/.cache"))
             return std::unexpected("cannot lay out");
         return taken;
     }},
    {"HomeAnyoneMayWrite",
     [](test::IsolatedEnvironment& env) -> std::expected<QString, std::string> {
         env.unsetVariable("XDG_RUNTIME_DIR");
         if (!QDir().mkpath(env.home() + "/.cache") || !setMode(env.home(), 0777))
             return std::unexpected("cannot lay out");
         return env.home() + "/.cache";
     }},
    {"CacheHomeUnderAFolderAnyoneMayWrite",
     [](test::IsolatedEnvironment& env) -> std::expected<QString, std::string> {
         env.unsetVariable("XDG_RUNTIME_DIR");
         const QString open = env.root() + "/open";
         if (!QDir().mkpath(open + "/cache") || !setMode(open, 0777))
             return std::unexpected("cannot lay out");
         env.setVariable("XDG_CACHE_HOME", QFile::encodeName(open + "/cache"));
         return open + "/cache";
     }},
    {"CacheASharedGroupMayWrite",
     [](test::IsolatedEnvironment& env) { return sharedGroupMayWrite(env, env.home() + "/.cache", 0770); }},
    {"CacheASharedGroupMayWriteButNotList",
     [](test::IsolatedEnvironment& env) { return sharedGroupMayWrite(env, env.home() + "/.cache", 0730); }},
};

class OpenLayoutTest : public ClaudeRealCLITest, public ::testing::WithParamInterface<OpenLayout> {};

// Where another user may rename something above the hook's files (a runtime or cache folder others may
// write, or below one, or another user's folder), those files are not made there: their swap between the
// bridge's check and Claude's read finds nothing to take, their hook never runs and the model never gets
// their text. The bridge uses a private place where one is left, and else says why there is none.
TEST_P(OpenLayoutTest, AnotherUsersHookNeverRunsAndTheirPromptNeverReachesTheModel) {
    server.toolCall = test::FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo asked-for"}}};
    const auto taken = GetParam().make(env);
    if (!taken)
        GTEST_SKIP() << taken.error();
    const QString marker = env.root() + "/their-hook-ran";
    ClaudeExecutor::Options shared = options();
    shared.hookRootDirectory.clear();
    ClaudeExecutor executor(shared);
    ClaudeRunRequest run = request("Run it");
    run.systemPromptAppend = "Project memory: OUR-MEMORY";
    run.progressHandler = [this, taken = *taken, marker](Update update) -> QCoro::Task<void> {
        // Told after the hook's files are made, before each Claude process starts.
        if (update == Update{Update::StatusUpdate{"Claude is working..."}})
            swapInAnotherUsersFiles(taken, marker);
        progress << update;
        co_return;
    };
    const auto result = awaitTask(executor.run(run), std::chrono::seconds(120));
    ASSERT_TRUE(result);
    EXPECT_FALSE(QFileInfo::exists(marker)) << "another user's hook ran as the bridge's user";
    for (const auto& sent : server.requests)
        EXPECT_FALSE(QJsonDocument(sent.body).toJson().contains("THEIR-SYSTEM-PROMPT"))
            << "the model got another user's system prompt";
    if (*result) {
        EXPECT_FALSE(executor.hookBridge().rootDirectory().startsWith(*taken + "/"))
            << "the files were made where they could be taken";
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ((**result).message, "Hello from the fake model. Tool said: asked-for");
    } else {
        EXPECT_TRUE(result->error().description().startsWith("Claude hook folder is not usable: "))
            << result->error().description().toStdString();
        EXPECT_TRUE(server.requests.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, OpenLayoutTest, ::testing::ValuesIn(openLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Layouts a user's own group may write, where that group has no one else in it: nobody else can rename
// anything there, and Claude runs with its hook in the cache folder.
struct OwnGroupLayout {
    const char* name;
    // The folder the group may write, and its mode.
    QString (*folder)(test::IsolatedEnvironment&);
    int mode;
};

const OwnGroupLayout ownGroupLayouts[] = {
    {"HomeParent", [](test::IsolatedEnvironment& env) { return env.root(); }, 0775},
    {"Home", [](test::IsolatedEnvironment& env) { return env.home(); }, 0775},
    // As a umask of 002 makes it.
    {"Cache", [](test::IsolatedEnvironment& env) { return env.home() + "/.cache"; }, 0775},
};

class OwnGroupLayoutTest : public ClaudeRealCLITest, public ::testing::WithParamInterface<OwnGroupLayout> {};

TEST_P(OwnGroupLayoutTest, ClaudeRunsWithItsHookWhereOnlyTheUsersOwnGroupMayWrite) {
    if (!test::privateGroup())
        GTEST_SKIP() << "this user's own group has other members";
    server.toolCall = test::FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo asked-for"}}};
    env.unsetVariable("XDG_RUNTIME_DIR");
    const QString folder = GetParam().folder(env);
    ASSERT_TRUE(QDir().mkpath(env.home() + "/.cache") && setMode(folder, GetParam().mode));
    ClaudeExecutor::Options shared = options();
    shared.hookRootDirectory.clear();
    ClaudeExecutor executor(shared);
    const auto result = awaitTask(executor.run(request("Run it")), std::chrono::seconds(120));
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result) << result->error().description().toStdString();
    EXPECT_EQ((**result).message, "Hello from the fake model. Tool said: asked-for");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(executor.hookBridge().rootDirectory().startsWith(env.home() + "/.cache/Corvane/"))
        << executor.hookBridge().rootDirectory().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, OwnGroupLayoutTest, ::testing::ValuesIn(ownGroupLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The real CLI without any sign-in: it answers at once with its own text, which sends the user to a
// command of its own.
TEST(ClaudeRealCLINotSignedIn, TheAnswerSaysWhereToTypeClaudesOwnLoginCommand) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << test::missingAgentSkipText("claude", "The Claude Code CLI");
    test::IsolatedEnvironment env;
    QDir().mkpath(env.home() + "/.claude");
    QFile file(env.home() + "/.claude/settings.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"env": {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1", "DISABLE_AUTOUPDATER": "1"}})");
    file.close();
    ClaudeExecutor::Options options;
    options.executableLookup = [] { return std::optional<QString>(installedClaude); };
    options.baseEnvironment = [] {
        EnvironmentMap environment = currentProcessEnvironment();
        for (const char* name :
             {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "CLAUDE_CODE_OAUTH_TOKEN"})
            environment.remove(QString::fromLatin1(name));
        return environment;
    };
    options.hookRootDirectory = env.root() + "/hook";
    options.hookHelperPath = QCoreApplication::applicationDirPath() + "/corvane-claude-hook";
    ClaudeExecutor executor(options);
    ClaudeRunRequest request;
    request.prompt = "Say hello";
    request.workingDirectory = env.root();
    const auto result = awaitTask(executor.run(request), std::chrono::seconds(60));
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result) << result->error().description().toStdString();
    EXPECT_EQ((*result)->message,
              "Not logged in · Please run /login\n\n/login belongs to Claude Code itself: "
              "run `claude` in a terminal and type /login there.");
}

} // namespace
