/*
 * Converts bytes and tag lists to and from their text forms: Base64, a JSON array of strings, a
 * hexadecimal SHA-256 digest and a random UUID. The functions at the end are independent of each
 * other and share just the digit tables and some lookup tables built on first use. Tag lists are
 * read by a recursive parser that moves one cursor through the document and stops at the first
 * fault, whose message becomes the result. The hash is fed through update and closed by a single
 * finish, which pads the last block.
 */
#include "MemoryCore/Codec.h"

#include "MemoryCore/Utf8Text.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/random.h>
#include <utility>

namespace corvane::memorycore {

namespace {

// The position of a character is its six-bit value; base64Value holds the inverse mapping, so the
// two must change together.
constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char hexDigits[] = "0123456789abcdef";

// The -1 for a character outside the alphabet, "=" included, is what fromBase64 tests for by its
// sign.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

void appendUnicodeEscape(std::string& json, unsigned value) {
    json += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        json.push_back(hexDigits[(value >> shift) & 0xF]);
}

// Expects valid UTF-8, since every byte from 0x20 up that is no quote or backslash is copied
// through as it is.
void appendJsonString(std::string& json, std::string_view text) {
    json.push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\b':
            json += "\\b";
            break;
        case '\f':
            json += "\\f";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default:
            // Where char is signed, a UTF-8 byte such as 0xC3 is negative; without the cast it
            // would count as a control character and be escaped.
            if (static_cast<unsigned char>(c) < 0x20)
                appendUnicodeEscape(json, static_cast<unsigned char>(c));
            else
                json.push_back(c);
        }
    }
    json.push_back('"');
}

// A reader that accepts exactly the documents QJsonDocument::fromJson accepts and, for the others,
// names the error it reports: the tag lists the Qt side wrote must read the same here, and a damaged
// one must fail with the same text. Hence its leniencies (an unknown escape stands for its letter, a
// number may start with its point) and the order in which it notices faults.
class TagsReader {
public:
    // Keeps a view, so the bytes must outlive the reader. The cursor and the collected tags are
    // not reset, so one reader serves one call of read().
    explicit TagsReader(std::string_view json) : m_json(json) {}

    std::expected<std::vector<std::string>, std::string> read() {
        if (m_json.substr(0, 3) == "\xEF\xBB\xBF")
            m_position = 3;
        const char token = nextToken();
        bool isArray = false;
        if (token == '[') {
            isArray = true;
            m_topLevel = true;
            if (!parseArray())
                return std::unexpected(m_error);
        } else if (token == '{') {
            // An object can't be a tag list, but it is parsed to its end all the same: a damaged
            // one reports its own syntax fault, an intact one gets the message about the expected
            // array.
            if (!parseObject())
                return std::unexpected(m_error);
        } else {
            return std::unexpected(std::string(illegalValue));
        }
        if (eatSpace())
            return std::unexpected(std::string("garbage at the end of the document"));
        // Checked last, so syntax faults win over wrong types: "[1,]" fails for its comma, "[1]"
        // for not holding strings.
        if (!isArray || !m_onlyStrings)
            return std::unexpected(std::string("Expected a JSON array of tags."));
        return std::move(m_tags);
    }

private:
    static constexpr const char* illegalValue = "illegal value";
    // Counts arrays and objects together and bounds the recursion: 1024 open levels pass, the next
    // one fails.
    static constexpr int nestingLimit = 1024;

    bool atEnd() const { return m_position >= m_json.size(); }
    // Needs a character at the cursor; callers check atEnd() or eatSpace() first.
    char current() const { return m_json[m_position]; }

    // Returns false so that a parse method can record the message and give up in one statement;
    // its callers pass the false on without changing the message.
    bool fail(const char* error) {
        m_error = error;
        return false;
    }

    // Tells whether a character is left after the white space, so a true result also means
    // current() may be read.
    bool eatSpace() {
        while (!atEnd()) {
            const char c = current();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++m_position;
        }
        return !atEnd();
    }

