#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane::test {

// How long one test may run before it is taken for hung: inside the 300 s CTest gives each test in
// `make test`, and beyond what any test takes on a busy machine.
inline constexpr std::chrono::seconds testDeadline{240};

// CTest ends a test that runs past its time limit with "Subprocess killed" and nothing more: not which
// wait never ended, nor where. Every wait of a test has a ceiling of its own, so a test that runs this long
// is stuck in a call that has none; it is ended here first, with its name, its running time and where each
// of its threads stands (through gdb, where there is one).
class TestDeadline : public testing::EmptyTestEventListener {
public:
    TestDeadline() : m_watcher([this] { watch(); }) {
        // The debugger attaches to this process, which a restricted ptrace setting allows only when asked.
        (void)::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    }
    ~TestDeadline() override {
        {
            const std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_watcher.join();
    }
    TestDeadline(const TestDeadline&) = delete;
    TestDeadline& operator=(const TestDeadline&) = delete;

    void OnTestStart(const testing::TestInfo& test) override {
        {
            const std::lock_guard lock(m_mutex);
            m_name = std::string(test.test_suite_name()) + "." + test.name();
            m_deadline = std::chrono::steady_clock::now() + testDeadline;
            m_running = true;
        }
        m_changed.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override {
        {
            const std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_changed.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_ending) {
            if (!m_running) {
                m_changed.wait(lock);
                continue;
            }
            if (m_changed.wait_until(lock, m_deadline) != std::cv_status::timeout || !m_running ||
                std::chrono::steady_clock::now() < m_deadline)
                continue;
            std::fprintf(stderr,
                         "\n%s did not end within %lld s, beyond every wait it may make: it is stopped here. "
                         "Its threads stood at:\n",
                         m_name.c_str(), static_cast<long long>(testDeadline.count()));
            std::fflush(stderr);
            printThreads();
            std::fprintf(stderr, "%s: stopped after %lld s\n", m_name.c_str(),
                         static_cast<long long>(testDeadline.count()));
            std::fflush(stderr);
            std::_Exit(1);
        }
    }

    static void printThreads() {
        const std::string pid = std::to_string(::getpid());
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
            ::execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-nx", "-ex", "thread apply all bt",
                     static_cast<char*>(nullptr));
            std::fprintf(stderr, "(no gdb to show them)\n");
            std::_Exit(127);
        }
        if (child > 0) {
            int status = 0;
            (void)::waitpid(child, &status, 0);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_name;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_running = false;
    bool m_ending = false;
    std::thread m_watcher;
};

} // namespace corvane::test
