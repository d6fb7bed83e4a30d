#pragma once

#include <string>
#include <string_view>

// The index of a project's memory: the retrieval rules shown above the memory tree.
namespace corvane::memorycore {

const std::string& defaultIndexText();

// An empty index, or one that still begins with the standard heading, becomes the current standard
// text; any other index is kept as its owner wrote it, trimmed.
std::string normalizeIndex(std::string_view index);

} // namespace corvane::memorycore
