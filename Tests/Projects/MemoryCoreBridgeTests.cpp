/*
 * Checks that records, documents and errors survive the trip from the Qt types to the core types
 * and back, and that the project store hands a caller's own error back and leaves its data alone
 * when a change is refused. The plain tests only convert values in memory. The fixture tests save,
 * update and load a project under the isolated test root and compare what loads before and after
 * the refusal.
 */
#include "MemoryCore/MemoryError.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemoryStore.h"
#include "Support/TestEnvironment.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;

namespace {

using Code = ProjectMemoryError::Code;

QDateTime utcMs(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
}

// Every field set, with texts beyond the Basic Multilingual Plane and dates with milliseconds.
Record fullRecord() {
    Record record;
    record.id = QStringLiteral("0f0e0d0c-0000-4000-8000-000000000001");
    record.path = QStringLiteral("notes/hangul");
    record.content = QStringLiteral("café 한글 😀 line\nnext");
    record.tags = {QStringLiteral("Één"), QStringLiteral("b")};
    record.status = RecordStatus::superseded;
    // The three dates end in odd milliseconds: 1767225600123 is 2026-01-01T00:00:00.123Z. A
    // conversion that cut to whole seconds would break the equality check.
    record.createdAt = utcMs(1767225600123);
    record.updatedAt = utcMs(1767225601999);
    record.expiresAt = utcMs(1767312000001);
    record.supersedes = QStringLiteral("older");
    record.supersededBy = QStringLiteral("newer");
    record.archivedContent = QStringLiteral("the full text");
    record.isCompacted = true;
    return record;
}

class MemoryCoreBridgeStore : public corvane::test::IsolatedTest {
protected:
    QString project() const { return env.root() + QStringLiteral("/bridge"); }
};

} // namespace

TEST(MemoryCoreBridge, RecordsCrossBothWaysUnchanged) {
    const Record full = fullRecord();
    EXPECT_EQ(bridge::qtRecord(bridge::coreRecord(full)), full);

    Record sparse; // no dates, no optionals: an invalid date must stay invalid on the way back
    sparse.path = QStringLiteral("a");
    const Record back = bridge::qtRecord(bridge::coreRecord(sparse));
    EXPECT_FALSE(back.createdAt.isValid());
    EXPECT_FALSE(back.updatedAt.isValid());
    EXPECT_EQ(back, sparse);

    // A full and an empty record side by side also check that the order of the records is kept and
    // that optional values do not leak from one record into the next.
    const Document document{2, QStringLiteral("index ✓"), {full, sparse}};
    EXPECT_EQ(bridge::qtDocument(bridge::coreDocument(document)), document);
}

TEST(MemoryCoreBridge, ErrorsKeepTheirCodeAndText) {
    const Code codes[] = {Code::duplicateNote,       Code::topicNotFound,      Code::activeRecordExists,
                          Code::recordNotFound,      Code::ambiguousRecord,    Code::keychainUnavailable,
                          Code::sqliteFailed,        Code::storageUnavailable, Code::invalidStorage,
                          Code::invalidExport,       Code::invalidTopicName,   Code::emptyContent,
                          Code::unsupportedPlatform, Code::fileSystem,         Code::decoding};
    for (const Code code : codes) {
        // The keychain code alone gets a status other than 0, so a status lost on the way shows up
        // there.
        const ProjectMemoryError error{code, QStringLiteral("näme/x"),
                                       code == Code::keychainUnavailable ? -25300 : 0};
        const auto core = bridge::coreError(error);
        // The two lists of codes run in one order, so a code must keep its place.
        EXPECT_EQ(int(core.code), int(code));
        EXPECT_EQ(bridge::qtError(core), error) << int(code);
    }
}

TEST_F(MemoryCoreBridgeStore, ACallersFailureComesBackAsIsAndChangesNothing) {
    ASSERT_TRUE(save(Document{2, {}, {fullRecord()}}, project()).has_value());
    // The baseline is a load and not the document that was saved, because storing changes values:
    // dates lose their milliseconds, for one.
    const auto before = load(project());
    ASSERT_TRUE(before.has_value());

    const ProjectMemoryError refusal = ProjectMemoryError::keychain(-25300);
    const auto whole = update(project(), [&](Document& document) -> MemoryResult<void> {
        // The records are emptied before the refusal, so a store that wrote the document in spite
        // of the error would fail the last comparison.
        document.records.clear();
        return std::unexpected(refusal);
    });
    ASSERT_FALSE(whole.has_value());
    EXPECT_EQ(whole.error(), refusal);

    // The overload with a location and a Selection must pass the error on in the same way; this
    // callback leaves the document untouched.
    const auto selected =
        update(ProjectLocation::of(project()), Selection{{QStringLiteral("notes/hangul")}, {}, false, false},
               [](Document&) -> MemoryResult<void> { return memoryFailure(Code::emptyContent); });
    ASSERT_FALSE(selected.has_value());
    EXPECT_EQ(selected.error().code, Code::emptyContent);
    // One comparison covers both refused updates, since the baseline was taken before either ran.
    EXPECT_EQ(load(project()), before);
}

TEST_F(MemoryCoreBridgeStore, ARecordWithoutDatesIsRefusedAsBefore) {
    // Path, content and id are valid, so the two unset dates are the one thing left to refuse.
    Record undated;
    undated.id = QStringLiteral("undated");
    undated.path = QStringLiteral("a");
    undated.content = QStringLiteral("x");
    const auto saved = save(Document{2, {}, {undated}}, project());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(),
              ProjectMemoryError::make(Code::invalidStorage,
                                       QStringLiteral("Record undated has a date that cannot be stored.")));
    // The project must load as a new one would, with no part of the refused record in it.
    const auto loaded = load(project());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(loaded->records.isEmpty());
}
