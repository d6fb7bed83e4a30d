#include "Platform/DescriptorHeadroom.h"

#include <cerrno>
#include <dirent.h>
#include <sys/resource.h>

namespace corvane {

std::optional<DescriptorUse> descriptorUse() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) {
        // Refused for want of a descriptor: none is free.
        if (errno == EMFILE || errno == ENFILE)
            return DescriptorUse{long(limit.rlim_cur), long(limit.rlim_cur)};
        return std::nullopt;
    }
    long entries = 0;
    while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.')
            ++entries;
    ::closedir(folder);
    // The listing's own descriptor is counted among the entries and is closed again.
    return DescriptorUse{entries > 0 ? entries - 1 : 0, long(limit.rlim_cur)};
}

} // namespace corvane
