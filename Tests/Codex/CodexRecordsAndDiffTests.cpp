/*
 * Pins the small Codex helpers that turn loose JSON, diff text and durations into records and
 * user-facing lines. Most tests run a table of literal inputs through one function and compare
 * with exact text, so rewording a message means changing the table with it. JSON literals come in
 * as a QJsonObject or as the QCborValue that fileChangeSummary takes. The diff accumulator carries
 * its buffer from one call to the next, so the steps of its test depend on their order.
 */
#include "Codex/CodexAppServerExecutorError.h"
#include "Codex/CodexItemParsing.h"
#include "Codex/CodexJsonReaders.h"
#include "Codex/CodexModelServiceWait.h"
#include "Codex/CodexNotificationHandling.h"
#include "Codex/CodexTurnDiff.h"
#include "Platform/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// A literal that fails to parse yields an empty object instead of an error, so a typo in a test's
// JSON shows up only as an unexpected result further on.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Takes the parsed value out without checking it first, so the literal must be valid JSON.
QCborValue ordered(const char* json) {
    return orderedJsonFromText(QByteArray(json)).value();
}

} // namespace

TEST(CodexTokenUsage, CountsComeFromTheCamelCaseKeyFirstAndAnyIntegerForm) {
    struct Case {
        const char* json;
        // An empty optional means that no count could be read, which is kept apart from a count of
        // 0.
        std::optional<qint64> input, cached, output;
    };
    // The key is chosen by presence, not by whether its value reads: "ten" under inputTokens gives
    // no count although input_tokens holds 99. Strings of digits count, with a plus sign too, so
    // "+7" gives 7, and a fraction is cut, so 12.9 gives 12. A string with a blank inside, an
    // empty string and a figure too large for 64 bits give no count, while -3 passes through
    // unclamped.
    const Case cases[] = {
        {"{}", {}, {}, {}},
        {R"({"inputTokens": 10, "input_tokens": 99})", 10, {}, {}},
        {R"({"inputTokens": "ten", "input_tokens": 99})", {}, {}, {}},
        {R"({"cached_input_tokens": "2048", "outputTokens": 12.9})", {}, 2048, 12},
        {R"({"input_tokens": "+7", "cachedInputTokens": "1 2", "outputTokens": ""})", 7, {}, {}},
        {R"({"inputTokens": "99999999999999999999", "output_tokens": -3})", {}, {}, -3},
    };
    for (const Case& c : cases) {
        const auto usage = parseTokenUsage(object(c.json));
        ASSERT_TRUE(usage) << c.json;
        EXPECT_EQ(usage->inputTokens, c.input) << c.json;
        EXPECT_EQ(usage->cachedInputTokens, c.cached) << c.json;
        EXPECT_EQ(usage->outputTokens, c.output) << c.json;
    }
    // No object gives no record, whereas an empty object gives a record with nothing set. Such a
    // record writes out as an empty object, so unread counts do not turn into nulls or zeros.
    EXPECT_FALSE(parseTokenUsage(std::nullopt));
    EXPECT_TRUE(parseTokenUsage(QJsonObject())->toJson().isEmpty());
}

TEST(CodexAppServerExecutorError, DescriptionsAreTheFixedTexts) {
    // An empty detail still leaves the whole prefix, with its colon and trailing blank.
    EXPECT_EQ(CodexAppServerExecutorError::requestFailed({}).description(),
              "Codex app-server request failed: ");
    EXPECT_EQ(CodexAppServerExecutorError::turnFailed("boom").description(), "Codex turn failed: boom");
    EXPECT_EQ(CodexAppServerExecutorError::alreadyRunning().description(),
              "Codex execution is already running.");
    EXPECT_EQ(CodexAppServerExecutorError::notInstalled().description(),
              "Codex CLI was not found. Install Codex CLI and try again.");
    EXPECT_EQ(CodexAppServerExecutorError::serverNotReady().description(),
              "Codex app-server did not become ready.");
}