    // The structural character that comes next (consumed), or 0 for anything else (consumed too) or
    // the end of the document (nothing consumed).
    char nextToken() {
        if (!eatSpace())
            return 0;
        const char token = m_json[m_position++];
        switch (token) {
        case '[':
        case '{':
        case ':':
        case ',':
        case ']':
        case '}':
        case '"':
            return token;
        default:
            return 0;
        }
    }

    // Starts behind the "[" and ends behind the matching "]". The nesting count goes back down on
    // success alone, as a failure ends the whole parse.
    bool parseArray() {
        // Taken down at once so that an array inside this one doesn't count as the outermost and
        // add its strings to the tags.
        const bool topLevel = std::exchange(m_topLevel, false);
        if (++m_nesting > nestingLimit)
            return fail("too deeply nested document");
        if (!eatSpace())
            return fail("unterminated array");
        // The empty array is recognised here, before the loop. Inside the loop a "]" in place of a
        // value is a fault, which is how "[1,]" is refused.
        if (current() == ']') {
            nextToken();
        } else {
            while (true) {
                if (!eatSpace())
                    return fail("unterminated array");
                const bool isString = current() == '"';
                m_collect = topLevel && isString;
                if (!parseValue())
                    return false;
                // A wrong element type is just noted, and parsing goes on, so that a syntax fault
                // further along is still the one reported.
                if (topLevel && !isString)
                    m_onlyStrings = false;
                const char token = nextToken();
                if (token == ']')
                    break;
                // nextToken has already consumed the offending character, so the message depends
                // on what follows it: ["a" "b"] gives "missing value separator", while ["a"x with
                // nothing behind the x gives "unterminated array".
                if (token != ',')
                    return fail(eatSpace() ? "missing value separator" : "unterminated array");
            }
        }
        --m_nesting;
        return true;
    }

    // Starts behind the "{". A quote opens a member and anything else leaves the loop, so "{}"
    // passes directly to the check for the closing brace, and a stray character after a comma is
    // reported as an unterminated object.
    bool parseObject() {
        if (++m_nesting > nestingLimit)
            return fail("too deeply nested document");
        char token = nextToken();
        while (token == '"') {
            if (!parseMember())
                return false;
            token = nextToken();
            if (token != ',')
                break;
            token = nextToken();
            if (token == '}')
                return fail("object is missing after a comma");
        }
        if (token != '}')
            return fail("unterminated object");
        --m_nesting;
        return true;
    }

    bool parseMember() {
        // With the flag down, parseString checks the name but doesn't add it to the tags.
        m_collect = false;
        if (!parseString())
            return false;
        if (nextToken() != ':')
            return fail("missing name separator");
        if (!eatSpace())
            return fail("unterminated object");
        return parseValue();
    }

    // `word` after its first letter, which needs one more character behind it: a literal cannot end a
    // document that must close with a bracket.
    bool parseLiteral(std::string_view rest) {
        if (m_json.size() - m_position < rest.size() + 1)
            return fail(illegalValue);
        // The length check above covers each of these reads, so the loop needs no test for the
        // end.
        for (const char expected : rest)
            if (m_json[m_position++] != expected)
                return fail(illegalValue);
        return true;
    }

    // Needs a character at the cursor, which callers ensure with eatSpace(). The first character
    // picks the kind of value and is consumed.
    bool parseValue() {
        // The flag is taken down for whatever is parsed next and raised again just for a string,
        // so it can't leak into a nested value.
        const bool collect = std::exchange(m_collect, false);
        switch (m_json[m_position++]) {
        case 'n':
            return parseLiteral("ull");
        case 't':
            return parseLiteral("rue");
        case 'f':
            return parseLiteral("alse");
        case '"':
            m_collect = collect;
            return parseString();
        case '[':
            return parseArray();
        case '{':
            return parseObject();
        case ',':
            return fail(illegalValue);
        case ']':
        case '}':
            return fail("object is missing after a comma");
        default:
            // The character may be the number's sign, first digit or point, so it is given back.
            // Any other character also lands here and fails as an illegal number, because nothing
            // is scanned.
            --m_position;
            return parseNumber();
        }
    }

