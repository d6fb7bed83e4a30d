/*
 * Hands the index rules to the memory core, converting text on the way in and out; the converted
 * standard text is kept after first use.
 */
#include "Projects/ProjectMemoryIndex.h"

#include "MemoryCore/IndexText.h"
#include "Projects/MemoryCoreBridge.h"

namespace corvane::ProjectMemoryStore {

const QString& defaultIndexText() {
    static const QString text = bridge::qtText(memorycore::defaultIndexText());
    return text;
}

QString normalizeIndex(const QString& index) {
    return bridge::qtText(memorycore::normalizeIndex(bridge::coreText(index)));
}

} // namespace corvane::ProjectMemoryStore