// The waiting line is read as two figures of one clock: however the wait and its limit are rounded, a
// run that still waits never reads as having waited its limit, and the limit reads as it was set.
TEST(CodexModelServiceWait, TheWaitNeverReadsAsLongAsALimitNotYetReached) {
    using namespace std::chrono_literals;
    // The wait is rounded down: 179999 ms reads as 2 minutes, since rounding up would give the 3
    // minutes of the limit, and 7500 ms reads as 7 seconds against a limit of 8. Just under two
    // minutes it stays in seconds, so 119999 ms gives 119. A limit that is not a whole number of
    // minutes also stays in seconds: 180 s reads as 3 minutes, but 150 s as 150 seconds. The two
    // figures may therefore stand in different units.
    const struct {
        std::chrono::milliseconds waited, limit;
        const char* line;
    } cases[] = {
        {150s, 180s, "7 retries in 2 minutes; the run stops waiting after 3 minutes."},
        {179999ms, 180s, "7 retries in 2 minutes; the run stops waiting after 3 minutes."},
        {119999ms, 180s, "7 retries in 119 seconds; the run stops waiting after 3 minutes."},
        {140s, 150s, "7 retries in 2 minutes; the run stops waiting after 150 seconds."},
        {7500ms, 8s, "7 retries in 7 seconds; the run stops waiting after 8 seconds."},
    };
    for (const auto& row : cases)
        EXPECT_EQ(modelServiceStillWaitingText(7, row.waited, row.limit),
                  QStringLiteral("Codex is still trying to reach its model service: ") + row.line)
            << row.waited.count();
    // Each noun follows its own figure, so a single retry and a single second take the singular
    // while the limit keeps its plural.
    EXPECT_EQ(modelServiceStillWaitingText(1, 1s, 8s),
              "Codex is still trying to reach its model service: 1 retry in 1 second; the run stops waiting "
              "after 8 seconds.");
}

