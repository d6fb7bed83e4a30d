#include "CLITestSupport.h"
#include "MemoryRecordOperations.h"
#include "MemoryTopicOperations.h"
#include "RecordDetailText.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;
namespace ops = corvane::MemoryRecordOperations;
namespace topics = corvane::MemoryTopicOperations;
using Code = ProjectMemoryError::Code;

namespace {

const QDateTime t0 = QDateTime::fromString("2026-01-01T00:00:00Z", Qt::ISODate);
const QDateTime now = QDateTime::fromString("2026-06-01T00:00:00Z", Qt::ISODate);

Record makeRecord(const QString& id, const QString& path, const QString& content,
                  RecordStatus status = RecordStatus::active, std::optional<QDateTime> expiresAt = {}) {
    Record record;
    record.id = id;
    record.path = path;
    record.content = content;
    record.status = status;
    record.createdAt = t0;
    record.updatedAt = t0;
    record.expiresAt = expiresAt;
    return record;
}

Code errorCode(const auto& result) {
    return result.error().code;
}

TEST(MemoryRecordOperations, TargetResolution) {
    const QList<Record> records = {
        makeRecord("aa11-live", "notes/a", "a"),
        makeRecord("aa22-old", "notes/old", "old", RecordStatus::superseded),
        makeRecord("bb33-expired", "notes/expired", "e", RecordStatus::active, now),
    };
    struct Case {
        QString target;
        bool includeInactive;
        std::variant<qsizetype, Code> expected;
    };
    const std::vector<Case> cases = {
        {"notes/a", false, qsizetype(0)},
        {" notes/a.md ", false, qsizetype(0)},
        {"AA11", false, qsizetype(0)},
        {"aa", false, qsizetype(0)},         // the superseded record does not count...
        {"aa", true, Code::ambiguousRecord}, // ...unless inactive records do
        {"notes/old", true, qsizetype(1)},
        {"notes/old", false, Code::recordNotFound},
        {"notes/expired", true, qsizetype(2)},
        {"notes/expired", false, Code::recordNotFound},
        {"zz", true, Code::recordNotFound},
        {"", true, Code::recordNotFound}, // a blank target is no prefix of every id
        {"  ", true, Code::recordNotFound},
    };
    for (const Case& c : cases) {
        const auto found = ops::resolveTarget(records, c.target, now, c.includeInactive);
        if (std::holds_alternative<qsizetype>(c.expected)) {
            ASSERT_TRUE(found.has_value()) << c.target.toStdString();
            EXPECT_EQ(*found, std::get<qsizetype>(c.expected)) << c.target.toStdString();
        } else {
            ASSERT_FALSE(found.has_value()) << c.target.toStdString();
            EXPECT_EQ(errorCode(found), std::get<Code>(c.expected)) << c.target.toStdString();
            EXPECT_EQ(found.error().text, c.target);
        }
    }
    // Even a single record must not be picked by a blank target.
    EXPECT_EQ(errorCode(ops::resolveTarget({records[0]}, "", now, true)), Code::recordNotFound);
}

TEST(MemoryRecordOperations, AddRefusesAnyActiveRecordAtThePath) {
    Document document;
    document.records = {makeRecord("x1", "notes/expired", "e", RecordStatus::active, t0)};
    EXPECT_EQ(errorCode(ops::addRecord(document, "notes/expired", "n", {}, {}, now)),
              Code::activeRecordExists);
    const auto added =
        ops::addRecord(document, "notes/b", "  body \n", {" x", "X", "", "y"}, now.addDays(1), now);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(document.records.last(), *added);
    EXPECT_EQ(added->content, "body");
    EXPECT_EQ(added->tags, (QStringList{"x", "y"}));
    EXPECT_EQ(added->expiresAt, now.addDays(1));
    EXPECT_EQ(added->createdAt, now);
    EXPECT_EQ(added->id.size(), 36);
    EXPECT_EQ(added->id, added->id.toLower());
}

TEST(MemoryRecordOperations, UpdateChangesOnlyWhatIsGiven) {
    Document document;
    Record compacted = makeRecord("u1", "notes/a", "summary", RecordStatus::active, t0);
    compacted.tags = {"keep"};
    compacted.isCompacted = true;
    compacted.archivedContent = "full";
    document.records = {compacted, makeRecord("u2", "notes/old", "old", RecordStatus::superseded)};

    auto updated =
        ops::updateRecord(document, "notes/a", now, std::nullopt, std::nullopt, false, now.addDays(2));
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->content, "summary");
    EXPECT_EQ(updated->archivedContent, "full");
    EXPECT_EQ(updated->tags, QStringList{"keep"});
    EXPECT_EQ(updated->expiresAt, now.addDays(2));
    EXPECT_EQ(updated->updatedAt, now);

