/*
 * Pins what is read out of plain progress text: the cue features, the tokens and shape markers of
 * the output feature vector, and the file change that a chat text describes. Features are plain
 * strings such as "length:short", and many rows compare whole sets, so a new marker on such a text
 * breaks its row. The last test goes full circle, rendering a summary as chat text and reading it
 * back.
 */
#include "Progress/FileChangeExtraction.h"
#include "Progress/ProgressOutputFeatures.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QSet<QString> set(std::initializer_list<const char*> members) {
    QSet<QString> result;
    for (const char* member : members)
        result.insert(QString::fromUtf8(member));
    return result;
}

// The cue features also hold kind, shape, length and cue members, so only the tokens are counted.
qsizetype tokenMembers(const QSet<QString>& features) {
    return std::count_if(features.begin(), features.end(),
                         [](const QString& f) { return f.startsWith(QStringLiteral("token:")); });
}

} // namespace

TEST(CueFeatures, AnEmptyOrBlankTextHasExactlyItsFourMembers) {
    // A null string and one of blanks are treated alike, and the full comparison shows that no
    // token slips in.
    for (const QString& text : {QString(), QStringLiteral(" \n\t ")})
        EXPECT_EQ(progressCueFeatures("workInfo", text),
                  set({"kind:workInfo", "shape:empty", "length:empty", "cue:empty"}));
}

