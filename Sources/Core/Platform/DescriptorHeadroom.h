#pragma once

#include <optional>

namespace corvane {

// How many file descriptors this process holds, and how many it may hold (its soft limit).
struct DescriptorUse {
    long open = 0;
    long limit = 0;

    long free() const { return limit > open ? limit - open : 0; }
};

// Read from /proc/self/fd and RLIMIT_NOFILE; nothing where they cannot be read, or where there is no limit.
// Every pipe, socket and thread's wake-up the program makes takes one, and a thread whose event loop gets
// none ends the program (GLib aborts); work that needs several is better refused while some are left.
std::optional<DescriptorUse> descriptorUse();

} // namespace corvane
