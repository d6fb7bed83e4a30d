/*
 * Keeps the provider definitions as the text of one memory record: a JSON array is printed into it
 * and parsed back out. A plain save overwrites that text, while the update reads, changes and
 * writes it inside one call to the store, so callers whose new array depends on the stored one
 * need the latter. The stamp at the end stands apart from the record and looks only at the
 * database file.
 */
#include "Projects/CustomProviderDefinitions.h"

#include "Projects/ProjectMemoryStore.h"
#include "Projects/SortedJsonWriter.h"

#include <QJsonDocument>

#include <charconv>
#include <sys/stat.h>
#include <time.h>

namespace corvane::ProjectMemoryStore {

namespace {

// No current record gives an empty array, so a project that has saved nothing loads as a success
// and only unusable text is a failure.
MemoryResult<QJsonArray> decodeDefinitions(const QList<Record>& records) {
    const Record* record = currentRecordAtPath(records, customProvidersPath, memoryNow());
    if (!record)
        return QJsonArray();
    QJsonParseError parseError;
    const QJsonDocument json =
        QJsonDocument::fromJson(record->effectiveText().trimmed().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return memoryFailure(ProjectMemoryError::Code::decoding, parseError.errorString());
    if (!json.isArray())
        return memoryFailure(ProjectMemoryError::Code::decoding,
                             QStringLiteral("The stored custom providers are not a JSON array."));
    // Each element is the store's to judge: one bad entry must not cost the others.
    return json.array();
}

} // namespace

MemoryResult<void> saveCustomProviderDefinitions(const QJsonArray& definitions, const QString& projectPath) {
    const QString text = QString::fromUtf8(sortedPrettyJson(definitions));
    const auto path = normalizePath(customProvidersPath);
    if (!path)
        return std::unexpected(path.error());
    return update(projectPath, [&](Document& document) -> MemoryResult<void> {
        writeRecord(document, *path, text);
        return {};
    });
}

MemoryResult<QJsonArray> loadCustomProviderDefinitions(const QString& projectPath) {
    const auto document = load(projectPath);
    if (!document)
        return std::unexpected(document.error());
    return decodeDefinitions(document->records);
}

MemoryResult<void> updateCustomProviderDefinitions(const QString& projectPath,
                                                   const CustomProviderDefinitionsChange& change) {
    const auto path = normalizePath(customProvidersPath);
    if (!path)
        return std::unexpected(path.error());
    Selection selection;
    selection.paths = {*path};
    return update(ProjectLocation::of(projectPath), selection, [&](Document& document) -> MemoryResult<void> {
        // The decoding result goes in whole, failure included. Returning that failure here would
        // leave a broken record that no update could replace.
        const QJsonArray changed = change(decodeDefinitions(document.records));
        writeRecord(document, *path, QString::fromUtf8(sortedPrettyJson(changed)));
        return {};
    });
}

std::optional<QByteArray> databaseChangeStamp(const QString& databaseFile) {
    struct stat status {};
    if (::stat(databaseFile.toLocal8Bit().constData(), &status) != 0)
        return std::nullopt;
    // The file system's clock ticks coarsely: a file changed moments ago may change again within the same
    // tick and keep its times, so it has no stamp until its last change is safely in the past.
    constexpr qint64 settledNanoseconds = 200'000'000;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Counted in nanoseconds across the second's border: a change at 99 s + 900,000,000 ns seen at
    // 100 s + 50,000,000 ns is 1,000,000,000 - 850,000,000 = 150,000,000 ns old, too fresh for a
    // stamp. A change time ahead of the clock gives a negative age and no stamp either.
    const qint64 age = (qint64(now.tv_sec) - qint64(status.st_ctim.tv_sec)) * 1'000'000'000 +
                       (qint64(now.tv_nsec) - qint64(status.st_ctim.tv_nsec));
    if (age < settledNanoseconds)
        return std::nullopt;
    // Written into one buffer: every command's context looks at the stamp.
    char text[7 * 21];
    // A qint64 takes at most 20 characters with its sign, and the colon makes 21, so seven values
    // fit.
    char* at = text;
    for (const auto value :
         {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size), qint64(status.st_mtim.tv_sec),
          qint64(status.st_mtim.tv_nsec), qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec)}) {
        at = std::to_chars(at, text + sizeof text, value).ptr;
        *at++ = ':';
    }
    return QByteArray(text, qsizetype(at - text));
}

} // namespace corvane::ProjectMemoryStore
