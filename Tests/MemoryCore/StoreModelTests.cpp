// The record model, the error texts and the project location, compared with the desktop program's on
// inputs chosen to find the places where a port goes wrong: Unicode white space and case, paths that
// almost normalise, and folder names that are not UTF-8.

#include "StoreTestSupport.h"

#include "MemoryCore/IndexText.h"
#include "MemoryCore/Rows.h"
#include "Projects/ProjectMemoryIndex.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

using namespace corvane::test;

namespace {

// The loop casts one number into both enumerations, so it also fails if the two lists stop
// numbering their codes alike. It ends at `decoding`; a code placed after that one is not compared
// until the bound is moved.
TEST(StoreModel, ErrorTextsAreTheDesktopOnes) {
    using QtCode = corvane::ProjectMemoryError::Code;
    for (int code = 0; code <= int(QtCode::decoding); ++code) {
        const auto qt = corvane::ProjectMemoryError{QtCode(code), QStringLiteral("notes/a"), 0};
        const auto core = mc::MemoryError{mc::MemoryError::Code(code), "notes/a", 0};
        EXPECT_EQ(core.description(), str(qt.description())) << "code " << code;
    }
    // This error is built by its own factory from a status number, which the loop above leaves at
    // 0, so it needs a comparison of its own.
    EXPECT_EQ(mc::MemoryError::keychain(-25300).description(),
              str(corvane::ProjectMemoryError::keychain(-25300).description()));
}

// The desktop functions supply nearly every expected value, so an input can be added to these
// lists without working out its result by hand.
TEST(StoreModel, PathsTagsAndIndexNormaliseAsOnTheDesktop) {
    // The last entry passes its length, 3: built from the literal alone, the string would end at
    // the zero byte and be just "a".
    const std::vector<std::string> paths = {"notes/a",
                                            " notes/a.md\n",
                                            "a.md.md",
                                            ".md",
                                            "a//b",
                                            "/a",
                                            "a/",
                                            "a/./b",
                                            "a/../b",
                                            "..",
                                            "Ünï",
                                            "a b",
                                            "\u00a0notes\u3000",
                                            "x-y_Z09",
                                            "",
                                            "  ",
                                            "a.MD",
                                            "a\tb",
                                            std::string("a\0b", 3)};
    for (const std::string& path : paths) {
        const auto qt = qs::normalizePath(qstr(path));
        const auto core = mc::normalizePath(path);
        EXPECT_EQ(outcomeOf(core), outcomeOf(qt)) << path;
        // There are two paths to compare only when both sides accepted the input. If just one
        // refused it, the outcome comparison above has already failed.
        if (qt && core) {
            EXPECT_EQ(*core, str(*qt)) << path;
        }
        // The segment check gets the raw text, slashes and white space included, not the
        // normalised path, so its own refusals are compared too.
        EXPECT_EQ(mc::isValidPathSegment(path), qs::isValidPathSegment(qstr(path))) << path;
    }

    // Besides plain case and white space, the lists hold letters whose case mapping is not one to
    // one: ß against SS, the three forms of the letter Ǆ, the two lower-case sigmas, and İ, whose
    // full lower-case form is an i followed by a combining dot.
    const std::vector<std::vector<std::string>> tagLists = {
        {},
        {"db", "DB", " db ", "Db\n"},
        {"", " ", "\u3000", "\u00a0ui\u00a0"},
        {"Straße", "STRASSE", "straße"},
        {"ǅ", "ǆ", "Ǆ"},
        {"Σίσυφος", "ΣΊΣΥΦΟΣ", "σίσυφοσ"},
        {"İstanbul", "istanbul", "i̇stanbul"},
        {"한글", "한글 ", "漢字"},
    };
    for (const auto& tags : tagLists) {
        QStringList qtTags;
        for (const std::string& tag : tags)
            qtTags.append(qstr(tag));
        std::vector<std::string> expected;
        for (const QString& tag : qs::normalizeTags(qtTags))
            expected.push_back(str(tag));
        EXPECT_EQ(mc::normalizeTags(tags), expected);
    }
    // The first spelling of a tag stays, in the place it first had.
    EXPECT_EQ(mc::normalizeTags({"b", "Ǆ", " a", "B", "ǅ", "A\t", "c", "ǆ"}),
              (std::vector<std::string>{"b", "Ǆ", "a", "c"}));

    // The texts cover a blank index, the heading with text after it, after leading spaces and in
    // lower case, custom text between Unicode spaces, and the desktop's own default text.
    for (const std::string& index :
         {std::string(), std::string("  \n"), std::string("# Corvane Project Memory\nold"),
          std::string("  # Corvane Project Memory"), std::string("# corvane project memory"),
          std::string("\u3000custom rules\u00a0\n"), str(qs::defaultIndexText())})
        EXPECT_EQ(mc::normalizeIndex(index), str(qs::normalizeIndex(qstr(index)))) << index;
}

// The compaction flag is read as the desktop program reads a column's text as a number.
TEST(StoreModel, StoredIntegersReadAsOnTheDesktop) {
    // The expected value comes from toLongLong, which gives 0 for text it cannot read as a whole
    // number. So "x" and "1x" must give 0, and so must 9223372036854775808, one more than the
    // largest 64-bit value, while " 1" gives 1 because surrounding white space is skipped.
    for (const std::string text : {"0",
                                   "1",
                                   "2",
                                   "-1",
                                   "+1",
                                   " 1",
                                   "1 ",
                                   "\t1\n",
                                   "01",
                                   "1.0",
                                   "1e0",
                                   "0x1",
                                   "",
                                   "x",
                                   "1x",
                                   "9223372036854775807",
                                   "9223372036854775808",
                                   "-9223372036854775808",
                                   "\u0661",
                                   "- 1",
                                   "+-1"})
        EXPECT_EQ(mc::storedInteger(text), qstr(text).toLongLong()) << text;
}

TEST(StoreModel, RecordTextsAndTheTreeAreTheDesktopOnes) {
    const mc::Time now = *mc::parseMemoryISODate("2026-03-01T12:00:00Z");
    std::vector<mc::Record> records;
    // The returned reference points into the vector, and the next call may move its elements.
    // Finish changing one record before adding another, as is done with `compacted` below.
    const auto add = [&](std::string id, std::string path, std::string content) -> mc::Record& {
        mc::Record r;
        r.id = std::move(id);
        r.path = std::move(path);
        r.content = std::move(content);
        r.createdAt = r.updatedAt = now - std::chrono::days(1);
        records.push_back(std::move(r));
        return records.back();
    };
    add("1", "notes/a", "  alpha\n").tags = {"x", "y"};
    // This record shares its path with record 1, so the lookups further down have to choose
    // between an active and a superseded one.
    add("2", "notes/a", "old alpha").status = mc::RecordStatus::superseded;
    mc::Record& compacted = add("3", "notes/b/deep", "summary\u00a0");
    compacted.archivedContent = "\u3000full text\n";
    compacted.isCompacted = true;
    // The archived text here is white space only and the compaction flag stays unset, which
    // separates "has an archive" from "has an archive with something in it".
    add("4", "notes/b/blank", "content").archivedContent = " \n\t";
    // The expiry equals `now` exactly, while the next record expires one second later. Together
    // they pin down on which side of the boundary a record counts as expired.
    add("5", "temp/gone", "expired").expiresAt = now;
    add("6", "temp/kept", "kept").expiresAt = now + std::chrono::seconds(1);
    add("7", "Z/upper", "sorts before lower case");

    // The Qt list is filled only after the last addition and in the same order, so one position
    // means the same record in both lists. The index comparison below depends on that.
    QList<qs::Record> qtRecords;
    for (const mc::Record& r : records)
        qtRecords.append(toQt(r));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const mc::Record& core = records[i];
        const qs::Record& qt = qtRecords.at(qsizetype(i));
        EXPECT_EQ(core.statusLabel(now), str(qt.statusLabel(toQt(now)))) << core.id;
        EXPECT_EQ(core.effectiveText(), str(qt.effectiveText())) << core.id;
        EXPECT_EQ(core.displayText(true), str(qt.displayText(true))) << core.id;
        EXPECT_EQ(core.displayText(false), str(qt.displayText(false))) << core.id;
    }
    // The two lookups return pointers to different types, so the ids are compared, with "-" for no
    // record. No record above has that id, so a miss cannot pass for a hit.
    for (const std::string path : {"notes/a", "temp/gone", "temp/kept", "missing"}) {
        const auto* core = mc::currentRecordAtPath(records, path, now);
        const auto* qt = qs::currentRecordAtPath(qtRecords, qstr(path), toQt(now));
        EXPECT_EQ(core ? core->id : "-", qt ? str(qt->id) : "-") << path;
        // Positions are compared as numbers with -1 for none, a value no real position can have.
        const auto coreIndex = mc::indexOfActiveRecord(path, records);
        const auto qtIndex = qs::indexOfActiveRecord(qstr(path), qtRecords);
        EXPECT_EQ(coreIndex ? long(*coreIndex) : -1, qtIndex ? long(*qtIndex) : -1) << path;
    }
    // One of the texts already contains a "## Memory Tree" heading, so both sides must also agree
    // on an index that brings its own.
    for (const std::string index : {"", "custom\n## Memory Tree", "custom"})
        EXPECT_EQ(mc::memoryTree(index, records, now),
                  str(qs::memoryTree(qstr(index), qtRecords, toQt(now))));
    EXPECT_EQ(mc::memoryTree("", {}, now), str(qs::memoryTree({}, {}, toQt(now))));
}

