#pragma once

#include "MemoryCore/Record.h"

#include <string>

namespace corvane::lean {

// The full text of one record as `memory read` prints it: a "# path" heading, its metadata lines, an
// empty line and its body (the archived full text with `full`, else the content, marked when compacted).
std::string recordDetailText(const memorycore::Record& record, bool full, memorycore::Time now);

} // namespace corvane::lean
