/*
 * Exercises the memory model as plain values: normalising paths, tags and the index, deciding
 * whether a record is current, choosing its text, writing it into a document, and rendering it as
 * a tree, JSON or prompt instructions. The tests call these functions directly and compare exact
 * results, with no save or load in between. `record` supplies a minimal record for a test to
 * alter, and `at` turns date literals into times. Where currency matters, the test passes its own
 * `now`, so results do not depend on the clock.
 */
#include "Projects/ProjectMemoryInstructions.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;

namespace {

// The parse result is dereferenced unchecked, so the literal must be a date that
// parseMemoryISODate accepts.
QDateTime at(const char* iso) {
    return *parseMemoryISODate(QString::fromLatin1(iso));
}

// The id comes from newRecordId() on each call, so a test that compares whole records copies one
// instead of building it twice.
Record record(const QString& path, const QString& content = QStringLiteral("text")) {
    Record r;
    r.id = newRecordId();
    r.path = path;
    r.content = content;
    r.createdAt = r.updatedAt = at("2026-01-01T00:00:00Z");
    return r;
}

} // namespace

TEST(MemoryModel, PathNormalisation) {
    struct Case {
        const char* input;
        const char* expected; // nullptr: invalidTopicName
    };
    // A lower-case ".md" ending is dropped while "a/b.MD" is refused; the letter case of the path
    // itself is kept.
    const Case cases[] = {
        {" notes/decision.md ", "notes/decision"},
        {"Notes/Decision", "Notes/Decision"},
        {"a-b_c/D9", "a-b_c/D9"},
        {"notes/.md", nullptr},
        {"/a", nullptr},
        {"a/", nullptr},
        {"a//b", nullptr},
        {"a/./b", nullptr},
        {"a/../b", nullptr},
        {"a b", nullptr},
        {"", nullptr},
        {"a/b.MD", nullptr},
    };
    for (const Case& c : cases) {
        const auto result = normalizePath(QString::fromUtf8(c.input));
        if (c.expected) {
            // ASSERT leaves the test here, because dereferencing a result that holds an error
            // would be undefined.
            ASSERT_TRUE(result.has_value()) << c.input;
            EXPECT_EQ(*result, QString::fromUtf8(c.expected));
        } else {
            ASSERT_FALSE(result.has_value()) << c.input;
            EXPECT_EQ(
                result.error().description(),
                "Memory paths must contain slash-separated segments using only letters, numbers, hyphen, and "
                "underscore.");
        }
    }
}

TEST(MemoryModel, TagsKeepFirstSpellingAndDropBlanksAndCaseDuplicates) {
    // " Cache" is trimmed before comparing, so "cache" is its duplicate and the first spelling
    // stays, in order of first appearance.
    EXPECT_EQ(normalizeTags({" Cache", "cache", "", "UI "}), (QStringList{"Cache", "UI"}));
}

TEST(MemoryModel, CurrencyAndLabels) {
    const QDateTime now = at("2026-03-04T05:06:07Z");
    Record expiring = record("a");
    // The expiry moment itself already counts as expired: a record is current only while expiresAt
    // is later than now, here by one second.
    expiring.expiresAt = now;
    EXPECT_FALSE(expiring.isCurrent(now));
    EXPECT_EQ(expiring.statusLabel(now), "expired");
    expiring.expiresAt = now.addSecs(1);
    EXPECT_TRUE(expiring.isCurrent(now));
    EXPECT_EQ(expiring.statusLabel(now), "active");

    Record superseded = record("a");
    superseded.status = RecordStatus::superseded;
    // With the expiry a day ahead, only the status can make this record non-current, even at its
    // own path.
    superseded.expiresAt = now.addDays(1);
    EXPECT_EQ(superseded.statusLabel(now), "superseded");
    EXPECT_FALSE(superseded.isCurrentAtPath("a", now));
}

TEST(MemoryModel, TextForms) {
    Record compacted = record("a", "  short  ");
    compacted.isCompacted = true;
    // A blank archive counts as none, so both forms fall back to the content; effectiveText leaves
    // its padding, displayText trims it.
    compacted.archivedContent = QStringLiteral("   ");
    EXPECT_EQ(compacted.effectiveText(), "  short  ");
    EXPECT_EQ(compacted.displayText(false), "// compacted\nshort");
    compacted.archivedContent = QStringLiteral(" the long text ");
    EXPECT_EQ(compacted.displayText(true), "the long text");
}

TEST(MemoryModel, WriteRecordUpdatesActiveOrAppends) {
    Document document;
    Record old = record("recent_conversation", "old");
    // A superseded record is history and is not overwritten, so the write below has to append a
    // second one.
    old.status = RecordStatus::superseded;
    document.records.append(old);
    writeRecord(document, "recent_conversation", "  new  ");
    ASSERT_EQ(document.records.size(), 2);
    EXPECT_EQ(document.records[1].content, "new");
    EXPECT_EQ(document.records[1].status, RecordStatus::active);
    EXPECT_EQ(document.records[1].id, document.records[1].id.toLower());

    Record& active = document.records[1];
    // Copied before the next write, to prove that the record is updated in place and keeps its id.
    const QString id = active.id;
    active.isCompacted = true;
    active.archivedContent = QStringLiteral("archived");
    // Expired but still active by status: writeRecord goes by status, so it reuses this record
    // instead of appending a third.
    active.expiresAt = at("2020-01-01T00:00:00Z");
    writeRecord(document, "recent_conversation", "again");
    ASSERT_EQ(document.records.size(), 2);
    EXPECT_EQ(document.records[1].id, id);
    EXPECT_EQ(document.records[1].content, "again");
    EXPECT_FALSE(document.records[1].isCompacted);
    EXPECT_FALSE(document.records[1].archivedContent.has_value());
    EXPECT_EQ(document.records[1].expiresAt, at("2020-01-01T00:00:00Z")); // stays expired
}

