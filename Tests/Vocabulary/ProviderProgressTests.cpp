/*
 * Checks the values that describe a provider's progress: the update with its variants, the file
 * change summary, the surface trace and the ML prediction. An update yields an event kind, a text
 * and an optional replace key, and a file change update derives its text and key from the summary
 * it carries. Summaries can also be merged, and the JSON tests pin which keys are required, which
 * may be absent and which values are refused.
 */
#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/ProviderProgressMLPrediction.h"
#include "Vocabulary/ProviderProgressSurfaceTrace.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include "Platform/ReferenceDate.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace corvane;
using Kind = BridgeSurfaceEvent::Kind;
using U = ProviderProgressUpdate;

namespace {

// Fixed times given as seconds since the reference date, so that a stored date can be compared
// with a plain number such as 100.0.
const QDateTime t0 = *dateFromSecondsSinceReferenceDate(100.0);
const QDateTime t1 = *dateFromSecondsSinceReferenceDate(200.0);

} // namespace

TEST(ProviderProgress, KindsKeysAndTexts) {
    const auto summary = BridgeFileChangeSummary::reported("src/a.cpp", "a.cpp", 1, 2, "", t0);
    struct Case {
        U update;
        Kind kind;
        std::optional<QString> key;
        QString text;
    };
    // Streaming text and status updates have a fixed key, so successive ones share it. A file
    // change adds its path, so only changes to the same file share a key. Work info and file
    // changes have the same kind, but only the latter has a key.
    const std::vector<Case> cases = {
        {{U::StreamingResponse{"s"}}, Kind::streamingResponse, "provider-progress", "s"},
        {{U::AssistantMessage{"m"}}, Kind::assistantMessage, std::nullopt, "m"},
        {{U::FinalResponse{"f"}}, Kind::finalResponse, std::nullopt, "f"},
        {{U::WorkInfo{"w"}}, Kind::workInfo, std::nullopt, "w"},
        {{U::FileChange{summary}}, Kind::workInfo, "file-change:src/a.cpp", "a.cpp\n+1 / -2"},
        {{U::StatusUpdate{"st"}}, Kind::statusUpdate, "status-update", "st"},
        {{U::UserActionRequired{"q"}}, Kind::userActionRequired, std::nullopt, "q"},
        {{U::Error{"e"}}, Kind::error, std::nullopt, "e"},
        {{U::UsageLimit{"l"}}, Kind::usageLimit, std::nullopt, "l"},
    };
    for (const auto& c : cases) {
        // Names the failing row by the index of the variant it holds.
        SCOPED_TRACE(c.update.value.index());
        EXPECT_EQ(c.update.eventKind(), c.kind);
        EXPECT_EQ(progressReplaceKey(c.update), c.key);
        EXPECT_EQ(c.update.text(), c.text);
    }
    // Same text, different case: different updates.
    EXPECT_NE(U{U::AssistantMessage{"x"}}, U{U::FinalResponse{"x"}});
    // Two files with one display path still get one entry each.
    auto other = summary;
    // The display path stays a.cpp in both, so only the path can make the keys differ.
    other.path = "lib/a.cpp";
    EXPECT_NE(progressReplaceKey({U::FileChange{summary}}), progressReplaceKey({U::FileChange{other}}));
}

TEST(ProviderProgress, FileChangeText) {
    // A diff of nothing but whitespace gets no diff block. One revision, or none after the clear,
    // gets no line about edits.
    auto summary = BridgeFileChangeSummary::reported("/r/README.md", "README.md", 12, 3, " \n\t\n", t0);
    EXPECT_EQ(renderFileChangeText(summary), "README.md\n+12 / -3");
    summary.revisions.clear();
    EXPECT_EQ(renderFileChangeText(summary), "README.md\n+12 / -3");

    summary.revisions = {BridgeFileChangeRevision{}, BridgeFileChangeRevision{}};
    summary.diff = "\n@@ -1 +1 @@\n-a\n+b\n";
    EXPECT_EQ(renderFileChangeText(summary),
              "README.md\n+12 / -3\n2 edits\n\n```diff\n\n@@ -1 +1 @@\n-a\n+b\n\n```");
}

