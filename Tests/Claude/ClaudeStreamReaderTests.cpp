/*
 * Checks the way from raw process output to the state of a turn. ClaudeOutputStream cuts bytes
 * into whole lines, and ClaudeStreamReader takes one JSON line at a time, returns the updates to
 * show and adds what it learned to a state that lives as long as the reader. Because of that state
 * the order of lines matters: a tool call has to be read before its result for the result to carry
 * the tool's name, and the result event settles the final text from what was streamed before it.
 * The last test puts a ClaudeProgressAdapter in the reader, which then supplies the updates while
 * the state is kept as before.
 */
#include "Claude/ClaudeOutputStream.h"
#include "Claude/ClaudeStreamReader.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Update = ProviderProgressUpdate;

Update status(const QString& text) {
    return {Update::StatusUpdate{text}};
}
Update work(const QString& text) {
    return {Update::WorkInfo{text}};
}
// The flag is what separates a tool's output from the plain work line that work() builds.
Update toolResult(const QString& text) {
    return {Update::WorkInfo{text, true}};
}
Update assistant(const QString& text) {
    return {Update::AssistantMessage{text}};
}
Update streaming(const QString& text) {
    return {Update::StreamingResponse{text}};
}

// The text is put into the JSON without escaping, so it must not contain quotes or backslashes.
QString delta(const char* text) {
    return QStringLiteral(
               R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"%1"}}})")
        .arg(QString::fromUtf8(text));
}

const QString messageStart = R"({"type":"stream_event","event":{"type":"message_start"}})";

TEST(ClaudeOutputStream, CutsLinesAcrossChunksAndKeepsSplitCharactersWhole) {
    ClaudeOutputStream stream;
    const QByteArray text = QString::fromUtf8("héllo\r\nwörld\nlast").toUtf8();
    // Every byte on its own: the two-byte characters are split across reads.
    QStringList lines;
    // A character such as é arrives as two appends, so its first byte has to be held back until
    // the second one is there.
    for (char byte : text) {
        stream.append(QByteArray(1, byte));
        lines += stream.takeCompleteLines();
    }
    EXPECT_EQ(lines, QStringList({QString::fromUtf8("héllo"), QString::fromUtf8("wörld")}));
    // The last line has no newline, so takeCompleteLines() never returns it and only finish()
    // hands it out.
    EXPECT_EQ(stream.finish(), QStringList({"last"}));
    // The full text keeps the carriage return that the cut lines drop.
    EXPECT_EQ(stream.text(), QString::fromUtf8("héllo\r\nwörld\nlast"));
}

TEST(ClaudeOutputStream, InvalidBytesBecomeReplacementCharactersAndTheRestStays) {
    ClaudeOutputStream stream;
    // The length covers ten bytes up to and including the newline, then the first two bytes of a
    // three-byte character whose end never comes.
    stream.append(QByteArray("ok \xff here\n\xe2\x82", 12));
    EXPECT_EQ(stream.takeCompleteLines(), QStringList({QString::fromUtf8("ok \xEF\xBF\xBD here")}));
    // The stream ends inside a character: it is not silently dropped.
    EXPECT_EQ(stream.finish(), QStringList({QString(QChar::ReplacementCharacter)}));
}

TEST(ClaudeStreamReader, SkipsWhatIsNotAnEventObject) {
    ClaudeStreamReader reader;
    for (const char* line : {"not json", "[1,2]", R"({"type":3})", R"({"session_id":"x"})"})
        EXPECT_TRUE(reader.readLine(line).isEmpty()) << line;
    // The last line above does carry a session ID, but without a type it is no event and must not
    // change the state.
    EXPECT_FALSE(reader.state().sessionID);
}

