#include "FuzzSupport.h"
#include "Projects/ProjectMemoryExport.h"

// A memory export that `memory import` reads: a file the user may have been handed by anyone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const auto bundle = ProjectMemoryStore::decodeExportBundle(fuzz::bytes(data, size));
    if (bundle && !ProjectMemoryStore::decodeExportBundle(ProjectMemoryStore::encodeExportBundle(*bundle)))
        fuzz::finding("a decoded memory export does not decode after it is written");
    return 0;
}
