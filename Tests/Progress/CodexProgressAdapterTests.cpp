/*
 * Feeds Codex app-server notifications to the progress adapter and checks what comes out, first
 * with the adapter and observer alone, then with a whole executor talking to a fake server. The
 * adapter turns one method and its params into zero or more observations. It carries its sequence
 * number and the agent text gathered so far from call to call, so the order of calls within a test
 * matters. The observer takes the same input and gives the updates that an executor passes to its
 * progress handler.
 */
#include "Codex/CodexAppServerExecutor.h"
#include "Progress/CodexProgressAdapter.h"
#include "Support/AwaitTask.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using U = ProviderProgressUpdate;

namespace {

// One fixed time goes into every call, so timestamps can be compared exactly.
const QDateTime at = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// Text that does not parse gives an empty object instead of a failure, so a typo in a literal can
// look like a notification without params.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QStringList texts(const QList<ProviderMLProgressObservation>& observations) {
    QStringList result;
    for (const auto& o : observations)
        result << o.text;
    return result;
}

// The notifications of the recorded turn, with the home folder in place of "$HOME".
QList<std::pair<QString, QJsonObject>> recordedTurn(const QString& home) {
    QFile file(testSourcePath(QStringLiteral("Fixtures/codex-turn.jsonl")));
    // EXPECT is used because ASSERT needs a function that returns void. If the file does not open,
    // the turn stays empty and the comparisons in the caller fail.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QList<std::pair<QString, QJsonObject>> turn;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A file that ends in a newline leaves an empty last piece after the split.
        if (line.isEmpty())
            continue;
        // The home folder goes in as raw bytes before parsing, so it must hold no character that
        // JSON would escape, such as a quote or a backslash.
        const QJsonObject message =
            QJsonDocument::fromJson(QByteArray(line).replace("$HOME", home.toUtf8())).object();
        turn.append({message.value("method").toString(), message.value("params").toObject()});
    }
    return turn;
}

} // namespace

