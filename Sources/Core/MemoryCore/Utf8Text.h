#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The part of `text` that trimmed keeps, as it stands: bytes that are no UTF-8 are left, where trimmed
// replaces them.
std::string_view trimmedView(std::string_view text);
// What trimmed gives, cut from `text`'s own storage where it is well-formed: a large text is not copied.
std::string trimmedInPlace(std::string&& text);
// QString::compare(a, b, Qt::CaseInsensitive) == 0: equal after simple case folding of each code point.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The text with simple case folding of each code point: two texts are equalsIgnoringCase exactly when
// their folded forms are equal.
std::string caseFolded(std::string_view text);
// QString::startsWith(prefix, Qt::CaseInsensitive).
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// QString::toLower.
std::string toLower(std::string_view text);

// Characters as people count them: extended grapheme clusters (ICU's character break iterator).
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters (the whole text when it has fewer).
std::string leftGraphemes(std::string_view text, std::size_t count);
// The byte offset at which each grapheme cluster of the well-formed `text` starts, then its size.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

// QString::indexOf(needle, 0, Qt::CaseInsensitive) over well-formed texts: where the first run of code
// points equal to the needle's after simple case folding starts, and its length, both in bytes.
struct Match {
    std::size_t offset = 0;
    std::size_t length = 0;
};
std::optional<Match> findIgnoringCase(std::string_view text, std::string_view needle);

} // namespace corvane::memorycore
