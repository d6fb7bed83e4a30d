/*
 * Exercises the record, topic and detail-text functions directly on in-memory records and
 * documents, with a fixed clock passed in where time matters. The tests of changing operations
 * look at two things: the result a call returns and the document it was given to modify. Refusals
 * come back as error values, and their codes are compared rather than caught as exceptions. Within
 * such a test the steps share one document, so later expectations depend on the changes made by
 * earlier calls.
 */
#include "Lean/LeanRecordDetailText.h"
#include "Lean/LeanRecordOperations.h"
#include "Lean/LeanTopicOperations.h"
#include "MemoryCore/MemoryTime.h"
#include "MemoryCore/Utf8Text.h"

#include <chrono>
#include <gtest/gtest.h>
#include <variant>

using namespace corvane;
using namespace corvane::memorycore;
namespace ops = corvane::lean::MemoryRecordOperations;
namespace topics = corvane::lean::MemoryTopicOperations;
using corvane::lean::recordDetailText;
using Code = MemoryError::Code;
using Tags = std::vector<std::string>;

namespace {

// The two instants are five months apart, so a record that expires at t0 has long expired by now,
// and an updatedAt equal to now can only come from the operation under test.
const Time t0 = *parseMemoryISODate("2026-01-01T00:00:00Z");
const Time now = *parseMemoryISODate("2026-06-01T00:00:00Z");

Time days(Time time, int count) {
    return time + std::chrono::days(count);
}

// Both timestamps start at t0. Tags, links and the archived text keep the defaults of Record, so a
// test sets those fields itself when it needs them.
Record makeRecord(const std::string& id, const std::string& path, const std::string& content,
                  RecordStatus status = RecordStatus::active, std::optional<Time> expiresAt = {}) {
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

// Reads the error without asking whether there is one, so pass only results that must be failures.
// The auto parameter accepts results with different value types, such as an index or a record.
Code errorCode(const auto& result) {
    return result.error().code;
}

TEST(MemoryRecordOperations, TargetResolution) {
    const std::vector<Record> records = {
        makeRecord("aa11-live", "notes/a", "a"),
        makeRecord("aa22-old", "notes/old", "old", RecordStatus::superseded),
        makeRecord("bb33-expired", "notes/expired", "e", RecordStatus::active, now),
    };
    // The variant holds either the index expected in records or the expected error code, and the
    // loop below picks its checks by which of the two is present.
    struct Case {
        std::string target;
        bool includeInactive;
        std::variant<std::size_t, Code> expected;
    };
    // A target matches as a path, after trimming and dropping ".md", or as an id prefix in any
    // letter case. "notes/expired" expires exactly at now and already counts as inactive, so the
    // expiry instant itself belongs to the expired side.
    const std::vector<Case> cases = {
        {"notes/a", false, std::size_t(0)},
        {" notes/a.md ", false, std::size_t(0)},
        {"AA11", false, std::size_t(0)},
        {"aa", false, std::size_t(0)},       // the superseded record does not count...
        {"aa", true, Code::ambiguousRecord}, // ...unless inactive records do
        {"notes/old", true, std::size_t(1)},
        {"notes/old", false, Code::recordNotFound},
        {"notes/expired", true, std::size_t(2)},
        {"notes/expired", false, Code::recordNotFound},
        {"zz", true, Code::recordNotFound},
        {"", true, Code::recordNotFound}, // a blank target is no prefix of every id
        {"  ", true, Code::recordNotFound},
    };
    for (const Case& c : cases) {
        const auto found = ops::resolveTarget(records, c.target, now, c.includeInactive);
        if (std::holds_alternative<std::size_t>(c.expected)) {
            ASSERT_TRUE(found.has_value()) << c.target;
            EXPECT_EQ(*found, std::get<std::size_t>(c.expected)) << c.target;
        } else {
            ASSERT_FALSE(found.has_value()) << c.target;
            EXPECT_EQ(errorCode(found), std::get<Code>(c.expected)) << c.target;
            // The error carries the target as it was typed: for the last case that is the two
            // blanks, not a trimmed empty string.
            EXPECT_EQ(found.error().text, c.target);
        }
    }
    // Even a single record must not be picked by a blank target.
    EXPECT_EQ(errorCode(ops::resolveTarget({records[0]}, "", now, true)), Code::recordNotFound);
}

TEST(MemoryRecordOperations, AddRefusesAnyActiveRecordAtThePath) {
    Document document;
    // This record expired five months before now, but its stored status is still active. Adding
    // goes by that status, so an expired record keeps its path occupied.
    document.records = {makeRecord("x1", "notes/expired", "e", RecordStatus::active, t0)};
    EXPECT_EQ(errorCode(ops::addRecord(document, "notes/expired", "n", {}, {}, now)),
              Code::activeRecordExists);
    // Content is trimmed. Of the four tags, " x" is trimmed to "x", "X" is dropped as the same tag
    // in another case, the empty one is dropped, and "y" stays.
    const auto added =
        ops::addRecord(document, "notes/b", "  body \n", {" x", "X", "", "y"}, days(now, 1), now);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(document.records.back(), *added);
    EXPECT_EQ(added->content, "body");
    EXPECT_EQ(added->tags, (Tags{"x", "y"}));
    EXPECT_EQ(added->expiresAt, days(now, 1));
    EXPECT_EQ(added->createdAt, now);
    EXPECT_EQ(added->id.size(), 36);
    // Lowering the id must change nothing, which shows that new ids are already in lower case.
    EXPECT_EQ(added->id, toLower(added->id));
}

TEST(MemoryRecordOperations, UpdateChangesOnlyWhatIsGiven) {
    Document document;
    // Already expired at now, yet still open to updates, so a new expiry can bring it back.
    Record compacted = makeRecord("u1", "notes/a", "summary", RecordStatus::active, t0);
    compacted.tags = {"keep"};
    compacted.isCompacted = true;
    compacted.archivedContent = "full";
    document.records = {compacted, makeRecord("u2", "notes/old", "old", RecordStatus::superseded)};

    // An absent content or tag list means "leave as is": the summary, its archive and the tags all
    // survive while the expiry and updatedAt change.
    auto updated =
        ops::updateRecord(document, "notes/a", now, std::nullopt, std::nullopt, false, days(now, 2));
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->content, "summary");
    EXPECT_EQ(updated->archivedContent, "full");
    EXPECT_EQ(updated->tags, Tags{"keep"});
    EXPECT_EQ(updated->expiresAt, days(now, 2));
    EXPECT_EQ(updated->updatedAt, now);

    // New content drops the archive and the compacted flag, since the archived text belonged to
    // the old content. An empty tag list, unlike an absent one, removes the tags.
    updated = ops::updateRecord(document, "u1", now, std::string(" new "), Tags{}, true, days(now, 3));
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->content, "new");
    EXPECT_FALSE(updated->archivedContent.has_value());
    EXPECT_FALSE(updated->isCompacted);
    EXPECT_TRUE(updated->tags.empty());
    EXPECT_FALSE(updated->expiresAt.has_value()); // clearing wins over a new expiry
    EXPECT_EQ(document.records[0], *updated);