    bool isDigit() const { return !atEnd() && current() >= '0' && current() <= '9'; }

    // Scans the longest stretch shaped like a number and leaves the judgement to isNumber. A
    // leading zero ends the integer part, so in "[01]" the 1 is left over and fails as a missing
    // separator.
    bool parseNumber() {
        const std::size_t start = m_position;
        if (!atEnd() && current() == '-')
            ++m_position;
        if (!atEnd() && current() == '0') {
            ++m_position;
        } else {
            while (isDigit())
                ++m_position;
        }
        if (!atEnd() && current() == '.') {
            ++m_position;
            while (isDigit())
                ++m_position;
        }
        if (!atEnd() && (current() == 'e' || current() == 'E')) {
            ++m_position;
            if (!atEnd() && (current() == '-' || current() == '+'))
                ++m_position;
            while (isDigit())
                ++m_position;
        }
        // Tested before the number itself: a document that stops here is reported as cut off even
        // if the digits are wrong too, as in "[-".
        if (atEnd())
            return fail("invalid termination by number");
        if (!isNumber(m_json.substr(start, m_position - start)))
            return fail("illegal number");
        return true;
    }

    // Whether the scanned text is a finite number: a mantissa with at least one digit (its point may
    // come first or last), an exponent with digits, and no value that overflows or underflows to zero.
    static bool isNumber(std::string_view text) {
        std::size_t i = text.starts_with('-') ? 1 : 0;
        std::size_t mantissaDigits = 0;
        bool nonZeroDigit = false;
        for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
            if (text[i] == '.')
                continue;
            ++mantissaDigits;
            nonZeroDigit = nonZeroDigit || text[i] != '0';
        }
        if (mantissaDigits == 0)
            return false;
        if (i < text.size()) {
            // parseNumber takes nothing but digits after the exponent's sign, so any character
            // still left here is a digit.
            ++i;
            if (i < text.size() && (text[i] == '-' || text[i] == '+'))
                ++i;
            if (i == text.size())
                return false;
        }
        // The decimal point must be "." whatever locale the process runs in; under one with a
        // decimal comma plain strtod would stop at the point. The locale object is created once
        // and kept.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        // strtod_l needs a terminating zero, which a view into the document doesn't have.
        const std::string copy(text);
        const double value = strtod_l(copy.c_str(), nullptr, cLocale);
        // "1e999" becomes infinite and is refused; "1e-999" becomes zero although it has a nonzero
        // digit and is refused as well; "0e5" is a true zero and passes.
        return std::isfinite(value) && (value != 0 || !nonZeroDigit);
    }

    // The four hexadecimal digits of a \u escape, or -1.
    int hexEscape() {
        if (m_json.size() - m_position < 4)
            return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_json[m_position++];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                return -1;
            value = value * 16 + digit;
        }
        return value;
    }

    // The text is gathered in UTF-16 units, as escapes may give surrogates in halves; a half without
    // its partner becomes "?", as QString::toUtf8 writes it.
    void appendUnit(std::string& text, char16_t unit) {
        if (m_highSurrogate) {
            const char16_t high = std::exchange(m_highSurrogate, 0);
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                appendUtf8(text, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (unit - 0xDC00));
                return;
            }
            text.push_back('?');
        }
        if (unit >= 0xD800 && unit <= 0xDBFF)
            m_highSurrogate = unit;
        else if (unit >= 0xDC00 && unit <= 0xDFFF)
            text.push_back('?');
        else
            appendUtf8(text, unit);
    }

    // Starts behind the opening quote and ends behind the closing one. Names and nested strings go
    // through the same checks, but their text is dropped.
    bool parseString() {
        const bool collect = std::exchange(m_collect, false);
        std::string text;
        // A half left over from an earlier string must not pair with the start of this one.
        m_highSurrogate = 0;
        bool escaped = false;
        while (!atEnd() && current() != '"') {
            if (current() == '\\') {
                ++m_position;
                // Qt looks for the closing quote first and stops at the first escape: one that ends
                // the document leaves the string unterminated, a later one is a bad escape.
                if (atEnd())
                    return fail(std::exchange(escaped, true) ? "invalid escape sequence"
                                                             : "unterminated string");
                escaped = true;
                const char letter = m_json[m_position++];
                switch (letter) {
                case 'b':
                    appendUnit(text, u'\b');
                    break;
                case 'f':
                    appendUnit(text, u'\f');
                    break;
                case 'n':
                    appendUnit(text, u'\n');
                    break;
                case 'r':
                    appendUnit(text, u'\r');
                    break;
                case 't':
                    appendUnit(text, u'\t');
                    break;
                case 'u': {
                    const int unit = hexEscape();
                    if (unit < 0)
                        return fail("invalid escape sequence");
                    appendUnit(text, char16_t(unit));
                    break;
                }
                default:
                    // An unknown escape stands for its letter (a byte beyond ASCII for itself, as a
                    // Latin-1 character).
                    appendUnit(text, static_cast<unsigned char>(letter));
                }
                continue;
            }
            const std::size_t start = m_position;
            std::size_t end = start + 1;
            // Grows the slice from two to four bytes until it is one valid sequence: "é" is
            // accepted at two bytes, "€" at three. Reaching five bytes, or the end of the
            // document, means the text is no UTF-8.
            if (static_cast<unsigned char>(current()) >= 0x80) {
                end = start + 2;
                while (end <= m_json.size() && end - start <= 4 &&
                       !isValidUtf8(m_json.substr(start, end - start)))
                    ++end;
                if (end > m_json.size() || end - start > 4)
                    return fail("invalid UTF8 string");
            }
            m_position = end;
            if (collect) {
                const auto sequence = codePoints(m_json.substr(start, end - start));
                for (const char32_t c : sequence) {
                    // Characters beyond U+FFFF are split into halves too, so that they pass
                    // through appendUnit like the rest: U+1F600 gives 0xD83D and 0xDE00. A lone
                    // half escaped just before is thereby written as "?" in its right place.
                    if (c >= 0x10000) {
                        appendUnit(text, char16_t(0xD800 + ((c - 0x10000) >> 10)));
                        appendUnit(text, char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
                    } else {
                        appendUnit(text, char16_t(c));
                    }
                }
            }
        }
        ++m_position;
        // Covers a missing quote as well as a quote that is the last byte, because an enclosing
        // bracket still has to follow. After a missing quote the cursor stands past the end, so
        // nothing may be read from here.
        if (m_position >= m_json.size())
            return fail("unterminated string");
        if (collect) {
            if (m_highSurrogate)
                text.push_back('?');
            // A string without escapes is decoded by QString::fromUtf8, which takes a leading byte
            // order mark for a marker rather than a character.
            if (!escaped && text.starts_with("\xEF\xBB\xBF"))
                text.erase(0, 3);
            m_tags.push_back(std::move(text));
        }
        return true;
    }

    std::string_view m_json;
    std::size_t m_position = 0;
    int m_nesting = 0;
    bool m_topLevel = false;
    // Raised by parseArray for one string directly in the outermost array, and taken down by
    // whoever reads it.
    bool m_collect = false;
    bool m_onlyStrings = true;
    // The high half waiting for its partner; 0 means none, which is no surrogate value itself.
    char16_t m_highSurrogate = 0;
    std::string m_error;
    std::vector<std::string> m_tags;
};

