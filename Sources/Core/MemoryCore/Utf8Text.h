#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts here are UTF-8 in std::string. The rules match what the Qt side of the store does with QString,
// because both write one database and must store the same bytes for the same change.
namespace corvane::memorycore {

bool isValidUtf8(std::string_view text);
// The code points of valid UTF-8 (an invalid sequence gives U+FFFD per bad byte).
std::u32string codePoints(std::string_view text);
std::string utf8(std::u32string_view codePoints);
void appendUtf8(std::string& text, char32_t codePoint);

// QChar::isSpace: tab to carriage return, space, next line, no-break space and the Unicode separators.
bool isSpace(char32_t codePoint);
// QString::trimmed: white space (isSpace) removed at both ends.
std::string trimmed(std::string_view text);
// QString::compare(a, b, Qt::CaseInsensitive) == 0: equal after simple case folding of each code point.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// QString::startsWith(prefix, Qt::CaseInsensitive).
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// QString::toLower.
std::string toLower(std::string_view text);

// Characters as people count them: extended grapheme clusters (ICU's character break iterator).
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters (the whole text when it has fewer).
std::string leftGraphemes(std::string_view text, std::size_t count);

} // namespace corvane::memorycore
