/*
 * Converts project-memory records to database rows and back. On a write, encode turns a Record
 * into checked text columns, TopicRow::of reuses the row so made, and bind hands the values to a
 * statement. On a read, fromColumns checks the number of columns and decode parses their texts
 * into a Record; topic rows of the first schema skip the row types and go straight from columns to
 * a Record. The first step that fails returns its error, and no partial record comes out. The
 * state kept between calls is a per-thread cache of parsed tag lists.
 */
#include "Projects/MemoryRows.h"

#include "Platform/Expected.h"
#include "Projects/SQLiteDatabase.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;

const QString emptyTags = QStringLiteral("W10="); // "[]", by far the most common value

MemoryResult<QStringList> parseTags(const QString& encoded);

// A memory uses few distinct tag lists over many records; each is parsed once per thread.
MemoryResult<QStringList> tagsFromBase64(const QString& encoded) {
    if (encoded == emptyTags)
        return QStringList();
    // Being thread-local, the cache needs no lock. Its key is the encoded text, so a hit costs
    // neither base64 nor JSON decoding.
    thread_local QHash<QString, QStringList> parsed;
    if (const auto known = parsed.constFind(encoded); known != parsed.cend())
        return *known;
    auto tags = parseTags(encoded);
    // Failures are not cached: the same bad text is parsed again and reports its error again.
    if (tags) {
        // Keeps the cache bounded: with 512 lists held, the next new text empties it before going
        // in. The dropped lists are just parsed again when needed.
        if (parsed.size() >= 512)
            parsed.clear();
        parsed.insert(encoded, *tags);
    }
    return tags;
}

// Bad base64 or UTF-8 gives invalidStorage; text that decodes but is not a JSON array of strings
// gives decoding, with a message.
MemoryResult<QStringList> parseTags(const QString& encoded) {
    const auto text = textFromBase64(encoded);
    if (!text)
        return memoryFailure(Code::invalidStorage);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return memoryFailure(Code::decoding, parseError.errorString());
    if (!json.isArray())
        return memoryFailure(Code::decoding, QStringLiteral("Expected a JSON array of tags."));
    QStringList tags;
    for (const QJsonValue& tag : json.array()) {
        // One element of another type refuses the whole list: ["a", 1] fails instead of yielding
        // just "a".
        if (!tag.isString())
            return memoryFailure(Code::decoding, QStringLiteral("Expected a JSON array of tags."));
        tags.append(tag.toString());
    }
    return normalizeTags(tags);
}

// Normalising first makes lists that normalise alike encode to the same bytes, which row
// comparison relies on. A list with nothing left becomes the constant that tagsFromBase64
// recognises without parsing.
QString tagsToBase64(const QStringList& tags) {
    const QStringList normalized = normalizeTags(tags);
    if (normalized.isEmpty())
        return emptyTags;
    return QString::fromLatin1(
        QJsonDocument(QJsonArray::fromStringList(normalized)).toJson(QJsonDocument::Compact).toBase64());
}

// A date whose UTC form falls outside the years 1 to 9999 (or no date at all) would be written as text
// that no load can read, and one such row makes the whole memory unreadable; it is refused instead.
std::optional<QString> storableDate(const QDateTime& date) {
    QString text = memoryDateText(date);
    // Reading the text back is the range test: a valid QDateTime can still produce text that
    // memoryDateFromText rejects.
    if (!date.isValid() || !memoryDateFromText(text))
        return std::nullopt;
    return text;
}

// Trims after decoding, as base64Text trims before encoding, so padding in a stored text never
// reaches a record.
MemoryResult<QString> decodedText(const QString& encoded) {
    const auto text = textFromBase64(encoded);
    if (!text)
        return memoryFailure(Code::invalidStorage);
    return text->trimmed();
}

} // namespace

// For example, " hi " is trimmed to "hi" and stored as "aGk=".
QString base64Text(const QString& text) {
    return QString::fromLatin1(text.trimmed().toUtf8().toBase64());
}

// Decoding is strict: a character outside the base64 alphabet fails the whole text instead of
// being skipped, and invalid UTF-8 is refused instead of being replaced. Empty input gives an
// empty text, not a failure.
std::optional<QString> textFromBase64(const QString& encoded) {
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !decoded.decoded.isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded);
}

MemoryResult<RecordRow> RecordRow::fromColumns(const QStringList& columns) {
    // Checked before the at() calls below, which need valid indexes.
    if (columns.size() != 12)
        return memoryFailure(Code::invalidStorage);
    return RecordRow{columns.at(0), columns.at(1), columns.at(2),  columns.at(3),
                     columns.at(4), columns.at(5), columns.at(6),  columns.at(7),
                     columns.at(8), columns.at(9), columns.at(10), columns.at(11).toLongLong()};
}

MemoryResult<RecordRow> RecordRow::encode(const Record& record) {
    const auto path = normalizePath(record.path);
    if (!path)
        return std::unexpected(path.error());
    const auto createdAt = storableDate(record.createdAt);
    const auto updatedAt = storableDate(record.updatedAt);
    // Separates two cases: a record without an expiry gets a present but empty text, while nullopt
    // means an expiry that cannot be stored and fails the check below.
    const auto expiresAt = record.expiresAt ? storableDate(*record.expiresAt) : QString();
    if (!createdAt || !updatedAt || !expiresAt)
        return memoryFailure(Code::invalidStorage,
                             QStringLiteral("Record %1 has a date that cannot be stored.").arg(record.id));
    return RecordRow{
        record.id,
        *path,
        base64Text(record.content),
        tagsToBase64(record.tags),
        toString(record.status),
        *createdAt,
        *updatedAt,
        *expiresAt,
        record.supersedes.value_or(QString()),
        record.supersededBy.value_or(QString()),
        record.archivedContent ? base64Text(*record.archivedContent) : QString(),
        record.isCompacted ? 1 : 0,
    };
}