TEST(ClaudeStreamReader, AssistantMessagesGiveTextAndToolActivity) {
    ClaudeStreamReader reader;
    // Among these system lines only the one with subtype "init" sets the session.
    EXPECT_TRUE(reader.readLine(R"({"type":"system","subtype":"hooks","session_id":"ignored"})").isEmpty());
    EXPECT_TRUE(reader.readLine(R"({"type":"system","subtype":"init","session_id":"s-1"})").isEmpty());
    EXPECT_EQ(reader.state().sessionID, "s-1");

    const auto updates = reader.readLine(
        R"({"type":"assistant","session_id":"s-2","message":{"content":[{"type":"text","text":"Hel"},{"type":"text","text":"lo"},
        {"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}},
        {"type":"tool_use","id":"t2","name":"AskUserQuestion","input":{}},
        {"type":"tool_use","id":"t3","name":"Edit","input":{"file_path":"/a","old_string":"x","new_string":"y"}}]}})");
    // One update for the joined text, two for Bash (status and work) and two for Edit (status and
    // file change). AskUserQuestion adds none.
    ASSERT_EQ(updates.size(), 5);
    EXPECT_EQ(updates[0], assistant("Hello"));
    EXPECT_EQ(updates[1], status("$ ls"));
    EXPECT_EQ(updates[2], work("$ ls"));
    EXPECT_EQ(updates[3], status("Edit /a"));
    ASSERT_TRUE(std::holds_alternative<Update::FileChange>(updates[4].value))
        << "a file change, and no detail after it";
    // A later assistant line replaces the session ID that the init line set.
    EXPECT_EQ(reader.state().sessionID, "s-2");
    EXPECT_EQ(reader.state().lastAssistantText(), "Hello");
    EXPECT_EQ(reader.state().toolNameByUseID.value("t2"), "AskUserQuestion")
        << "hidden tools are still recorded";
}

TEST(ClaudeStreamReader, ToolResultsReportErrorsAndKeepTheLastEight) {
    ClaudeStreamReader reader;
    // Records "b" as Bash, which lets the results below be named; "zz" was never recorded and
    // falls back to "Tool".
    reader.readLine(
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"b","name":"Bash","input":{}}]}})");
    const auto updates = reader.readLine(
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"b","is_error":true,"content":"boom"},
        {"type":"tool_result","tool_use_id":"zz","is_error":true,"content":"bad"},
        {"type":"tool_result","tool_use_id":"b","is_error":true},
        {"type":"tool_result","tool_use_id":"b","content":"out"},
        {"type":"tool_result","tool_use_id":"b","is_error":true,"content":"You've hit your usage limit"}]}})");
    ASSERT_EQ(updates.size(), 5);
    EXPECT_EQ(updates[0], (Update{Update::Error{"Bash error:\nboom"}}));
    EXPECT_EQ(updates[1], (Update{Update::Error{"Tool error:\nbad"}}));
    EXPECT_EQ(updates[2], (Update{Update::Error{"Tool returned an error."}}));
    EXPECT_EQ(updates[3], toolResult(QString::fromUtf8("↳ Bash result\n```text\nout\n```")));
    // A tool's failure is the tool's, whatever its output says of limits.
    EXPECT_EQ(updates[4], (Update{Update::Error{"Bash error:\nYou've hit your usage limit"}}));
    // The line above already left four errors, since its plain output does not count. Nine more,
    // e0 to e8, make thirteen, and keeping the last eight leaves e1 to e8, so e1 comes first.
    for (int i = 0; i < 9; ++i)
        reader.readLine(
            QStringLiteral(
                R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":true,"content":"e%1"}]}})")
                .arg(i));
    ASSERT_EQ(reader.state().toolErrors.size(), 8);
    EXPECT_EQ(reader.state().toolErrors.first(), "Tool error:\ne1");
}

TEST(ClaudeStreamReader, DeltasStreamTheWholeTextSoFar) {
    ClaudeStreamReader reader;
    // Each update carries the whole text so far and not just the new piece, so a receiver replaces
    // what it shows instead of appending.
    EXPECT_EQ(reader.readLine(delta("Hel")), QList<Update>({streaming("Hel")}));
    EXPECT_EQ(reader.readLine(delta("lo")), QList<Update>({streaming("Hello")}));
    EXPECT_TRUE(reader.readLine(messageStart).isEmpty());
    // A new message clears the progress text, but the last assistant text stays until the new
    // message brings some of its own. A turn that ends right here can therefore still report
    // "Hello".
    EXPECT_EQ(reader.state().latestProgressText, "");
    EXPECT_EQ(reader.state().lastAssistantText(), "Hello");
    reader.readLine(delta("Next"));
    EXPECT_EQ(reader.state().lastAssistantText(), "Next");
}

