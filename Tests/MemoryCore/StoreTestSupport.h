/*
 * Overloads of `toCore` and `toQt` carry a document across record by record, with texts passing as
 * UTF-8 and times as milliseconds since the epoch. The two directions mirror each other, so a
 * field added to a record belongs in both, or comparisons will not see it. `outcomeOf` reduces a
 * result of either store to one comparable value that can also be printed. `tableDump` goes below
 * the types and reads the database file itself, while `describe` gives a shortened text for people
 * to read.
 */
#pragma once

// Converting between the desktop program's store types and the Qt-free ones, so that one change can run
// through both stores and their results and tables can be compared.

#include "MemoryCore/Database.h"
#include "MemoryCore/Location.h"
#include "MemoryCore/Store.h"
#include "Projects/ProjectMemoryStore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::test {

namespace mc = corvane::memorycore;
namespace qs = corvane::ProjectMemoryStore;

// Passed by name to `mapOptional` below, which works only while `str` has no overloads.
inline std::string str(const QString& text) {
    return text.toStdString();
}
// The length is passed on, so a zero byte inside the text survives. Bytes that are not valid UTF-8
// become replacement characters and do not come back.
inline QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
inline mc::Time toCore(const QDateTime& date) {
    return mc::Time(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}
// The raw count is taken as milliseconds, which is right only while mc::Time itself counts in
// milliseconds.
inline QDateTime toQt(mc::Time time) {
    return QDateTime::fromMSecsSinceEpoch(time.time_since_epoch().count(), Qt::UTC);
}

// The result type follows from what the converter returns. An empty optional stays empty and the
// converter is not called.
template <typename From, typename Convert>
auto mapOptional(const std::optional<From>& value, Convert convert) {
    using To = decltype(convert(*value));
    return value ? std::optional<To>(convert(*value)) : std::optional<To>();
}

inline mc::Record toCore(const qs::Record& r) {
    mc::Record out;
    out.id = str(r.id);
    out.path = str(r.path);
    out.content = str(r.content);
    for (const QString& tag : r.tags)
        out.tags.push_back(str(tag));
    // Whatever is not active becomes superseded, so a third status would be lost here without an
    // error, and likewise in `toQt`.
    out.status =
        r.status == qs::RecordStatus::active ? mc::RecordStatus::active : mc::RecordStatus::superseded;
    out.createdAt = toCore(r.createdAt);
    out.updatedAt = toCore(r.updatedAt);
    // The lambda is needed because `toCore` is overloaded, and a template argument cannot be
    // deduced from the bare name.
    out.expiresAt = mapOptional(r.expiresAt, [](const QDateTime& d) { return toCore(d); });
    out.supersedes = mapOptional(r.supersedes, str);
    out.supersededBy = mapOptional(r.supersededBy, str);
    out.archivedContent = mapOptional(r.archivedContent, str);
    out.isCompacted = r.isCompacted;
    return out;
}

inline qs::Record toQt(const mc::Record& r) {
    qs::Record out;
    out.id = qstr(r.id);
    out.path = qstr(r.path);
    out.content = qstr(r.content);
    for (const std::string& tag : r.tags)
        out.tags.append(qstr(tag));
    out.status =
        r.status == mc::RecordStatus::active ? qs::RecordStatus::active : qs::RecordStatus::superseded;
    out.createdAt = toQt(r.createdAt);
    out.updatedAt = toQt(r.updatedAt);
    out.expiresAt = mapOptional(r.expiresAt, [](mc::Time t) { return toQt(t); });
    const auto text = [](const std::string& t) { return qstr(t); };
    out.supersedes = mapOptional(r.supersedes, text);
    out.supersededBy = mapOptional(r.supersededBy, text);
    out.archivedContent = mapOptional(r.archivedContent, text);
    out.isCompacted = r.isCompacted;
    return out;
}

inline mc::Document toCore(const qs::Document& d) {
    // The members are filled by position: version, index, then records, which start empty and are
    // added below.
    mc::Document out{d.version, str(d.index), {}};
    for (const qs::Record& r : d.records)
        out.records.push_back(toCore(r));
    return out;
}

inline qs::Document toQt(const mc::Document& d) {
    qs::Document out{d.version, qstr(d.index), {}};
    for (const mc::Record& r : d.records)
        out.records.append(toQt(r));
    return out;
}

inline mc::Selection toCore(const qs::Selection& s) {
    mc::Selection out;
    for (const QString& path : s.paths)
        out.paths.push_back(str(path));
    out.target = mapOptional(s.target, str);
    out.currentOnly = s.currentOnly;
    out.withLinks = s.withLinks;
    return out;
}

inline qs::Selection toQt(const mc::Selection& s) {
    qs::Selection out;
    for (const std::string& path : s.paths)
        out.paths.append(qstr(path));
    out.target = mapOptional(s.target, [](const std::string& t) { return qstr(t); });
    out.currentOnly = s.currentOnly;
    out.withLinks = s.withLinks;
    return out;
}

// An outcome both stores can give: nothing, or an error's code and text.
struct Outcome {
    // Success is the default state, so two successes compare equal whatever values they carried.
    // Callers that care about the value compare it separately.
    bool ok = true;
    int code = 0;
    std::string description;
    bool operator==(const Outcome&) const = default;
};

// The code is kept as a plain number. Outcomes of the two stores can match only because both
// enumerations number their codes alike.
template <typename T> Outcome outcomeOf(const corvane::MemoryResult<T>& result) {
    return result ? Outcome{} : Outcome{false, int(result.error().code), str(result.error().description())};
}
template <typename T> Outcome outcomeOf(const mc::Result<T>& result) {
    return result ? Outcome{} : Outcome{false, int(result.error().code), result.error().description()};
}

// Being in the namespace of `Outcome`, this is found by GoogleTest, which then prints a failure as
// its code and text.
inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << (outcome.ok ? std::string("ok") : std::to_string(outcome.code) + " " + outcome.description);
}