// Hashes one message given in pieces of any size. finish() pads the block and changes the state
// without resetting it, so an object can't be used again afterwards.
class Sha256 {
public:
    // A full block is compressed at once, so fewer than 64 bytes are waiting between calls and
    // finish() has room for its first padding byte.
    void update(std::string_view bytes) {
        for (const char c : bytes) {
            m_block[m_filled++] = static_cast<std::uint8_t>(c);
            if (m_filled == 64) {
                compress();
                m_filled = 0;
            }
        }
        m_length += bytes.size();
    }

    // Closes the message with 0x80, zeros up to byte 56 and the length in bits as eight bytes,
    // highest first. For "abc" the 0x80 goes to index 3 and the block's last byte is 24.
    std::array<std::uint8_t, 32> finish() {
        const std::uint64_t bits = m_length * 8;
        m_block[m_filled++] = 0x80;
        // The length needs the last eight bytes. With 55 waiting bytes the 0x80 just fits in front
        // of it; with 56 or more this block is filled up and the length goes into another one.
        if (m_filled > 56) {
            while (m_filled < 64)
                m_block[m_filled++] = 0;
            compress();
            m_filled = 0;
        }
        while (m_filled < 56)
            m_block[m_filled++] = 0;
        for (int i = 7; i >= 0; --i)
            m_block[m_filled++] = static_cast<std::uint8_t>(bits >> (i * 8));
        compress();
        std::array<std::uint8_t, 32> digest{};
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j)
                digest[i * 4 + j] = static_cast<std::uint8_t>(m_state[i] >> (24 - j * 8));
        return digest;
    }