TEST(CodexTurnDiff, PathsComeFromTheFileLinesWholeAndUnquoted) {
    struct Case {
        // One file's part of a diff, already split into lines without their terminators.
        QStringList block;
        std::optional<QString> path;
    };
    // When one side is /dev/null the path is that of the real file, and when both are, there is no
    // path. The mode-only block has no file lines, so its path can come only from the header,
    // despite the blank in the name. In the quoted names \303\251 stands for the two UTF-8 bytes
    // of é, so the escapes have to be gathered as bytes before they are decoded as text.
    const Case cases[] = {
        {{"diff --git a/src/x.cpp b/src/x.cpp", "--- a/src/x.cpp", "+++ b/src/x.cpp"}, "src/x.cpp"},
        // A blank in the path: the header cannot be split at blanks, the file lines carry it whole.
        {{"diff --git a/my file.txt b/my file.txt", "--- a/my file.txt", "+++ b/my file.txt"}, "my file.txt"},
        {{"diff --git a/my file.txt b/my file.txt", "old mode 100644", "new mode 100755"}, "my file.txt"},
        {{"diff --git \"a/caf\\303\\251 \\\"x\\\".txt\" \"b/caf\\303\\251 \\\"x\\\".txt\"",
          "--- \"a/caf\\303\\251 \\\"x\\\".txt\"", "+++ \"b/caf\\303\\251 \\\"x\\\".txt\""},
         QString::fromUtf8("café \"x\".txt")},
        {{"diff --git a/gone.txt b/gone.txt", "--- a/gone.txt", "+++ /dev/null"}, "gone.txt"},
        {{"diff --git a/new.txt b/new.txt", "--- /dev/null", "+++ b/new.txt"}, "new.txt"},
        {{"--- /dev/null", "+++ /dev/null"}, std::nullopt},
        {{"@@ -1 +1 @@"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(diffBlockPath(c.block), c.path) << c.block.join('|').toStdString();
}

TEST(CodexTurnDiff, SummariesCountLinesPerFileInDiffOrder) {
    // The first block ends its lines in CRLF and the second in LF, and both must split and count
    // alike. "++plus" is an added line whose own text starts with a plus: with "+new" it makes 2
    // additions, while the "+++ b/a.txt" file line is not counted.
    const QString diff =
        "diff --git a/a.txt b/a.txt\r\n--- a/a.txt\r\n+++ b/a.txt\r\n@@ -1,2 +1,2 @@\r\n-old\r\n+new\r\n"
        "++plus\r\ndiff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ b/b.txt\n@@ -1 +0,0 @@\n-gone\n";
    const auto summaries = fileChangeSummaries(diff, "/home/dev");
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[0].path, "a.txt");
    EXPECT_EQ(summaries[0].additions, 2);
    EXPECT_EQ(summaries[0].deletions, 1);
    EXPECT_EQ(summaries[1].path, "b.txt");
    EXPECT_EQ(summaries[1].additions, 0);
    EXPECT_EQ(summaries[1].deletions, 1);
    // A file that appears in one block has one revision, which holds the same text as the file's
    // whole diff.
    ASSERT_EQ(summaries[1].revisions.size(), 1);
    EXPECT_EQ(summaries[1].revisions[0].diff, summaries[1].diff);
}

TEST(CodexTurnDiff, PiecesJoinIntoTheBufferAndAWholeDiffReplacesIt) {
    CodexTurnDiffAccumulator accumulator;
    // A piece with file lines but no changed line gives no summary yet. It still has to stay in
    // the buffer, because the next piece brings only the hunk and takes its path from here.
    EXPECT_TRUE(accumulator.ingest({{"delta", "diff --git a/x b/x\n--- a/x\n+++ b/x"}}).isEmpty());
    // An empty string under "diff" does not end the search, so the text under "chunk" is found.
    const auto second = accumulator.ingest({{"diff", ""}, {"chunk", "@@ -1 +1 @@\n-a\n+b"}});
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second[0].path, "x");
    EXPECT_EQ(second[0].additions, 1);
    EXPECT_EQ(second[0].deletions, 1);
    // Neither piece has a line break at the seam, so the join must supply one. Without it the hunk
    // header would run on from the path in the +++ line.
    EXPECT_TRUE(accumulator.bufferedDiff.contains("+++ b/x\n@@"));

    const QString whole = "diff --git a/y b/y\n--- a/y\n+++ b/y\n@@ -0,0 +1 @@\n+y\n";
    // File x left with the old buffer, so the one summary is that of y.
    EXPECT_EQ(accumulator.ingest({{"unifiedDiff", whole}}).size(), 1);
    EXPECT_EQ(accumulator.bufferedDiff, whole);

    // A rename alone changes no line: it joins the buffer, whose summaries are returned.
    const auto renamed = accumulator.ingest({{"diff", "diff --git a/p b/q\nrename from p\nrename to q"}});
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed[0].path, "y");
    // A present key with the wrong type ends the search.
    EXPECT_TRUE(accumulator.ingest({{"delta", 5}, {"chunk", "+z"}}).isEmpty());
}

