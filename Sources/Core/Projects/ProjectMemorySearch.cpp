#include "Projects/ProjectMemorySearch.h"

#include "MemoryCore/Reader.h"
#include "Platform/Expected.h"
#include "Projects/GraphemeIndex.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/ProjectMemoryStore.h"

#include <algorithm>

namespace corvane::ProjectMemoryStore {

namespace {

constexpr qsizetype summaryLength = 240;
constexpr qsizetype contextBefore = 80;
constexpr qsizetype contextAfter = 160;

QString searchText(const Record& record, bool full) {
    return full ? record.effectiveText() : record.displayText(false);
}

QStringList termsOf(const QString& queryText) {
    QStringList terms;
    QString current;
    for (QChar c : queryText.toLower()) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                terms.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        terms.append(current);
    return terms;
}

bool isAscii(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

QStringList lowered(const QStringList& texts) {
    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts)
        result.append(text.toLower());
    return result;
}

} // namespace

bool searchMatches(const Record& record, bool includeAll, const QDateTime& now,
                   const QStringList& requiredTags, bool full, const QStringList& terms) {
    if (!includeAll && !record.isCurrent(now))
        return false;
    const QStringList tags = lowered(record.tags);
    for (const QString& required : requiredTags) {
        if (!tags.contains(required))
            return false;
    }
    if (terms.isEmpty())
        return true;
    // Terms hold no white space, so a term found in the path, a tag and the text joined by line breaks is
    // found in one of them. Most texts are ASCII: those are compared without making a lower-case copy.
    const QString text = searchText(record, full);
    const bool asciiText = isAscii(text);
    std::optional<QString> lowerText;
    const QString path = record.path.toLower();
    return std::all_of(terms.cbegin(), terms.cend(), [&](const QString& term) {
        if (path.contains(term))
            return true;
        if (std::any_of(tags.cbegin(), tags.cend(),
                        [&term](const QString& tag) { return tag.contains(term); }))
            return true;
        if (asciiText && isAscii(term))
            return text.contains(term, Qt::CaseInsensitive);
        if (!lowerText)
            lowerText = text.toLower();
        return lowerText->contains(term);
    });
}

int searchScore(const Record& record, const QStringList& terms, const QStringList& requiredTags, bool full) {
    const QString path = record.path.toLower();
    const QStringList tags = lowered(record.tags);
    const QString text = searchText(record, full).toLower();
    int score = 0;
    for (const QString& term : terms) {
        if (path == term)
            score += 12;
        else if (path.contains(term))
            score += 8;
        if (tags.contains(term))
            score += 6;
        if (text.contains(term))
            score += 2;
    }
    return score + 6 * int(requiredTags.size());
}

QString searchExcerpt(const QString& text, const QStringList& terms) {
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const GraphemeIndex characters(flat);
    if (characters.count() <= summaryLength)
        return flat;
    if (!terms.isEmpty()) {
        const qsizetype found = flat.indexOf(terms.first(), 0, Qt::CaseInsensitive);
        if (found >= 0) {
            const qsizetype first = characters.indexAtOffset(found);
            const qsizetype endOffset = found + terms.first().size();
            const qsizetype last =
                endOffset >= flat.size() ? characters.count() : characters.indexAtOffset(endOffset - 1) + 1;
            const qsizetype start = std::max<qsizetype>(0, first - contextBefore);
            const qsizetype end = std::min<qsizetype>(characters.count(), last + contextAfter);
            QString excerpt = characters.mid(start, end - start);
            if (start > 0)
                excerpt.prepend(QStringLiteral("..."));
            if (end < characters.count())
                excerpt.append(QStringLiteral("..."));
            return excerpt;
        }
    }
    return characters.left(summaryLength) + QStringLiteral("...");
}

QString searchResultText(const Record& record, const QStringList& terms, bool full, const QDateTime& now) {
    const QStringList lines{
        QStringLiteral("- id: ") + record.id.left(8),
        QStringLiteral("  path: ") + record.path,
        QStringLiteral("  tags: ") +
            (record.tags.isEmpty() ? QStringLiteral("(none)") : record.tags.join(QStringLiteral(", "))),
        QStringLiteral("  status: ") + record.statusLabel(now),
        QStringLiteral("  updated_at: ") + memoryDateText(record.updatedAt),
        QStringLiteral("  summary: ") + searchExcerpt(searchText(record, full), terms).trimmed(),
    };
    return lines.join(QLatin1Char('\n'));
}

QString searchDocument(const Document& document, const std::optional<QString>& query, bool full,
                       const QStringList& tags, bool includeAll, const QDateTime& now) {
    const QString queryText = query.value_or(QString()).trimmed();
    const QStringList requiredTags = lowered(normalizeTags(tags));
    const QStringList terms = termsOf(queryText);
    if (queryText.isEmpty() && requiredTags.isEmpty())
        return memoryTree(document.index, document.records, now);

    struct Hit {
        const Record* record;
        int score;
    };
    QList<Hit> hits;
    for (const Record& record : document.records) {
        if (searchMatches(record, includeAll, now, requiredTags, full, terms))
            hits.append(Hit{&record, searchScore(record, terms, requiredTags, full)});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.record->updatedAt > b.record->updatedAt;
    });
    if (hits.isEmpty()) {
        QStringList words;
        if (!queryText.isEmpty())
            words.append(queryText);
        for (const QString& tag : requiredTags)
            words.append(QStringLiteral("tag:") + tag);
        return QStringLiteral("No project memory matched query: ") + words.join(QLatin1Char(' '));
    }
    QStringList blocks;
    blocks.reserve(hits.size());
    for (const Hit& hit : hits)
        blocks.append(searchResultText(*hit.record, terms, full, now));
    return blocks.join(QStringLiteral("\n\n"));
}

MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const ProjectLocation& location, const QDateTime& now) {
    const QString queryText = query.value_or(QString()).trimmed();
    const QStringList requiredTags = lowered(normalizeTags(tags));
    if (queryText.isEmpty() && requiredTags.isEmpty()) {
        return transform(load(location), [&](const Document& document) {
            return searchDocument(document, query, full, tags, includeAll, now);
        });
    }
    // Only the hits are kept: a large memory is matched row by row instead of being loaded whole.
    const QStringList terms = termsOf(queryText);
    QList<Record> hits;
    auto index = scan(location, [&](Record&& record) {
        if (searchMatches(record, includeAll, now, requiredTags, full, terms))
            hits.append(std::move(record));
    });
    if (!index)
        return std::unexpected(index.error());
    // In the order a whole load gives, so that equal scores rank as they always have.
    std::vector<memorycore::Record> ordered;
    ordered.reserve(std::size_t(hits.size()));
    for (const Record& hit : hits)
        ordered.push_back(bridge::coreRecord(hit));
    memorycore::sortAsStored(ordered);
    hits.clear();
    for (const memorycore::Record& hit : ordered)
        hits.append(bridge::qtRecord(hit));
    return searchDocument(Document{2, *index, std::move(hits)}, query, full, tags, includeAll, now);
}

MemoryResult<QString> search(const std::optional<QString>& query, bool full, const QStringList& tags,
                             bool includeAll, const QString& projectPath, const QDateTime& now) {
    return search(query, full, tags, includeAll, ProjectLocation::of(projectPath), now);
}

} // namespace corvane::ProjectMemoryStore
