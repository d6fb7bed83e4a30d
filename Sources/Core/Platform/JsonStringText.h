#pragma once

// A text as a JSON string, for writers that lay out their JSON themselves. Header-only and free of Qt: the
// memory core, which builds without Qt headers, writes its export through it too.

#include <cstddef>
#include <string_view>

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

} // namespace corvane