TEST_F(IsolatedTest, ARecordedTurnGivesGaplessObservationsAndTheRulesUpdates) {
    CodexProgressAdapter adapter("thread-1");
    QList<ProviderMLProgressObservation> observations;
    for (const auto& [method, params] : recordedTurn(env.home()))
        observations += adapter.observations(method, params, at);

    const QString fileText = "src/app.js\n+1 / -1\n\n```diff\n@@ -1 +1 @@\n-a\n+b\n```";
    // The sentence about the tests stands twice because the finished message gives its own
    // observation after the streamed text. The ninth text is rendered from that observation's own
    // payload, so text and payload are checked against each other; without a payload an empty
    // summary is rendered instead of reading an empty optional.
    EXPECT_EQ(texts(observations),
              (QStringList{
                  "Codex is working...",
                  "Let me",
                  "Let me check the tests.",
                  "Let me check the tests.",
                  "Codex is running npm test\n~/work/app",
                  "Codex is interacting with the terminal.",
                  "Codex command failed (1): npm test",
                  fileText,
                  renderFileChangeText(observations[8].structuredPayload
                                           ? std::get<0>(observations[8].structuredPayload->value).summary
                                           : BridgeFileChangeSummary{})
                      .trimmed(),
                  "Codex is running npm test",
                  "Codex finished: npm test",
                  "Fixed the failing test.",
              }));
    // Numbering starts at 1 and has no holes, so the twelve observations carry 1 to 12.
    for (qsizetype i = 0; i < observations.size(); ++i) {
        EXPECT_EQ(observations[i].sequence, i + 1);
        EXPECT_EQ(observations[i].sessionID, "thread-1");
        EXPECT_EQ(observations[i].timestamp, at);
        EXPECT_EQ(observations[i].provider, AgentProvider::codex);
        EXPECT_EQ(observations[i].inputSource, ProviderProgressInputSource::aiPrompt);
        EXPECT_EQ(observations[i].observationSource, ProviderProgressObservationSource::providerAdapter);
    }
    // The adapter keeps the last number it gave out, not the next one.
    EXPECT_EQ(adapter.sequence, observations.size());
    // The whole map is compared, so an extra key fails as well as a missing one.
    EXPECT_EQ(observations[4].metadata, (QMap<QString, QString>{{"method", "item/started"},
                                                                {"itemType", "commandExecution"},
                                                                {"itemID", "c1"},
                                                                {"status", "inProgress"}}));
    EXPECT_EQ(observations[7].metadata.value("path"), "src/app.js");
    EXPECT_EQ(observations[8].sourceEvent, "turn/diff/updated");
    EXPECT_EQ(observations[8].metadata.value("displayPath"), "src/app.js");

    // What the executor is handed for the same turn.
    CodexMLProgressObserver observer("thread-1");
    // The turn is read again for a new observer, so nothing gathered by the adapter above carries
    // over.
    QList<U> updates;
    for (const auto& [method, params] : recordedTurn(env.home()))
        updates += observer.observe(method, params, at);
    // ASSERT keeps the indexes below within the list. Since only the last of the twelve
    // observations gives no update, an index here means the same step as in the texts above.
    ASSERT_EQ(updates.size(), 11); // the final answer is the executor's own
    EXPECT_EQ(updates[0], U{U::StatusUpdate{"Codex is working..."}});
    EXPECT_EQ(updates[1], U{U::StreamingResponse{"Let me"}});
    EXPECT_EQ(updates[3], U{U::AssistantMessage{"Let me check the tests."}});
    EXPECT_EQ(updates[4], U{U::WorkInfo{"Codex is running npm test\n~/work/app"}});
    EXPECT_EQ(updates[5], U{U::StatusUpdate{"Codex is interacting with the terminal."}});
    EXPECT_EQ(updates[6], U{U::Error{"Codex command failed (1): npm test"}});
    EXPECT_TRUE(std::holds_alternative<U::FileChange>(updates[7].value));
    EXPECT_TRUE(std::holds_alternative<U::FileChange>(updates[8].value));
    EXPECT_EQ(updates[10], U{U::WorkInfo{"Codex finished: npm test"}});
}

TEST(CodexProgressAdapter, AgentMessageTextAcrossDeltas) {
    CodexProgressAdapter adapter("s");
    EXPECT_TRUE(adapter.observations("item/agentMessage/delta", std::nullopt, at).isEmpty());
    // A blank delta gives no observation and uses up no number, but it is still added to the
    // gathered text, as it may be the space between two words.
    EXPECT_TRUE(adapter.observations("item/agentMessage/delta", object(R"({"delta":"  "})"), at).isEmpty());
    EXPECT_EQ(adapter.sequence, 0);
    EXPECT_EQ(adapter.latestAgentMessageText, "  ");
    // A delta that is not a string leaves the gathered text as it was.
    EXPECT_TRUE(adapter.observations("item/agentMessage/delta", object(R"({"delta":5})"), at).isEmpty());
    EXPECT_EQ(adapter.latestAgentMessageText, "  ");
    const auto first = adapter.observations("item/agentMessage/delta", object(R"({"delta":"Hel"})"), at);
    const auto second = adapter.observations("item/agentMessage/delta", object(R"({"delta":"lo "})"), at);
    // Each observation holds all the text so far, trimmed: the kept blanks plus "Hel" show as
    // "Hel", and adding "lo " makes "  Hello ", which shows as "Hello".
    EXPECT_EQ(texts(first + second), (QStringList{"Hel", "Hello"}));
    EXPECT_EQ(second[0].sequence, 2);

    // A finished message with blank text neither gives an observation nor overwrites what the
    // deltas gathered.
    EXPECT_TRUE(
        adapter.observations("item/completed", object(R"({"item":{"type":"agentMessage","text":" \n"}})"), at)
            .isEmpty());
    EXPECT_EQ(adapter.latestAgentMessageText, "  Hello ");
    // The start of a new agent message clears the gathered text; without this, the next message
    // would be appended to the last one.
    adapter.observations("item/started", object(R"({"item":{"type":"agentMessage"}})"), at);
    EXPECT_EQ(adapter.latestAgentMessageText, "");
}

