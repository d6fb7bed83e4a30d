#include "Projects/ProjectMemoryError.h"

namespace corvane {

QString ProjectMemoryError::description() const {
    switch (code) {
    case Code::duplicateNote:
        return QStringLiteral("Project memory topic already contains the same note: ") + text +
               QStringLiteral(". Nothing was appended; use memory write to revise it.");
    case Code::topicNotFound:
        return QStringLiteral("Project memory topic not found: ") + text;
    case Code::activeRecordExists:
        return QStringLiteral("An active memory record already exists at path: ") + text +
               QStringLiteral(". Use memory update or memory supersede.");
    case Code::recordNotFound:
        return QStringLiteral("Project memory record not found: ") + text;
    case Code::ambiguousRecord:
        return QStringLiteral("Project memory record identifier is ambiguous: ") + text +
               QStringLiteral(". Use a longer id or exact path.");
    case Code::keychainUnavailable:
        return QStringLiteral("Project memory keychain access failed: ") + QString::number(status) +
               QLatin1Char('.');
    case Code::sqliteFailed:
        return QStringLiteral("Project memory database failed: ") + text;
    case Code::storageUnavailable:
        return QStringLiteral("Project memory storage is unavailable.");
    case Code::invalidStorage:
        return QStringLiteral("Project memory storage is invalid.");
    case Code::invalidExport:
        return QStringLiteral("Project memory export file is invalid or unsupported.");
    case Code::invalidTopicName:
        return QStringLiteral(
            "Memory paths must contain slash-separated segments using only letters, numbers, "
            "hyphen, and underscore.");
    case Code::emptyContent:
        return QStringLiteral("Memory record content cannot be empty.");
    case Code::unsupportedPlatform:
        return QStringLiteral("Encrypted project memory is not supported on this platform yet.");
    case Code::fileSystem:
    case Code::decoding:
        return text;
    }
    return text;
}

} // namespace corvane
