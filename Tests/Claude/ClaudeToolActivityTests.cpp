/*
 * Pins the exact text a tool call is shown as: its one-line title, its longer detail, the summary
 * of the file change it makes and the clipped preview of its result. Literal JSON goes in as the
 * call's arguments and the returned strings are compared whole, so wording, spacing and line
 * limits are part of the contract. A title has a fallback for missing arguments, while detail,
 * summary and preview can come back empty when there is nothing to show.
 */
#include "Claude/ClaudeToolActivity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Text that does not parse as a JSON object gives an empty one, so a typo in a literal looks like
// a call without arguments.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(ClaudeToolActivity, TitlesNameTheCall) {
    // A pattern of 7 is not text and counts as missing, which leaves the title "Grep " with its
    // trailing space.
    const struct {
        const char* tool;
        const char* input;
        const char* title;
    } cases[] = {
        {"Bash", R"({"command":"ls -la"})", "$ ls -la"},
        {"Bash", "{}", "Running Bash"},
        {"Read", "{}", "Read (unknown path)"},
        {"NotebookEdit", R"({"notebook_path":"/n.ipynb"})", "NotebookEdit /n.ipynb"},
        {"WebFetch", "{}", "WebFetch "},
        {"Grep", R"({"pattern":7})", "Grep "},
        {"TodoWrite", R"({"todos":[1,2,3]})", "TodoWrite (3 items)"},
        {"TodoWrite", R"({"todos":[1]})", "TodoWrite (1 item)"},
        {"TodoWrite", "{}", "TodoWrite (0 items)"},
        {"Task", R"({"subagent_type":"explorer"})", "Task explorer"},
        {"Task", R"({"description":"look around"})", "Task agent: look around"},
        {"mcp__files__list", "{}", "MCP tool: mcp__files__list"},
        {"CustomTool", "{}", "Calling CustomTool"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatToolActivity(c.tool, json(c.input)), QString::fromUtf8(c.title)) << c.tool << c.input;
}

TEST(ClaudeToolActivity, EditsShowADiffAndCountTheirLines) {
    // The JSON parser turns the escaped \n into a line break, so the old text has two lines and
    // the new one has one: two deletions, one addition.
    const QJsonObject edit = json(R"({"file_path":"/p/f.txt","old_string":"a\nb","new_string":"c"})");
    EXPECT_EQ(formatToolDetail("Edit", edit), "Edit /p/f.txt\n```diff\n- a\n- b\n+ c\n```");
    const auto summary = toolFileChangeSummary("Edit", edit, "/home/u");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->path, "/p/f.txt");
    EXPECT_EQ(summary->additions, 1);
    EXPECT_EQ(summary->deletions, 2);
    ASSERT_EQ(summary->revisions.size(), 1);
    EXPECT_EQ(summary->revisions[0].diff, "- a\n- b\n+ c");

    // Without a path the detail falls back to a placeholder, but no summary is made. The missing
    // new_string adds no + line.
    const QJsonObject pathless = json(R"({"old_string":"a"})");
    EXPECT_EQ(formatToolDetail("Edit", pathless), "Edit (unknown path)\n```diff\n- a\n```");
    EXPECT_FALSE(toolFileChangeSummary("Edit", pathless, "/home/u"));
}

TEST(ClaudeToolActivity, WritesShowTheirFirstTwelveLines) {
    EXPECT_FALSE(formatToolDetail("Write", json(R"({"file_path":"/f","content":""})")));
    EXPECT_FALSE(toolFileChangeSummary("Write", json(R"({"file_path":"/f","content":""})"), "/h"));
    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines << QString::number(i);
    QJsonObject input{{"file_path", "/f"}, {"content", lines.join('\n')}};
    const auto summary = toolFileChangeSummary("Write", input, "/h");
    ASSERT_TRUE(summary);
    // Of the 20 lines written, the 12 in the clipped diff are counted.
    EXPECT_EQ(summary->additions, 12);
    EXPECT_TRUE(summary->diff.startsWith("+ 1\n+ 2\n"));
    EXPECT_TRUE(summary->diff.endsWith("+ 12"));
}

TEST(ClaudeToolActivity, LongPathsUnderHomeShowTheirLastFourParts) {
    const QString home = "/home/someone";
    const QString path = home + "/projects/alpha-service-backend/source-files/modules/deep/file.swift";
    // Keeps the fixture long enough to be shortened: with ~ for the home folder the path has 69
    // characters.
    ASSERT_GT(QString("~/projects/alpha-service-backend/source-files/modules/deep/file.swift").size(), 64);
    const auto summary =
        toolFileChangeSummary("Write", QJsonObject{{"file_path", path}, {"content", "x"}}, home);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->displayPath, ".../source-files/modules/deep/file.swift");
    const auto shortOne =
        toolFileChangeSummary("Write", QJsonObject{{"file_path", home + "/a.txt"}, {"content", "x"}}, home);
    EXPECT_EQ(shortOne->displayPath, "~/a.txt");
}

TEST(ClaudeToolActivity, BashAndTaskDetails) {
    EXPECT_EQ(formatToolDetail("Bash", json(R"({"command":"make","description":"  build it "})")),
              "$ make\n(build it)");
    // A description that is blank once trimmed adds no second line.
    EXPECT_EQ(formatToolDetail("Bash", json(R"({"command":"make","description":"  "})")), "$ make");
    EXPECT_FALSE(formatToolDetail("Bash", json("{}")));
    EXPECT_EQ(formatToolDetail("Task", json(R"({"description":"scan"})")), "Task agent\nscan");
    EXPECT_FALSE(formatToolDetail("Read", json(R"({"file_path":"/x"})")));
}

TEST(ClaudeToolActivity, ResultPreviewsAreClipped) {
    const QString eight = "1\n2\n3\n4\n5\n6\n7\n8";
    // Bash output keeps five lines here, so 8 - 5 = 3 are reported as left out.
    EXPECT_EQ(formatToolResult(QString("Bash"), eight),
              QString::fromUtf8("↳ Bash result\n```text\n1\n2\n3\n4\n5\n…(3 more lines)\n```"));
    EXPECT_EQ(clipToolText("1\n2", 1, 600), QString::fromUtf8("1\n…(1 more line)"));
    const QString longLine(700, 'x');
    // The ellipsis comes on top of the limit: 600 characters are kept and the result is 601 long.
    EXPECT_EQ(toolResultText(longLine), QString(600, 'x') + QString::fromUtf8("…"));

    const QJsonArray blocks{QJsonObject{{"type", "image"}, {"source", "..."}},
                            QJsonObject{{"type", "text"}, {"text", "hello"}}};
    EXPECT_EQ(formatToolResult(QString("Read"), blocks),
              QString::fromUtf8("↳ Read content\n```text\nhello\n```"));
    EXPECT_EQ(formatToolResult(QString("Grep"), "a.txt"), QString::fromUtf8("↳ Grep results\na.txt"));
    EXPECT_EQ(formatToolResult(QString("WebSearch"), "r"), QString::fromUtf8("↳ WebSearch result\nr"));
    EXPECT_FALSE(formatToolResult(QString("Edit"), "done"));
    EXPECT_FALSE(formatToolResult(std::nullopt, "done"));
    EXPECT_FALSE(formatToolResult(QString("Bash"), QJsonArray{1, 2}));
}

} // namespace
