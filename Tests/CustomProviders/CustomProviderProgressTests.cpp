/*
 * Checks the two ways a provider's output is read: line by line through
 * CustomProviderProgressRouter during a run, and as one string through parseCustomProviderOutput.
 * The router cases feed one line per call and compare the returned list of updates, where an empty
 * list means the line shows nothing. A router carries state from call to call (accumulated text,
 * detected format, file changes already published), so the order of calls within a case matters
 * and a scenario that needs a clean start builds a new router. The parser cases look at the
 * thread, message, usage and error left after the last line.
 */
#include "CustomProviders/CustomProviderOutput.h"
#include "CustomProviders/CustomProviderProgressRouter.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Update = ProviderProgressUpdate;
using Updates = QList<Update>;

// The text is the whole reply so far rather than the newest piece, so expected values repeat what
// earlier lines gave.
Update streaming(const QString& text) {
    return {Update::StreamingResponse{text}};
}
// An empty text is an update in its own right: the cases expect status("") where a turn or result
// ends, which is not the same as an empty list.
Update status(const QString& text) {
    return {Update::StatusUpdate{text}};
}

TEST(CustomProviderProgressRouter, WithoutAHintTheFirstJsonLineDecidesAndEarlierTextStaysPlain) {
    CustomProviderProgressRouter router(std::nullopt, "/tmp/p", "Tool");
    EXPECT_EQ(router.process("Working..."), Updates{streaming("Working...")});
    // A blank line gives no update and leaves no gap: the next one joins "Working..." and "more"
    // with a single newline.
    EXPECT_EQ(router.process("   "), Updates{});
    EXPECT_EQ(router.process("more"), Updates{streaming("Working...\nmore")});
    EXPECT_FALSE(router.detectedFormat());
    // This line settles the format without giving an update, so detection can be seen only through
    // detectedFormat().
    EXPECT_EQ(router.process(R"({"type":"thread.started","thread_id":"t"})"), Updates{});
    EXPECT_EQ(router.detectedFormat(), CustomProviderOutputFormat::codexJSONL);
    EXPECT_EQ(router.process("plain again"), Updates{}) << "the shape is fixed for the rest of the run";

    // The first router is already fixed to Codex, so Claude detection needs a new one. Here the
    // deciding line is also translated at once: a result gives the empty status.
    CustomProviderProgressRouter claude(std::nullopt, std::nullopt, "Tool");
    EXPECT_EQ(claude.process(R"({"type":"result","result":"x"})"), Updates{status("")});
    EXPECT_EQ(claude.detectedFormat(), CustomProviderOutputFormat::claudeJSONL);
}