private:
    // Needs n from 1 to 31; with 0 the left shift would be by 32, which is undefined for a 32-bit
    // value.
    static std::uint32_t rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

    // Mixes the 64 bytes of m_block into m_state. The caller sets m_filled back afterwards.
    void compress() {
        static constexpr std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        std::uint32_t w[64];
        // The words are assembled highest byte first by shifts, so the digest doesn't depend on
        // the machine's byte order.
        for (int i = 0; i < 16; ++i)
            w[i] = std::uint32_t(m_block[i * 4]) << 24 | std::uint32_t(m_block[i * 4 + 1]) << 16 |
                   std::uint32_t(m_block[i * 4 + 2]) << 8 | std::uint32_t(m_block[i * 4 + 3]);
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        std::uint32_t e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 =
                h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 =
                (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable takes its neighbour's old value before that
            // neighbour is overwritten, and e needs the old d. t1 and t2 are computed beforehand
            // from the old values.
            h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        // Added to the state rather than assigned, so each block's result depends on all blocks
        // before it.
        m_state[0] += a, m_state[1] += b, m_state[2] += c, m_state[3] += d;
        m_state[4] += e, m_state[5] += f, m_state[6] += g, m_state[7] += h;
    }

    std::uint32_t m_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::uint8_t m_block[64] = {};
    std::size_t m_filled = 0;
    // Counted in bytes; finish() turns it into bits.
    std::uint64_t m_length = 0;
};

} // namespace

std::string toBase64(std::string_view bytes) {
    // A memory's texts are most of what an import or a write encodes: each twelve bits of input become
    // their two characters at once, written in place.
    static const auto pairs = [] {
        std::array<std::array<char, 2>, 4096> table{};
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = {base64Alphabet[i >> 6], base64Alphabet[i & 0x3F]};
        return table;
    }();
    // Every started group of three bytes takes four characters: 3 bytes give 4, 4 bytes give 8,
    // none give none. The "=" fill leaves the padding in place where the tail below writes
    // nothing.
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, out += 4) {
        // "Man" is 0x4D616E: the upper twelve bits, 0x4D6, give "TW" and the lower, 0x16E, give
        // "Fu".
        const std::uint32_t group = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(out, pairs[group >> 12].data(), 2);
        std::memcpy(out + 2, pairs[group & 0xFFF].data(), 2);
    }
    // One byte left over writes two characters, two bytes write three, with the missing bits as
    // zeros: "M" becomes "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t group = std::uint32_t(in[i]) << 16;
        if (rest == 2)
            group |= std::uint32_t(in[i + 1]) << 8;
        out[0] = base64Alphabet[group >> 18];
        out[1] = base64Alphabet[(group >> 12) & 0x3F];
        if (rest == 2)
            out[2] = base64Alphabet[(group >> 6) & 0x3F];
    }
    return text;
}