TEST(CueFeatures, LengthWordsCountCharactersOfTheTrimmedText) {
    // The rows stand on both sides of each limit: up to 80 is short, 81 to 400 medium, 401 and
    // above long. Blanks at the ends do not count, so the fifth text is short despite its 83 code
    // units.
    const struct {
        QString text;
        const char* word;
    } cases[] = {
        {QString(80, u'a'), "length:short"},
        {QString(81, u'a'), "length:medium"},
        {QString(400, u'a'), "length:medium"},
        {QString(401, u'a'), "length:long"},
        {QStringLiteral("  ") + QString(80, u'a') + QStringLiteral("\n"), "length:short"},
        // 80 user-perceived characters, 160 code units.
        {QString::fromUtf16(u"e\u0301").repeated(80), "length:short"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(progressCueFeatures("statusUpdate", c.text).contains(c.word)) << c.text.size();
}

TEST(CueFeatures, AtMostEightyTokenOccurrencesAndNoOneCharacterWords) {
    QStringList words;
    // One word more than the limit. Even "w0" has two characters, so none is dropped for being too
    // short.
    for (int i = 0; i < 81; ++i)
        words << QStringLiteral("w%1").arg(i);
    EXPECT_EQ(tokenMembers(progressCueFeatures("workInfo", words.join(u' '))), 80);
    // Repeated words collapse in the set, so a hundred occurrences leave one member.
    EXPECT_EQ(tokenMembers(progressCueFeatures("workInfo", QStringLiteral("again ").repeated(100))), 1);
    // The hyphen splits "F-G" into two single letters, which are dropped like "a", "b" and "c".
    EXPECT_EQ(cueTokens(QStringLiteral("a b c de F-G hi")), (QStringList{"de", "hi"}));
    // Here the tokens carry no "token:" prefix, unlike in the cue features.
    EXPECT_TRUE(outputFeatureVector(QStringLiteral("a b c de")).tokens == set({"de"}));
}

TEST(CueFeatures, CuesIgnoreCaseAndComeFromPhrasesMarksAndTheUsageTest) {
    const auto question = progressCueFeatures("assistantMessage", QStringLiteral("Allow it?"));
    EXPECT_TRUE(question.contains("cue:input"));
    // A question mark is not among the phrases, while "Allow it" matches without one.
    EXPECT_FALSE(containsAnyPhrase(QStringLiteral("it?"), progressInputPhrases()));
    EXPECT_TRUE(containsAnyPhrase(QStringLiteral("Allow it"), progressInputPhrases()));

    EXPECT_TRUE(progressCueFeatures("error", QStringLiteral("PERMISSION DENIED")).contains("cue:error"));
    EXPECT_TRUE(progressCueFeatures("workInfo", QStringLiteral("파일 검색 중")).contains("cue:tool"));
    // An empty phrase list matches nothing.
    EXPECT_FALSE(containsAnyPhrase(QStringLiteral("anything"), {}));

    // A text can have several cues but gets one shape, and the code fence wins over the diff
    // marker inside it.
    const auto diff = progressCueFeatures("workInfo", QStringLiteral("```\n@@ -1 +1 @@\n```"));
    EXPECT_TRUE(diff.contains("cue:codeFence") && diff.contains("cue:diff") &&
                diff.contains("shape:markdown"));
    EXPECT_TRUE(
        progressCueFeatures("usageLimit", QStringLiteral("You've hit your usage limit. Try again later."))
            .contains("cue:usage"));
}

TEST(CueFeatures, ShapeWords) {
    // A diff marker counts in the middle of a line too, as in "x diff --git".
    const struct {
        const char* text;
        const char* shape;
    } cases[] = {
        {"", "empty"},
        {"[1, 2]", "json"},
        {"{\"a\": 1}", "json"},
        {"see\n```\ncode\n```", "markdown"},
        {"@@ -1 +1 @@", "diff"},
        {"x diff --git a/x b/x", "diff"},
        {"just words", "plainText"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textShapeLabel(QString::fromUtf8(c.text)), QString::fromUtf8(c.shape)) << c.text;
}

TEST(OutputFeatures, ShapeMarkersOfTypicalTexts) {
    // Whole sets are compared, so an unlisted marker fails the row. 400 characters give no marker
    // and 401 give "length:long". Case is ignored in "DIFF" and "FAILED", both "1." and "2)" count
    // as numbered choices, and "Choose" marks a question without a question mark.
    const struct {
        QString text;
        QSet<QString> shape;
    } cases[] = {
        {QString(400, u'a'), {}},
        {QString(401, u'a'), set({"length:long"})},
        {QStringLiteral("```DIFF\n+x\n```"),
         set({"block:code", "block:diff", "layout:multiline", "term:diff"})},
        {QStringLiteral("- src/app.py +12 / -3"),
         set({"line:pathLike", "counter:change", "choice:bulleted"})},
        {QStringLiteral("Pick one:\n1. keep\n2) drop"), set({"layout:multiline", "choice:numbered"})},
        {QStringLiteral("  {\"ok\": true}"), set({"format:structured"})},
        {QStringLiteral("x\n[1]"), set({"layout:multiline"})}, // structured only at the start of the text
        {QStringLiteral("Running: make\nCompleted: make"),
         set({"layout:multiline", "process:running", "process:completed"})},
        {QStringLiteral("Build FAILED: rate limit"), set({"term:failure", "term:limit"})},
        {QStringLiteral("Choose a branch"), set({"prompt:question"})},
        {QString::fromUtf16(u"\u2022 item"), set({"choice:bulleted"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputFeatureVector(c.text).shape, c.shape) << c.text.left(40).toStdString();
}

TEST(FileChangeExtraction, PathCounterAndDiffMakeASummary) {
    // The path may share a line with the counter or stand above it, and a list dash or a carriage
    // return is not part of it. A counter of +0 / -0 gives way to the diff, so "+only" makes 1 and
    // 0. Without a counter the fenced lines are counted: one "-" and two "+" make 2 and 1.
    const struct {
        const char* text;
        const char* path;
        qint64 additions;
        qint64 deletions;
        const char* diff;
    } cases[] = {
        {"- src/app.py +12 / -3", "src/app.py", 12, 3, ""},
        {"Changed files\nlib/x.ts +1 / -0", "lib/x.ts", 1, 0, ""},
        {"lib/x.ts\n+0 / -0\n```diff\n+only\n```", "lib/x.ts", 1, 0, "+only"},
        {"a.md\r\n+2 / -1", "a.md", 2, 1, ""},
        {"notes.txt\n```\n-old\n+new\n+more\n```", "notes.txt", 2, 1, "-old\n+new\n+more"},
    };
    for (const auto& c : cases) {
        const auto summary = extractFileChangeSummary(QString::fromUtf8(c.text));
        ASSERT_TRUE(summary) << c.text;
        EXPECT_EQ(summary->path, c.path);
        // The text holds only one path, so it serves as both path and display path.
        EXPECT_EQ(summary->displayPath, c.path);
        EXPECT_EQ(summary->additions, c.additions) << c.text;
        EXPECT_EQ(summary->deletions, c.deletions) << c.text;
        EXPECT_EQ(summary->diff, c.diff) << c.text;
        ASSERT_EQ(summary->revisions.size(), 1);
        EXPECT_EQ(summary->revisions[0].additions, c.additions);
    }
}

TEST(FileChangeExtraction, TextsWithoutAPathOrAChangeGiveNothing) {
    // Each text lacks a path or a change, except the last: its count does not fit in a qint64, and
    // the whole text is refused rather than given a wrong number.
    for (const char* text : {"", "lib/x.ts +0 / -0", "+12 / -3", "@@ -1 +1 @@\n+x", "just a path.py",
                             "x.py +99999999999999999999 / -1"})
        EXPECT_FALSE(extractFileChangeSummary(QString::fromUtf8(text))) << text;
}

TEST(FileChangeExtraction, AFileChangeChatTextReadsBackToItsSummary) {
    const auto original = BridgeFileChangeSummary::reported("/repo/src/main.cpp", "src/main.cpp", 2, 1,
                                                            "@@ -1,2 +1,3 @@\n-int a;\n+int b;\n+int c;\n");
    const auto back = extractFileChangeSummary(renderFileChangeText(original));
    ASSERT_TRUE(back);
    // The chat text shows the display path, so the full path "/repo/src/main.cpp" cannot be
    // recovered.
    EXPECT_EQ(back->path, "src/main.cpp");
    EXPECT_EQ(back->additions, 2);
    EXPECT_EQ(back->deletions, 1);
    // The line break at the end of the diff is lost on the way, hence the trimmed comparison.
    EXPECT_EQ(back->diff, original.diff.trimmed());
}