TEST(CustomProviderProgressRouter, FormatDetection) {
    using F = CustomProviderOutputFormat;
    // What counts is a string under "type" in a complete JSON object; blanks around the object do
    // no harm. Codex events are accepted with a slash or a dot after the first word, while "error"
    // has to match whole, since "errors" gives nothing. A number as type, an array, an object
    // without its closing brace and a bare word all leave the format open.
    const std::pair<const char*, std::optional<F>> cases[] = {
        {R"({"type":"stream_event"})", F::claudeJSONL},
        {R"( {"type":"rate_limit_event"} )", F::claudeJSONL},
        {R"({"type":"item/started"})", F::codexJSONL},
        {R"({"type":"turn.completed"})", F::codexJSONL},
        {R"({"type":"error"})", F::codexJSONL},
        {R"({"type":"errors"})", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {R"(["type"])", std::nullopt},
        {R"({"type":"system")", std::nullopt},
        {"system", std::nullopt},
    };
    for (const auto& [line, format] : cases)
        EXPECT_EQ(CustomProviderProgressRouter::detectOutputFormat(line), format) << line;
}

// GoogleTest builds a new fixture object for each TEST_F, so the router's memory of published
// changes does not pass from one case to the next. The protocol is given up front, which is why a
// line that is not JSON yields nothing here, while an undecided router would stream it as text.
class CodexLines : public ::testing::Test {
protected:
    Updates feed(const QString& line) { return router.process(line); }
    CustomProviderProgressRouter router{CustomProviderProgressProtocol::codexJSONL, "/tmp/p", "Codex"};
};

TEST_F(CodexLines, CommandsMessagesAndErrors) {
    EXPECT_EQ(feed(R"({"type":"item.started","item":{"type":"command_execution","title":"ls"}})"),
              Updates{status("Codex is running: ls")});
    // A title of blanks counts as no title, so the general sentence replaces one that would end
    // after the colon.
    EXPECT_EQ(feed(R"({"type":"item.started","item":{"type":"command_execution","title":" "}})"),
              Updates{status("Codex is running a command.")});
    // Where the Codex progress adapter has a text of its own, it wins; otherwise the item speaks.
    EXPECT_EQ(
        feed(
            R"({"type":"item.completed","item":{"type":"command_execution","title":"make","exit_code":0,"status":"completed"}})"),
        Updates{Update{Update::WorkInfo{"Codex completed: make"}}});
    // The exit code picks the kind of update: 0 gave WorkInfo above, 2 gives Error with the code
    // in brackets. This item has "command" instead of "title", and either one can supply the name
    // in the text.
    EXPECT_EQ(
        feed(
            R"({"type":"item.completed","item":{"type":"command_execution","command":"make","exit_code":2}})"),
        Updates{Update{Update::Error{"Codex command failed (2): make"}}});
    // The final answer is no progress, so it gives no update; the parser cases below show
    // agent_message text being taken as the run's message.
    EXPECT_EQ(
        feed(
            R"({"type":"item.completed","item":{"type":"agent_message","text":" Final ","phase":"final_answer"}})"),
        Updates{});
    // One event type can give two kinds of update. A message that tells of a usage limit becomes
    // UsageLimit with its wording kept, while an error object without a message falls back to a
    // fixed sentence.
    EXPECT_EQ(feed(R"({"type":"error","message":"You've hit your usage limit. Try again at 5:00 PM."})"),
              Updates{Update{Update::UsageLimit{"You've hit your usage limit. Try again at 5:00 PM."}}});
    EXPECT_EQ(feed(R"({"type":"error","error":{"code":1}})"),
              Updates{Update{Update::Error{"Codex reported an error."}}});
    EXPECT_EQ(feed(R"({"type":"turn.completed"})"), Updates{status("")});
    EXPECT_EQ(feed("not json"), Updates{});
}

TEST_F(CodexLines, FileChangesArePublishedOncePerItemAndShortened) {
    const QString item =
        R"({"type":"item.completed","item":{"id":"f1","type":"file_change","changes":[{"path":"a/b/c/d.txt","additions":3},{"path":"x.txt","additions":0}]}})";
    const Updates first = feed(item);
    ASSERT_EQ(first.size(), 1) << "a change with no diff and no counted lines has no summary";
    const auto& change = std::get<Update::FileChange>(first.first().value).summary;
    // At most the last three parts of the path are shown: a/b/c/d.txt loses its first folder,
    // while a/b/c.txt below has exactly three and stays whole.
    EXPECT_EQ(change.displayPath, "b/c/d.txt");
    EXPECT_EQ(change.additions, 3);
    // The line has no count of deletions; a missing count reads as 0 and does not drop the change.
    EXPECT_EQ(change.deletions, 0);
    EXPECT_EQ(feed(item), Updates{}) << "the same item with the same changes is published once";

    const QString started =
        R"({"type":"item.started","item":{"type":"file_change","changes":[{"path":"a/b/c.txt","oldText":"one","newText":"two"}]}})";
    const Updates preview = feed(started);
    ASSERT_EQ(preview.size(), 1);
    const auto& summary = std::get<Update::FileChange>(preview.first().value).summary;
    EXPECT_EQ(summary.displayPath, "a/b/c.txt");
    // The change carries no patch, so a two-line diff is put together from oldText and newText.
    EXPECT_EQ(summary.diff, "- before: one\n+ after: two");
    EXPECT_EQ(feed(started), Updates{}) << "without an id the signature itself is the key";
    // With no changes there is nothing to summarise, and a general WorkInfo text takes the place
    // of the FileChange.
    EXPECT_EQ(feed(R"({"type":"item.started","item":{"type":"file_change","changes":[]}})"),
              Updates{Update{Update::WorkInfo{"Codex is preparing file changes."}}});
}

TEST_F(CodexLines, AChangesMembersAreSearchedInTheLinesOrder) {
    // Each count and the diff are the first of their names met in the line, not the first by name.
    const Updates updates = feed(
        R"({"type":"item.completed","item":{"id":"f2","type":"file_change","changes":[{"path":"z.txt","zeta":{"patch":"+kept"},"insertions":2,"additions":5,"patch":"+other","removals":1,"deletions":4}]}})");
    ASSERT_EQ(updates.size(), 1);
    const auto& summary = std::get<Update::FileChange>(updates.first().value).summary;
    // "insertions" stands before "additions", so 2 wins over 5, and "removals" before "deletions",
    // so 1 wins over 4. The search goes down into "zeta" before it moves on, which is why its
    // nested "+kept" is met ahead of the outer "+other". QJsonObject sorts its keys, so a search
    // through one would give 5, 4 and "+other" instead.
    EXPECT_EQ(summary.additions, 2);
    EXPECT_EQ(summary.deletions, 1);
    EXPECT_EQ(summary.diff, "+kept");
}

TEST(CustomProviderProgressRouter, ClaudeTextDeltasGrowFromEachMessageStart) {
    CustomProviderProgressRouter router(CustomProviderProgressProtocol::claudeJSONL, std::nullopt, "Claude");
    EXPECT_EQ(router.process(R"({"type":"stream_event","event":{"type":"message_start"}})"), Updates{});
    EXPECT_EQ(
        router.process(
            R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}}})"),
        Updates{streaming("Hel")});
    // A delta carries only its new piece, while the update holds everything since message_start:
    // "Hel" and "lo" give "Hello".
    EXPECT_EQ(
        router.process(
            R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}}})"),
        Updates{streaming("Hello")});
    // The start of a message clears the text without an update; if it did not, the next delta
    // would show "HelloNew".
    EXPECT_EQ(router.process(R"({"type":"stream_event","event":{"type":"message_start"}})"), Updates{});
    EXPECT_EQ(
        router.process(
            R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"New"}}})"),
        Updates{streaming("New")});
}

