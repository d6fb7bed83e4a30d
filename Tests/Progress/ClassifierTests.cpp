/*
 * Checks the path from labelled example texts to a changed progress update. A classifier compares
 * an update with the examples, a vote among the nearest ones gives a label and a confidence, and a
 * resolver uses that label to re-type the update, drop it or leave it alone. There are two such
 * pairs, one for families and one for output categories; they share the vote and the same
 * confidence threshold. Kinds that carry the agent's own words, usage limits and file changes are
 * protected from most relabelling, which the two tables spell out row by row.
 */
#include "Progress/NearestNeighborVote.h"
#include "Progress/ProviderOutputCategoryClassifier.h"
#include "Progress/ProviderProgressLocalKNNClassifier.h"
#include "ProgressTestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using U = ProviderProgressUpdate;

namespace {

// Keeps the order given, which matters because the vote breaks ties by position.
QList<std::pair<QString, double>> neighbors(std::initializer_list<std::pair<const char*, double>> list) {
    QList<std::pair<QString, double>> result;
    for (const auto& [label, similarity] : list)
        result.append({QString::fromLatin1(label), similarity});
    return result;
}

// Builds an available prediction: the last member, the reason for being unavailable, is left
// empty.
ProviderProgressMLPrediction family(const char* name, double confidence) {
    return {QString::fromLatin1(name), confidence, QStringLiteral("ProviderProgressLocalKNN"), std::nullopt};
}

ProviderOutputCategoryPrediction category(const char* name, double confidence) {
    return {QString::fromLatin1(name), confidence, QStringLiteral("ProviderOutputKNN"), std::nullopt};
}

// Built once and used on both sides of the comparisons, so its revisions match without being
// copied over.
const U fileChange{U::FileChange{BridgeFileChangeSummary::reported("a.txt", "a.txt", 1, 0, "+x")}};

} // namespace

// The expected confidence is 0.5 + 0.35 × the top similarity + 0.14 × the winner's share of the
// summed similarities. For a single neighbour at 0.18 that is 0.5 + 0.063 + 0.14 = 0.703. In the
// fourth case "x" at 0.1 is too weak to vote; "b" wins with 0.6 of 1.1 although "a" has the
// highest single similarity, and that 0.5 still supplies the 0.175.
TEST(NearestNeighborVote, ConfidenceFromTheTopSimilarityAndTheWinnersShare) {
    const struct {
        QList<std::pair<QString, double>> neighbors;
        const char* label;
        double confidence;
    } cases[] = {
        {neighbors({{"a", 0.18}}), "a", 0.703},
        {neighbors({{"a", 1.0}}), "a", 0.99},
        {neighbors(
             {{"a", 0.18}, {"b", 0.18}, {"c", 0.18}, {"d", 0.18}, {"e", 0.18}, {"f", 0.18}, {"g", 0.18}}),
         "a", 0.583},
        {neighbors({{"x", 0.1}, {"b", 0.3}, {"a", 0.5}, {"b", 0.3}}), "b", 0.5 + 0.175 + 0.14 * 0.6 / 1.1},
        // Eight neighbours: the eighth, a "z" at 0.19, does not vote; the total is 2.18.
        {neighbors({{"z", 0.2},
                    {"y", 0.25},
                    {"z", 0.2},
                    {"y", 0.25},
                    {"w", 0.9},
                    {"v", 0.19},
                    {"u", 0.19},
                    {"z", 0.19}}),
         "w", 0.5 + 0.35 * 0.9 + 0.14 * 0.9 / 2.18},
    };
    for (const auto& c : cases) {
        const auto verdict = nearestNeighborVote(c.neighbors);
        ASSERT_TRUE(verdict);
        EXPECT_EQ(verdict->label, c.label);
        EXPECT_NEAR(verdict->confidence, c.confidence, 1e-9);
    }
    // Neighbours below 0.18 do not vote, and with no voter left there is no verdict at all.
    EXPECT_FALSE(nearestNeighborVote(neighbors({{"a", 0.1799}, {"b", 0.0}})));
}

