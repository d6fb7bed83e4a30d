#include "Projects/CustomProviderDefinitions.h"

#include "Projects/ProjectMemoryStore.h"
#include "Projects/SortedJsonWriter.h"

#include <QJsonDocument>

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

} // namespace corvane::ProjectMemoryStore
