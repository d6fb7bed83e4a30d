#include "MemoryCore/Utf8Text.h"

#include "Platform/ThreadCharacterBreaks.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace corvane::memorycore {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The code point of the well-formed sequence at `position` and its length in bytes, or a length of 0
// when the bytes there are not one (overlong forms, surrogates and values past U+10FFFF included).
struct Decoded {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

Decoded decodeAt(std::string_view text, std::size_t position) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[position + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    if (text.size() - position < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(i)))
            return {};
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {};
    return {codePoint, length};
}

// Where the run of ASCII bytes from `position` ends. Texts are mostly ASCII, so 32 bytes are looked at
// at a time, then eight.
std::size_t endOfAscii(std::string_view text, std::size_t position) {
    constexpr std::uint64_t highBits = 0x8080808080808080;
    const auto word = [&text](std::size_t at) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, text.data() + at, sizeof bytes);
        return bytes;
    };
    while (text.size() - position >= 32 &&
           ((word(position) | word(position + 8) | word(position + 16) | word(position + 24)) & highBits) ==
               0)
        position += 32;
    while (text.size() - position >= 8 && (word(position) & highBits) == 0)
        position += 8;
    while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80)
        ++position;
    return position;
}

// Calls `visit` with each code point; a byte that starts no well-formed sequence is one U+FFFD, as
// QString::fromUtf8 reads it.
template <typename Visit> void forEachCodePoint(std::string_view text, Visit&& visit) {
    std::size_t position = 0;
    while (position < text.size()) {
        const Decoded decoded = decodeAt(text, position);
        if (decoded.length == 0) {
            visit(replacementCharacter);
            ++position;
        } else {
            visit(decoded.codePoint);
            position += decoded.length;
        }
    }
}

// The well-formed text as it is, anything else with its bad bytes replaced, so that every later step
// sees what the Qt side sees after decoding.
std::string sanitized(std::string_view text) {
    if (isValidUtf8(text))
        return std::string(text);
    std::string result;
    result.reserve(text.size() + 8);
    forEachCodePoint(text, [&](char32_t c) { appendUtf8(result, c); });
    return result;
}

// Simple case folding, one code point to one. ICU's tables and Qt's agree on every code point here (a
// test checks them all, so a library update that makes them drift shows at once).
char32_t foldCase(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// ICU's simple lower-case mapping; U+0130 is the one letter whose unconditional full mapping (which
// QString::toLower applies) is longer than one code point.
void appendLower(std::string& text, char32_t c) {
    if (c < 0x80) {
        text.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
        return;
    }
    if (c == 0x130) {
        text += "i\xCC\x87";
        return;
    }
    appendUtf8(text, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
}

// Plain ASCII but for CR (which joins a following LF) has one character per byte.
bool isSimple(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// Calls `boundary` with the byte offset after each grapheme cluster of the well-formed `text` until it
// returns false. Without ICU's data, clusters fall back to code points.
template <typename Boundary> void forEachGraphemeEnd(std::string_view text, Boundary&& boundary) {
    if (isSimple(text)) {
        for (std::size_t i = 1; i <= text.size(); ++i)
            if (!boundary(i))
                return;
        return;
    }
    // ICU's boundaries are 32-bit offsets: a longer text is stepped by code point.
    UBreakIterator* iterator =
        text.size() <= std::size_t(std::numeric_limits<int32_t>::max()) ? threadCharacterBreaks() : nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext =
        iterator ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status) : nullptr;
    if (utext && U_SUCCESS(status))
        ubrk_setUText(iterator, utext, &status);
    if (!utext || U_FAILURE(status)) {
        if (utext)
            utext_close(utext);
        std::size_t position = 0;
        while (position < text.size()) {
            position += std::max<std::size_t>(1, decodeAt(text, position).length);
            if (!boundary(position))
                return;
        }
        return;
    }
    ubrk_first(iterator);
    for (int32_t next = ubrk_next(iterator); next != UBRK_DONE; next = ubrk_next(iterator))
        if (!boundary(static_cast<std::size_t>(next)))
            break;
    // The iterator keeps a pointer to the UText; it must not outlive this call.
    ubrk_setText(iterator, nullptr, 0, &status);
    utext_close(utext);
}

} // namespace

bool isValidUtf8(std::string_view text) {
    std::size_t position = 0;
    while ((position = endOfAscii(text, position)) < text.size()) {
        const std::size_t length = decodeAt(text, position).length;
        if (length == 0)
            return false;
        position += length;
    }
    return true;
}

std::u32string codePoints(std::string_view text) {
    std::u32string result;
    result.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c) { result.push_back(c); });
    return result;
}

