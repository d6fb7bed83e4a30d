/*
 * Turns a MemoryError's code, text and status into the sentence shown to people, and tells a
 * passing database lock from a lasting failure.
 */
#include "MemoryCore/MemoryError.h"

#include <sqlite3.h>

namespace corvane::memorycore {

std::string MemoryError::description() const {
    switch (code) {
    case Code::duplicateNote:
        return "Project memory topic already contains the same note: " + text +
               ". Nothing was appended; use memory write to revise it.";
    case Code::topicNotFound:
        return "Project memory topic not found: " + text;
    case Code::activeRecordExists:
        return "An active memory record already exists at path: " + text +
               ". Use memory update or memory supersede.";
    case Code::recordNotFound:
        return "Project memory record not found: " + text;
    case Code::ambiguousRecord:
        return "Project memory record identifier is ambiguous: " + text + ". Use a longer id or exact path.";
    case Code::keychainUnavailable:
        return "Project memory keychain access failed: " + std::to_string(status) + '.';
    case Code::sqliteFailed:
        return "Project memory database failed: " + text;
    case Code::storageUnavailable:
        return "Project memory storage is unavailable.";
    case Code::invalidStorage:
        return "Project memory storage is invalid.";
    case Code::invalidExport:
        return "Project memory export file is invalid or unsupported.";
    // The importer's pathRule() reuses this sentence inside its own messages, lowering the first
    // letter and dropping the last character, so it must keep starting with a capital and ending
    // in a full stop.
    case Code::invalidTopicName:
        return "Memory paths must contain slash-separated segments using only letters, numbers, "
               "hyphen, and underscore.";
    case Code::emptyContent:
        return "Memory record content cannot be empty.";
    case Code::unsupportedPlatform:
        return "Encrypted project memory is not supported on this platform yet.";
    case Code::legacyMigrationPending:
        return "Project memory has an older encrypted file waiting to be brought in.";
    case Code::fileSystem:
    case Code::decoding:
        return text;
    }
    // Reached only if code holds a value outside the enumeration; the switch has no default.
    return text;
}

bool MemoryError::isBusy() const {
    // The code is tested first because status may instead hold a keychain number. sqlite() keeps
    // only the low byte, so an extended result such as 517 (SQLITE_BUSY_SNAPSHOT) is stored as 5
    // and matches SQLITE_BUSY.
    return code == Code::sqliteFailed && (status == SQLITE_BUSY || status == SQLITE_LOCKED);
}

} // namespace corvane::memorycore
