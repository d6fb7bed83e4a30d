#include "Projects/SQLiteDatabase.h"

#include "Platform/Expected.h"
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

const QString unknownError = QStringLiteral("Unknown SQLite error.");
const QString closedError = QStringLiteral("Database is closed.");

QString messageOf(sqlite3* handle) {
    if (handle) {
        if (const char* message = sqlite3_errmsg(handle); message && *message)
            return QString::fromUtf8(message);
    }
    return unknownError;
}

QStringList readRow(sqlite3_stmt* statement) {
    const int count = sqlite3_column_count(statement);
    QStringList row;
    row.reserve(count);
    for (int column = 0; column < count; ++column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        const int bytes = sqlite3_column_bytes(statement, column);
        row.append(text ? QString::fromUtf8(text, bytes) : QString());
    }
    return row;
}

// The database holds a project's memory: created readable by the user alone, and an existing file left
// open to others by an older version is tightened. SQLite gives its journal the database file's mode.
void makeFilePrivate(const QByteArray& path) {
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

MemoryResult<SQLiteDatabase> SQLiteDatabase::open(const QString& path) {
    configureLibraryOnce();
    const QByteArray nativePath = QFile::encodeName(path);
    makeFilePrivate(nativePath);
    sqlite3* handle = nullptr;
    const int result =
        sqlite3_open_v2(nativePath.constData(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (result == SQLITE_OK && handle) {
        sqlite3_busy_timeout(handle, 3000);
        // Every call opens its own connection and reads most pages at most once: a small page cache
        // spares a search over a large memory from allocating a copy of the file it only passes through.
        sqlite3_exec(handle, "PRAGMA cache_size = -256;", nullptr, nullptr, nullptr);
        return SQLiteDatabase(handle);
    }
    if (!handle)
        return std::unexpected(ProjectMemoryError::sqlite(QStringLiteral("Unable to open database.")));
    const QString message = messageOf(handle);
    sqlite3_close(handle);
    return std::unexpected(ProjectMemoryError::sqlite(message));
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

QString SQLiteDatabase::lastMessage() const {
    return messageOf(m_handle);
}

MemoryResult<void> SQLiteDatabase::execute(const QString& sql) {
    if (!m_handle)
        return std::unexpected(ProjectMemoryError::sqlite(closedError));
    char* error = nullptr;
    const int result = sqlite3_exec(m_handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (result == SQLITE_OK)
        return {};
    QString message = error && *error ? QString::fromUtf8(error) : messageOf(m_handle);
    sqlite3_free(error);
    return std::unexpected(ProjectMemoryError::sqlite(message));
}

MemoryResult<SQLiteStatement> SQLiteDatabase::prepare(const QString& sql) {
    if (!m_handle)
        return std::unexpected(ProjectMemoryError::sqlite(closedError));
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const int result = sqlite3_prepare_v2(m_handle, text.constData(), -1, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        if (statement)
            sqlite3_finalize(statement);
        return std::unexpected(ProjectMemoryError::sqlite(messageOf(m_handle)));
    }
    return SQLiteStatement(m_handle, statement);
}

MemoryResult<QList<QStringList>> SQLiteDatabase::query(const QString& sql) {
    auto statement = prepare(sql);
    if (!statement)
        return std::unexpected(statement.error());
    return statement->rows();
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

void SQLiteStatement::bind(int position, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(m_statement, position, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void SQLiteStatement::bind(int position, qint64 number) {
    sqlite3_bind_int64(m_statement, position, number);
}

MemoryResult<void> SQLiteStatement::run() {
    const int result = sqlite3_step(m_statement);
    // The error text belongs to the failed step; read it before reset can replace it.
    const QString message = result == SQLITE_DONE || result == SQLITE_ROW ? QString() : messageOf(m_database);
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    if (!message.isNull())
        return std::unexpected(ProjectMemoryError::sqlite(message));
    return {};
}

MemoryResult<QList<QStringList>> SQLiteStatement::rows() {
    QList<QStringList> rows;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(m_statement)) == SQLITE_ROW)
        rows.append(readRow(m_statement));
    const QString message = result == SQLITE_DONE ? QString() : messageOf(m_database);
    sqlite3_reset(m_statement);
    if (!message.isNull())
        return std::unexpected(ProjectMemoryError::sqlite(message));
    return rows;
}

MemoryResult<void>
SQLiteStatement::eachRow(const std::function<MemoryResult<void>(const QStringList&)>& take) {
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(m_statement)) == SQLITE_ROW) {
        if (auto taken = take(readRow(m_statement)); !taken) {
            sqlite3_reset(m_statement);
            return taken;
        }
    }
    const QString message = result == SQLITE_DONE ? QString() : messageOf(m_database);
    sqlite3_reset(m_statement);
    if (!message.isNull())
        return std::unexpected(ProjectMemoryError::sqlite(message));
    return {};
}

MemoryResult<SQLiteTransaction> SQLiteTransaction::begin(SQLiteDatabase& database, Kind kind) {
    const QString statement =
        kind == Kind::write ? QStringLiteral("BEGIN IMMEDIATE;") : QStringLiteral("BEGIN;");
    return transform(database.execute(statement), [&database] { return SQLiteTransaction(&database); });
}

SQLiteTransaction::~SQLiteTransaction() {
    if (m_database)
        (void)m_database->execute(QStringLiteral("ROLLBACK;"));
}

MemoryResult<void> SQLiteTransaction::commit() {
    SQLiteDatabase* database = std::exchange(m_database, nullptr);
    if (!database)
        return std::unexpected(ProjectMemoryError::sqlite(QStringLiteral("Database is closed.")));
    if (auto committed = database->execute(QStringLiteral("COMMIT;")); !committed) {
        (void)database->execute(QStringLiteral("ROLLBACK;"));
        return committed;
    }
    return {};
}

} // namespace corvane
