// Random read-modify-write sequences against the memory database. `update` writes only the rows that
// changed; every step here checks that what it leaves behind reads back as the document the change
// produced, and that its tables hold exactly what a full `save` of that document writes.

#include "MemoryTestSupport.h"

#include "Projects/ProjectMemoryInstructions.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <algorithm>
#include <random>
#include <sstream>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;
using corvane::test::queryProject;

namespace {

using Rng = std::mt19937;

// Plain paths, paths that normalise to one of them, and one shared by nearly every record.
const QStringList pathPool = {
    "a", "a/b", "notes/decisions", "x-y_z", "deep/er/path", "recent_conversation", "a.md", "  a/b\n", "Notes",
};
const QStringList textPool = {
    "",
    "   \n\t ",
    "plain fact",
    "  padded on both sides\n\n",
    "line one\nline two\n",
    "it's 'quoted'; DROP TABLE memory_records; --",
    QString::fromUtf8("Ünïcödé 漢字 사용자 메모리 🎉"),
    QString::fromUtf8("\u00a0nbsp and ideographic space\u3000"),
    QString(600, QLatin1Char('x')),
    QStringLiteral("nul\u0000inside"),
};
const QStringList tagPool = {"db", "DB", " ui ", "", QString::fromUtf8("한글"), "perf", "\n"};
const QStringList indexPool = {
    "",
    "   ",
    "# Corvane Project Memory\nold default text",
    "custom rules\n- read first",
    QString::fromUtf8("  규칙: 먼저 읽기  \n"),
};

enum class Outcome { written, rejectedByStore, rejectedByChange };

QDateTime baseTime() {
    return QDateTime(QDate(2026, 1, 1), QTime(8, 0, 0), Qt::UTC);
}

// A small range, so that update times often tie; fractions of a second are dropped by the store.
QDateTime randomTime(Rng& rng) {
    return baseTime().addSecs(qint64(rng() % 20)).addMSecs(qint64(rng() % 3) * 400);
}

std::optional<QDateTime> randomExpiry(Rng& rng) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    switch (rng() % 3) {
    case 0:
        return std::nullopt;
    case 1:
        return now.addDays(-3).addSecs(qint64(rng() % 1000));
    default:
        return now.addDays(3).addSecs(qint64(rng() % 1000));
    }
}

QString pick(const QStringList& pool, Rng& rng) {
    return pool.at(qsizetype(rng() % quint32(pool.size())));
}

QString normalized(const QString& path) {
    return normalizePath(path).value_or(path);
}

bool hasActiveAt(const Document& doc, const QString& path, qsizetype except = -1) {
    for (qsizetype i = 0; i < doc.records.size(); ++i) {
        if (i != except && doc.records.at(i).status == RecordStatus::active &&
            normalized(doc.records.at(i).path) == normalized(path))
            return true;
    }
    return false;
}

// Picks a record by its place among the ids, so the choice does not depend on the order rows came in.
std::optional<qsizetype> pickRecord(const Document& doc, Rng& rng) {
    if (doc.records.isEmpty())
        return std::nullopt;
    QList<qsizetype> order(doc.records.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&doc](qsizetype a, qsizetype b) { return doc.records[a].id < doc.records[b].id; });
    return order.at(qsizetype(rng() % quint32(order.size())));
}

struct Mutator {
    Rng& rng;
    int& nextId;
    std::ostringstream& log;

    QString freshId() {
        // Some ids carry a quote: they must survive as values, never as statement text.
        return rng() % 4 == 0 ? QStringLiteral("it's-%1").arg(nextId++)
                              : QStringLiteral("id-%1").arg(nextId++);
    }

    QStringList randomTags() {
        QStringList tags;
        for (quint32 n = rng() % 4; n > 0; --n)
            tags.append(pick(tagPool, rng));
        return tags;
    }

