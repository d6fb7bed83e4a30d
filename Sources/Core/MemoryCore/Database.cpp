#include "MemoryCore/Database.h"

#include "Platform/Expected.h"

#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::memorycore {

namespace {

constexpr const char* unknownError = "Unknown SQLite error.";
constexpr const char* closedError = "Database is closed.";

bool isDiskFailure(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL;
}

// SQLite's text, and for a failure of the file system the system's reason with it ("disk I/O error"
// alone does not tell a file-size limit from a broken disk).
std::string messageOf(sqlite3* handle) {
    if (!handle)
        return unknownError;
    const char* message = sqlite3_errmsg(handle);
    std::string text = message && *message ? message : unknownError;
    if (isDiskFailure(sqlite3_extended_errcode(handle))) {
        if (const int reason = sqlite3_system_errno(handle); reason != 0)
            text += std::string(" (") + std::strerror(reason) + ")";
    }
    return text;
}

// Into `row`, whose texts keep their storage from one row to the next.
void readRow(sqlite3_stmt* statement, Row& row) {
    const int count = sqlite3_column_count(statement);
    row.resize(std::size_t(count));
    for (int column = 0; column < count; ++column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        if (text)
            row[std::size_t(column)].assign(text, std::size_t(bytes));
        else
            row[std::size_t(column)].clear();
    }
}

Row readRow(sqlite3_stmt* statement) {
    Row row;
    readRow(statement, row);
    return row;
}

// The database holds a project's memory: created readable by the user alone, and an existing file left
// open to others by an older version is tightened. SQLite gives its journal the database file's mode.
void makeFilePrivate(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return; // the open below reports why
    struct stat info {};
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0077) != 0)
        (void)::fchmod(descriptor, info.st_mode & 0700);
    ::close(descriptor);
}

// SQLite would otherwise set up twenty cache pages in one block on the first open and write a header
// into each, a fresh page of memory apiece; the command-line program opens one database per run and
// reads a handful of pages, so pages are taken as they are needed. Effective only before SQLite's first
// use in the process (later it refuses the setting, harmlessly).
void configureLibraryOnce() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        return true;
    }();
    (void)configured;
}

} // namespace

Result<SQLiteDatabase> SQLiteDatabase::open(const std::string& path) {
    configureLibraryOnce();
    makeFilePrivate(path);
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(
        path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result == SQLITE_OK && handle) {
        sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
        return SQLiteDatabase(handle);
    }
    if (!handle)
        return std::unexpected(MemoryError::sqlite("Unable to open database."));
    std::string message = messageOf(handle);
    sqlite3_close(handle);
    return std::unexpected(MemoryError::sqlite(std::move(message), result));
}

