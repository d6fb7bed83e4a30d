#pragma once

#include <csignal>
#include <sys/resource.h>

namespace corvane::test {

// Lowers one resource limit of this process for the life of the object.
class ResourceLimit {
public:
    ResourceLimit(int resource, rlim_t soft) : m_resource(resource) {
        ::getrlimit(m_resource, &m_saved);
        const rlimit lowered{soft, m_saved.rlim_max};
        m_applied = ::setrlimit(m_resource, &lowered) == 0;
    }
    ~ResourceLimit() { ::setrlimit(m_resource, &m_saved); }
    ResourceLimit(const ResourceLimit&) = delete;
    ResourceLimit& operator=(const ResourceLimit&) = delete;
    bool applied() const { return m_applied; }

private:
    int m_resource;
    rlimit m_saved{};
    bool m_applied = false;
};

// A file-size limit fails every write past `bytes` the way a full disk does, without filling one: the
// write gets EFBIG ("File too large") instead of the signal that would end the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
        : m_previous(::signal(SIGXFSZ, SIG_IGN)), m_limit(RLIMIT_FSIZE, bytes) {}
    ~FileSizeLimit() = default;
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool applied() const { return m_limit.applied(); }

private:
    struct RestoreHandler {
        explicit RestoreHandler(void (*handler)(int)) : previous(handler) {}
        ~RestoreHandler() { ::signal(SIGXFSZ, previous); }
        void (*previous)(int);
    } m_previous;
    ResourceLimit m_limit; // lifted before the handler comes back
};

} // namespace corvane::test