TEST(MemoryModel, MemoryTree) {
    const QDateTime now = at("2026-03-04T05:06:07Z");
    // The default text already ends with the tree heading, so only the entries are added; custom
    // rules get the heading as well.
    EXPECT_EQ(memoryTree(QString(), {}, now), defaultIndexText() + "\n\n- (none yet)");
    EXPECT_EQ(memoryTree("My rules", {}, now), "My rules\n\n## Memory Tree\n\n- (none yet)");

    Record storage = record("architecture/storage");
    storage.tags = QStringList{"sqlite", "memory"};
    // No record exists at "architecture" itself, so it shows as a bare parent. Each level indents
    // by two spaces, and siblings are sorted whatever the input order.
    Record schema = record("architecture/storage/schema");
    schema.isCompacted = true;
    Record gone = record("zeta");
    gone.status = RecordStatus::superseded;
    Record a = record("a");
    a.tags = QStringList{"x"};
    EXPECT_EQ(memoryTree("Rules", {schema, storage, gone, a}, now), "Rules\n\n## Memory Tree\n\n"
                                                                    "- `a` [x]\n"
                                                                    "- `architecture`\n"
                                                                    "  - `storage` [sqlite, memory]\n"
                                                                    "    - `schema` (compacted)");
}

TEST(MemoryModel, RecordJson) {
    Record plain = record("a/b");
    const QJsonObject json = plain.toJson();
    for (const char* absent : {"expiresAt", "supersedes", "supersededBy", "archivedContent"})
        EXPECT_FALSE(json.contains(QLatin1String(absent))) << absent;
    EXPECT_TRUE(json.value("tags").isArray());
    EXPECT_EQ(json.value("createdAt").toString(), "2026-01-01T00:00:00Z");
    EXPECT_EQ(Record::fromJson(json), plain);

    QJsonObject extra = json;
    // A null optional reads as absent and unknown keys are ignored, so this still equals the plain
    // record.
    extra.insert("expiresAt", QJsonValue::Null);
    extra.insert("unknown", 5);
    EXPECT_EQ(Record::fromJson(extra), plain);

    for (const char* required : {"tags", "isCompacted", "id", "createdAt"}) {
        QJsonObject missing = json;
        missing.remove(QLatin1String(required));
        EXPECT_FALSE(Record::fromJson(missing).has_value()) << required;
    }
    QJsonObject badStatus = json;
    badStatus.insert("status", "archived");
    EXPECT_FALSE(Record::fromJson(badStatus).has_value());
    QJsonObject fractional = json;
    // Fractions of a second make the whole record unreadable; they are not rounded away.
    fractional.insert("updatedAt", "2026-01-01T00:00:00.5Z");
    EXPECT_FALSE(Record::fromJson(fractional).has_value());

    // Copied before the tags are set, so the two records differ in tag order alone, which is
    // enough to make them unequal.
    Record reordered = plain;
    plain.tags = QStringList{"a", "b"};
    reordered.tags = QStringList{"b", "a"};
    EXPECT_NE(plain, reordered);
}

TEST(MemoryModel, IndexNormalisation) {
    // Blank text, or text whose first non-blank line is the standard heading, becomes the current
    // default, dropping whatever was edited below that heading.
    for (const char* standard :
         {"", " \n \n", "# Corvane Project Memory\nedited below", "\n\n# Corvane Project Memory"})
        EXPECT_EQ(normalizeIndex(QString::fromUtf8(standard)), defaultIndexText()) << standard;
    EXPECT_EQ(normalizeIndex("## Corvane Project Memory\n"), "## Corvane Project Memory");
    EXPECT_EQ(normalizeIndex("# corvane project memory"), "# corvane project memory");
    EXPECT_TRUE(defaultIndexText().endsWith("## Memory Tree"));
    EXPECT_TRUE(defaultIndexText().startsWith("# Corvane Project Memory\n\nUse Corvane memory commands"));
}

TEST(MemoryModel, InstructionsWithoutProject) {
    const QString text = promptInstructions("/home/me/my tools/corvane", std::nullopt);
    EXPECT_TRUE(text.startsWith("[Project Memory]\n"));
    // These counts pin the template: changing its lines or command examples means updating both.
    // The path goes in as given, its space unescaped.
    EXPECT_EQ(text.split('\n').size(), 20);
    EXPECT_EQ(text.count("`/home/me/my tools/corvane memory"), 12);
    EXPECT_FALSE(text.contains("{cli}"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("\"방금\", \"아까\", \"이전\", and \"취소\"")));
    EXPECT_TRUE(text.contains("instead of continuing a past plan.\n- Before the final response"));
}
