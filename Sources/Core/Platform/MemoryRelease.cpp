#include "Platform/MemoryRelease.h"

#include <cstdlib> // defines __GLIBC__ on the C library that has malloc_trim
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvane {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    // Returns free pages in every arena, not only at the top of the main heap.
    ::malloc_trim(0);
#endif
}

} // namespace corvane
