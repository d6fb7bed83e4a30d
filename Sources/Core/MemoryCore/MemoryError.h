#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace corvane::memorycore {

// Why a project-memory operation failed. `description()` is the text users and agents see; the codes and
// texts are those of the desktop program's store, so both programs report a failure alike.
struct MemoryError {
    enum class Code {
        duplicateNote,
        topicNotFound,
        activeRecordExists,
        recordNotFound,
        ambiguousRecord,
        keychainUnavailable,
        sqliteFailed,
        storageUnavailable,
        invalidStorage,
        invalidExport,
        invalidTopicName,
        emptyContent,
        unsupportedPlatform,
        // Failures passed on unchanged from the file system or the JSON reader; the text is theirs.
        fileSystem,
        decoding,
        // The memory was never written here but an older encrypted file waits to be brought in. That
        // needs the desktop key store, which this code does not reach: the caller hands the call to a
        // build that can.
        legacyMigrationPending,
    };

    Code code = Code::invalidStorage;
    std::string text; // path, identifier, database message or passed-on description
    // keychainUnavailable: the keychain's status; sqliteFailed: SQLite's primary result code (0: unknown).
    std::int32_t status = 0;

    static MemoryError make(Code code, std::string text = {}) { return {code, std::move(text), 0}; }
    static MemoryError sqlite(std::string message, int result = 0) {
        return {Code::sqliteFailed, std::move(message), result & 0xff};
    }
    static MemoryError keychain(std::int32_t status) { return {Code::keychainUnavailable, {}, status}; }

    std::string description() const;
    // Another connection held the database past the busy time-out: the same call can work later.
    bool isBusy() const;
    bool operator==(const MemoryError&) const = default;
};

template <typename T> using Result = std::expected<T, MemoryError>;

inline std::unexpected<MemoryError> failedWith(MemoryError::Code code, std::string text = {}) {
    return std::unexpected(MemoryError::make(code, std::move(text)));
}

} // namespace corvane::memorycore