// What Claude Code makes up when its model service refuses it is its report of the failure: the limit or an
// error, never a message of the model's. What the model says stays its message.
TEST(CustomProviderProgressRouter, ClaudesOwnApiErrorMessageIsTheFailureItReports) {
    CustomProviderProgressRouter router(CustomProviderProgressProtocol::claudeJSONL, std::nullopt, "Claude");
    // The marks go in as raw JSON members, so a non-empty string of them has to end with a comma.
    // The text is not escaped either and must hold no quote or backslash. It is read as UTF-8
    // because one of the texts contains the character "·".
    const auto assistant = [](const char* marks, const char* text) {
        return QStringLiteral(R"({"type":"assistant",%1"message":{"content":[{"type":"text","text":"%2"}]}})")
            .arg(QString::fromLatin1(marks), QString::fromUtf8(text));
    };
    EXPECT_EQ(router.process(assistant(R"("error":"rate_limit","is_api_error_message":true,)",
                                       "API Error: Request rejected (429) · You have hit your usage limit.")),
              Updates{Update{
                  Update::UsageLimit{"API Error: Request rejected (429) · You have hit your usage limit."}}});
    // The "error" member is enough without is_api_error_message. Neither it nor the text speaks of
    // a limit, so the update is Error and not UsageLimit.
    EXPECT_EQ(router.process(assistant(R"("error":"authentication_failed",)", "API Error: 401 Invalid key")),
              Updates{Update{Update::Error{"API Error: 401 Invalid key"}}});
    EXPECT_EQ(router.process(assistant("", "Looking at the tests.")),
              Updates{Update{Update::AssistantMessage{"Looking at the tests."}}});
}