    // A single blank trims to nothing and is refused rather than stored as an empty record.
    EXPECT_EQ(errorCode(ops::updateRecord(document, "notes/a", now, std::string(" "), {}, false, {})),
              Code::emptyContent);
    EXPECT_EQ(errorCode(ops::updateRecord(document, "notes/old", now, std::string("x"), {}, false, {})),
              Code::recordNotFound);
}

TEST(MemoryRecordOperations, SupersedeLinksOldAndNew) {
    Document document;
    // The old record has an expiry and a tag, to show below which of the two its replacement
    // inherits.
    Record old = makeRecord("s1", "notes/a", "old", RecordStatus::active, days(now, 9));
    old.tags = {"t"};
    document.records = {old, makeRecord("s2", "notes/b", "b")};

    // "notes/b" already has an active record of its own, so the replacement may not move there.
    EXPECT_EQ(errorCode(ops::supersedeRecord(document, "notes/a", now, std::string("notes/b"), "x", {}, {})),
              Code::activeRecordExists);
    EXPECT_EQ(
        errorCode(ops::supersedeRecord(document, "notes/a", now, std::string("bad path!"), "x", {}, {})),
        Code::invalidTopicName);
    // Neither refused call may leave a half-made replacement behind.
    EXPECT_EQ(document.records.size(), 2);

    // Without a new path the replacement takes the old one. The record being replaced does not
    // block it, although it is active at that path when the call starts.
    const auto replacement = ops::supersedeRecord(document, "notes/a", now, std::nullopt, " new ", {}, {});
    ASSERT_TRUE(replacement.has_value());
    EXPECT_EQ(document.records.back(), *replacement);
    EXPECT_EQ(replacement->path, "notes/a");
    EXPECT_EQ(replacement->supersedes, "s1");
    EXPECT_EQ(replacement->tags, Tags{"t"});
    // Tags carry over when none are given, but the expiry of nine days does not.
    EXPECT_FALSE(replacement->expiresAt.has_value());
    EXPECT_EQ(document.records[0].status, RecordStatus::superseded);
    EXPECT_EQ(document.records[0].supersededBy, replacement->id);
    // The old text stays in place as history; only the status, the link and updatedAt change.
    EXPECT_EQ(document.records[0].content, "old");
    EXPECT_EQ(document.records[0].updatedAt, now);

    // "s1" is superseded by now, so it cannot get a second replacement that would fork the
    // history.
    EXPECT_EQ(errorCode(ops::supersedeRecord(document, "s1", now, std::nullopt, "again", {}, {})),
              Code::recordNotFound);
}

