#pragma once

#include "MemoryCore/MemoryError.h"

#include <QString>
#include <cstdint>
#include <expected>

namespace corvane {

// Why a project-memory operation failed. `description()` is the text users and agents see.
struct ProjectMemoryError {
    // The memory core's codes: the core holds the store's rules, and a failure crosses between the two
    // sides unchanged.
    using Code = memorycore::MemoryError::Code;

    Code code = Code::invalidStorage;
    QString text; // path, identifier, database message or passed-on description
    // keychainUnavailable: the keychain's status; sqliteFailed: SQLite's primary result code (0: unknown).
    std::int32_t status = 0;

    static ProjectMemoryError make(Code code, QString text = {}) { return {code, std::move(text), 0}; }
    static ProjectMemoryError sqlite(QString message) { return make(Code::sqliteFailed, std::move(message)); }
    static ProjectMemoryError keychain(std::int32_t status) {
        return {Code::keychainUnavailable, {}, status};
    }

    QString description() const;
    // Another connection held the database past the busy time-out: the same call can work later.
    bool isBusy() const;
    bool operator==(const ProjectMemoryError&) const = default;
};

template <typename T> using MemoryResult = std::expected<T, ProjectMemoryError>;

inline std::unexpected<ProjectMemoryError> memoryFailure(ProjectMemoryError::Code code, QString text = {}) {
    return std::unexpected(ProjectMemoryError::make(code, std::move(text)));
}

} // namespace corvane