std::string utf8(std::u32string_view codePoints) {
    std::string result;
    result.reserve(codePoints.size());
    for (const char32_t c : codePoints)
        appendUtf8(result, c);
    return result;
}

void appendUtf8(std::string& text, char32_t codePoint) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        codePoint = replacementCharacter;
    if (codePoint < 0x80) {
        text.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        text.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        text.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        text.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool isSpace(char32_t c) {
    if (c == 0x20 || (c >= 0x09 && c <= 0x0D))
        return true;
    if (c < 0x80)
        return false;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimmedView(std::string_view text) {
    // Every space is one code point of at most three bytes, so the ends can be read without decoding
    // the whole text.
    const auto spaceBefore = [&](std::size_t end) -> std::size_t {
        for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
            const Decoded decoded = decodeAt(text, end - length);
            if (decoded.length == length)
                return isSpace(decoded.codePoint) ? length : 0;
        }
        return 0;
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Decoded decoded = decodeAt(text, begin);
        if (decoded.length == 0 || !isSpace(decoded.codePoint))
            break;
        begin += decoded.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t length = spaceBefore(end);
        if (length == 0)
            break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text) {
    return sanitized(trimmedView(text));
}

std::string trimmedInPlace(std::string&& text) {
    if (!isValidUtf8(text))
        return trimmed(text);
    const std::string_view kept = trimmedView(text);
    if (kept.empty())
        return {};
    const std::size_t begin = std::size_t(kept.data() - text.data());
    text.resize(begin + kept.size());
    text.erase(0, begin);
    return std::move(text);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    const std::u32string left = codePoints(a);
    const std::u32string right = codePoints(b);
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char32_t x, char32_t y) { return x == y || foldCase(x) == foldCase(y); });
}

std::string caseFolded(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return toLower(text);
    std::string folded;
    folded.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c) { appendUtf8(folded, foldCase(c)); });
    return folded;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // The same leading bytes decode the same, unless the prefix ends inside a sequence.
    if (text.starts_with(prefix) && isValidUtf8(prefix))
        return true;
    const std::u32string whole = codePoints(text);
    const std::u32string start = codePoints(prefix);
    return start.size() <= whole.size() &&
           std::equal(start.begin(), start.end(), whole.begin(),
                      [](char32_t x, char32_t y) { return x == y || foldCase(x) == foldCase(y); });
}

std::string toLower(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lower(text);
        for (char& c : lower)
            c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
        return lower;
    }
    std::string result;
    result.reserve(text.size());
    forEachCodePoint(text, [&](char32_t c) { appendLower(result, c); });
    return result;
}

std::size_t graphemeCount(std::string_view text) {
    const std::string checked = sanitized(text);
    if (isSimple(checked))
        return checked.size();
    std::size_t count = 0;
    forEachGraphemeEnd(checked, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string leftGraphemes(std::string_view text, std::size_t count) {
    const std::string checked = sanitized(text);
    if (count == 0)
        return {};
    std::size_t end = checked.size();
    std::size_t seen = 0;
    forEachGraphemeEnd(checked, [&](std::size_t boundary) {
        if (++seen < count)
            return true;
        end = boundary;
        return false;
    });
    return checked.substr(0, end);
}

std::vector<std::size_t> graphemeBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    forEachGraphemeEnd(text, [&](std::size_t boundary) {
        boundaries.push_back(boundary);
        return true;
    });
    return boundaries;
}

std::optional<Match> findIgnoringCase(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return Match{};
    const bool ascii = std::all_of(needle.begin(), needle.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && isSimple(text)) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                       [&](char a, char b) { return lower(a) == lower(b); });
        if (found == text.end())
            return std::nullopt;
        return Match{std::size_t(found - text.begin()), needle.size()};
    }
    std::u32string folded;
    forEachCodePoint(needle, [&](char32_t c) { folded.push_back(foldCase(c)); });
    // Code points of the text with the byte offset each starts at.
    std::u32string points;
    std::vector<std::size_t> starts;
    std::size_t position = 0;
    while (position < text.size()) {
        const Decoded decoded = decodeAt(text, position);
        points.push_back(foldCase(decoded.length ? decoded.codePoint : replacementCharacter));
        starts.push_back(position);
        position += std::max<std::size_t>(1, decoded.length);
    }
    starts.push_back(text.size());
    const auto found = std::search(points.begin(), points.end(), folded.begin(), folded.end());
    if (found == points.end())
        return std::nullopt;
    const std::size_t first = std::size_t(found - points.begin());
    return Match{starts[first], starts[first + folded.size()] - starts[first]};
}

} // namespace corvane::memorycore
