#pragma once

#include <cstddef>
#include <string_view>

namespace corvane::memorycore {

// The most one value given to the memory may hold: a text of an import file (a number's digits, a list's
// texts together) or the text of a command read from standard input. The memory's texts are far smaller;
// what holds more is refused as soon as the reading passes the limit, before any more of it is held.
inline constexpr std::size_t longestValue = 64'000'000;
inline constexpr std::string_view longestValueText = "64 MB";

} // namespace corvane::memorycore