// Every row of every table, each table in a fixed order. Topic `updated_at` is the moment of writing
// and is left out; the rowid is kept, since both stores insert in the same order.
inline std::vector<std::string> tableDump(const std::string& databasePath) {
    auto db = mc::SQLiteDatabase::open(databasePath);
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so the failure is recorded here and the early return follows by hand.
    EXPECT_TRUE(db.has_value());
    std::vector<std::string> lines;
    if (!db)
        return lines;
    for (const char* sql :
         {"PRAGMA user_version;", "SELECT type, name, sql FROM sqlite_master ORDER BY type, name;",
          "SELECT key, value_b64 FROM memory_meta ORDER BY key;",
          "SELECT rowid, * FROM memory_records ORDER BY id;",
          "SELECT rowid, name, text_b64, summary_b64, body_b64, archived_body_b64, is_compacted, "
          "last_accessed_at FROM memory_topics ORDER BY name;"}) {
        auto rows = db->query(sql);
        // A failed query becomes a line of the dump and the rest still run. A table missing from
        // one database then shows up as a difference.
        if (!rows) {
            lines.push_back(std::string(sql) + " failed: " + rows.error().description());
            continue;
        }
        lines.push_back(sql);
        for (const mc::Row& row : *rows) {
            std::string line = " ";
            for (const std::string& column : row)
                line += " | " + column;
            lines.push_back(line);
        }
    }
    return lines;
}

// Texts are cut by bytes, and tags and links are left out, so two documents with the same
// description may still differ. Compare the documents themselves.
inline std::string describe(const mc::Document& d) {
    std::ostringstream out;
    out << "index=" << d.index.substr(0, 40) << "\n";
    for (const mc::Record& r : d.records)
        out << "  " << r.id << " " << r.path << " " << mc::toString(r.status)
            << " upd=" << mc::memoryDateText(r.updatedAt)
            << " exp=" << (r.expiresAt ? mc::memoryDateText(*r.expiresAt) : "-")
            << " content=" << r.content.substr(0, 20)
            << " archived=" << (r.archivedContent ? r.archivedContent->substr(0, 20) : "-")
            << " compacted=" << r.isCompacted << "\n";
    return out.str();
}

} // namespace corvane::test