TEST(ProviderProgress, Merging) {
    // The older summary is the base and keeps its path. Counts add up, 5 + 2 = 7 and 1 + 3 = 4,
    // and the newer revisions follow the older ones. An empty display path or a blank diff in the
    // newer summary does not overwrite the older value.
    const auto older = BridgeFileChangeSummary::reported("p", "old/p", 5, 1, "diff-1", t0);
    const auto blankNewer = BridgeFileChangeSummary::reported("p2", "", 2, 3, "  \n", t1);
    const auto merged = older.merging(blankNewer);
    EXPECT_EQ(merged.path, "p");
    EXPECT_EQ(merged.displayPath, "old/p");
    EXPECT_EQ(merged.additions, 7);
    EXPECT_EQ(merged.deletions, 4);
    EXPECT_EQ(merged.diff, "diff-1");
    EXPECT_EQ(merged.revisions, older.revisions + blankNewer.revisions);
    EXPECT_TRUE(renderFileChangeText(merged).contains("\n2 edits"));

    // The two fallbacks differ: a display path of one space is not empty and replaces old/p, while
    // a diff of only whitespace was passed over above. The third report brings the revisions to 2
    // + 1 = 3.
    const auto spaced = BridgeFileChangeSummary::reported("p", " ", 0, 0, "diff-2", t1);
    const auto again = merged.merging(spaced);
    EXPECT_EQ(again.displayPath, " ");
    EXPECT_EQ(again.diff, "diff-2");
    EXPECT_EQ(again.revisions.size(), 3);
}

TEST(ProviderProgress, FileChangeJson) {
    auto summary = BridgeFileChangeSummary::reported("p", "d", 3, 4, "", t0);
    const QJsonObject json = summary.toJson();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical.
    EXPECT_EQ(json.keys(),
              QStringList({"additions", "deletions", "diff", "displayPath", "path", "revisions"}));
    EXPECT_EQ(json["revisions"].toArray()[0].toObject()["createdAt"].toDouble(), 100.0);
    EXPECT_EQ(BridgeFileChangeSummary::fromJson(json), summary);

    summary.revisions.clear();
    EXPECT_EQ(BridgeFileChangeSummary::fromJson(summary.toJson()), summary); // an empty list stays empty

    // Older data without revisions (and without diff) gets one revision dated at reading time.
    QJsonObject legacy{{"path", "p"}, {"displayPath", "d"}, {"additions", 3}, {"deletions", 4}};
    // The time of reading cannot be known exactly, so a time taken just before the call serves as
    // the lower bound.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto read = BridgeFileChangeSummary::fromJson(legacy);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->diff, "");
    ASSERT_EQ(read->revisions.size(), 1);
    EXPECT_EQ(read->revisions[0].additions, 3);
    EXPECT_GE(read->revisions[0].createdAt, before);

    for (const char* required : {"path", "displayPath", "additions", "deletions"}) {
        QJsonObject missing = legacy;
        missing.remove(required);
        EXPECT_EQ(BridgeFileChangeSummary::fromJson(missing), std::nullopt) << required;
    }
    // This revision has no createdAt. One bad revision rejects the whole summary; it is neither
    // skipped nor given the current time, as a missing list would be.
    QJsonObject badRevision = legacy;
    badRevision["revisions"] = QJsonArray{QJsonObject{{"additions", 1}, {"deletions", 1}, {"diff", ""}}};
    EXPECT_EQ(BridgeFileChangeSummary::fromJson(badRevision), std::nullopt);
    // Counts must be whole numbers, so 1.5 is refused and not cut to 1.
    QJsonObject fraction = legacy;
    fraction["additions"] = 1.5;
    EXPECT_EQ(BridgeFileChangeSummary::fromJson(fraction), std::nullopt);
}

TEST(ProviderProgress, TraceAndPredictionJson) {
    // Optional fields left unset do not appear in the JSON at all. The value 0.5 is exact in
    // binary, which allows comparing whole objects.
    ProviderProgressSurfaceTrace trace;
    trace.traceID = "t-1";
    trace.originalKind = "workInfo";
    trace.mlConfidence = 0.5;
    EXPECT_EQ(trace.toJson(),
              (QJsonObject{{"traceID", "t-1"}, {"originalKind", "workInfo"}, {"mlConfidence", 0.5}}));
    EXPECT_EQ(ProviderProgressSurfaceTrace::fromJson(trace.toJson()), trace);
    trace.resolvedKind = "error";
    trace.outputPredictionUnavailableReason = "no model";
    EXPECT_EQ(ProviderProgressSurfaceTrace::fromJson(trace.toJson()), trace);
    // The original kind is required next to the id, while the resolved kind may be missing and
    // then reads as unset.
    EXPECT_EQ(ProviderProgressSurfaceTrace::fromJson({{"traceID", "t"}}), std::nullopt);
    EXPECT_EQ(ProviderProgressSurfaceTrace::fromJson({{"traceID", "t"}, {"originalKind", "x"}})->resolvedKind,
              std::nullopt);

    // The third field is unset, so it has no key, and reading accepts that. A family alone is not
    // enough for a prediction.
    const ProviderProgressMLPrediction prediction{"status", 0.25, std::nullopt, QString("offline")};
    EXPECT_EQ(prediction.toJson(),
              (QJsonObject{{"family", "status"}, {"confidence", 0.25}, {"unavailableReason", "offline"}}));
    EXPECT_EQ(ProviderProgressMLPrediction::fromJson(prediction.toJson()), prediction);
    EXPECT_EQ(ProviderProgressMLPrediction::fromJson({{"family", "status"}}), std::nullopt);
}