// Accepts the standard alphabet alone; white space or a misplaced "=" makes the whole text fail
// rather than being skipped. An empty text gives empty bytes.
std::optional<std::string> fromBase64(std::string_view text) {
    static const auto values = [] {
        std::array<std::int8_t, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[std::size_t(c)] = std::int8_t(base64Value(char(c)));
        return table;
    }();
    const auto value = [](char c) { return values[static_cast<unsigned char>(c)]; };
    // Room for every full group plus a tail, written through a bare pointer without further
    // checks; the resize at the end cuts it to the bytes produced.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    char* out = bytes.data();
    // Whole groups of four alphabet characters first, three bytes each: stored texts are mostly that.
    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const int a = value(text[i]), b = value(text[i + 1]), c = value(text[i + 2]), d = value(text[i + 3]);
        // A -1 among the four keeps the sign bit set in the combined value, so one test covers
        // them all. The index stays put, and the loop below reads the same group again character
        // by character.
        if ((a | b | c | d) < 0)
            break;
        const std::uint32_t group =
            (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
        *out++ = static_cast<char>(group >> 16);
        *out++ = static_cast<char>(group >> 8);
        *out++ = static_cast<char>(group);
    }
    // Gathers six bits per character and writes a byte once eight are there. In "TQ==" the values
    // 19 and 16 make twelve bits, 1232; 1232 >> 4 is 77, an "M", and four bits remain.
    std::uint32_t buffer = 0;
    int bits = 0;
    for (; i < text.size(); ++i) {
        const int digit = value(text[i]);
        if (digit < 0) {
            // Padding is one or two "=" closing a text whose length is a multiple of four; the
            // bits it leaves over need not be zero, and a text without it is fine as well.
            if (text[i] != '=' || text.size() % 4 != 0)
                return std::nullopt;
            if (i == text.size() - 1 || (i == text.size() - 2 && text[i + 1] == '='))
                break;
            return std::nullopt;
        }
        buffer = (buffer << 6) | std::uint32_t(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = static_cast<char>(buffer >> bits);
            buffer &= (1u << bits) - 1;
        }
    }
    bytes.resize(std::size_t(out - bytes.data()));
    return bytes;
}

std::string tagsJson(const std::vector<std::string>& tags) {
    std::string json = "[";
    for (const std::string& tag : tags) {
        // The text is longer than its "[" once a tag is written, even an empty one, since its
        // quotes count. An empty list gives "[]".
        if (json.size() > 1)
            json.push_back(',');
        // A tag that is not UTF-8 is written as the Qt side reads it, each bad byte a U+FFFD.
        if (isValidUtf8(tag))
            appendJsonString(json, tag);
        else
            appendJsonString(json, utf8(codePoints(tag)));
    }
    json.push_back(']');
    return json;
}

std::expected<std::vector<std::string>, std::string> tagsFromJson(std::string_view json) {
    return TagsReader(json).read();
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    std::string text;
    text.reserve(64);
    // The array returned by finish() lives until the loop ends, and finish() runs once. Each byte
    // gives two lowercase digits, the high one first.
    for (const std::uint8_t byte : hash.finish()) {
        text.push_back(hexDigits[byte >> 4]);
        text.push_back(hexDigits[byte & 0xF]);
    }
    return text;
}

std::string newUuid() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // The call may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop carries on behind what is already filled.
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // No kernel entropy source at all: there is nothing sound to fall back on.
            std::abort();
        }
        filled += std::size_t(got);
    }
    // Byte 6 gets the version, 4, in its upper half and byte 8 the variant bits 10 at its top:
    // 0xAB becomes 0x4B, and 0xFF becomes 0xBF. The other 122 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens in front of these bytes give the usual groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(hexDigits[bytes[i] >> 4]);
        text.push_back(hexDigits[bytes[i] & 0xF]);
    }
    return text;
}

} // namespace corvane::memorycore