TEST(MemoryRecordOperations, DeleteClearsLinksAndIndexLinesOfExactlyThatPath) {
    // Three lines name exactly "notes/a": a bullet, an indented bullet and a sentence with
    // backticks. "notes/ab" and "notes/a/b" merely begin with the same letters and must survive.
    const std::string index =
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
    // The link pointed at the deleted "d2" and would otherwise name a record that no longer
    // exists.
    EXPECT_FALSE(document.records[0].supersededBy.has_value());
    EXPECT_EQ(document.index, index); // another record still has the path

    // With no active record left at the path, the same call now reaches the superseded one. It is
    // the last at "notes/a", so the index lines go too.
    ASSERT_TRUE(ops::deleteRecord(document, "notes/a", now).has_value());
    EXPECT_TRUE(document.records.empty());
    EXPECT_EQ(document.index, "# Index\n- notes/ab stays\n- notes/a/b stays");
    EXPECT_EQ(errorCode(ops::deleteRecord(document, "notes/a", now)), Code::recordNotFound);
}

TEST(MemoryTopicOperations, AppendRefusesNotesAlreadyPresentAsParagraphs) {
    Document document;
    document.records = {makeRecord("t1", "topic", "first\n\nmiddle\n\nlast")};
    for (const std::string note : {"first", "middle", "last"}) {
        const auto result = topics::appendNote(document, "topic", note, now);
        ASSERT_FALSE(result.has_value()) << note;
        EXPECT_EQ(
            result.error().description(),
            "Project memory topic already contains the same note: topic. Nothing was appended; use memory "
            "write to revise it.");
    }
    ASSERT_TRUE(topics::appendNote(document, "topic", "mid", now).has_value()); // inside a paragraph only
    EXPECT_EQ(document.records[0].content, "first\n\nmiddle\n\nlast\n\nmid");
    EXPECT_EQ(document.records[0].updatedAt, now);

    // No record has this path, so the append creates an active one holding just the note.
    ASSERT_TRUE(topics::appendNote(document, "new/topic", "note", now).has_value());
    EXPECT_EQ(document.records.back().path, "new/topic");
    EXPECT_EQ(document.records.back().content, "note");
    EXPECT_EQ(document.records.back().status, RecordStatus::active);
}

TEST(MemoryTopicOperations, CompactKeepsTheFirstArchiveAndAppendExtendsBoth) {
    Document document;
    EXPECT_EQ(errorCode(topics::compactRecord(document, "topic", "s", now)), Code::topicNotFound);
    document.records = {makeRecord("c1", "topic", "  long original text \n")};

    ASSERT_TRUE(topics::compactRecord(document, "topic", "short", now).has_value());
    // Compacting again replaces the summary only. Archiving "short" here would lose the original
    // text.
    ASSERT_TRUE(topics::compactRecord(document, "topic", "shorter", now).has_value());
    // This reference is used until the end of the test, which relies on the appends editing the
    // record in place: growing the vector could move its elements.
    Record& record = document.records[0];
    EXPECT_TRUE(record.isCompacted);
    EXPECT_EQ(record.content, "shorter");
    EXPECT_EQ(record.archivedContent, "  long original text \n");

    // Duplicates are judged against the archive, not the summary.
    EXPECT_TRUE(topics::appendNote(document, "topic", "shorter", now).has_value());
    EXPECT_EQ(errorCode(topics::appendNote(document, "topic", "long original text", now)),
              Code::duplicateNote);
    EXPECT_EQ(record.content, "shorter\n\nshorter");
    // The note goes to both texts, and the archive, kept untrimmed until now, is trimmed before
    // the blank line and the note are added.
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
    // The status line is worked out for the given time: the stored status is active, but the
    // expiry equals now, so it reads expired. Tags keep their stored order.
    EXPECT_EQ(recordDetailText(record, false, now),
              "# notes/a\nid: r1\nstatus: expired\ntags: Beta, alpha\ncreated_at: 2026-01-01T00:00:00Z\n"
              "updated_at: 2026-01-01T00:00:00Z\nexpires_at: 2026-06-01T00:00:00Z\nsupersedes: r0\n"
              "superseded_by: none\n\n// compacted\nsummary");
    // Asking for the full text prints the trimmed archive, without the compacted marker.
    EXPECT_TRUE(recordDetailText(record, true, now).ends_with("superseded_by: none\n\nfull text"));
    EXPECT_NE(recordDetailText(record, false, now - std::chrono::seconds(1)).find("\nstatus: active\n"),
              std::string::npos);

    Record plain = makeRecord("r2", "notes/b", " ", RecordStatus::superseded, days(now, 1));
    const std::string text = recordDetailText(plain, false, now);
    EXPECT_NE(text.find("\nstatus: superseded\ntags: (none)\n"), std::string::npos);
    // Blank content leaves an empty body, so the text ends right after the blank line that follows
    // the metadata.
    EXPECT_TRUE(text.ends_with("supersedes: none\nsuperseded_by: none\n\n"));
}

} // namespace