    void add(Document& doc) {
        Record r;
        r.id = freshId();
        r.path = pick(pathPool, rng);
        r.content = pick(textPool, rng);
        r.tags = randomTags();
        r.status = hasActiveAt(doc, r.path) ? RecordStatus::superseded : RecordStatus::active;
        r.createdAt = randomTime(rng);
        r.updatedAt = randomTime(rng);
        r.expiresAt = randomExpiry(rng);
        if (rng() % 4 == 0) {
            r.archivedContent = pick(textPool, rng);
            r.isCompacted = true;
        }
        log << " add(" << r.id.toStdString() << ")";
        // Not always at the end: the position in the document must not matter.
        doc.records.insert(qsizetype(rng() % quint32(doc.records.size() + 1)), r);
    }

    // One valid change; an empty document only grows.
    void validChange(Document& doc) {
        const auto target = pickRecord(doc, rng);
        const quint32 kind = target ? rng() % 13 : 0;
        if (kind == 0)
            return add(doc);
        Record& r = doc.records[*target];
        log << " k" << kind << "(" << r.id.toStdString() << ")";
        switch (kind) {
        case 1:
            r.content = pick(textPool, rng);
            break;
        case 2:
            r.tags = randomTags();
            break;
        case 3:
            if (r.status == RecordStatus::active)
                r.status = RecordStatus::superseded;
            else if (!hasActiveAt(doc, r.path, *target))
                r.status = RecordStatus::active;
            break;
        case 4:
            r.expiresAt = randomExpiry(rng);
            break;
        case 5: { // supersede: the old record keeps its path, the new one takes over
            if (r.status != RecordStatus::active)
                break;
            Record next = r;
            next.id = freshId();
            next.content = pick(textPool, rng);
            next.createdAt = next.updatedAt = randomTime(rng);
            next.supersedes = r.id;
            next.supersededBy.reset();
            next.archivedContent.reset();
            next.isCompacted = false;
            r.status = RecordStatus::superseded;
            r.supersededBy = next.id;
            doc.records.append(next);
            break;
        }
        case 6:
            doc.records.removeAt(*target);
            break;
        case 7: { // rename; an active record only moves to a path without an active record
            const QString path = pick(pathPool, rng);
            if (r.status != RecordStatus::active || !hasActiveAt(doc, path, *target))
                r.path = path;
            break;
        }
        case 8:
            doc.index = pick(indexPool, rng);
            break;
        case 9: // compact, uncompact, or leave an archive that holds only blanks
            switch (rng() % 3) {
            case 0:
                r.archivedContent = r.content + QStringLiteral("\nfull text");
                r.content = QStringLiteral("summary");
                r.isCompacted = true;
                break;
            case 1:
                r.archivedContent.reset();
                r.isCompacted = false;
                break;
            default:
                r.archivedContent = QStringLiteral(" \n ");
                break;
            }
            break;
        case 10:
            r.updatedAt = randomTime(rng);
            break;
        case 11: { // the same memory in another order
            std::shuffle(doc.records.begin(), doc.records.end(), rng);
            break;
        }
        default: // the same content under a new id
            r.id = freshId();
            break;
        }
    }