// The same path is written twice and another path once, which must leave two records: the first
// changed in place under its old id, the second new.
TEST(StoreModel, WriteRecordReplacesTheActiveTextOrAppends) {
    mc::Document document;
    mc::writeRecord(document, "notes/a", "  first\n");
    ASSERT_EQ(document.records.size(), 1u);
    // The archive and the flag are set by hand so that the next write has something to clear. Left
    // in place, they would describe text the record no longer holds.
    document.records[0].archivedContent = "archived";
    document.records[0].isCompacted = true;
    // The id is copied, since the writes that follow may change the record or move it within the
    // vector.
    const std::string id = document.records[0].id;
    mc::writeRecord(document, "notes/a", " second ");
    mc::writeRecord(document, "notes/b", "other");
    ASSERT_EQ(document.records.size(), 2u);
    EXPECT_EQ(document.records[0].id, id);
    EXPECT_EQ(document.records[0].content, "second");
    EXPECT_FALSE(document.records[0].archivedContent);
    EXPECT_FALSE(document.records[0].isCompacted);
    EXPECT_NE(document.records[1].id, id);
    EXPECT_EQ(document.records[1].id.size(), 36u);
}

class StoreLocation : public IsolatedTest {};

// Each spelling of a folder must give the same bytes, key and path on both sides. Were the keys to
// differ, the two programs would look for one project's memory in different places.
TEST_F(StoreLocation, KeysAndFoldersAreTheDesktopOnes) {
    const QString root = env.root();
    QDir().mkpath(root + "/real/project");
    // `link` points to `real`, so `link/project` and `real/project` are two names of one folder.
    ASSERT_EQ(::symlink(qPrintable(root + "/real"), qPrintable(root + "/link")), 0);
    // The relative entries below start from here: "project" and "../real/project" both mean
    // root/real/project, and "." means root/real.
    ASSERT_EQ(::chdir(qPrintable(root + "/real")), 0);
    const std::string base = str(root);
    const std::vector<std::string> paths = {base + "/real/project",
                                            base + "/real/project/",
                                            base + "/link/project",
                                            base + "/link/./x/../project",
                                            base + "/link/missing/deeper",
                                            "project",
                                            "../real/project",
                                            ".",
                                            "/",
                                            "//",
                                            "/..",
                                            base + "/r\xe9sum\xe9", // Latin-1 bytes
                                            std::string(mc::globalMemoryProjectPath)};
    for (const std::string& path : paths) {
        const auto core = mc::ProjectLocation::of(path);
        // The path goes over as bytes because the Latin-1 entry is not valid UTF-8: passing it
        // through a QString would replace its \xe9 bytes, and a different path would be compared.
        const auto qt = qs::ProjectLocation::ofBytes(QByteArray::fromStdString(path));
        EXPECT_EQ(core.canonicalBytes, qt.canonicalBytes.toStdString()) << path;
        EXPECT_EQ(core.key, str(qt.key)) << path;
        EXPECT_EQ(core.canonicalPath, str(qt.canonicalPath)) << path;
    }
    // The core side comes in through the link and the desktop side by the real folder, yet both
    // must name one database file.
    const auto core = mc::ProjectLocation::of(base + "/link/project").databasePath();
    ASSERT_TRUE(core.has_value());
    EXPECT_EQ(*core, str(*qs::ProjectLocation::of(root + "/real/project").databasePath()));
    // The sections cut names off the end: for /a/b/c.db, -2 leaves /a/b and -3 leaves /a. Mode
    // 0700 gives access to the owner alone.
    EXPECT_EQ(unixMode(qstr(*core).section('/', 0, -2)), 0700);
    EXPECT_EQ(unixMode(qstr(*core).section('/', 0, -3)), 0700);
}

} // namespace