TEST(NearestNeighborVote, OnlyTheFirstSevenVoteAndEqualSimilaritiesKeepExampleOrder) {
    // Seven "a" at 0.5 and one "b" at 0.5 in eighth place: "b" never votes.
    auto list = neighbors(
        {{"a", 0.5}, {"a", 0.5}, {"a", 0.5}, {"a", 0.5}, {"a", 0.5}, {"a", 0.5}, {"b", 0.5}, {"a", 0.5}});
    // With all similarities equal, list order decides who votes: six "a" and the "b" in seventh
    // place, while the "a" in eighth place is left out. The winner has 3.0 of 3.5, so the
    // confidence is 0.5 + 0.175 + 0.12 = 0.795.
    auto verdict = nearestNeighborVote(list);
    EXPECT_NEAR(verdict->confidence, 0.5 + 0.175 + 0.14 * 6 * 0.5 / 3.5, 1e-9);
    // Equal sums go to the label whose voter ranks first.
    EXPECT_EQ(nearestNeighborVote(neighbors({{"b", 0.4}, {"a", 0.4}}))->label, "b");
}

TEST(FamilyClassifier, UnavailableWithoutLabelsOrNeighbours) {
    const U update{U::WorkInfo{"Codex is running make"}};
    // The family label is the third argument of traceEntry and must match exactly: "Message" is
    // not one, and the second entry's "message" sits in the output category's place. The last
    // entry does have a valid label, but shares neither words nor kind with the update, so it is
    // no neighbour.
    const struct {
        QList<ProviderProgressNormalizedTraceEntry> entries;
        const char* reason;
    } cases[] = {
        {{}, "no local labels"},
        {{traceEntry("1", "x", "Message"), traceEntry("2", "x", std::nullopt, "message")}, "no local labels"},
        {{traceEntry("1", QString(300, u'q'), "status", std::nullopt, "usageLimit")}, "no local neighbor"},
    };
    for (const auto& c : cases) {
        const auto prediction = ProviderProgressLocalKNNClassifier::classify(update, c.entries);
        // An unavailable result has an empty family and zero confidence, and names no classifier.
        // The output category classifier below does give its name in the same situation.
        EXPECT_EQ(prediction,
                  (ProviderProgressMLPrediction{"", 0.0, std::nullopt, QString::fromLatin1(c.reason)}));
    }
}

TEST(FamilyClassifier, APerfectMatchGivesItsFamilyAtTheCap) {
    // The first example has the same text and the same kind as the update, so its similarity is 1
    // and the confidence 0.5 + 0.35 + 0.14 = 0.99. The second must not vote, or the winner's share
    // would fall below 1.
    const QList entries{traceEntry("1", "Codex is working...", "status", std::nullopt, "statusUpdate"),
                        traceEntry("2", QString(300, u'q'), "approvalRequest", std::nullopt, "usageLimit")};
    const auto prediction =
        ProviderProgressLocalKNNClassifier::classify(U{U::StatusUpdate{"Codex is working..."}}, entries);
    EXPECT_EQ(prediction, family("status", 0.99));
    // A file change is compared by its chat text under the kind "workInfo".
    EXPECT_EQ(progressSurfaceKindWord(fileChange), "workInfo");
}