    // A change that one of the store's checks must refuse, after some valid changes in the same write.
    Outcome invalidChange(Document& doc) {
        for (quint32 n = rng() % 3; n > 0; --n)
            validChange(doc);
        const auto target = pickRecord(doc, rng);
        switch (target ? rng() % 5 : 4) {
        case 0: { // a second active record at a path
            Record twin = doc.records.at(*target);
            twin.id = freshId();
            twin.status = RecordStatus::active;
            if (doc.records.at(*target).status != RecordStatus::active) {
                doc.records[*target].status = RecordStatus::active;
                if (hasActiveAt(doc, twin.path, *target))
                    doc.records[*target].status = RecordStatus::superseded; // its path has one already
            }
            doc.records.append(twin);
            log << " twinActive";
            return Outcome::rejectedByStore;
        }
        case 1: { // a second record with an id
            Record twin = doc.records.at(*target);
            twin.status = RecordStatus::superseded;
            twin.content = QStringLiteral("twin");
            doc.records.append(twin);
            log << " twinId";
            return Outcome::rejectedByStore;
        }
        case 2:
            doc.records[*target].path = rng() % 2 ? QStringLiteral("bad path!") : QStringLiteral("a//b");
            log << " badPath";
            return Outcome::rejectedByStore;
        case 3: { // a date that is valid but whose UTC form has no four-digit year
            const auto late = parseMemoryISODate(QStringLiteral("9999-12-31T23:59:59-05:00"));
            const auto early = parseMemoryISODate(QStringLiteral("0001-01-01T00:30:00+01:00"));
            if (rng() % 2)
                doc.records[*target].expiresAt = rng() % 2 ? late : early;
            else
                doc.records[*target].updatedAt = *(rng() % 2 ? late : early);
            log << " unwritableDate";
            return Outcome::rejectedByStore;
        }
        default:
            log << " changeFails";
            return Outcome::rejectedByChange;
        }
    }
};

QDateTime wholeSeconds(const QDateTime& date) {
    return *memoryDateFromText(memoryDateText(date));
}

// What the store reads back for a record it was given.
Record readBack(Record r) {
    r.path = normalized(r.path);
    r.content = r.content.trimmed();
    r.tags = normalizeTags(r.tags);
    r.createdAt = wholeSeconds(r.createdAt);
    r.updatedAt = wholeSeconds(r.updatedAt);
    if (r.expiresAt)
        r.expiresAt = wholeSeconds(*r.expiresAt);
    if (r.supersedes && r.supersedes->isEmpty())
        r.supersedes.reset();
    if (r.supersededBy && r.supersededBy->isEmpty())
        r.supersededBy.reset();
    if (r.archivedContent) {
        r.archivedContent = r.archivedContent->trimmed();
        if (r.archivedContent->isEmpty())
            r.archivedContent.reset();
    }
    return r;
}

bool readOrder(const Record& a, const Record& b) {
    if (a.path != b.path)
        return a.path < b.path;
    if (a.updatedAt != b.updatedAt)
        return a.updatedAt > b.updatedAt;
    return a.id < b.id;
}

// Records of one path and one update time come back in no particular order; everything else is fixed.
Document withTiesSorted(Document doc) {
    std::stable_sort(doc.records.begin(), doc.records.end(), readOrder);
    return doc;
}

Document expectedReadBack(const Document& doc) {
    Document expected;
    expected.index = normalizeIndex(normalizeIndex(doc.index).trimmed());
    for (const Record& r : doc.records)
        expected.records.append(readBack(r));
    return withTiesSorted(expected);
}

std::string describe(const Document& doc) {
    std::ostringstream out;
    out << "index=" << doc.index.left(40).toStdString() << "\n";
    for (const Record& r : doc.records)
        out << "  " << r.id.toStdString() << " " << r.path.toStdString() << " "
            << toString(r.status).toStdString() << " upd=" << memoryDateText(r.updatedAt).toStdString()
            << " exp=" << (r.expiresAt ? memoryDateText(*r.expiresAt).toStdString() : "-")
            << " content=" << r.content.left(20).toStdString()
            << " archived=" << (r.archivedContent ? r.archivedContent->left(20).toStdString() : "-")
            << " tags=" << r.tags.join(',').toStdString() << "\n";
    return out.str();
}

// The records of `doc` at `paths`, as a write that selects those paths sees them.
Document withPaths(const Document& doc, const QStringList& paths) {
    Document part{doc.version, doc.index, {}};
    for (const Record& r : doc.records) {
        if (paths.contains(r.path))
            part.records.append(r);
    }
    return part;
}

// The whole memory after a write that selected `paths` and left `part` for them.
Document mergedInto(const Document& whole, const QStringList& paths, const Document& part) {
    Document merged{whole.version, part.index, {}};
    for (const Record& r : whole.records) {
        if (!paths.contains(r.path))
            merged.records.append(r);
    }
    merged.records.append(part.records);
    return merged;
}

