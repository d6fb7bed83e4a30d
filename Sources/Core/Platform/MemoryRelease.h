#pragma once

namespace corvane {

// Hands the memory that the program has freed but the allocator still keeps back to the system. The C
// library keeps freed blocks for reuse, and after one large burst (a very large network answer, say) it
// may keep a hundred megabytes it will not need again; the resident size then never comes down. Cheap
// enough to call after such a burst, not after every small allocation.
void releaseFreedMemory();

} // namespace corvane
