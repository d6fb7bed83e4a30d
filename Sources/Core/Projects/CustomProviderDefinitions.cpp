#include "Projects/CustomProviderDefinitions.h"

#include "Projects/ProjectMemoryStore.h"
#include "Projects/SortedJsonWriter.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::ProjectMemoryStore {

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
    const Record* record = currentRecordAtPath(document->records, customProvidersPath, memoryNow());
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

std::optional<QByteArray> databaseChangeStamp(const QString& databaseFile) {
    const QByteArray path = databaseFile.toLocal8Bit();
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    // The change counter at offset 24 and the version it is valid for at offset 92 of SQLite's header.
    char header[100] = {};
    const bool known =
        ::fstat(descriptor, &status) == 0 && ::pread(descriptor, header, sizeof header, 0) >= 0;
    ::close(descriptor);
    if (!known)
        return std::nullopt;
    QByteArray stamp;
    for (const auto value :
         {qint64(status.st_dev), qint64(status.st_ino), qint64(status.st_size), qint64(status.st_mtim.tv_sec),
          qint64(status.st_mtim.tv_nsec), qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec)})
        stamp += QByteArray::number(value) + ':';
    stamp += QByteArray(header + 24, 4).toHex() + ':' + QByteArray(header + 92, 4).toHex();
    return stamp;
}

} // namespace corvane::ProjectMemoryStore
