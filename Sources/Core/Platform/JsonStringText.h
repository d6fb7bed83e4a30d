#pragma once

// A text as a JSON string, for writers that lay out their JSON themselves, from UTF-8 or from UTF-16.
// Header-only and free of Qt: the memory core, which builds without Qt headers, writes its export through it
// too.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

// Appends `utf8` to `out` (a QByteArray or a std::string) quoted as a JSON string: the quote, the backslash
// and the control characters escaped, everything else as it is.
template <typename Bytes> void appendJsonString(Bytes& out, std::string_view utf8) {
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(utf8.data() + run, i - run);
        run = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(digits[byte >> 4]);
            out.push_back(digits[byte & 0xF]);
        }
        }
    }
    out.append(utf8.data() + run, utf8.size() - run);
    out.push_back('"');
}

// Appends `utf16` to `out` quoted as a JSON string in UTF-8, in the bytes Qt's JSON writer gives for it: the
// same escapes, and half a surrogate pair, which UTF-8 cannot hold, as its \\u escape. Written through a
// pointer into room made once, and where the processor can, eight characters at a time while they need
// nothing but narrowing: a reply's long text is on the road of every message sent.
template <typename Bytes> void appendJsonString(Bytes& out, std::u16string_view utf16) {
    static constexpr char digits[] = "0123456789abcdef";
    using Size = decltype(out.size());
    const Size start = out.size();
    out.resize(start + Size(6 * utf16.size() + 2));
    char* at = out.data() + start;
    const auto escaped = [&at](char16_t unit) {
        *at++ = '\\';
        *at++ = 'u';
        *at++ = digits[(unit >> 12) & 0xF];
        *at++ = digits[(unit >> 8) & 0xF];
        *at++ = digits[(unit >> 4) & 0xF];
        *at++ = digits[unit & 0xF];
    };
    const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; };
    const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; };
    *at++ = '"';
    const std::size_t size = utf16.size();
    for (std::size_t i = 0; i < size; ++i) {
#if defined(__SSE2__)
        // Whole blocks of printable ASCII other than the quote and the backslash, narrowed as they are; the
        // first character of a block that is not goes on below. Eight bytes are stored even when fewer are
        // kept: the room made above holds at least six per character left.
        while (i + 8 <= size) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(utf16.data() + i));
            const __m128i ascii =
                _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128());
            const __m128i special = _mm_or_si128(_mm_cmplt_epi16(units, _mm_set1_epi16(0x20)),
                                                 _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                                                              _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))));
            const unsigned plain = unsigned(_mm_movemask_epi8(_mm_andnot_si128(special, ascii)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(units, units));
            if (plain == 0xFFFF) {
                at += 8;
                i += 8;
                continue;
            }
            const unsigned kept = unsigned(__builtin_ctz(~plain)) / 2;
            at += kept;
            i += kept;
            break;
        }
        if (i >= size)
            break;
#endif
        const char16_t unit = utf16[i];
        if (unit < 0x80) {
            if (unit >= 0x20 && unit != u'"' && unit != u'\\') {
                *at++ = char(unit);
                continue;
            }
            char shortForm = 0;
            switch (unit) {
            case u'"':
                shortForm = '"';
                break;
            case u'\\':
                shortForm = '\\';
                break;
            case u'\n':
                shortForm = 'n';
                break;
            case u'\r':
                shortForm = 'r';
                break;
            case u'\t':
                shortForm = 't';
                break;
            case u'\b':
                shortForm = 'b';
                break;
            case u'\f':
                shortForm = 'f';
                break;
            default:
                break;
            }
            if (shortForm == 0) {
                escaped(unit);
            } else {
                *at++ = '\\';
                *at++ = shortForm;
            }
        } else if (unit < 0x800) {
            *at++ = char(0xC0 | (unit >> 6));
            *at++ = char(0x80 | (unit & 0x3F));
        } else if (!isHigh(unit) && !isLow(unit)) {
            *at++ = char(0xE0 | (unit >> 12));
            *at++ = char(0x80 | ((unit >> 6) & 0x3F));
            *at++ = char(0x80 | (unit & 0x3F));
        } else if (isHigh(unit) && i + 1 < size && isLow(utf16[i + 1])) {
            const char32_t point =
                0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(utf16[++i]) - 0xDC00);
            *at++ = char(0xF0 | (point >> 18));
            *at++ = char(0x80 | ((point >> 12) & 0x3F));
            *at++ = char(0x80 | ((point >> 6) & 0x3F));
            *at++ = char(0x80 | (point & 0x3F));
        } else {
            escaped(unit);
        }
    }
    *at++ = '"';
    out.resize(Size(at - out.data()));
}

} // namespace corvane