TEST(FamilyResolution, TheFamilyTable) {
    const QString two = QStringLiteral("  \n");
    // A missing expected value means that the update is dropped. "ignore" drops work info and
    // status updates even when they have visible text, but an assistant message only when it is
    // blank: "." is kept. A changed kind carries its text over untouched, including outer spaces.
    const struct {
        const char* family;
        U update;
        std::optional<U> expected;
    } cases[] = {
        {"status", U{U::WorkInfo{" done "}}, U{U::StatusUpdate{" done "}}},
        // What the agent wrote keeps the kind its event gave it, whatever a family makes of its words.
        {"status", U{U::FinalResponse{" done "}}, U{U::FinalResponse{" done "}}},
        {"status", U{U::UsageLimit{"limit"}}, U{U::UsageLimit{"limit"}}},
        {"message", U{U::StreamingResponse{"s"}}, U{U::StreamingResponse{"s"}}},
        {"message", U{U::WorkInfo{"w"}}, U{U::AssistantMessage{"w"}}},
        {"message", U{U::StatusUpdate{"s"}}, U{U::AssistantMessage{"s"}}},
        {"workspaceChange", U{U::WorkInfo{"w"}}, U{U::WorkInfo{"w"}}},
        {"approvalRequest", U{U::StatusUpdate{"ok?"}}, U{U::UserActionRequired{"ok?"}}},
        {"approvalRequest", U{U::Error{"e"}}, U{U::Error{"e"}}},
        {"usage", U{U::AssistantMessage{"a"}}, U{U::AssistantMessage{"a"}}},
        // A limit is the agent's report, never words a family reads as one.
        {"usage", U{U::StatusUpdate{"a"}}, U{U::StatusUpdate{"a"}}},
        {"usage", U{U::WorkInfo{"429 rate limit"}}, U{U::WorkInfo{"429 rate limit"}}},
        {"error", U{U::StreamingResponse{"s"}}, U{U::StreamingResponse{"s"}}},
        {"error", U{U::WorkInfo{"w"}}, U{U::Error{"w"}}},
        {"error", fileChange, fileChange},
        {"ignore", U{U::WorkInfo{"visible"}}, std::nullopt},
        {"ignore", U{U::StatusUpdate{"visible"}}, std::nullopt},
        {"ignore", U{U::AssistantMessage{two}}, std::nullopt},
        {"ignore", U{U::AssistantMessage{"."}}, U{U::AssistantMessage{"."}}},
        {"ignore", fileChange, fileChange},
        {"Status", U{U::FinalResponse{"f"}}, U{U::FinalResponse{"f"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveProgressUpdateWithFamily(c.update, family(c.family, 0.99)), c.expected) << c.family;
}

// The threshold is 0.65 and includes that value. "ignore" is used because its effect, a dropped
// update, is easy to tell from an unchanged one.
TEST(FamilyResolution, OnlyAConfidentAvailablePredictionApplies) {
    const U work{U::WorkInfo{"w"}};
    EXPECT_EQ(resolveProgressUpdateWithFamily(work, family("ignore", 0.6499)), work);
    EXPECT_EQ(resolveProgressUpdateWithFamily(work, family("ignore", 0.65)), std::nullopt);
    EXPECT_EQ(resolveProgressUpdateWithFamily(work, std::nullopt), work);
    // A stated reason for being unavailable overrides even a high confidence, so both must be
    // checked before a prediction is applied.
    auto unavailable = family("ignore", 0.99);
    unavailable.unavailableReason = "no local neighbor";
    EXPECT_EQ(resolveProgressUpdateWithFamily(work, unavailable), work);
}

TEST(OutputCategoryClassifier, UnavailableWithoutLabelsOrNeighbours) {
    // Here the label is the fourth argument of traceEntry. "message" in third place does not
    // count, and neither does a different case or a spelling that is one letter off. In the last
    // case the label is valid, but the text has no word in common with the query.
    const struct {
        QList<ProviderProgressNormalizedTraceEntry> entries;
        const char* reason;
    } cases[] = {
        {{}, "no output labels"},
        {{traceEntry("1", "x", "message"), traceEntry("2", "x", std::nullopt, "Message"),
          traceEntry("3", "x", std::nullopt, "mesage")},
         "no output labels"},
        {{traceEntry("1", "completely different words", std::nullopt, "message")}, "no local neighbor"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            classifyProviderOutputCategory("what now", c.entries),
            (ProviderOutputCategoryPrediction{"", 0.0, "ProviderOutputKNN", QString::fromLatin1(c.reason)}));
}

TEST(OutputCategoryClassifier, SimilarityWeighsShapeOverWordsWhenBothHaveShape) {
    // Same words, no shape markers: similarity 1.
    EXPECT_EQ(classifyProviderOutputCategory("tests pass now",
                                             {traceEntry("1", "tests pass now", std::nullopt, "message")}),
              category("message", 0.99));
    // Same single marker, no common word: 0.68, so 0.5 + 0.238 + 0.14.
    const auto question = classifyProviderOutputCategory(
        "continue?", {traceEntry("1", "proceed?", std::nullopt, "userInputText")});
    EXPECT_EQ(question.category, "userInputText");
    EXPECT_NEAR(question.confidence, 0.878, 1e-9);
    // An example without shape is compared by its words alone: {deploy, staging} against the query's
    // {deploy, staging, now}, 2/3, whatever the query's markers.
    const auto wordsOnly = classifyProviderOutputCategory(
        "deploy staging now?", {traceEntry("1", "deploy staging", std::nullopt, "workInfo")});
    // About 0.873. The question mark in the query costs nothing here, because the example has no
    // marker to compare it with.
    EXPECT_NEAR(wordsOnly.confidence, 0.5 + 0.35 * 2.0 / 3.0 + 0.14, 1e-9);
}

TEST(OutputCategoryResolution, TheCategoryTable) {
    // Unlike a family, a category never drops an update in these rows: each one expects a result.
    // A file change is made only from text that names a file: the fenced diff for src/a.py gives 2
    // added and 1 removed line, and its patch is stored without the fences. An unknown category
    // leaves the update as it was.
    const struct {
        const char* category;
        U update;
        U expected;
    } cases[] = {
        // What the agent wrote keeps the kind its event gave it, whatever a category makes of its words.
        {"workInfo", U{U::FinalResponse{"f"}}, U{U::FinalResponse{"f"}}},
        {"workInfo", U{U::AssistantMessage{"Running npm test now."}},
         U{U::AssistantMessage{"Running npm test now."}}},
        {"systemError", U{U::StreamingResponse{"s"}}, U{U::StreamingResponse{"s"}}},
        {"workInfo", U{U::StatusUpdate{"s"}}, U{U::WorkInfo{"s"}}},
        {"message", U{U::StreamingResponse{"s"}}, U{U::StreamingResponse{"s"}}},
        {"message", U{U::StatusUpdate{"s"}}, U{U::AssistantMessage{"s"}}},
        {"message", U{U::FinalResponse{"f"}}, U{U::FinalResponse{"f"}}},
        {"message", U{U::Error{"e"}}, U{U::Error{"e"}}},
        {"userInputChoice", U{U::WorkInfo{"1. a\n2. b"}}, U{U::UserActionRequired{"1. a\n2. b"}}},
        {"userInputText", U{U::AssistantMessage{"name?"}}, U{U::AssistantMessage{"name?"}}},
        {"userInputText", U{U::StatusUpdate{"name?"}}, U{U::UserActionRequired{"name?"}}},
        {"systemError", U{U::WorkInfo{" boom "}}, U{U::Error{" boom "}}},
        // A usage limit stays one: as a plain error the run would not wait it out.
        {"systemError", U{U::UsageLimit{"limit"}}, U{U::UsageLimit{"limit"}}},
        {"fileChange", U{U::WorkInfo{"no file named here"}}, U{U::WorkInfo{"no file named here"}}},
        {"fileChange", U{U::WorkInfo{"src/a.py\n```diff\n-x\n+y\n+z\n```"}},
         U{U::FileChange{BridgeFileChangeSummary::reported("src/a.py", "src/a.py", 2, 1, "-x\n+y\n+z")}}},
        {"systemError", fileChange, fileChange},
        {"unknown", U{U::WorkInfo{"w"}}, U{U::WorkInfo{"w"}}},
    };
    for (const auto& c : cases) {
        // Not const, because the expected revisions are copied into it before comparing. The copy
        // happens only if both sides are file changes, so a wrong kind still fails the comparison.
        U resolved = resolveProgressUpdateWithOutputCategory(c.update, category(c.category, 0.8));
        // Revisions are stamped when made.
        if (auto* change = std::get_if<U::FileChange>(&resolved.value))
            if (auto* expected = std::get_if<U::FileChange>(&c.expected.value))
                change->summary.revisions = expected->summary.revisions;
        EXPECT_EQ(resolved, c.expected) << c.category;
    }
}

TEST(OutputCategoryResolution, OnlyAConfidentAvailablePredictionApplies) {
    const U work{U::WorkInfo{"w"}};
    // The same limits as for families: 0.6499 changes nothing, 0.65 applies, and an unavailable or
    // missing prediction leaves the update alone.
    EXPECT_EQ(resolveProgressUpdateWithOutputCategory(work, category("systemError", 0.6499)), work);
    EXPECT_EQ(resolveProgressUpdateWithOutputCategory(work, category("systemError", 0.65)), U{U::Error{"w"}});
    auto unavailable = category("systemError", 0.99);
    unavailable.unavailableReason = "no local neighbor";
    EXPECT_EQ(resolveProgressUpdateWithOutputCategory(work, unavailable), work);
    EXPECT_EQ(resolveProgressUpdateWithOutputCategory(work, std::nullopt), work);
}

TEST(OutputCategoryPrediction, ItsJsonLeavesAnAbsentReasonOut) {
    const auto available = category("message", 0.75);
    EXPECT_FALSE(available.toJson().contains("unavailableReason"));
    EXPECT_EQ(ProviderOutputCategoryPrediction::fromJson(available.toJson()), available);
    // An object with the category alone is refused, so a partly written record cannot pass as a
    // prediction with zero confidence.
    EXPECT_FALSE(ProviderOutputCategoryPrediction::fromJson(QJsonObject{{"category", "message"}}));
}