    updated = ops::updateRecord(document, "u1", now, QString(" new "), QStringList{}, true, now.addDays(3));
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->content, "new");
    EXPECT_FALSE(updated->archivedContent.has_value());
    EXPECT_FALSE(updated->isCompacted);
    EXPECT_TRUE(updated->tags.isEmpty());
    EXPECT_FALSE(updated->expiresAt.has_value()); // clearing wins over a new expiry
    EXPECT_EQ(document.records[0], *updated);

    EXPECT_EQ(errorCode(ops::updateRecord(document, "notes/a", now, QString(" "), {}, false, {})),
              Code::emptyContent);
    EXPECT_EQ(errorCode(ops::updateRecord(document, "notes/old", now, QString("x"), {}, false, {})),
              Code::recordNotFound);
}

TEST(MemoryRecordOperations, SupersedeLinksOldAndNew) {
    Document document;
    Record old = makeRecord("s1", "notes/a", "old", RecordStatus::active, now.addDays(9));
    old.tags = {"t"};
    document.records = {old, makeRecord("s2", "notes/b", "b")};

    EXPECT_EQ(errorCode(ops::supersedeRecord(document, "notes/a", now, QString("notes/b"), "x", {}, {})),
              Code::activeRecordExists);
    EXPECT_EQ(errorCode(ops::supersedeRecord(document, "notes/a", now, QString("bad path!"), "x", {}, {})),
              Code::invalidTopicName);
    EXPECT_EQ(document.records.size(), 2);

    const auto replacement = ops::supersedeRecord(document, "notes/a", now, std::nullopt, " new ", {}, {});
    ASSERT_TRUE(replacement.has_value());
    EXPECT_EQ(document.records.last(), *replacement);
    EXPECT_EQ(replacement->path, "notes/a");
    EXPECT_EQ(replacement->supersedes, "s1");
    EXPECT_EQ(replacement->tags, QStringList{"t"});
    EXPECT_FALSE(replacement->expiresAt.has_value());
    EXPECT_EQ(document.records[0].status, RecordStatus::superseded);
    EXPECT_EQ(document.records[0].supersededBy, replacement->id);
    EXPECT_EQ(document.records[0].content, "old");
    EXPECT_EQ(document.records[0].updatedAt, now);

    EXPECT_EQ(errorCode(ops::supersedeRecord(document, "s1", now, std::nullopt, "again", {}, {})),
              Code::recordNotFound);
}

TEST(MemoryRecordOperations, DeleteClearsLinksAndIndexLinesOfExactlyThatPath) {
    const QString index =
        "# Index\n- notes/a: first\n- notes/ab stays\n  - notes/a\nsee `notes/a` here\n- notes/a/b stays";
    Document document;
    document.index = index;
    Record old = makeRecord("d1", "notes/a", "old", RecordStatus::superseded);
    old.supersededBy = "d2";
    Record replacement = makeRecord("d2", "notes/a", "new");
    replacement.supersedes = "d1";
    document.records = {replacement, old};

    ASSERT_TRUE(ops::deleteRecord(document, "notes/a", now).has_value()); // the active one goes first
    ASSERT_EQ(document.records.size(), 1);
    EXPECT_EQ(document.records[0].status, RecordStatus::superseded);
    EXPECT_FALSE(document.records[0].supersededBy.has_value());
    EXPECT_EQ(document.index, index); // another record still has the path

    ASSERT_TRUE(ops::deleteRecord(document, "notes/a", now).has_value());
    EXPECT_TRUE(document.records.isEmpty());
    EXPECT_EQ(document.index, "# Index\n- notes/ab stays\n- notes/a/b stays");
    EXPECT_EQ(errorCode(ops::deleteRecord(document, "notes/a", now)), Code::recordNotFound);
}

