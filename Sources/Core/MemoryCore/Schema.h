#pragma once

#include "MemoryCore/MemoryError.h"

namespace corvane::memorycore {
class SQLiteDatabase;
}

// The tables of a project's database and their upgrades from older versions.
namespace corvane::memorycore::MemorySchema {

inline constexpr int currentVersion = 3;

// Creates what is missing and brings older tables up to date; writes, so it runs inside a write
// transaction.
Result<void> ensure(SQLiteDatabase& db);
// Whether the database already stands at the current version, read without writing anything.
Result<bool> isCurrent(SQLiteDatabase& db);
// Whether it also has every index a write relies on to stay cheap.
Result<bool> isReadyForWrites(SQLiteDatabase& db);

} // namespace corvane::memorycore::MemorySchema