TEST(CodexProgressAdapter, NotificationsThatGiveNothing) {
    const struct {
        const char* method;
        const char* params;
    } cases[] = {
        {"thread/status/changed", R"({"status":"idle"})"},
        {"item/started", R"({"item":{"type":"reasoning","id":"r"}})"},
        {"item/started", R"({"item":{}})"},
        {"item/started", R"({"item":{"type":7}})"},
        {"item/completed", R"({"item":{"type":"fileChange","changes":[]}})"},
        {"item/completed", R"({"item":{"type":"fileChange","changes":["a.txt"]}})"},
        {"thread/tokenUsage/updated", R"({"total":1})"},
        {"account/rateLimits/updated", R"({"limitReached":false})"},
    };
    for (const auto& c : cases) {
        // Each case gets its own adapter, so a number used by one case cannot be blamed on
        // another.
        CodexProgressAdapter adapter("s");
        EXPECT_TRUE(adapter.observations(c.method, object(c.params), at).isEmpty()) << c.method << c.params;
        // A silent notification must not take a number, or the next observation would leave a gap.
        EXPECT_EQ(adapter.sequence, 0);
    }
}

TEST(CodexProgressAdapter, FileChangeItemsAndTurnDiffs) {
    CodexProgressAdapter adapter("s");
    // One object among the changes is enough for the announcement, although "x" has neither counts
    // nor a diff and "y" is a bare string.
    EXPECT_EQ(
        texts(adapter.observations(
            "item/started", object(R"({"item":{"type":"fileChange","changes":[{"path":"x"},"y"]}})"), at)),
        (QStringList{"Codex is preparing file changes."}));
    EXPECT_EQ(texts(adapter.observations("turn/started", object("{}"), at)),
              (QStringList{"Codex is working..."}));

    // In a raw literal "\n" stays a backslash and an n, and the JSON parser makes the line break.
    // The two literals join into one object whose diff covers two files.
    const char* twoFiles =
        R"({"diff":"diff --git a/one.txt b/one.txt\n--- a/one.txt\n+++ b/one.txt\n@@ -1 +1 @@\n-a\n+b\n)"
        R"(diff --git a/two.txt b/two.txt\n--- a/two.txt\n+++ b/two.txt\n@@ -0,0 +1 @@\n+new\n"})";
    // Both spellings of the method are read alike, and each observation keeps the spelling it came
    // with as its source event.
    for (const char* method : {"turn/diff/updated", "turn.diff.updated"}) {
        const auto observations = adapter.observations(method, object(twoFiles), at);
        ASSERT_EQ(observations.size(), 2);
        EXPECT_EQ(observations[0].metadata.value("path"), "one.txt");
        EXPECT_EQ(observations[1].metadata.value("path"), "two.txt");
        EXPECT_EQ(observations[1].sourceEvent, method);
        EXPECT_TRUE(observations[1].structuredPayload);
    }
    // One for the announcement, one for the turn start and two files for each of the two diff
    // methods: 1 + 1 + 2 * 2 = 6.
    EXPECT_EQ(adapter.sequence, 6);
}