// The result text normally decides. When it is only the beginning of what was streamed, as "Hello"
// is of "Hello world", the longer streamed text is kept. With neither text nor result a fixed
// sentence stands in, followed by the tool errors if there were any.
TEST(ClaudeStreamReader, TheResultEventFixesTheTurn) {
    const struct {
        const char* name;
        QStringList before;
        const char* result;
        const char* expected;
    } cases[] = {
        {"the streamed text wins over its own beginning", {delta("Hello world")}, "Hello", "Hello world"},
        {"a different result wins", {delta("Hello world")}, "Bye", "Bye"},
        {"no text at all", {}, "", "Claude ended the turn without a text reply."},
        {"only tool errors",
         {R"({"type":"user","message":{"content":[{"type":"tool_result","is_error":true,"content":"E"}]}})"},
         "",
         "Claude ended the turn without a text reply. The last tool call(s) reported errors:\n\nTool "
         "error:\nE"},
    };
    for (const auto& c : cases) {
        // Each row needs its own reader, or streamed text and tool errors from one row would reach
        // the next.
        ClaudeStreamReader reader;
        for (const QString& line : c.before)
            reader.readLine(line);
        reader.readLine(
            QStringLiteral(R"({"type":"result","result":"%1"})").arg(QString::fromUtf8(c.result)));
        EXPECT_EQ(reader.state().resultText, QString::fromUtf8(c.expected)) << c.name;
    }

    ClaudeStreamReader reader;
    reader.readLine(
        R"({"type":"result","session_id":"s","stop_reason":"tool_deferred","result":"x","usage":{"input_tokens":5,"output_tokens":2.5},
        "deferred_tool_use":{"id":"u","name":"Bash","input":{"command":"rm"}}})");
    const ClaudeStreamState& state = reader.state();
    EXPECT_EQ(state.stopReason, "tool_deferred");
    ASSERT_TRUE(state.usage);
    EXPECT_EQ(state.usage->inputTokens, 5);
    // A count that the event does not give stays empty and does not become 0.
    EXPECT_FALSE(state.usage->cachedInputTokens);
    EXPECT_FALSE(state.usage->outputTokens) << "a fraction is not a token count";
    ASSERT_TRUE(state.deferredToolUse);
    EXPECT_EQ(state.deferredToolUse->name, "Bash");
    // The turn counts as deferred because its latest result carries a complete deferred call.
    EXPECT_TRUE(state.endedDeferred());
    EXPECT_TRUE(state.lostDeferrals.isEmpty());
    // A process that goes on past a deferral (a task notification's turn) answered the call itself: the
    // last result ends the turn, and the deferred call is kept as one that never ran.
    reader.readLine(R"({"type":"result","result":"y","deferred_tool_use":{"id":"v","name":"Edit"}})");
    EXPECT_FALSE(reader.state().stopReason) << "a result without a stop reason clears it";
    EXPECT_FALSE(reader.state().deferredToolUse) << "a deferred use without input is none";
    EXPECT_FALSE(reader.state().endedDeferred());
    EXPECT_EQ(reader.state().resultText, "y");
    // Only "u" is listed: it was accepted as deferred and then overtaken by another result. "v"
    // was never accepted, so it cannot be lost.
    ASSERT_EQ(reader.state().lostDeferrals.size(), 1);
    EXPECT_EQ(reader.state().lostDeferrals[0].id, "u");
    // The second result has no usage, and the earlier figures remain, unlike the stop reason,
    // which is cleared.
    EXPECT_TRUE(reader.state().usage);
}

TEST(ClaudeStreamReader, NoTextReplyWithAReason) {
    // A given reason is trimmed and changes the wording to "before sending a text reply".
    EXPECT_EQ(noTextReplyMessage(" ", {}, QString("  crashed  ")),
              "Claude ended the turn before sending a text reply.\n\ncrashed");
    // The empty error is left out, so the list holds just "E" with no blank entry before it.
    EXPECT_EQ(noTextReplyMessage(" ", {"", "E"}, std::nullopt),
              "Claude ended the turn without a text reply. The last tool call(s) reported errors:\n\nE");
}

TEST(ClaudeStreamReader, AdapterUpdatesReplaceTheDirectOnesButTheStateStillChanges) {
    ClaudeStreamReader reader(ClaudeProgressAdapter("session"));
    const auto updates = reader.readLine(
        R"({"type":"assistant","session_id":"s-9","message":{"content":[{"type":"text","text":"Hi"},
        {"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})");
    // Without the adapter this line would also give a status and a work update for "$ ls", as in
    // the test of direct updates above.
    EXPECT_EQ(updates, QList<Update>({assistant("Hi")})) << "no classifier: the tool title gives nothing";
    EXPECT_EQ(reader.state().sessionID, "s-9");
    EXPECT_EQ(reader.state().toolNameByUseID.value("t1"), "Bash");
    // A line the adapter says nothing about keeps its direct updates.
    reader.readLine(messageStart);
    // Stream events give the adapter no observation, so the reader's own streaming update comes
    // through.
    EXPECT_EQ(reader.readLine(delta("A")), QList<Update>({streaming("A")}));
}

} // namespace
