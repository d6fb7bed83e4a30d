#pragma once

#include "MemoryCore/Database.h"
#include "Projects/ProjectMemoryStore.h"

#include <QList>
#include <QStringList>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvane::test {

// A connection of its own to a project's database, outside the store.
inline std::expected<memorycore::SQLiteDatabase, memorycore::MemoryError>
openProjectDatabase(const QString& projectPath) {
    const auto path = ProjectMemoryStore::databasePath(projectPath);
    EXPECT_TRUE(path.has_value());
    return memorycore::SQLiteDatabase::open(path.value_or(QString()).toStdString());
}

inline QList<QStringList> qtRows(const std::vector<memorycore::Row>& rows) {
    QList<QStringList> result;
    for (const memorycore::Row& row : rows) {
        QStringList columns;
        for (const std::string& column : row)
            columns.append(QString::fromStdString(column));
        result.append(columns);
    }
    return result;
}

// Rows of a query against a project's database, through a connection of its own.
inline QList<QStringList> queryProject(const QString& projectPath, const QString& sql) {
    auto db = openProjectDatabase(projectPath);
    EXPECT_TRUE(db.has_value());
    if (!db)
        return {};
    auto rows = db->query(sql.toStdString());
    EXPECT_TRUE(rows.has_value()) << (rows ? "" : rows.error().description());
    return rows ? qtRows(*rows) : QList<QStringList>();
}

inline void executeProject(const QString& projectPath, const QString& sql) {
    auto db = openProjectDatabase(projectPath);
    ASSERT_TRUE(db.has_value());
    auto done = db->execute(sql.toStdString());
    ASSERT_TRUE(done.has_value()) << done.error().description();
}

// Runs `work` in a forked child process; the child's exit status is `work`'s result (0 for success).
inline pid_t forkChild(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work());
    return pid;
}

inline int waitChild(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that holds the project's database in an immediate transaction for `hold`, and returns once the
// child has the lock.
inline pid_t holdDatabaseLock(const QString& projectPath, std::chrono::milliseconds hold) {
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const std::string path = ProjectMemoryStore::databasePath(projectPath)->toStdString();
    const pid_t pid = forkChild([&]() {
        ::close(pipeEnds[0]);
        auto db = memorycore::SQLiteDatabase::open(path);
        if (!db || !db->execute("BEGIN IMMEDIATE;"))
            return 2;
        const char ready = 1;
        (void)::write(pipeEnds[1], &ready, 1);
        std::this_thread::sleep_for(hold);
        return db->execute("COMMIT;") ? 0 : 3;
    });
    ::close(pipeEnds[1]);
    char ready = 0;
    EXPECT_EQ(::read(pipeEnds[0], &ready, 1), 1);
    ::close(pipeEnds[0]);
    return pid;
}

// A child that holds the project's database in an immediate transaction until `release()` (or, should
// the test die, a minute). A waiter's time-out is then tested without racing the holder's own clock,
// which a busy machine can stretch past any fixed hold.
struct HeldDatabaseLock {
    pid_t pid = -1;
    int releaseEnd = -1;

    // Lets the child commit; returns its exit status (0: it held and committed).
    int release() {
        const char go = 1;
        (void)::write(releaseEnd, &go, 1);
        ::close(releaseEnd);
        return waitChild(pid);
    }
};

inline HeldDatabaseLock holdDatabaseLockUntilReleased(const QString& projectPath) {
    int readyPipe[2];
    int releasePipe[2];
    EXPECT_EQ(::pipe(readyPipe), 0);
    EXPECT_EQ(::pipe(releasePipe), 0);
    const std::string path = ProjectMemoryStore::databasePath(projectPath)->toStdString();
    const pid_t pid = forkChild([&]() {
        ::close(readyPipe[0]);
        ::close(releasePipe[1]);
        auto db = memorycore::SQLiteDatabase::open(path);
        if (!db || !db->execute("BEGIN IMMEDIATE;"))
            return 2;
        const char ready = 1;
        (void)::write(readyPipe[1], &ready, 1);
        pollfd release{releasePipe[0], POLLIN, 0};
        (void)::poll(&release, 1, 60000);
        return db->execute("COMMIT;") ? 0 : 3;
    });
    ::close(readyPipe[1]);
    ::close(releasePipe[0]);
    char ready = 0;
    EXPECT_EQ(::read(readyPipe[0], &ready, 1), 1);
    ::close(readyPipe[0]);
    return HeldDatabaseLock{pid, releasePipe[1]};
}

} // namespace corvane::test