TEST_F(IsolatedTest, TheExecutorRunsTheAdapterFromTheFactory) {
    FakeCodexAppServer server;
    CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
    options.progressObserverFactory = codexMLProgressObserverFactory();
    CodexAppServerExecutor executor(options);
    server.turnScript = {
        FakeCodexAppServer::notification("item/started",
                                         object(R"({"item":{"type":"commandExecution","command":"ls"}})")),
        FakeCodexAppServer::notification("item/agentMessage/delta", object(R"({"delta":"Hi"})")),
        FakeCodexAppServer::turnCompleted(),
    };
    QList<U> progress;
    CodexRunRequest request;
    request.prompt = "Say hi";
    request.workingDirectory = env.root();
    // Nothing is awaited here; co_return is what makes the lambda a coroutine that returns a Task.
    // It writes to the list by reference, which lives until the run has been awaited.
    request.progressHandler = [&](U update) -> QCoro::Task<void> {
        progress << update;
        co_return;
    };
    const auto result =
        awaitTask(executor.run(std::move(request)), std::chrono::milliseconds(otherProcessWait));
    ASSERT_TRUE(result && *result);
    // Only a lower bound, so updates after the first two do not matter.
    ASSERT_GE(progress.size(), 2);
    // No folder line follows the command, because the scripted item has no cwd.
    EXPECT_EQ(progress[0], U{U::WorkInfo{"Codex is running ls"}});
    EXPECT_EQ(progress[1], U{U::StreamingResponse{"Hi"}});
}

// Codex may give a count under two names, or a diff at two depths: what it wrote first is read, by the
// executor's own reading and by the adapter that replaces it alike, and the approval says the same.
TEST_F(IsolatedTest, AFileChangeIsReadInTheOrderCodexWroteIt) {
    for (const bool observed : {false, true}) {
        SCOPED_TRACE(observed ? "observed" : "handled");
        FakeCodexAppServer server;
        CodexAppServerExecutor::Options options = fakeCodexExecutorOptions(server, env.root());
        if (observed)
            options.progressObserverFactory = codexMLProgressObserverFactory();
        CodexAppServerExecutor executor(options);
        // The script is raw text because a QJsonObject sorts its keys and would lose the order
        // under test. Sorted, "additions", "deletions" and "diff" would come before "insertions",
        // "removals" and "edit", and the result would be 5, 4 and "+d".
        server.writtenTurnScript = {
            R"({"method":"item/started","params":{"item":{"type":"fileChange","id":"f1","changes":[{"path":"a.txt",)"
            R"("insertions":2,"additions":5,"removals":1,"deletions":4,"edit":{"diff":"+e"},"diff":"+d"}]}}})",
            R"({"id":7,"method":"item/fileChange/requestApproval","params":{"itemId":"f1"}})"};
        server.turnScript = {FakeCodexAppServer::turnCompleted()};
        QList<U> progress;
        QStringList asked;
        CodexRunRequest request;
        request.prompt = "Change a.txt";
        request.workingDirectory = env.root();
        request.progressHandler = [&](U update) -> QCoro::Task<void> {
            progress << update;
            co_return;
        };
        // The question is kept for the check below, and accepting it lets the turn go on.
        request.serverRequestHandler = [&](CodexUserInputRequest question) -> QCoro::Task<CodexUserDecision> {
            asked << question.message;
            co_return CodexUserDecision{CodexUserDecision::Accept{}};
        };
        const auto result =
            awaitTask(executor.run(std::move(request)), std::chrono::milliseconds(otherProcessWait));
        ASSERT_TRUE(result && *result);

        QList<BridgeFileChangeSummary> changes;
        for (const U& update : progress)
            if (const auto* change = std::get_if<U::FileChange>(&update.value))
                changes << change->summary;
        // Exactly one: the approval request must not report the change a second time.
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0].additions, 2);
        EXPECT_EQ(changes[0].deletions, 1);
        EXPECT_EQ(changes[0].diff, "+e");
        // The approval names only the item "f1", so the path, counts and diff in its message come
        // from the item started earlier under that id.
        EXPECT_EQ(
            asked,
            QStringList{"Codex wants to apply file changes to 1 file:\n- change: a.txt\n  changes: +2 / -1\n"
                        "diff: +e"});
    }
}
