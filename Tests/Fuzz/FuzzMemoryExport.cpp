#include "FuzzSupport.h"
#include "MemoryCore/MemoryImport.h"
#include "Projects/ProjectMemoryExport.h"

#include <string_view>

// A memory export that `memory import` reads: a file the user may have been handed by anyone. The import
// reads it as a stream; whatever it takes, a whole-document read takes too, and the other way round.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QByteArray bytes = fuzz::bytes(data, size);
    const bool streamed =
        memorycore::checkExport(
            memorycore::memoryBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))))
            .has_value();
    const bool whole = ProjectMemoryStore::decodeExportBundle(bytes).has_value();
    if (streamed != whole)
        fuzz::finding("the streaming import and a whole-document read disagree about a memory export");
    return 0;
}
