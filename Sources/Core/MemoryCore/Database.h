#pragma once

#include "MemoryCore/MemoryError.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::memorycore {

class SQLiteStatement;

// The column texts of one result row (NULL as the empty text).
using Row = std::vector<std::string>;

// How long a statement waits for another connection to let go of the database before it fails.
inline constexpr int busyTimeoutMilliseconds = 3000;

// One connection to a SQLite file, opened read-write (created when missing, mode 0600) in serialized
// mode with the busy time-out above, and closed when the object goes away. Values reach statements only
// through bound parameters (SQLiteStatement); `execute` is for fixed statement texts.
class SQLiteDatabase {
public:
    // `path` is in the file system's own bytes.
    static Result<SQLiteDatabase> open(const std::string& path);

    SQLiteDatabase(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase& operator=(SQLiteDatabase&& other) noexcept;
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;
    ~SQLiteDatabase();

    // Runs every statement of a fixed text in order.
    Result<void> execute(const std::string& sql);
    // Runs the first statement of `sql` and returns every row.
    Result<std::vector<Row>> query(const std::string& sql);
    Result<SQLiteStatement> prepare(const std::string& sql);

    sqlite3* handle() const { return m_handle; }
    std::string lastMessage() const;

    // Whether the last failure was the file system refusing a write (a full disk, a file-size limit).
    bool lastFailureWasOnDisk() const;
    // After such a failure the connection can neither finish nor undo its transaction, and its journal
    // stays on disk until a connection opens the file afresh and rolls it back. This reconnects, so the
    // file is as it was before the transaction and no journal is left for the next program to find.
    void reconnectAfterDiskFailure();

private:
    explicit SQLiteDatabase(sqlite3* handle) : m_handle(handle) {}
    sqlite3* m_handle = nullptr;
};

// A prepared statement: bind by position (from 1), step through rows, reset to run it again.
class SQLiteStatement {
public:
    SQLiteStatement(SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator=(SQLiteStatement&& other) noexcept;
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;
    ~SQLiteStatement();

    void bind(int position, std::string_view text);
    void bind(int position, std::int64_t number);
    // Binds a text without copying it: it must stay as it is until run() returns, which clears the
    // bindings. For the rows an import writes by the hundred thousand.
    void bindUntilRun(int position, std::string_view text);
    // Runs a statement that returns no rows, then resets it and clears its bindings.
    Result<void> run();
    // Every row of the statement, then resets it.
    Result<std::vector<Row>> rows();
    // Hands each row to `take` as it is stepped to, without holding them all at once; stops at the first
    // failure of `take` and returns it. Resets the statement.
    Result<void> eachRow(const std::function<Result<void>(const Row&)>& take);

private:
    friend class SQLiteDatabase;
    SQLiteStatement(sqlite3* database, sqlite3_stmt* statement)
        : m_database(database), m_statement(statement) {}
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// "BEGIN IMMEDIATE;" (a write) or "BEGIN;" (a read, which takes no write lock and so neither waits
// behind other readers nor needs a writable file) through `begin`; rolled back on destruction unless
// committed. A failed rollback is ignored: the first error is the one the caller reports.
class SQLiteTransaction {
public:
    enum class Kind { read, write };
    // The page cache the transaction works with. Most calls read or change a few pages once and take
    // the small one. A rewrite of the whole memory changes every page of every table: in the small
    // cache each overflow writes pages out before the commit and syncs the journal first, once per
    // few hundred kilobytes, so it takes the large one.
    enum class Cache { small, large };
    static Result<SQLiteTransaction> begin(SQLiteDatabase& database, Kind kind = Kind::write,
                                           Cache cache = Cache::small);
    SQLiteTransaction(SQLiteTransaction&& other) noexcept
        : m_database(std::exchange(other.m_database, nullptr)) {}
    SQLiteTransaction(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator=(SQLiteTransaction&&) = delete;
    ~SQLiteTransaction();

    Result<void> commit();

private:
    explicit SQLiteTransaction(SQLiteDatabase* database) : m_database(database) {}
    SQLiteDatabase* m_database = nullptr;
};

} // namespace corvane::memorycore