TEST(CodexTurnDiff, DisplayPathsShortenOnlyALeadingHomeAndLongDeepPaths) {
    EXPECT_EQ(abbreviatedDisplayPath("/Users/dev/p/a.txt", "/Users/dev"), "~/p/a.txt");
    // A trailing slash on the home makes no difference, and the home itself reads as a bare tilde.
    EXPECT_EQ(abbreviatedDisplayPath("/Users/dev", "/Users/dev/"), "~");
    // The home has to end at a path separator. A plain prefix test would turn this sibling
    // directory into "~x/a.txt".
    EXPECT_EQ(abbreviatedDisplayPath("/Users/devx/a.txt", "/Users/dev"), "/Users/devx/a.txt");
    EXPECT_EQ(abbreviatedDisplayPath("/srv/Users/dev/a.txt", "/Users/dev"), "/srv/Users/dev/a.txt");
    // Built to exactly 64 characters, 1+20+1+20+1+21, a length that must still be shown whole.
    const QString sixtyFour = "/" + QString(20, 'a') + "/" + QString(20, 'b') + "/" + QString(21, 'c');
    ASSERT_EQ(sixtyFour.size(), 64);
    EXPECT_EQ(abbreviatedDisplayPath(sixtyFour, "/home/dev"), sixtyFour);
    // This path has 74 characters in six components. The last four stay behind ".../", while "r"
    // and the run of a's are dropped.
    const QString deep = "/r/" + QString(30, 'a') + "/" + QString(30, 'b') + "/c/d/e.txt";
    ASSERT_GE(deep.size(), 65);
    EXPECT_EQ(abbreviatedDisplayPath(deep, "/home/dev"), ".../" + QString(30, 'b') + "/c/d/e.txt");
}