SQLiteDatabase::SQLiteDatabase(SQLiteDatabase&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

SQLiteDatabase& SQLiteDatabase::operator=(SQLiteDatabase&& other) noexcept {
    if (this != &other) {
        if (m_handle)
            sqlite3_close(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

SQLiteDatabase::~SQLiteDatabase() {
    if (m_handle)
        sqlite3_close(m_handle);
}

std::string SQLiteDatabase::lastMessage() const {
    return messageOf(m_handle);
}

bool SQLiteDatabase::lastFailureWasOnDisk() const {
    return m_handle && isDiskFailure(sqlite3_extended_errcode(m_handle));
}

void SQLiteDatabase::reconnectAfterDiskFailure() {
    if (!m_handle)
        return;
    const char* name = sqlite3_db_filename(m_handle, "main");
    if (!name || !*name)
        return;
    const std::string path(name);
    // Refused while a statement is still open; the connection then stays as it is.
    if (sqlite3_close(m_handle) != SQLITE_OK)
        return;
    m_handle = nullptr;
    auto reopened = open(path);
    if (!reopened)
        return;
    *this = std::move(*reopened);
    // The first read finds the journal hot and rolls it back.
    (void)execute("SELECT count(*) FROM sqlite_master;");
}

Result<void> SQLiteDatabase::execute(const std::string& sql) {
    if (!m_handle)
        return std::unexpected(MemoryError::sqlite(closedError));
    char* error = nullptr;
    const int result = sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &error);
    if (result == SQLITE_OK)
        return {};
    std::string message = error && *error ? std::string(error) : messageOf(m_handle);
    sqlite3_free(error);
    return std::unexpected(MemoryError::sqlite(std::move(message), result));
}

Result<SQLiteStatement> SQLiteDatabase::prepare(const std::string& sql) {
    if (!m_handle)
        return std::unexpected(MemoryError::sqlite(closedError));
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        if (statement)
            sqlite3_finalize(statement);
        return std::unexpected(MemoryError::sqlite(messageOf(m_handle), result));
    }
    return SQLiteStatement(m_handle, statement);
}

Result<std::vector<Row>> SQLiteDatabase::query(const std::string& sql) {
    return andThen(prepare(sql), [](SQLiteStatement statement) { return statement.rows(); });
}

SQLiteStatement::SQLiteStatement(SQLiteStatement&& other) noexcept
    : m_database(other.m_database), m_statement(std::exchange(other.m_statement, nullptr)) {}

SQLiteStatement& SQLiteStatement::operator=(SQLiteStatement&& other) noexcept {
    if (this != &other) {
        if (m_statement)
            sqlite3_finalize(m_statement);
        m_database = other.m_database;
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

SQLiteStatement::~SQLiteStatement() {
    if (m_statement)
        sqlite3_finalize(m_statement);
}

void SQLiteStatement::bind(int position, std::string_view text) {
    sqlite3_bind_text(m_statement, position, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void SQLiteStatement::bindUntilRun(int position, std::string_view text) {
    sqlite3_bind_text(m_statement, position, text.data(), int(text.size()), SQLITE_STATIC);
}

void SQLiteStatement::bind(int position, std::int64_t number) {
    sqlite3_bind_int64(m_statement, position, number);
}

Result<void> SQLiteStatement::run() {
    const int result = sqlite3_step(m_statement);
    // The error text belongs to the failed step; read it before reset can replace it.
    const bool failed = result != SQLITE_DONE && result != SQLITE_ROW;
    std::string message = failed ? messageOf(m_database) : std::string();
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    if (failed)
        return std::unexpected(MemoryError::sqlite(std::move(message), result));
    return {};
}

Result<std::vector<Row>> SQLiteStatement::rows() {
    std::vector<Row> rows;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(m_statement)) == SQLITE_ROW)
        rows.push_back(readRow(m_statement));
    const bool failed = result != SQLITE_DONE;
    std::string message = failed ? messageOf(m_database) : std::string();
    sqlite3_reset(m_statement);
    if (failed)
        return std::unexpected(MemoryError::sqlite(std::move(message), result));
    return rows;
}

Result<void> SQLiteStatement::eachRow(const std::function<Result<void>(const Row&)>& take) {
    int result = SQLITE_ROW;
    Row row;
    while ((result = sqlite3_step(m_statement)) == SQLITE_ROW) {
        readRow(m_statement, row);
        if (auto taken = take(row); !taken) {
            sqlite3_reset(m_statement);
            return taken;
        }
    }
    const bool failed = result != SQLITE_DONE;
    std::string message = failed ? messageOf(m_database) : std::string();
    sqlite3_reset(m_statement);
    if (failed)
        return std::unexpected(MemoryError::sqlite(std::move(message), result));
    return {};
}

Result<SQLiteTransaction> SQLiteTransaction::begin(SQLiteDatabase& database, Kind kind, Cache cache) {
    // Every call opens its own connection and reads most pages at most once: a small page cache spares a
    // search over a large memory from allocating a copy of the file it only passes through. The large
    // one holds the indexes that every insert of a rewrite walks, and not much more: the rows themselves
    // are written once and never read again, and each megabyte of cache is memory the system must first
    // hand over page by page. The setting reads the schema, so it waits for the lock like any statement;
    // it is made here, as the first statement of the transaction, so that a busy database is waited for
    // once per call, not once for the setting and again for the transaction.
    if (auto begun = database.execute(kind == Kind::write ? "BEGIN IMMEDIATE;" : "BEGIN;"); !begun)
        return std::unexpected(begun.error());
    SQLiteTransaction transaction(&database);
    if (auto sized = database.execute(cache == Cache::small ? "PRAGMA cache_size = -256;"
                                                            : "PRAGMA cache_size = -8192;");
        !sized)
        return std::unexpected(sized.error());
    return transaction;
}

SQLiteTransaction::~SQLiteTransaction() {
    if (!m_database)
        return;
    const bool onDisk = m_database->lastFailureWasOnDisk();
    (void)m_database->execute("ROLLBACK;");
    if (onDisk)
        m_database->reconnectAfterDiskFailure();
}

Result<void> SQLiteTransaction::commit() {
    SQLiteDatabase* database = std::exchange(m_database, nullptr);
    if (!database)
        return std::unexpected(MemoryError::sqlite(closedError));
    if (auto committed = database->execute("COMMIT;"); !committed) {
        const bool onDisk = database->lastFailureWasOnDisk();
        (void)database->execute("ROLLBACK;");
        if (onDisk)
            database->reconnectAfterDiskFailure();
        return committed;
    }
    return {};
}

} // namespace corvane::memorycore