struct Tables {
    QList<QStringList> meta, records, topics;
    bool operator==(const Tables&) const = default;
};

Tables tablesOf(const QString& project) {
    return Tables{
        queryProject(project, "SELECT key, value_b64 FROM memory_meta ORDER BY key;"),
        queryProject(project, "SELECT * FROM memory_records ORDER BY id;"),
        // updated_at is the moment of writing, which differs between any two saves.
        queryProject(project, "SELECT name, text_b64, summary_b64, body_b64, archived_body_b64, is_compacted,"
                              " last_accessed_at FROM memory_topics ORDER BY name;"),
    };
}

std::string describe(const QList<QStringList>& rows) {
    std::ostringstream out;
    for (const QStringList& row : rows)
        out << "  " << row.join(" | ").left(200).toStdString() << "\n";
    return out.str();
}

// Lets an active record's expiry pass behind the store's back, as time passing between two writes
// does: its topic row stays until the next write.
void expireBehindTheStore(const QString& project, const QString& id, const QDateTime& expiry) {
    auto db = corvane::test::openProjectDatabase(project);
    ASSERT_TRUE(db.has_value());
    auto statement = db->prepare("UPDATE memory_records SET expires_at = ?1 WHERE id = ?2;");
    ASSERT_TRUE(statement.has_value());
    statement->bind(1, memoryDateText(expiry).toStdString());
    statement->bind(2, id.toStdString());
    ASSERT_TRUE(statement->run().has_value());
    // The record was current at the last write, so that write happened before its expiry: the store's
    // note of how far expiries were swept goes back with it.
    auto swept = db->prepare("UPDATE memory_expiry_sweep SET swept_through = ?1 WHERE swept_through >= ?1;");
    ASSERT_TRUE(swept.has_value());
    swept->bind(1, memoryDateText(expiry.addSecs(-1)).toStdString());
    ASSERT_TRUE(swept->run().has_value());
}

