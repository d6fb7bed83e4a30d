#include "Support/Afterlife.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <new>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace corvane::test {

namespace {

// What the fault handler reads lives in fixed arrays: it may not allocate, lock or wait.
struct Region {
    std::uintptr_t begin = 0;
    std::size_t length = 0;
    std::atomic<bool> gone{false};
    char type[200] = {};
};

struct Touch {
    int region = 0;
    std::size_t offset = 0;
};

constexpr int maxRegions = 4096;
constexpr int maxTouches = 256;
Region regions[maxRegions];
std::atomic<int> regionCount{0};
Touch touches[maxTouches];
std::atomic<int> touchCount{0};
std::mutex registration;
std::once_flag handlerInstalled;
struct sigaction previousHandler {};
std::size_t pageSize = 0;

void say(const char* text) {
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

void onFault(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const int count = regionCount.load(std::memory_order_acquire);
    for (int index = 0; index < count; ++index) {
        const Region& region = regions[index];
        if (!region.gone.load(std::memory_order_acquire) || address < region.begin ||
            address >= region.begin + region.length)
            continue;
        if (const int slot = touchCount.fetch_add(1); slot < maxTouches)
            touches[slot] = {index, std::size_t(address - region.begin)};
        // Said at once too: if the dead object's contents lead the code into a crash later, the reason is
        // already in the test's output.
        say("A ");
        say(region.type);
        say(" was touched after its destructor ran.\n");
        // Let the touch through: the instruction runs again on an open page.
        ::mprotect(reinterpret_cast<void*>(address & ~std::uintptr_t(pageSize - 1)), pageSize,
                   PROT_READ | PROT_WRITE);
        return;
    }
    // A fault of anything else goes where it went before: a sanitizer's report, or the end of the program
    // once the faulting instruction runs again under the previous disposition.
    if ((previousHandler.sa_flags & SA_SIGINFO) && previousHandler.sa_sigaction) {
        previousHandler.sa_sigaction(signal, info, context);
        return;
    }
    if (previousHandler.sa_handler != SIG_DFL && previousHandler.sa_handler != SIG_IGN) {
        previousHandler.sa_handler(signal);
        return;
    }
    ::sigaction(signal, &previousHandler, nullptr);
}

void installHandler() {
    pageSize = std::size_t(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &previousHandler);
}

} // namespace

namespace afterlife {

void* open(std::size_t size, const std::type_info& type) {
    std::call_once(handlerInstalled, installHandler);
    const std::size_t length = (std::max<std::size_t>(size, 1) + pageSize - 1) / pageSize * pageSize;
    void* pages = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED)
        throw std::bad_alloc();
    const std::lock_guard lock(registration);
    const int index = regionCount.load(std::memory_order_relaxed);
    if (index == maxRegions) {
        say("Too many watched objects in one test program.\n");
        std::abort();
    }
    Region& region = regions[index];
    region.begin = reinterpret_cast<std::uintptr_t>(pages);
    region.length = length;
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::snprintf(region.type, sizeof region.type, "%s", status == 0 && readable ? readable : type.name());
    std::free(readable);
    regionCount.store(index + 1, std::memory_order_release);
    return pages;
}

void close(void* object, std::size_t) {
    const auto begin = reinterpret_cast<std::uintptr_t>(object);
    const std::lock_guard lock(registration);
    const int count = regionCount.load(std::memory_order_relaxed);
    for (int index = 0; index < count; ++index)
        if (regions[index].begin == begin) {
            // Zeroed, the dead object leads nowhere: its pointers to what it owned (freed by now) are null,
            // and Qt's containers read a zeroed one as empty.
            std::memset(object, 0, regions[index].length);
            regions[index].gone.store(true, std::memory_order_release);
            ::mprotect(object, regions[index].length, PROT_NONE);
            return;
        }
}

} // namespace afterlife

std::string touchesAfterDestruction() {
    std::string seen;
    const int count = std::min(touchCount.load(), maxTouches);
    for (int slot = 0; slot < count; ++slot)
        seen += std::string(regions[touches[slot].region].type) + " at byte " +
                std::to_string(touches[slot].offset) + "\n";
    return seen;
}

} // namespace corvane::test