MemoryResult<Record> RecordRow::decode() const {
    const auto parsedStatus = parseRecordStatus(status);
    const auto created = memoryDateFromText(createdAt);
    const auto updated = memoryDateFromText(updatedAt);
    if (!parsedStatus || !created || !updated)
        return memoryFailure(Code::invalidStorage);
    Record record;
    // Empty means no expiry. Other text must parse, or the row fails; otherwise the record would
    // silently lose its expiry.
    if (!expiresAt.isEmpty()) {
        record.expiresAt = memoryDateFromText(expiresAt);
        if (!record.expiresAt)
            return memoryFailure(Code::invalidStorage);
    }
    auto normalizedPath = normalizePath(path);
    if (!normalizedPath)
        return std::unexpected(normalizedPath.error());
    auto content = decodedText(contentBase64);
    if (!content)
        return std::unexpected(content.error());
    auto tags = tagsFromBase64(tagsBase64);
    if (!tags)
        return std::unexpected(tags.error());
    if (!archivedBase64.isEmpty()) {
        auto archived = decodedText(archivedBase64);
        if (!archived)
            return std::unexpected(archived.error());
        record.archivedContent = std::move(*archived);
    }
    record.id = id;
    record.path = std::move(*normalizedPath);
    record.content = std::move(*content);
    record.tags = std::move(*tags);
    record.status = *parsedStatus;
    record.createdAt = *created;
    record.updatedAt = *updated;
    if (!supersedes.isEmpty())
        record.supersedes = supersedes;
    if (!supersededBy.isEmpty())
        record.supersededBy = supersededBy;
    record.isCompacted = isCompacted == 1;
    return record;
}

void RecordRow::bind(SQLiteStatement& statement) const {
    // Placeholder numbers follow from this order: id is 1, archivedBase64 is 11 and isCompacted,
    // bound last, is 12. A change of columns must keep this list, recordColumnList, fromColumns
    // and encode in step.
    const QString* texts[] = {&id,         &path,         &contentBase64, &tagsBase64,
                              &status,     &createdAt,    &updatedAt,     &expiresAt,
                              &supersedes, &supersededBy, &archivedBase64};
    int position = 1;
    for (const QString* text : texts)
        statement.bind(position++, *text);
    statement.bind(position, isCompacted);
}

MemoryResult<TopicRow> TopicRow::fromColumns(const QStringList& columns) {
    if (columns.size() != 6)
        return memoryFailure(Code::invalidStorage);
    return TopicRow{columns.at(0), columns.at(1), columns.at(2),
                    columns.at(3), columns.at(4), columns.at(5).toLongLong()};
}

// `row` must be the encoding of `record`: the record only decides which column to use, and the
// texts are copied from the row.
TopicRow TopicRow::of(const Record& record, const RecordRow& row) {
    // The content and archived columns already hold the trimmed base64 texts the topic needs.
    const bool archivedText = record.archivedContent && !record.archivedContent->trimmed().isEmpty();
    // The text is the archived content when that is not blank, else the current content; summary
    // and body are the current content either way. With content "short" and archive "long", text
    // is "long" while summary and body are "short".
    return TopicRow{row.path,           archivedText ? row.archivedBase64 : row.contentBase64,
                    row.contentBase64,  row.contentBase64,
                    row.archivedBase64, row.isCompacted};
}

void TopicRow::bind(SQLiteStatement& statement) const {
    const QString* texts[] = {&name, &textBase64, &summaryBase64, &bodyBase64, &archivedBodyBase64};
    int position = 1;
    for (const QString* text : texts)
        statement.bind(position++, *text);
    statement.bind(position, isCompacted);
}

MemoryResult<Record> recordFromLegacyTopicColumns(const QStringList& columns) {
    if (columns.size() != 6)
        return memoryFailure(Code::invalidStorage);
    // The text column is the content only when the body column is empty. It is decoded first in
    // either case, so a malformed text fails the row even if a body exists.
    auto text = decodedText(columns.at(4));
    if (!text)
        return std::unexpected(text.error());
    QString content = std::move(*text);
    if (!columns.at(1).isEmpty()) {
        auto body = decodedText(columns.at(1));
        if (!body)
            return std::unexpected(body.error());
        content = std::move(*body);
    }
    std::optional<QString> archived;
    if (!columns.at(2).isEmpty()) {
        auto decoded = decodedText(columns.at(2));
        if (!decoded)
            return std::unexpected(decoded.error());
        archived = std::move(*decoded);
    }
    // Unlike decode, a date that does not parse falls back to the present moment instead of
    // failing the row.
    const QDateTime date = memoryDateFromText(columns.at(5)).value_or(memoryNow());
    return transform(normalizePath(columns.at(0)), [&](const QString& path) {
        // Status, tags, expiry and links keep the defaults of Record, since the six columns carry
        // none of them.
        Record record;
        record.id = newRecordId();
        record.path = path;
        record.content = content;
        record.createdAt = date;
        record.updatedAt = date;
        record.archivedContent = archived;
        record.isCompacted = columns.at(3) == QLatin1String("1");
        return record;
    });
}

} // namespace corvane::ProjectMemoryStore