class MemoryStoreRandomized : public corvane::test::IsolatedTest {
protected:
    // Runs one seed; returns false after reporting the first step that went wrong.
    bool runSeed(unsigned seed, int steps) {
        const QString project = env.root() + QStringLiteral("/work/seed-%1").arg(seed);
        const QString mirror = env.root() + QStringLiteral("/mirror/seed-%1").arg(seed);
        QDir().mkpath(project);
        QDir().mkpath(mirror);
        Rng rng(seed);
        int nextId = 0;
        bool topicsStale = false;

        auto first = load(project);
        if (!first) {
            ADD_FAILURE() << "seed " << seed << ": first load failed";
            return false;
        }
        Document model = *first;

        for (int step = 0; step < steps; ++step) {
            std::ostringstream log;
            Mutator mutator{rng, nextId, log};
            const auto fail = [&](const std::string& what) {
                ADD_FAILURE() << "seed " << seed << " step " << step << ":" << log.str() << "\n"
                              << what << "\nbefore the step:\n"
                              << describe(model);
                return false;
            };

            const quint32 roll = rng() % 20;
            if (roll == 0) { // an expiry passes between two writes
                QList<qsizetype> active;
                for (qsizetype i = 0; i < model.records.size(); ++i) {
                    if (model.records.at(i).isCurrent(memoryNow()))
                        active.append(i);
                }
                if (!active.isEmpty()) {
                    Record& r = model.records[active.at(qsizetype(rng() % quint32(active.size())))];
                    r.expiresAt = wholeSeconds(QDateTime::currentDateTimeUtc().addDays(-1));
                    log << " expire(" << r.id.toStdString() << ")";
                    expireBehindTheStore(project, r.id, *r.expiresAt);
                    topicsStale = true;
                }
            }

            Document produced;
            Outcome outcome = Outcome::written;
            if (roll == 1) { // a whole-document save between the partial writes, as an import does
                produced = model;
                mutator.validChange(produced);
                log << " [save]";
                if (auto saved = save(produced, project); !saved)
                    return fail("save failed: " + saved.error().description().toStdString());
            } else if (roll != 0) {
                bool sawModel = true;
                // Some writes select a few paths and see only their records, as the commands do; a
                // change that reaches beyond them is run again over the whole memory.
                const bool scoped = roll >= 14;
                Selection selection;
                for (quint32 n = 1 + rng() % 3; scoped && n > 0; --n)
                    selection.paths.append(normalized(pick(pathPool, rng)));
                const Document partOfModel = withPaths(model, selection.paths);
                int calls = 0;
                const auto change = [&](Document& doc) -> MemoryResult<void> {
                    ++calls;
                    sawModel =
                        withTiesSorted(doc) == withTiesSorted(scoped && calls == 1 ? partOfModel : model);
                    outcome = Outcome::written;
                    if (roll < 4)
                        outcome = mutator.invalidChange(doc);
                    else {
                        for (quint32 n = 1 + (roll == 4 ? 2 : 0) + rng() % 2; n > 0; --n)
                            mutator.validChange(doc);
                    }
                    // What the whole memory holds if this write commits.
                    produced = scoped && calls == 1 ? mergedInto(model, selection.paths, doc) : doc;
                    if (outcome == Outcome::rejectedByChange)
                        return memoryFailure(ProjectMemoryError::Code::recordNotFound,
                                             QStringLiteral("test"));
                    return {};
                };
                if (scoped)
                    log << " [scoped " << selection.paths.join(',').toStdString() << "]";
                const auto result = scoped ? update(ProjectLocation::of(project), selection, change)
                                           : update(project, change);
                if (!sawModel)
                    return fail("update was handed a document other than the stored one");
                if (outcome == Outcome::written && !result)
                    return fail("update failed: " + result.error().description().toStdString() +
                                "\nproduced:\n" + describe(produced));
                if (outcome != Outcome::written && result)
                    return fail("an invalid change was written:\n" + describe(produced));
            }
            if (outcome == Outcome::written && roll != 0) {
                model = expectedReadBack(produced);
                topicsStale = false;
            }

            const auto loaded = load(project);
            if (!loaded)
                return fail("load failed: " + loaded.error().description().toStdString());
            for (qsizetype i = 1; i < loaded->records.size(); ++i) {
                if (readOrder(loaded->records.at(i), loaded->records.at(i - 1)) &&
                    !(loaded->records.at(i).path == loaded->records.at(i - 1).path &&
                      loaded->records.at(i).updatedAt == loaded->records.at(i - 1).updatedAt))
                    return fail("load is out of order:\n" + describe(*loaded));
            }
            if (withTiesSorted(*loaded) != withTiesSorted(model))
                return fail("loaded:\n" + describe(withTiesSorted(*loaded)) + "expected:\n" +
                            describe(withTiesSorted(model)));
            model = *loaded;

            // The same memory written whole into a second database must give the very same rows.
            if (auto saved = save(outcome == Outcome::written && roll != 0 ? produced : model, mirror);
                !saved)
                return fail("mirror save failed: " + saved.error().description().toStdString());
            const Tables partial = tablesOf(project);
            const Tables whole = tablesOf(mirror);
            if (partial.meta != whole.meta)
                return fail("index row differs:\n" + describe(partial.meta) + "full save:\n" +
                            describe(whole.meta));
            if (partial.records != whole.records)
                return fail("record rows differ:\n" + describe(partial.records) + "full save:\n" +
                            describe(whole.records));
            if (!topicsStale && partial.topics != whole.topics)
                return fail("topic rows differ:\n" + describe(partial.topics) + "full save:\n" +
                            describe(whole.topics));
        }
        return true;
    }
};

TEST_F(MemoryStoreRandomized, PartialWritesMatchTheDocumentAndAFullSave) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        if (!runSeed(seed, 40))
            break; // one seed's report is enough; later seeds would only repeat it
    }
}

} // namespace
