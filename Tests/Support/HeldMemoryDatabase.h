#pragma once

#include "MemoryCore/Database.h"

#include <future>
#include <string>
#include <thread>

namespace corvane::test {

// Another program's connection that holds a memory database in an exclusive transaction, so that nobody
// else reads or writes it, until `release()`. A thread of the test stands in for the program: SQLite keeps
// the locks of two connections of one process apart as it does those of two processes. Nothing here
// counts time: the test decides when the holder lets go (on a turn of the event loop it watches, say).
class HeldMemoryDatabase {
public:
    explicit HeldMemoryDatabase(const std::string& path) {
        std::promise<bool> ready;
        std::future<bool> held = ready.get_future();
        m_thread = std::thread([path, ready = std::move(ready), released = m_release.get_future()]() mutable {
            auto database = memorycore::SQLiteDatabase::open(path);
            const bool holds = database && database->execute("BEGIN EXCLUSIVE;");
            ready.set_value(holds);
            if (!holds)
                return;
            released.wait();
            (void)database->execute("ROLLBACK;");
        });
        m_holds = held.get();
    }
    ~HeldMemoryDatabase() {
        release();
        m_thread.join();
    }
    HeldMemoryDatabase(const HeldMemoryDatabase&) = delete;
    HeldMemoryDatabase& operator=(const HeldMemoryDatabase&) = delete;

    bool holds() const { return m_holds; }
    bool released() const { return m_released; }
    void release() {
        if (!std::exchange(m_released, true))
            m_release.set_value();
    }

private:
    std::promise<void> m_release;
    std::thread m_thread;
    bool m_holds = false;
    bool m_released = false;
};

} // namespace corvane::test
