/*
 * Checks that a conversation entry survives being stored as JSON and read back. An entry goes out
 * through fromEntry and toJson and comes back through fromJson and transcriptEntry, and fromJson
 * gives nullopt for a record it does not accept. The fixture tests start from a full entry with a
 * real attachment file on disk, while most of the plain tests override single keys of a minimal
 * record. Together they pin what is stored, what is lost, how older records get an origin and
 * kind, and which values make a record unreadable.
 */
#include "Vocabulary/PersistedBridgeConversationEntry.h"

#include "Platform/ReferenceDate.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace corvane;
using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

namespace {

class PersistedConversationEntryTest : public ::testing::Test {
protected:
    // The attachment has to exist as a file, even an empty one, because a restore drops
    // attachments whose file is gone. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        attachmentPath = dir.filePath("shot.png");
        QFile file(attachmentPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // A live entry shaped as a restored one would be, so that saving and restoring must give it back.
    BridgeConversationEntry restorableEntry() const {
        // The trace's id and family are copied below into the loose fields of both the entry and
        // its message. A restore prefers the trace's own values, so a loose copy that differed
        // would not come back.
        ProviderProgressSurfaceTrace trace;
        trace.traceID = "trace-1";
        trace.originalKind = "workInfo";
        trace.mlFamily = "workspaceChange";

        BridgeConversationEntry entry;
        entry.id = QUuid::createUuid();
        entry.origin = Origin::provider;
        entry.kind = Kind::workInfo;
        // The fraction .125 is exact in binary and is a whole 125 milliseconds, so neither the
        // JSON double nor QDateTime rounds it and the comparisons can be exact.
        entry.createdAt = *dateFromSecondsSinceReferenceDate(765432.125);
        // Not what the file change below would render, which starts with the display path a.cpp.
        // The round trip therefore shows that the text is stored by itself and not rendered again.
        entry.text = "src/a.cpp\n+1 / -0";
        entry.replyContext = QString("earlier");
        entry.fileChange =
            BridgeFileChangeSummary::reported("src/a.cpp", "a.cpp", 1, 0, "+x", entry.createdAt);
        entry.providerTrace = trace;
        entry.providerTraceID = trace.traceID;
        entry.mlFamily = trace.mlFamily;
        entry.workProfileID = QString("reviewer");
        entry.agentName = QString("Mine");
        entry.trainingFamily = ProviderProgressTrainingFamily::workspaceChange;
        entry.outputCategory = ProviderOutputCategory::fileChange;

        // The stored record is flat, with attachments and buttons next to the text, and the
        // restored surface is built from that one record. So the message repeats the values of the
        // entry.
        BridgeSurfaceMessage message;
        message.text = entry.text;
        message.replyContext = entry.replyContext;
        message.attachments = {{QUrl::fromLocalFile(attachmentPath), "shot.png"}};
        message.fileChange = entry.fileChange;
        message.providerTrace = trace;
        message.providerTraceID = entry.providerTraceID;
        message.mlFamily = entry.mlFamily;
        message.workProfileID = entry.workProfileID;
        entry.surface = message;
        return entry;
    }

    // Removes the folder and its contents when the fixture is destroyed, so each test gets its own
    // attachment file.
    QTemporaryDir dir;
    QString attachmentPath;
};

// Builds a record from just the four required keys. The extra pairs go in last, and insert
// replaces a key that is already there, so text 5 takes the place of hello while kind 3 is added.
QJsonObject minimalJson(QJsonObject extra = {}) {
    QJsonObject object{{"id", "6f0f8f5e-4c1b-4d36-9d1a-0c7a0b2a9e11"},
                       {"createdAt", 10.0},
                       {"text", "hello"},
                       {"attachments", QJsonArray{}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

} // namespace

TEST_F(PersistedConversationEntryTest, SavedAndRestoredEntryIsTheSame) {
    const BridgeConversationEntry entry = restorableEntry();
    const QJsonObject json = PersistedBridgeConversationEntry::fromEntry(entry).toJson();
    // Origin and kind are written instead, and legacyRole matters only when reading records that
    // lack them.
    EXPECT_FALSE(json.contains("legacyRole"));
    EXPECT_EQ(json["origin"], "provider");
    EXPECT_EQ(json["kind"], "workInfo");
    EXPECT_EQ(json["trainingFamily"], "workspaceChange");
    EXPECT_EQ(json["agentName"], "Mine");
    EXPECT_EQ(json["createdAt"].toDouble(), 765432.125);
    EXPECT_EQ(json["attachments"],
              (QJsonArray{QJsonObject{{"filePath", attachmentPath}, {"fileName", "shot.png"}}}));

    const auto restored = PersistedBridgeConversationEntry::fromJson(json);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->transcriptEntry(), entry);
}

// Gives the entry values that belong to one run and expects them to be gone after a restore.
// Optional fields without a value must leave their key out, since contains is also true for a key
// holding null.
TEST_F(PersistedConversationEntryTest, RunTimeOnlyPartsAreNotKept) {
    BridgeConversationEntry entry = restorableEntry();
    // The traces and file changes are cleared, but providerTraceID stays set. The last check
    // depends on that: the id has to be stored by itself, not only inside the trace.
    entry.fileChange.reset();
    entry.providerTrace.reset();
    entry.surface->fileChange.reset();
    entry.surface->providerTrace.reset();
    entry.eventReplacementKey = QString("interaction:1");
    entry.surface->keyboard = BridgeSurfaceKeyboard{appendCancelButtonRow({}, "ui:cancel", "Close")};
    entry.surface->localizedText = BridgeLocalizedText{"k", {}, "fallback"};
    entry.surface->followUpTexts = {"more"};
    entry.surface->processExitCode = 1;
    entry.replyContext.reset();
    entry.surface->replyContext.reset();

    const QJsonObject json = PersistedBridgeConversationEntry::fromEntry(entry).toJson();
    for (const char* absent : {"replyContext", "fileChange", "providerTrace", "legacyRole"})
        EXPECT_FALSE(json.contains(absent)) << absent;

    const BridgeConversationEntry restored =
        PersistedBridgeConversationEntry::fromJson(json)->transcriptEntry();
    EXPECT_EQ(restored.text, entry.text);
    EXPECT_EQ(restored.eventReplacementKey, std::nullopt);
    ASSERT_TRUE(restored.surface);
    // The buttons come back to be shown, without what they acted on, which went with the run.
    ASSERT_TRUE(restored.surface->keyboard);
    // Title and role come back, but the action id ui:cancel does not. A null QString equals an
    // empty one, so this accepts either.
    const BridgeSurfaceButton close{"Close", QString(), BridgeSurfaceButton::Role::cancel, std::nullopt};
    EXPECT_EQ(restored.surface->keyboard->rows, BridgeSurfaceButtonRows{{close}});
    EXPECT_EQ(restored.surface->localizedText, std::nullopt);
    EXPECT_TRUE(restored.surface->followUpTexts.isEmpty());
    EXPECT_EQ(restored.surface->processExitCode, std::nullopt);
    EXPECT_EQ(restored.surface->attachments, entry.surface->attachments);
    // The stored trace id survives without a trace.
    EXPECT_EQ(restored.providerTraceID, QString("trace-1"));
}

TEST_F(PersistedConversationEntryTest, VanishedAttachmentIsDroppedButTheMessageStays) {
    // The JSON is made while the file still exists, and only its attachments array is moved into a
    // minimal record. A surface is still built, with an empty list, whereas a record that stored
    // an empty array restores without a surface. What counts is what was stored, not which files
    // are left.
    const QJsonObject json = PersistedBridgeConversationEntry::fromEntry(restorableEntry()).toJson();
    ASSERT_TRUE(QFile::remove(attachmentPath));
    const auto restored =
        PersistedBridgeConversationEntry::fromJson(minimalJson({{"attachments", json["attachments"]}}))
            ->transcriptEntry();
    ASSERT_TRUE(restored.surface);
    EXPECT_TRUE(restored.surface->attachments.isEmpty());
    EXPECT_EQ(restored.surface->text, "hello");
}

TEST(PersistedConversationEntry, LegacyRolesAndUnknownTexts) {
    struct Case {
        QJsonObject extra;
        Origin origin;
        Kind kind;
    };
    // Without a readable kind the role decides: status, command and system have kinds of their
    // own, while assistant and a missing role give generic. In the sixth case matrix is no known
    // origin and becomes app, and Statusupdate fails on its letter case, so the role command
    // applies. In the last case origin and kind are both readable and the role status is ignored.
    const std::vector<Case> cases = {
        {{{"legacyRole", "status"}}, Origin::app, Kind::statusUpdate},
        {{{"legacyRole", "command"}}, Origin::app, Kind::command},
        {{{"legacyRole", "system"}}, Origin::app, Kind::workInfo},
        {{{"legacyRole", "assistant"}}, Origin::app, Kind::generic},
        {{}, Origin::app, Kind::generic},
        {{{"origin", "matrix"}, {"kind", "Statusupdate"}, {"legacyRole", "command"}},
         Origin::app,
         Kind::command},
        {{{"origin", "telegram"}, {"kind", "finalResponse"}, {"legacyRole", "status"}},
         Origin::telegram,
         Kind::finalResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.extra).toJson().toStdString());
        const auto stored = PersistedBridgeConversationEntry::fromJson(minimalJson(c.extra));
        ASSERT_TRUE(stored);
        const BridgeConversationEntry entry = stored->transcriptEntry();
        EXPECT_EQ(entry.origin, c.origin);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.surface, std::nullopt);
        // Written before rows named their agent: the window names the agent selected then.
        EXPECT_EQ(entry.agentName, std::nullopt);
    }
}

TEST(PersistedConversationEntry, TraceWinsOverLooseCopiesOnRestore) {
    // The trace has an id but no family, so one record shows both rules: from-trace replaces
    // loose, and the loose family fills the gap. There are no attachments, so the trace data is
    // enough to get a surface.
    const QJsonObject trace{{"traceID", "from-trace"}, {"originalKind", "workInfo"}};
    auto entry =
        PersistedBridgeConversationEntry::fromJson(
            minimalJson({{"providerTrace", trace}, {"providerTraceID", "loose"}, {"mlFamily", "status"}}))
            ->transcriptEntry();
    EXPECT_EQ(entry.providerTraceID, QString("from-trace"));
    EXPECT_EQ(entry.mlFamily, QString("status")); // the trace has no family of its own
    ASSERT_TRUE(entry.surface);
    EXPECT_EQ(entry.surface->providerTraceID, QString("from-trace"));
}

TEST(PersistedConversationEntry, MalformedRecordsDoNotDecode) {
    // The unchanged base has to decode first, or the rejections below would prove nothing about
    // the key they spoil.
    EXPECT_TRUE(PersistedBridgeConversationEntry::fromJson(minimalJson()));
    // An attachments key is needed even when there are none: the empty array is accepted, a
    // missing key is not.
    for (const char* required : {"id", "createdAt", "text", "attachments"}) {
        QJsonObject missing = minimalJson();
        missing.remove(required);
        EXPECT_EQ(PersistedBridgeConversationEntry::fromJson(missing), std::nullopt) << required;
    }
    // Each case spoils one key. QUuid itself can read an id in braces, yet it is refused here, and
    // the second id has the right length of 36 characters but is no UUID. An unknown
    // trainingFamily rejects the whole record, unlike an unknown kind text, which falls back; a
    // kind that is no string is refused. Buttons must be an array of rows, each an array of
    // objects with a title and a known role.
    const std::vector<QJsonObject> wrong = {
        {{"id", "{6f0f8f5e-4c1b-4d36-9d1a-0c7a0b2a9e11}"}},
        {{"id", "not-a-uuid-not-a-uuid-not-a-uuid-123"}},
        {{"createdAt", "2024-01-01"}},
        {{"text", 5}},
        {{"attachments", QJsonArray{QJsonObject{{"filePath", "/x"}}}}},
        {{"kind", 3}},
        {{"fileChange", QJsonObject{{"path", "p"}}}},
        {{"trainingFamily", "somethingElse"}},
        {{"agentName", 7}},
        {{"buttons", QJsonObject{}}},
        {{"buttons", QJsonArray{QJsonObject{{"title", "OK"}, {"role", "regular"}}}}},
        {{"buttons", QJsonArray{QJsonArray{QJsonObject{{"title", "OK"}, {"role", "loud"}}}}}},
        {{"buttons", QJsonArray{QJsonArray{QJsonObject{{"role", "regular"}}}}}},
    };
    for (const auto& extra : wrong)
        EXPECT_EQ(PersistedBridgeConversationEntry::fromJson(minimalJson(extra)), std::nullopt)
            << QJsonDocument(extra).toJson().toStdString();
}