TEST(CodexItemParsing, CommandTextsFollowExitCodeThenStatus) {
    struct Case {
        const char* item;
        bool failed;
        std::optional<QString> completion;
    };
    // A readable exit code outranks the status: 0 beside "failed" reads as finished, and the
    // string "2" counts as 2. The code [1] is unreadable, so isFailedCommandItem goes by the
    // status, while the completion text reads as finished. An empty "cmd" is still a command and
    // leaves nothing after the colon, whereas an item that names no command gets a text only when
    // it failed.
    const Case cases[] = {
        {R"({"exitCode": 0, "status": "failed", "command": "ls"})", false, "Codex finished: ls"},
        {R"({"status": "Errored"})", true, "Codex command failed."},
        {R"({"exitCode": "2", "command": "make"})", true, "Codex command failed (2): make"},
        {R"({"exitCode": [1], "command": "make", "status": "failed"})", true, "Codex finished: make"},
        {R"({"command": ["git", "status"]})", false, "Codex finished: git status"},
        {R"({"cmd": ""})", false, "Codex finished: "},
        {R"({"status": "completed"})", false, std::nullopt},
        // The user declined it: it never ran.
        {R"({"command": "touch x", "status": "declined", "exitCode": 0})", false,
         "Codex did not run (declined): touch x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isFailedCommandItem(object(c.item)), c.failed) << c.item;
        EXPECT_EQ(commandCompletionText(object(c.item)), c.completion) << c.item;
    }
    // Without a command the text speaks of "a command" and leaves out the directory line. A given
    // cwd goes on its own line, shortened against the home, which here leaves just the tilde.
    EXPECT_EQ(commandStartText(QJsonObject(), "/home/dev"), "Codex is running a command");
    EXPECT_EQ(commandStartText(object(R"({"cmd": "ls", "cwd": "/home/dev"})"), "/home/dev"),
              "Codex is running ls\n~");
}

TEST(CodexItemParsing, SmallReaders) {
    EXPECT_EQ(threadStatusText({}), "Codex is working...");
    EXPECT_EQ(threadStatusText(object(R"({"status": "Completed"})")), "");
    // The app-server names the state as the status's type: a thread at rest works no more.
    EXPECT_EQ(threadStatusText(object(R"({"status": {"type": "idle"}})")), "");
    EXPECT_EQ(threadStatusText(object(R"({"status": {"type": "active", "activeFlags": []}})")),
              "Codex is working...");
    // Numbers other than 0 and 1 are read too, and words whatever their case, but "on" is not
    // among the accepted words.
    EXPECT_TRUE(jsonBoolValue(2));
    EXPECT_TRUE(jsonBoolValue("Y"));
    EXPECT_FALSE(jsonBoolValue("on"));
    EXPECT_EQ(stringValueAtPath(object(R"({"thread": {"id": "t"}})"), {"thread", "id"}), "t");
    // A number at the end of the path is turned into text, while a missing key gives no value
    // instead of an empty string.
    EXPECT_EQ(stringValueAtPath(object(R"({"thread": {"id": 7}})"), {"thread", "id"}), "7");
    EXPECT_EQ(stringValueAtPath(object(R"({"thread": {}})"), {"thread", "id"}), std::nullopt);
    EXPECT_EQ(errorPayloadText(QJsonValue()), "null");
    // Qt ends indented JSON with a line break, which the expected text does not have, so it must
    // be stripped.
    EXPECT_EQ(errorPayloadText(QJsonObject{{"code", 1}}), "{\n    \"code\": 1\n}");

    CodexAppServerRunState state;
    // The last message can stand in for a turn failure that names the remote compact task, matched
    // whatever its case, and it comes back without its line break. The other turn failure and the
    // request failure below get no replacement.
    state.lastAgentMessage = "done\n";
    EXPECT_EQ(turnFailureFallbackMessage(
                  state, CodexAppServerExecutorError::turnFailed("REMOTE COMPACT TASK failed")),
              "done");
    EXPECT_EQ(turnFailureFallbackMessage(state, CodexAppServerExecutorError::turnFailed("other")),
              std::nullopt);
    EXPECT_EQ(
        turnFailureFallbackMessage(state, CodexAppServerExecutorError::requestFailed("tools.defer_loading")),
        std::nullopt);
}

// The executor's file-change updates and the progress observations read changes with this one reader, so a
// change named in either spelling of either tool family reads alike on both roads.
TEST(CodexFileChangeReader, OldAndNewTextsInEverySpellingGiveTheSameSummary) {
    // Each pair holds key names, not texts. The loop builds the same change under every pair and
    // sends it through both readers.
    const char* spellings[][2] = {{"oldText", "newText"},
                                  {"old_text", "new_text"},
                                  {"oldString", "newString"},
                                  {"old_string", "new_string"},
                                  {"before", "after"}};
    for (const auto& [before, after] : spellings) {
        // A side is reduced to its first line that is not blank, trimmed: "  \n one\nx" gives
        // "one" and "two  " gives "two". That makes one deletion and one addition, however many
        // lines the texts hold. The path is trimmed as well.
        const QJsonObject change{{"path", " src/a.txt "},
                                 {"edit", QJsonObject{{before, "  \n one\nx"}, {after, "two  "}}}};
        const auto summary = fileChangeSummary(QCborMap::fromJsonObject(change));
        ASSERT_TRUE(summary) << before;
        EXPECT_EQ(summary->path, "src/a.txt") << before;
        EXPECT_EQ(summary->diff, "- before: one\n+ after: two") << before;
        EXPECT_EQ(summary->additions, 1) << before;
        EXPECT_EQ(summary->deletions, 1) << before;

        const auto updates = fileChangeProgressUpdates(QJsonObject{{"changes", QJsonArray{change}}});
        ASSERT_EQ(updates.size(), 1) << before;
        // get_if gives null when the update holds another kind of value, so this is asserted
        // before it is followed.
        const auto* reported = std::get_if<ProviderProgressUpdate::FileChange>(&updates[0].value);
        ASSERT_TRUE(reported) << before;
        EXPECT_EQ(reported->summary.path, summary->path) << before;
        EXPECT_EQ(reported->summary.diff, summary->diff) << before;
    }
    // The same first line before and after is no change; the other path spellings are read too.
    EXPECT_EQ(
        fileChangeSummary(ordered(R"({"path":"a","edit":{"oldString":"same\nx","newString":" same "}})")),
        std::nullopt);
    // A ready diff is counted line by line without its two file lines: "+x" is the 1 addition,
    // "-y" and "-z" are the 2 deletions.
    const auto byFilePath =
        fileChangeSummary(ordered(R"({"file_path":"b","diff":"--- a\n+++ b\n+x\n-y\n-z"})"));
    ASSERT_TRUE(byFilePath);
    EXPECT_EQ(std::pair(byFilePath->additions, byFilePath->deletions), std::pair(qint64(1), qint64(2)));
}