TEST(MemoryTopicOperations, AppendRefusesNotesAlreadyPresentAsParagraphs) {
    Document document;
    document.records = {makeRecord("t1", "topic", "first\n\nmiddle\n\nlast")};
    for (const QString note : {"first", "middle", "last"}) {
        const auto result = topics::appendNote(document, "topic", note, now);
        ASSERT_FALSE(result.has_value()) << note.toStdString();
        EXPECT_EQ(
            result.error().description(),
            "Project memory topic already contains the same note: topic. Nothing was appended; use memory "
            "write to revise it.");
    }
    ASSERT_TRUE(topics::appendNote(document, "topic", "mid", now).has_value()); // inside a paragraph only
    EXPECT_EQ(document.records[0].content, "first\n\nmiddle\n\nlast\n\nmid");
    EXPECT_EQ(document.records[0].updatedAt, now);

    ASSERT_TRUE(topics::appendNote(document, "new/topic", "note", now).has_value());
    EXPECT_EQ(document.records.last().path, "new/topic");
    EXPECT_EQ(document.records.last().content, "note");
    EXPECT_EQ(document.records.last().status, RecordStatus::active);
}

TEST(MemoryTopicOperations, CompactKeepsTheFirstArchiveAndAppendExtendsBoth) {
    Document document;
    EXPECT_EQ(errorCode(topics::compactRecord(document, "topic", "s", now)), Code::topicNotFound);
    document.records = {makeRecord("c1", "topic", "  long original text \n")};

    ASSERT_TRUE(topics::compactRecord(document, "topic", "short", now).has_value());
    ASSERT_TRUE(topics::compactRecord(document, "topic", "shorter", now).has_value());
    Record& record = document.records[0];
    EXPECT_TRUE(record.isCompacted);
    EXPECT_EQ(record.content, "shorter");
    EXPECT_EQ(record.archivedContent, "  long original text \n");

    // Duplicates are judged against the archive, not the summary.
    EXPECT_TRUE(topics::appendNote(document, "topic", "shorter", now).has_value());
    EXPECT_EQ(errorCode(topics::appendNote(document, "topic", "long original text", now)),
              Code::duplicateNote);
    EXPECT_EQ(record.content, "shorter\n\nshorter");
    EXPECT_EQ(record.archivedContent, "long original text\n\nshorter");
    EXPECT_TRUE(record.isCompacted);
}

TEST(RecordDetailText, MetadataLinesAndBody) {
    Record record = makeRecord("r1", "notes/a", "  summary \n");
    record.tags = {"Beta", "alpha"};
    record.expiresAt = now;
    record.supersedes = "r0";
    record.isCompacted = true;
    record.archivedContent = " full text ";
    EXPECT_EQ(recordDetailText(record, false, now),
              "# notes/a\nid: r1\nstatus: expired\ntags: Beta, alpha\ncreated_at: 2026-01-01T00:00:00Z\n"
              "updated_at: 2026-01-01T00:00:00Z\nexpires_at: 2026-06-01T00:00:00Z\nsupersedes: r0\n"
              "superseded_by: none\n\n// compacted\nsummary");
    EXPECT_TRUE(recordDetailText(record, true, now).endsWith("superseded_by: none\n\nfull text"));
    EXPECT_TRUE(recordDetailText(record, false, now.addSecs(-1)).contains("\nstatus: active\n"));

    Record plain = makeRecord("r2", "notes/b", " ", RecordStatus::superseded, now.addDays(1));
    const QString text = recordDetailText(plain, false, now);
    EXPECT_TRUE(text.contains("\nstatus: superseded\ntags: (none)\n"));
    EXPECT_TRUE(text.endsWith("supersedes: none\nsuperseded_by: none\n\n"));
}

} // namespace