TEST(CustomProviderOutput, CodexLinesGiveTheLastMessageThreadAndUsage) {
    // The first line is no JSON and has to be skipped. Some lines end in "\r\n" and others in
    // "\n", so both line ends must be accepted, and the last line has none at all.
    const QString output = "noise\n"
                           R"({"type":"thread.started","thread_id":"t1"})"
                           "\n"
                           R"({"type":"item.completed","item":{"type":"agent_message","text":"first"}})"
                           "\n"
                           R"({"type":"item.completed","item":{"type":"agent_message","text":"second"}})"
                           "\r\n"
                           R"({"type":"turn.completed","usage":{"input_tokens":5,"output_tokens":2}})"
                           "\r\n"
                           R"({"type":"turn.completed"})"
                           "\n"
                           R"({"type":"item.completed","item":{"type":"reasoning","text":"hm"}})";
    const auto parsed = parseCustomProviderOutput(output, CustomProviderOutputFormat::codexJSONL);
    EXPECT_EQ(parsed.threadID, "t1");
    // The last agent_message wins, so "second" replaces "first"; the reasoning item after it does
    // not count as a message.
    EXPECT_EQ(parsed.message, "second");
    // The second turn.completed has no usage and must not wipe the counts of the first. The middle
    // count is not in the line and stays nullopt instead of becoming 0.
    EXPECT_EQ(parsed.usage, (CodexTokenUsage{5, std::nullopt, 2}));
    // Without a format nothing is extracted, not even "Hello" as the message, so a caller has to
    // take plain text from the output itself.
    EXPECT_EQ(parseCustomProviderOutput("Hello\n", std::nullopt), CustomProviderParsedOutput{});
    EXPECT_FALSE(parsed.error);

    // A turn that failed says why, in the error event or the failed turn, whichever comes last.
    EXPECT_EQ(parseCustomProviderOutput(R"({"type":"error","message":"Reconnecting... 1/5"})"
                                        "\n"
                                        R"({"type":"turn.failed","error":{"message":"usage limit reached"}})",
                                        CustomProviderOutputFormat::codexJSONL)
                  .error,
              "usage limit reached");
}

TEST(CustomProviderOutput, ClaudeLinesPreferTheResultElseTheAccumulatedText) {
    // Shared by the two parses below. The deltas "a" and "b" after message_start leave "ab" as the
    // accumulated text; the earlier "whole" is no longer part of it, and the last assistant line,
    // with its empty content, must not erase it.
    const QString stream =
        R"({"type":"assistant","session_id":"s1","message":{"content":[{"type":"text","text":"whole"}]}})"
        "\n"
        R"({"type":"stream_event","event":{"type":"message_start"}})"
        "\n"
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"a"}}})"
        "\n"
        R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"b"}}})"
        "\n"
        R"({"type":"assistant","message":{"content":[]}})"
        "\n";
    // A result of blanks counts as none, so the message falls back to "ab". The session of the
    // later line replaces the earlier one: s2 over s1.
    auto parsed = parseCustomProviderOutput(stream + R"({"type":"result","result":"  ","session_id":"s2"})",
                                            CustomProviderOutputFormat::claudeJSONL);
    EXPECT_EQ(parsed.message, "ab");
    EXPECT_EQ(parsed.threadID, "s2");
    // The same lines with a result that has words: it is trimmed and goes before "ab". The usage
    // takes its middle count from cache_read_input_tokens and leaves the absent output count as
    // nullopt.
    parsed = parseCustomProviderClaudeJSONL(
        stream +
        R"({"type":"result","result":" done ","usage":{"input_tokens":4,"cache_read_input_tokens":1}})");
    EXPECT_EQ(parsed.message, "done");
    EXPECT_EQ(parsed.usage, (CodexTokenUsage{4, 1, std::nullopt}));
    EXPECT_FALSE(parsed.error);

    // A result that is an error is the reply and the failure's own words.
    parsed =
        parseCustomProviderClaudeJSONL(R"({"type":"result","is_error":true,"result":" API Error: 429 "})");
    // The failure fills both fields with the same trimmed text, so code that reads only the
    // message still has the words to show.
    EXPECT_EQ(parsed.message, "API Error: 429");
    EXPECT_EQ(parsed.error, "API Error: 429");
}

} // namespace
} // namespace corvane
