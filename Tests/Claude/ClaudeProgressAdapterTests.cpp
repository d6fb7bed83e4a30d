/*
 * Checks the two steps that turn a line of Claude's JSON output into progress. First
 * observations() reads one line, with a map from tool use ID to tool name and a timestamp, and
 * numbers what it finds from a counter the adapter keeps across lines. Then progressUpdates()
 * translates those observations, asking an optional classifier callback only about the ones whose
 * kind is not already settled by their source. Several tests record the texts the callback
 * receives, because a question that should not have been asked can be invisible in the updates
 * alone.
 */
#include "Claude/ClaudeProgressAdapter.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Update = ProviderProgressUpdate;

// A fixed time, so that timestamps can be compared exactly.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

TEST(ClaudeProgressAdapter, AssistantLinesGiveNumberedObservations) {
    ClaudeProgressAdapter adapter("sess");
    EXPECT_TRUE(adapter.observations(R"({"type":"system","subtype":"init"})", {}, now).isEmpty());
    EXPECT_TRUE(adapter.observations(R"({"type":"stream_event","event":{}})", {}, now).isEmpty());
    EXPECT_TRUE(
        adapter
            .observations(R"({"type":"assistant","message":{"content":[{"type":"text","text":"  "}]}})", {},
                          now)
            .isEmpty());
    // Lines that give nothing must not use up a number, or the first real observation below would
    // not be 1.
    EXPECT_EQ(adapter.sequence(), 0);

    // The two text blocks are joined into one observation, "Hel" and "lo" giving "Hello". The Bash
    // call gives two more, a title and a detail, which here have the same text.
    const auto made = adapter.observations(
        R"({"type":"assistant","session_id":"s","message":{"content":[{"type":"text","text":"Hel"},{"type":"text","text":"lo"},
        {"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})",
        {}, now);
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[0].sequence, 1);
    EXPECT_EQ(made[0].text, "Hello");
    EXPECT_EQ(made[0].sourceEvent, "assistant");
    // The session given to the constructor fills this field; the one named in the line, "s", only
    // goes into the metadata.
    EXPECT_EQ(made[0].sessionID, "sess");
    EXPECT_EQ(made[0].timestamp, now);
    EXPECT_EQ(made[0].metadata, (QMap<QString, QString>{{"type", "assistant"}, {"sessionID", "s"}}));
    EXPECT_EQ(made[1].sequence, 2);
    EXPECT_EQ(made[1].text, "$ ls");
    EXPECT_EQ(made[1].sourceEvent, "assistant.tool_use");
    EXPECT_EQ(made[1].metadata.value("toolUseID"), "t1");
    EXPECT_EQ(made[1].metadata.value("toolName"), "Bash");
    EXPECT_EQ(made[2].sequence, 3);
    EXPECT_EQ(made[2].text, "$ ls");

    const auto edit = adapter.observations(
        R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"e","name":"Edit","input":{"file_path":"/f","old_string":"a"}}]}})",
        {}, now);
    // An Edit also gives a title and a second observation, but the second carries the file change.
    // The size is asserted first because the next lines index into the list.
    ASSERT_EQ(edit.size(), 2);
    ASSERT_TRUE(edit[1].fileChange);
    EXPECT_EQ(edit[1].fileChange->path, "/f");
}

TEST(ClaudeProgressAdapter, ToolResultsAndTheResult) {
    ClaudeProgressAdapter adapter("sess");
    // A tool result names only the ID of its call, so the caller has to supply the tool names
    // learned from earlier lines.
    const QHash<QString, QString> names{{"b", "Bash"}, {"e", "Edit"}};
    const auto results = adapter.observations(
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"b","is_error":true},
        {"type":"tool_result","tool_use_id":"b","is_error":true,"content":"boom"},
        {"type":"tool_result","tool_use_id":"x","is_error":true,"content":"boom"},
        {"type":"tool_result","tool_use_id":"e","content":"ok"}]}})",
        names, now);
    ASSERT_EQ(results.size(), 3) << "a quiet Edit result gives nothing";
    // An error without content gets a fixed sentence that leaves out the tool, even though "b" is
    // known to be Bash.
    EXPECT_EQ(results[0].text, "Tool returned an error.");
    EXPECT_EQ(results[1].text, "Bash error:\nboom");
    // The ID "x" is not in the map, so the text falls back to "Tool" and the metadata has no tool
    // name at all.
    EXPECT_EQ(results[2].text, "Tool error:\nboom");
    EXPECT_FALSE(results[2].metadata.contains("toolName"));
    EXPECT_EQ(results[2].metadata.value("toolUseID"), "x");

    // A call the user declined at our hook is told as declined, not as a failure of the hook or the tool.
    const auto declined = adapter.observations(
        R"({"type":"user","message":{"content":[
        {"type":"tool_result","tool_use_id":"x","is_error":true,
         "content":"PreToolUse:Bash hook error: User cancelled Bash."},
        {"type":"tool_result","tool_use_id":"b","is_error":true,
         "content":"PreToolUse:Write hook error: [hook]: User denied Write."}]}})",
        names, now);
    // The tool is taken from the message, not from the map: the first ID is unknown and still gets
    // the wording for a command, and the second maps to Bash but is reported as Write. The extra
    // "[hook]: " before the user's decision makes no difference.
    ASSERT_EQ(declined.size(), 2);
    EXPECT_EQ(declined[0].text, "Declined: the command did not run.");
    EXPECT_EQ(declined[1].text, "Declined: Write did not run.");

    const auto done =
        adapter.observations(R"({"type":"result","result":"Done","stop_reason":"end_turn"})", {}, now);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0].sourceEvent, "result");
    EXPECT_EQ(done[0].metadata, (QMap<QString, QString>{{"type", "result"}, {"stopReason", "end_turn"}}));
}

TEST(ClaudeProgressAdapter, UpdatesAskTheClassifierOnlyWhenTheObservationDoesNotSay) {
    QStringList asked;
    // The callback captures this by reference, so assigning to it later changes the classifier's
    // answer without building a new adapter.
    ClaudeOutputPrediction prediction{"workInfo", std::nullopt};
    ClaudeProgressAdapter adapter("sess", [&](const QString& text) -> std::optional<ClaudeOutputPrediction> {
        asked << text;
        return prediction;
    });
    ClaudeProgressObservation said;
    said.text = "Hi";
    said.sourceEvent = "assistant";
    ClaudeProgressObservation title;
    title.text = "$ ls";
    title.sourceEvent = "assistant.tool_use";
    // An observation from "assistant" is a message by its source and is not asked about. The tool
    // title is, and becomes work because the prediction says so.
    EXPECT_EQ(adapter.progressUpdates({said, title}),
              QList<Update>({Update{Update::AssistantMessage{"Hi"}}, Update{Update::WorkInfo{"$ ls"}}}));
    EXPECT_EQ(asked, QStringList({"$ ls"}));

    // A turn's result is Claude's answer, which the run returns: not progress, whatever the classifier would
    // take it for; a failed turn's result is asked about.
    asked.clear();
    prediction = {"userInputChoice", std::nullopt};
    const auto answered = adapter.observations(R"({"type":"result","result":"[Plan]\n- a\n- b"})", {}, now);
    EXPECT_EQ(adapter.progressUpdates(answered), QList<Update>());
    prediction = {"systemError", std::nullopt};
    const auto failed =
        adapter.observations(R"({"type":"result","is_error":true,"result":"API Error: 500"})", {}, now);
    EXPECT_EQ(adapter.progressUpdates(failed), QList<Update>{Update{Update::Error{"API Error: 500"}}});
    // Only the failed result was asked about. This proves that the successful one was dropped
    // before the classifier, not because of what it answered.
    EXPECT_EQ(asked, QStringList({"API Error: 500"}));

    // These rows go straight to the static mapping, without a callback. A prediction whose second
    // field holds a text gives no update even when its category is a known one, and neither does
    // an unknown category. The "fileChange" row yields plain work, as the title observation
    // carries no file change.
    const struct {
        ClaudeOutputPrediction prediction;
        std::optional<Update> expected;
    } cases[] = {
        {{"message", {}}, Update{Update::AssistantMessage{"$ ls"}}},
        {{"fileChange", {}}, Update{Update::WorkInfo{"$ ls"}}},
        {{"userInputChoice", {}}, Update{Update::UserActionRequired{"$ ls"}}},
        {{"systemError", {}}, Update{Update::Error{"$ ls"}}},
        {{"message", QString("no local neighbor")}, std::nullopt},
        {{"somethingElse", {}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClaudeProgressAdapter::progressUpdate(title, c.prediction), c.expected)
            << c.prediction.category.toStdString();
    // A limit is Claude's to name, never the classifier's reading of words.
    ClaudeProgressObservation limit = title;
    limit.text = "You've hit your usage limit. Try again at 5pm.";
    EXPECT_EQ(ClaudeProgressAdapter::progressUpdate(limit, {"systemError", {}}),
              Update{Update::Error{limit.text}});
}

// A tool's result is work, or the error Claude marked it as, whatever its words would make the classifier
// say: a file read as content is no error, and reaches every front as work.
TEST(ClaudeProgressAdapter, ToolResultsSayThemselvesWhatTheyAre) {
    // This classifier would call everything a system error, so a single question would show both
    // in this list and as a wrong kind of update.
    QStringList asked;
    ClaudeProgressAdapter adapter("sess", [&](const QString& text) -> std::optional<ClaudeOutputPrediction> {
        asked << text;
        return ClaudeOutputPrediction{"systemError", std::nullopt};
    });
    const QHash<QString, QString> names{{"r", "Read"}, {"b", "Bash"}};
    const auto results = adapter.observations(
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"r","content":"hello"},
        {"type":"tool_result","tool_use_id":"b","content":"error: not found"},
        {"type":"tool_result","tool_use_id":"b","is_error":true,"content":"boom"},
        {"type":"tool_result","tool_use_id":"b","is_error":true,"content":"You've hit your usage limit."}]}})",
        names, now);
    // The kind follows is_error alone: "error: not found" stays work because its result is not
    // marked, while "boom" is an error because it is. The flag set on the work entries marks them
    // as tool output.
    EXPECT_EQ(adapter.progressUpdates(results),
              (QList<Update>{
                  Update{Update::WorkInfo{QString::fromUtf8("↳ Read content\n```text\nhello\n```"), true}},
                  Update{Update::WorkInfo{QString::fromUtf8("↳ Bash result\n```text\nerror: not found\n```"),
                                          true}},
                  Update{Update::Error{"Bash error:\nboom"}},
                  Update{Update::Error{"Bash error:\nYou've hit your usage limit."}}}));
    EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();
}

} // namespace
