#include "MemoryCore/MemoryImport.h"

#include "MemoryCore/Database.h"
#include "MemoryCore/IndexText.h"
#include "MemoryCore/Rows.h"
#include "MemoryCore/Store.h"
#include "MemoryCore/Utf8Text.h"
#include "MemoryCore/ValueLimit.h"
#include "Platform/Expected.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <locale.h>
#include <map>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace corvane::memorycore {

namespace {

using Code = MemoryError::Code;

constexpr std::string_view exportFormatName = "corvane-memory-export";

std::unexpected<MemoryError> unreadable(std::string_view what) {
    return failedWith(Code::decoding, "The memory export file could not be read: " + std::string(what) + '.');
}

// The value of a JSON number's text, whatever the program's locale writes as its decimal point.
double numberValue(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

// Where the byte at `at` lies, as a fault names it: the line and column (from 1, a column counted in
// characters) and the byte offset (from 0).
std::string placeOf(const ReadAt& source, std::uint64_t at) {
    std::uint64_t line = 1, column = 1;
    std::vector<char> chunk(std::size_t(1) << 16);
    for (std::uint64_t offset = 0; offset < at;) {
        const auto read =
            source(offset, chunk.data(), std::size_t(std::min<std::uint64_t>(chunk.size(), at - offset)));
        if (!read || *read == 0)
            break;
        for (std::size_t i = 0; i < *read; ++i) {
            if (chunk[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(chunk[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        offset += *read;
    }
    return "at line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte offset " +
           std::to_string(at) + ')';
}

// What is wrong with a value of the file, and where the value begins.
struct Fault {
    std::string what;
    std::uint64_t at = 0;
};

std::unexpected<MemoryError> unreadable(const ReadAt& source, const Fault& fault) {
    return unreadable(fault.what + ' ' + placeOf(source, fault.at));
}

// A JSON reader that pulls one token at a time from the file through a fixed buffer. Its error texts
// begin as the ones the desktop program's whole-document reader gives for the same faults, and then say
// where in the file the fault lies.
class JsonReader {
public:
    JsonReader(const ReadAt& source, std::uint64_t offset) : m_source(source), m_base(offset) {}

    // Names what the reader is in, for a fault to name it too ("record 7 (id ...)"); nothing when the
    // text is empty.
    void within(std::function<std::string()> name) { m_within = std::move(name); }

    // The fault `what` of the value that begins at `at`, named with its place: the record the reader is
    // in, the line and column (from 1, a column counted in characters) and the byte offset (from 0).
    std::unexpected<MemoryError> fault(std::string_view what, std::uint64_t at) const {
        std::string named(what);
        if (const std::string name = m_within ? m_within() : std::string(); !name.empty())
            named += " in " + name;
        return unreadable(m_source, Fault{std::move(named), at});
    }

    // The fault `what` where the reader stands.
    std::unexpected<MemoryError> fault(std::string_view what) const { return fault(what, offset()); }

    // The next byte after white space, left unread; -1 at the end of the file. Taken before every value
    // and after it: a byte that is there and no white space (an export has none) is answered at once.
    Result<int> peek() {
        if (m_at < m_size) [[likely]] {
            const char c = m_buffer[m_at];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return int(static_cast<unsigned char>(c));
        }
        return peekPastWhiteSpace();
    }

    [[gnu::noinline]] Result<int> peekPastWhiteSpace() {
        for (;;) {
            while (m_at < m_size) {
                const char c = m_buffer[m_at];
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                    return int(static_cast<unsigned char>(c));
                ++m_at;
            }
            auto filled = fill();
            if (!filled)
                return std::unexpected(filled.error());
            if (!*filled)
                return -1;
        }
    }

    // Where the next unread byte lies in the file.
    std::uint64_t offset() const { return m_base + m_at; }

    Result<void> expect(char wanted, std::string_view what) {
        auto next = peek();
        if (!next)
            return std::unexpected(next.error());
        if (*next != static_cast<unsigned char>(wanted))
            return fault(what);
        ++m_at;
        return {};
    }

    // The string at the reader (a '"' was peeked), unescaped into `out`.
    Result<void> string(std::string& out) {
        const std::uint64_t opening = offset();
        ++m_at;
        out.clear();
        const auto tooLong = [&] {
            return fault("a text longer than " + std::string(longestValueText), opening);
        };
        // A \u escape of a high surrogate waits for its low half. A half alone becomes '?', as the desktop
        // program's conversion of its text to UTF-8 has always written it.
        char32_t pendingHigh = 0;
        const auto settle = [&] {
            if (pendingHigh)
                out.push_back('?');
            pendingHigh = 0;
        };
        for (;;) {
            if (const auto next = unreadByte(); !next)
                return std::unexpected(next.error());
            else if (*next < 0)
                return fault("unterminated string", opening);
            // Texts are long and mostly plain: the library's search finds their end.
            const std::size_t start = m_at;
            const char* begin = m_buffer.data() + m_at;
            const char* end = m_buffer.data() + m_size;
            const auto* quote = static_cast<const char*>(std::memchr(begin, '"', std::size_t(end - begin)));
            const char* limit = quote ? quote : end;
            const auto* backslash =
                static_cast<const char*>(std::memchr(begin, '\\', std::size_t(limit - begin)));
            m_at = std::size_t((backslash ? backslash : limit) - m_buffer.data());
            if (m_at > start) {
                settle();
                if (out.size() + (m_at - start) > longestValue)
                    return tooLong();
                out.append(m_buffer.data() + start, m_at - start);
            }
            if (m_at == m_size)
                continue;
            const auto c = static_cast<unsigned char>(m_buffer[m_at++]);
            if (c == '"') {
                settle();
                break;
            }
            const std::uint64_t escapeAt = offset() - 1;
            // An escape adds at most four bytes.
            if (out.size() + 4 > longestValue)
                return tooLong();
            auto escape = raw(opening);
            if (!escape)
                return std::unexpected(escape.error());
            if (*escape != 'u') {
                settle();
                appendUtf8(out, escapedCharacter(*escape));
                continue;
            }
            auto hex = hexUnit(opening, escapeAt);
            if (!hex)
                return std::unexpected(hex.error());
            const char32_t unit = *hex;
            if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh) {
                appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                pendingHigh = 0;
            } else {
                settle();
                if (unit >= 0xD800 && unit <= 0xDBFF)
                    pendingHigh = unit;
                else
                    appendUtf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? U'?' : unit);
            }
        }
        if (!isValidUtf8(out))
            return fault("invalid UTF8 string", opening);
        return {};
    }

    // The text of the number at the reader.
    Result<void> number(std::string& out) {
        const std::uint64_t begin = offset();
        out.clear();
        for (;;) {
            const auto next = unreadByte();
            if (!next)
                return std::unexpected(next.error());
            const int c = *next;
            if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
                break;
            if (out.size() == longestValue)
                return fault("a number longer than " + std::string(longestValueText), begin);
            out.push_back(char(c));
            ++m_at;
        }
        if (!isJsonNumber(out))
            return fault("illegal number", begin);
        return {};
    }

    // true, false or null; which one it was.
    Result<std::string> literal() {
        const std::uint64_t begin = offset();
        std::string word;
        for (;;) {
            const auto next = unreadByte();
            if (!next)
                return std::unexpected(next.error());
            const int c = *next;
            if (c < 'a' || c > 'z' || word.size() > 5)
                break;
            word.push_back(char(c));
            ++m_at;
        }
        if (word != "true" && word != "false" && word != "null")
            return fault("illegal value", begin);
        return word;
    }

    // Calls `member` with each member name of the object at the reader, the reader at its value, which
    // `member` reads.
    template <typename Member> Result<void> eachMember(Member&& member) {
        if (auto entered = enter('{'); !entered)
            return entered;
        auto ended = endsAtOnce('}');
        std::string name;
        while (ended && !*ended) {
            auto next = peek();
            if (!next)
                return std::unexpected(next.error());
            if (*next != '"')
                return fault(*next < 0 ? "unterminated object" : "illegal value");
            if (auto read = string(name); !read)
                return read;
            if (auto separated = expect(':', "missing name separator"); !separated)
                return separated;
            if (auto taken = member(name); !taken)
                return taken;
            ended = endsOrGoesOn('}', "unterminated object");
        }
        if (!ended)
            return std::unexpected(ended.error());
        return {};
    }

    // Calls `element` with the reader at each element of the array at the reader.
    template <typename Element> Result<void> eachElement(Element&& element) {
        if (auto entered = enter('['); !entered)
            return entered;
        auto ended = endsAtOnce(']');
        while (ended && !*ended) {
            if (auto taken = element(); !taken)
                return taken;
            ended = endsOrGoesOn(']', "unterminated array");
        }
        if (!ended)
            return std::unexpected(ended.error());
        return {};
    }

    Result<void> skipValue() {
        auto next = peek();
        if (!next)
            return std::unexpected(next.error());
        switch (*next) {
        case '"':
            return string(m_scratch);
        case '{':
            return eachMember([this](const std::string&) { return skipValue(); });
        case '[':
            return eachElement([this] { return skipValue(); });
        case 't':
        case 'f':
        case 'n':
            return transform(literal(), [](const std::string&) {});
        default:
            if (isNumberStart(*next))
                return number(m_scratch);
            return fault("illegal value");
        }
    }

    static bool isNumberStart(int c) { return c == '-' || c == '.' || (c >= '0' && c <= '9'); }

private:
    // A number as the desktop program's reader takes one: its point may come first or last, and a value
    // that overflows, or underflows to zero from digits that are not all zero, is refused.
    static bool isJsonNumber(std::string_view text) {
        std::size_t i = 0;
        bool nonZeroDigit = false;
        const auto digits = [&] {
            const std::size_t start = i;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                nonZeroDigit = nonZeroDigit || text[i] != '0';
            return i - start;
        };
        if (i < text.size() && text[i] == '-')
            ++i;
        std::size_t mantissa = 0;
        if (i < text.size() && text[i] == '0') {
            ++i;
            mantissa = 1;
        } else {
            mantissa = digits();
        }
        if (i < text.size() && text[i] == '.') {
            ++i;
            mantissa += digits();
        }
        if (mantissa == 0)
            return false;
        const bool nonZeroMantissa = nonZeroDigit;
        if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
            ++i;
            if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                ++i;
            if (digits() == 0)
                return false;
        }
        if (i != text.size())
            return false;
        const double value = numberValue(std::string(text));
        return std::isfinite(value) && (value != 0 || !nonZeroMantissa);
    }

    Result<void> enter(char open) {
        // A file of nothing but brackets must not exhaust the stack.
        if (++m_depth > 1024) {
            if (auto next = peek(); !next)
                return std::unexpected(next.error());
            return fault("too deeply nested document");
        }
        return expect(open, "illegal value");
    }

    Result<void> leave() {
        --m_depth;
        return {};
    }

    // Right after a container's opening bracket: whether it ends at once with `close`, which is then read
    // and the container left.
    Result<bool> endsAtOnce(char close) {
        auto next = peek();
        if (!next)
            return std::unexpected(next.error());
        if (*next != static_cast<unsigned char>(close))
            return false;
        ++m_at;
        if (auto left = leave(); !left)
            return std::unexpected(left.error());
        return true;
    }

    // After a member or an element: true when the container ends here with `close` (read, and the container
    // left), false when a value separator follows (read too); the fault, `unterminated` at the end of the
    // file, otherwise.
    Result<bool> endsOrGoesOn(char close, std::string_view unterminated) {
        // One look past the white space decides, as this comes after every value of the file.
        auto next = peek();
        if (!next)
            return std::unexpected(next.error());
        if (*next == ',') {
            ++m_at;
            return false;
        }
        if (*next != static_cast<unsigned char>(close))
            return fault(*next < 0 ? unterminated : "missing value separator");
        ++m_at;
        if (auto left = leave(); !left)
            return std::unexpected(left.error());
        return true;
    }

    // What the escape "\\<escape>" other than "\\u" stands for. An unknown escape stands for the character
    // after the backslash, as the desktop program's reader has always taken it.
    static char32_t escapedCharacter(int escape) {
        switch (escape) {
        case 'b':
            return U'\b';
        case 'f':
            return U'\f';
        case 'n':
            return U'\n';
        case 'r':
            return U'\r';
        case 't':
            return U'\t';
        default:
            return char32_t(escape);
        }
    }

    // The four hexadecimal digits of a "\\u" escape that began at `escapeAt`, as one UTF-16 unit.
    Result<char32_t> hexUnit(std::uint64_t opening, std::uint64_t escapeAt) {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            auto digit = raw(opening);
            if (!digit)
                return std::unexpected(digit.error());
            const int d = *digit;
            const int value = d >= '0' && d <= '9'   ? d - '0'
                              : d >= 'a' && d <= 'f' ? d - 'a' + 10
                              : d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                     : -1;
            if (value < 0)
                return fault("illegal escape sequence", escapeAt);
            unit = unit * 16 + char32_t(value);
        }
        return unit;
    }

    // The next byte of the string that begins at `opening`, as it stands, white space included.
    Result<int> raw(std::uint64_t opening) {
        const auto next = unreadByte();
        if (!next)
            return std::unexpected(next.error());
        if (*next < 0)
            return fault("unterminated string", opening);
        ++m_at;
        return next;
    }

    // The byte at the reader, left unread, white space included; -1 at the end of the file. It is taken
    // for every byte of a number or a literal and at every string: only a spent buffer goes the long way.
    Result<int> unreadByte() {
        if (m_at < m_size) [[likely]]
            return int(static_cast<unsigned char>(m_buffer[m_at]));
        return refilledByte();
    }

    [[gnu::noinline]] Result<int> refilledByte() {
        auto filled = fill();
        if (!filled)
            return std::unexpected(filled.error());
        if (!*filled)
            return -1;
        return int(static_cast<unsigned char>(m_buffer[m_at]));
    }

    Result<bool> fill() {
        m_base += m_size;
        m_at = 0;
        m_size = 0;
        auto read = m_source(m_base, m_buffer.data(), m_buffer.size());
        if (!read)
            return std::unexpected(read.error());
        m_size = *read;
        return m_size > 0;
    }

    const ReadAt& m_source;
    std::vector<char> m_buffer = std::vector<char>(1 << 20);
    std::uint64_t m_base = 0; // file offset of m_buffer[0]
    std::size_t m_at = 0;
    std::size_t m_size = 0;
    int m_depth = 0;
    std::string m_scratch;
    std::function<std::string()> m_within;
};

// A member value as far as the checks need it: its kind, a string's or number's text, a boolean, and an
// array's strings when it holds nothing else.
struct Value {
    enum class Kind { absent, null, string, number, boolean, array, object } kind = Kind::absent;
    std::string text;
    bool flag = false;
    std::vector<std::string> strings;
    bool stringsOnly = true;
    std::uint64_t at = 0; // where it begins in the file, when it is there

    bool isAbsent() const { return kind == Kind::absent || kind == Kind::null; }
};

// The value at the reader into `value`, whose texts keep the room they had.
Result<void> readValueInto(JsonReader& in, Value& value) {
    auto next = in.peek();
    if (!next)
        return std::unexpected(next.error());
    value.kind = Value::Kind::absent;
    value.text.clear();
    value.flag = false;
    value.strings.clear();
    value.stringsOnly = true;
    value.at = in.offset();
    switch (*next) {
    case '"':
        // Of the kind once whole, so that a fault inside it does not name its record by a part of it.
        return transform(in.string(value.text), [&value] { value.kind = Value::Kind::string; });
    case '{':
        value.kind = Value::Kind::object;
        return in.skipValue();
    case '[': {
        value.kind = Value::Kind::array;
        const std::uint64_t begin = in.offset();
        std::size_t held = 0;
        return in.eachElement([&]() -> Result<void> {
            auto element = in.peek();
            if (!element)
                return std::unexpected(element.error());
            if (*element != '"' || !value.stringsOnly) {
                value.stringsOnly = false;
                return in.skipValue();
            }
            std::string& text = value.strings.emplace_back();
            if (auto read = in.string(text); !read)
                return read;
            held += text.size() + sizeof(std::string);
            if (held > longestValue)
                return in.fault("a list longer than " + std::string(longestValueText), begin);
            return {};
        });
    }
    case 't':
    case 'f':
    case 'n': {
        auto word = in.literal();
        if (!word)
            return std::unexpected(word.error());
        value.kind = *word == "null" ? Value::Kind::null : Value::Kind::boolean;
        value.flag = *word == "true";
        return {};
    }
    default:
        if (!JsonReader::isNumberStart(*next))
            return in.fault("illegal value");
        value.kind = Value::Kind::number;
        return in.number(value.text);
    }
}

Result<Value> readValue(JsonReader& in) {
    Value value;
    return transform(readValueInto(in, value), [&value] { return std::move(value); });
}

std::optional<Time> dateOf(const Value& value) {
    if (value.kind != Value::Kind::string)
        return std::nullopt;
    return parseMemoryISODate(value.text);
}

// A text from the file as a message shows it: quoted, control characters escaped, a long one cut.
std::string quoted(std::string_view text) {
    constexpr std::size_t longest = 80;
    const bool cut = graphemeCount(text) > longest;
    const std::string shown = cut ? leftGraphemes(text, longest) : std::string(text);
    std::string out = "\"";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        // C1 controls are two bytes in UTF-8, the first 0xC2.
        const bool c1 =
            byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0;
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += char(byte);
        } else if (byte < 0x20 || byte == 0x7F || c1) {
            static constexpr char digits[] = "0123456789abcdef";
            const unsigned value = c1 ? static_cast<unsigned char>(shown[++i]) : byte;
            out += "\\u00";
            out += digits[value >> 4];
            out += digits[value & 0xF];
        } else {
            out += char(byte);
        }
    }
    return out + (cut ? "...\"" : "\"");
}

// The path rule as the end of a message.
std::string pathRule() {
    std::string rule = MemoryError::make(Code::invalidTopicName).description();
    rule[0] = 'm';
    rule.pop_back();
    return rule;
}

// What is wrong with a member that must hold a value of `kind`, or nothing; `kindName` ends the message
// ("text", "true or false"). A member that is not there is placed at the object `whole` that lacks it.
std::optional<Fault> memberFault(const Value& value, std::string_view key, Value::Kind kind,
                                 std::string_view kindName, std::uint64_t whole) {
    if (value.kind == kind)
        return std::nullopt;
    const std::string member = '"' + std::string(key) + '"';
    const std::uint64_t at = value.kind == Value::Kind::absent ? whole : value.at;
    if (value.isAbsent())
        return Fault{"has no " + member, at};
    const bool vowel = std::string_view("aeiou").find(key.front()) != std::string_view::npos;
    return Fault{
        "has " + std::string(vowel ? "an " : "a ") + member + " that is not " + std::string(kindName), at};
}

// What makes an entry of a section none, after its name, and where; nothing when it is one. A
// whole-document read of the file fails on it, whichever entry has it.
using Malformed = std::optional<Fault>;

// Where the members of a record that the memory's checks look at begin in the file.
struct RecordPlaces {
    std::uint64_t id = 0, path = 0, createdAt = 0, updatedAt = 0, expiresAt = 0;
};

// How a message names the record at `position` (from 1) of the list: by its place, and by its
// identifier as the memory would take it, else by its path, where it has one.
std::string recordName(std::size_t position, std::string_view id, std::optional<std::string_view> path) {
    std::string name = "record " + std::to_string(position);
    if (const std::string key = toLower(trimmed(id)); !key.empty())
        return name + " (id " + quoted(key) + ')';
    if (path)
        return name + " (path " + quoted(*path) + ')';
    return name;
}

// Reads the elements of "records" one after another into one record, whose texts keep their room from
// one element to the next: a large file's records are read without an allocation for each.
class RecordReader {
public:
    // The `position`th element (from 1) into `record`.
    Result<Malformed> read(JsonReader& in, std::size_t position, Record& record) {
        auto next = in.peek();
        if (!next)
            return std::unexpected(next.error());
        m_position = position;
        const std::uint64_t start = in.offset();
        if (*next != '{')
            return transform(in.skipValue(), [this, position, start] {
                m_position = 0;
                return Malformed(Fault{recordName(position, {}, {}) + " is not an object", start});
            });
        using Kind = Value::Kind;
        struct Member {
            std::string_view key;
            Value* slot;
            Kind kind;             // what it must hold
            std::string_view what; // that kind in a message
            bool required = true;  // else it may be missing or null
        };
        const Member members[] = {
            {"id", &m_id, Kind::string, "text"},
            {"path", &m_path, Kind::string, "text"},
            {"content", &m_content, Kind::string, "text"},
            {"tags", &m_tags, Kind::array, "a list"},
            {"status", &m_status, Kind::string, "text"},
            {"createdAt", &m_created, Kind::string, "text"},
            {"updatedAt", &m_updated, Kind::string, "text"},
            {"expiresAt", &m_expires, Kind::string, "text", false},
            {"supersedes", &m_supersedes, Kind::string, "text", false},
            {"supersededBy", &m_supersededBy, Kind::string, "text", false},
            {"archivedContent", &m_archived, Kind::string, "text", false},
            {"isCompacted", &m_compacted, Kind::boolean, "true or false"},
        };
        for (const Member& member : members)
            member.slot->kind = Kind::absent;
        auto read = in.eachMember([&](const std::string& name) -> Result<void> {
            for (const Member& member : members) {
                if (member.key == name)
                    return readValueInto(in, *member.slot);
            }
            return in.skipValue();
        });
        if (!read)
            return std::unexpected(read.error());
        m_position = 0;

        for (const Member& member : members) {
            if (!member.required && member.slot->isAbsent())
                continue;
            if (auto fault = memberFault(*member.slot, member.key, member.kind, member.what, start))
                return refusedRecord(position, fault->what, fault->at);
        }
        return moveInto(position, record);
    }

    // The record `position` refused for `fault`, named by its id and path where it has them.
    Malformed refusedRecord(std::size_t position, const std::string& fault, std::uint64_t at) const {
        using Kind = Value::Kind;
        return Malformed(
            Fault{recordName(position, m_id.kind == Kind::string ? m_id.text : "",
                             m_path.kind == Kind::string ? std::optional<std::string_view>(m_path.text)
                                                         : std::nullopt) +
                      ' ' + fault,
                  at});
    }

    // The members read, each of its kind, into `record`: its tags, its status and its dates checked.
    Malformed moveInto(std::size_t position, Record& record) {
        if (!m_tags.stringsOnly)
            return refusedRecord(position, "has a \"tags\" list that holds more than texts", m_tags.at);
        const auto status = parseRecordStatus(m_status.text);
        if (!status)
            return refusedRecord(position,
                                 "has the status " + quoted(m_status.text) +
                                     ", which is neither \"active\" nor \"superseded\"",
                                 m_status.at);
        for (const auto& [key, value, into] :
             {std::tuple<std::string_view, const Value*, Time*>{"createdAt", &m_created, &record.createdAt},
              {"updatedAt", &m_updated, &record.updatedAt}}) {
            const auto date = dateOf(*value);
            if (!date)
                return refusedRecord(position,
                                     "has the " + std::string(key) + ' ' + quoted(value->text) +
                                         ", which is not an ISO 8601 date",
                                     value->at);
            *into = *date;
        }
        record.expiresAt.reset();
        if (!m_expires.isAbsent()) {
            record.expiresAt = dateOf(m_expires);
            if (!record.expiresAt)
                return refusedRecord(position,
                                     "has the expiresAt " + quoted(m_expires.text) +
                                         ", which is not an ISO 8601 date",
                                     m_expires.at);
        }
        std::swap(record.id, m_id.text);
        std::swap(record.path, m_path.text);
        std::swap(record.content, m_content.text);
        std::swap(record.tags, m_tags.strings);
        record.status = *status;
        record.isCompacted = m_compacted.flag;
        take(m_supersedes, record.supersedes);
        take(m_supersededBy, record.supersededBy);
        take(m_archived, record.archivedContent);
        return Malformed();
    }

    // Where the members of the record just read begin.
    RecordPlaces places() const { return {m_id.at, m_path.at, m_created.at, m_updated.at, m_expires.at}; }

    // The record the reader is in, as a fault of the file names it: by its place, and by its identifier or
    // path once read; nothing between records.
    std::string name() const {
        if (!m_position)
            return {};
        using Kind = Value::Kind;
        return recordName(m_position, m_id.kind == Kind::string ? m_id.text : std::string_view(),
                          m_path.kind == Kind::string ? std::optional<std::string_view>(m_path.text)
                                                      : std::nullopt);
    }

private:
    // An optional text member into its field: none when it is missing or null.
    static void take(Value& value, std::optional<std::string>& into) {
        if (value.isAbsent()) {
            into.reset();
            return;
        }
        if (!into)
            into.emplace();
        std::swap(*into, value.text);
    }

    Value m_id, m_path, m_content, m_tags, m_compacted, m_status, m_created, m_updated, m_expires,
        m_supersedes, m_supersededBy, m_archived;
    std::size_t m_position = 0; // of the record being read, from 1
};

// What makes an entry of "topics" none: its value is the text of a record.
Malformed plainTopicFault(const std::string& name, const Value& value) {
    if (value.kind == Value::Kind::string)
        return std::nullopt;
    return Fault{"the topic " + quoted(name) + " is not text", value.at};
}

struct ExportTopic {
    std::string summary;
    std::string body;
    bool isCompacted = false;
};

// Reads entries of "compactedTopics" one after another, their texts keeping their room.
class TopicReader {
public:
    // The entry named `name` into `topic`.
    Result<Malformed> read(JsonReader& in, const std::string& name, ExportTopic& topic) {
        auto next = in.peek();
        if (!next)
            return std::unexpected(next.error());
        const auto refused = [&name](const Fault& fault) {
            return Malformed(Fault{"the compacted topic " + quoted(name) + ' ' + fault.what, fault.at});
        };
        const std::uint64_t start = in.offset();
        if (*next != '{')
            return transform(in.skipValue(), [&] { return refused(Fault{"is not an object", start}); });
        for (Value* slot : {&m_summary, &m_body, &m_compacted})
            slot->kind = Value::Kind::absent;
        auto read = in.eachMember([&](const std::string& member) -> Result<void> {
            Value* slot = member == "summary"       ? &m_summary
                          : member == "body"        ? &m_body
                          : member == "isCompacted" ? &m_compacted
                                                    : nullptr;
            if (!slot)
                return in.skipValue();
            return readValueInto(in, *slot);
        });
        if (!read)
            return std::unexpected(read.error());
        for (auto fault :
             {memberFault(m_summary, "summary", Value::Kind::string, "text", start),
              memberFault(m_body, "body", Value::Kind::string, "text", start),
              memberFault(m_compacted, "isCompacted", Value::Kind::boolean, "true or false", start)}) {
            if (fault)
                return refused(*fault);
        }
        std::swap(topic.summary, m_summary.text);
        std::swap(topic.body, m_body.text);
        topic.isCompacted = m_compacted.flag;
        return Malformed();
    }

private:
    Value m_summary, m_body, m_compacted;
};

// Where a section's value begins, and what the first reading found in it. A member that appears twice
// counts by its last occurrence, as in a whole-document read.
struct Section {
    std::optional<std::uint64_t> offset; // set when present and not null
    std::optional<std::uint64_t> nullAt; // set when present and null
    bool ofKind = true;                  // object or array as expected
    std::size_t entries = 0;
    Malformed malformed;        // the first entry that is not what it must be, why and where
    std::optional<Fault> fault; // records: the first the memory could not take, why and where
};

// A record's identifier and path as the memory takes them: the identifier trimmed and in lower case, the
// path normalised.
struct MemoryKeys {
    std::string id;
    std::string path;
};

// What keeps the memory from taking one record of the file, whatever the others hold; else its keys.
// Both readings ask this of every record, so what the writing would refuse is what the first reading
// finds.
std::expected<MemoryKeys, Fault> memoryKeys(const Record& record, std::size_t position,
                                            const RecordPlaces& places) {
    // Named when refused alone: the name costs more than the checks.
    const auto refused = [&](const std::string& fault, std::uint64_t at) {
        return std::unexpected(Fault{recordName(position, record.id, record.path) + ' ' + fault, at});
    };
    MemoryKeys keys{toLower(trimmed(record.id)), {}};
    if (keys.id.empty())
        return refused("has no id", places.id);
    auto path = normalizePath(record.path);
    if (!path)
        return refused(trimmedView(record.path).empty()
                           ? "has no path"
                           : "has the path " + quoted(record.path) + ": " + pathRule(),
                       places.path);
    keys.path = std::move(*path);
    if (const auto member = unstorableDate(record)) {
        const auto [date, at] = *member == "createdAt"   ? std::pair(record.createdAt, places.createdAt)
                                : *member == "updatedAt" ? std::pair(record.updatedAt, places.updatedAt)
                                                         : std::pair(*record.expiresAt, places.expiresAt);
        const int year = int(std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(date)).year());
        return refused("has its " + std::string(*member) + " in the year " + std::to_string(year) +
                           " in UTC, and the memory holds the years 1 to 9999",
                       at);
    }
    return keys;
}

// The path of the record a topic becomes, else why the memory cannot take it; both readings ask it.
std::expected<std::string, std::string> topicPath(const std::string& name) {
    auto path = normalizePath(name);
    if (!path)
        return std::unexpected("the topic " + quoted(name) + " is not a memory path: " + pathRule());
    return std::move(*path);
}

// What the writing would refuse in the records of the file, found while the first reading passes them:
// each record on its own, then one identifier per record and one active record per path. The first
// fault names its record.
class MemoryChecks {
public:
    // The record at `position` (from 1) of the list.
    std::optional<Fault> record(const Record& record, std::size_t position, const RecordPlaces& places) {
        auto keys = memoryKeys(record, position, places);
        if (!keys)
            return std::move(keys.error());
        const std::string at = "record " + std::to_string(position);
        if (const auto [earlier, added] = m_ids.try_emplace(keys->id, position); !added)
            return Fault{at + " repeats the id " + quoted(keys->id) + " of record " +
                             std::to_string(earlier->second),
                         places.id};
        if (record.status != RecordStatus::active)
            return std::nullopt;
        if (const auto [earlier, added] = m_activePaths.try_emplace(keys->path, position); !added)
            return Fault{at + " (id " + quoted(keys->id) + ") is a second active record at the path " +
                             quoted(keys->path) + ", after record " + std::to_string(earlier->second),
                         places.path};
        return std::nullopt;
    }

private:
    std::unordered_map<std::string, std::size_t> m_ids;         // the record that first had it
    std::unordered_map<std::string, std::size_t> m_activePaths; // the record that first had it
};

struct Survey {
    Value format, version, exportedAt, index;
    Section topics, compactedTopics, records;
};

// A section's entries, read at the reader: `entry` reads the entry at the reader, given its member name
// (empty in an array), and tells what makes it no entry, if anything.
template <typename ReadEntry>
Result<void> readSection(JsonReader& in, Section& into, char open, const ReadEntry& entry) {
    auto next = in.peek();
    if (!next)
        return std::unexpected(next.error());
    into = Section{};
    const std::uint64_t start = in.offset();
    if (*next == 'n') {
        auto word = in.literal();
        if (!word)
            return std::unexpected(word.error());
        if (*word == "null") {
            into.nullAt = start;
            return {};
        }
        into.ofKind = false;
        into.offset = start;
        return {};
    }
    into.offset = start;
    if (*next != open) {
        into.ofKind = false;
        return in.skipValue();
    }
    const auto taken = [&into](Malformed malformed) {
        if (malformed && !into.malformed)
            into.malformed = std::move(malformed);
    };
    if (open == '{')
        return in.eachMember([&](const std::string& name) {
            ++into.entries;
            return transform(entry(name), taken);
        });
    return in.eachElement([&] {
        ++into.entries;
        return transform(entry(std::string()), taken);
    });
}

// The records' section: each record read and checked, the first fault kept.
Result<void> readRecordsSection(JsonReader& in, Section& records) {
    MemoryChecks checks;
    RecordReader reader;
    Record record;
    in.within([&reader] { return reader.name(); });
    auto read = readSection(in, records, '[', [&](const std::string&) -> Result<Malformed> {
        const std::size_t position = records.entries;
        return transform(reader.read(in, position, record), [&](Malformed malformed) {
            if (malformed)
                return malformed;
            if (auto fault = checks.record(record, position, reader.places()); fault && !records.fault)
                records.fault = std::move(fault);
            return Malformed();
        });
    });
    in.within(nullptr);
    return read;
}

// The first reading: the whole file is checked, nothing is kept but the header and where the sections
// lie.
Result<Survey> survey(const ReadAt& file) {
    JsonReader in(file, 0);
    Survey found;
    const auto ended = [&in]() -> Result<void> {
        auto end = in.peek();
        if (!end)
            return std::unexpected(end.error());
        if (*end >= 0)
            return in.fault("garbage at the end of the document");
        return {};
    };
    if (auto first = in.peek(); first && *first == '[') {
        const std::uint64_t begin = in.offset();
        auto skipped = andThen(in.skipValue(), ended);
        if (!skipped)
            return std::unexpected(skipped.error());
        return in.fault("the document is not an object", begin);
    }
    auto read = in.eachMember([&](const std::string& name) -> Result<void> {
        if (name == "topics") {
            Value text;
            return readSection(in, found.topics, '{', [&](const std::string& topic) -> Result<Malformed> {
                return transform(readValueInto(in, text), [&] { return plainTopicFault(topic, text); });
            });
        }
        if (name == "compactedTopics") {
            TopicReader reader;
            ExportTopic entry;
            return readSection(
                in, found.compactedTopics, '{',
                [&](const std::string& topic) -> Result<Malformed> { return reader.read(in, topic, entry); });
        }
        if (name == "records")
            return readRecordsSection(in, found.records);
        Value* slot = name == "format"       ? &found.format
                      : name == "version"    ? &found.version
                      : name == "exportedAt" ? &found.exportedAt
                      : name == "index"      ? &found.index
                                             : nullptr;
        if (!slot)
            return in.skipValue();
        return transform(readValue(in), [slot](Value value) { *slot = std::move(value); });
    });
    if (!read)
        return std::unexpected(read.error());
    if (auto end = ended(); !end)
        return std::unexpected(end.error());
    return found;
}

std::optional<std::int64_t> integerOf(const Value& value) {
    if (value.kind != Value::Kind::number)
        return std::nullopt;
    const double number = numberValue(value.text);
    if (!std::isfinite(number) || number != std::trunc(number) || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return std::int64_t(number);
}

// The checks of a whole-document read, in its order. A value that is there but wrong is named with its
// place.
Result<void> check(const ReadAt& file, const Survey& found) {
    using Kind = Value::Kind;
    const auto refused = [&file](std::string what, std::optional<std::uint64_t> at) {
        return at ? unreadable(file, Fault{std::move(what), *at}) : unreadable(what);
    };
    const auto placeOfValue = [](const Value& value) {
        return value.kind == Kind::absent ? std::nullopt : std::optional(value.at);
    };
    // A member that is there but of another kind is named for that, where it stands; only one that is
    // not there at all is missing.
    const auto wrong = [](const char* name, const Value& value, const char* what) {
        return "\"" + std::string(name) +
               (value.kind == Kind::absent ? "\" is missing" : "\" is " + std::string(what));
    };
    if (found.format.kind != Kind::string)
        return refused(wrong("format", found.format, "not text"), placeOfValue(found.format));
    const auto version = integerOf(found.version);
    if (!version || *version < std::numeric_limits<int>::min() || *version > std::numeric_limits<int>::max())
        return refused(wrong("version", found.version, "not an integer"), placeOfValue(found.version));
    if (!dateOf(found.exportedAt))
        return refused(wrong("exportedAt", found.exportedAt, "not an ISO 8601 date"),
                       placeOfValue(found.exportedAt));
    if (found.index.kind != Kind::string)
        return refused(wrong("index", found.index, "not text"), placeOfValue(found.index));
    if (found.topics.nullAt || !found.topics.ofKind)
        return refused("\"topics\" is not an object",
                       found.topics.nullAt ? found.topics.nullAt : found.topics.offset);
    if (!found.topics.offset)
        return refused("\"topics\" is missing", std::nullopt);
    if (found.topics.malformed)
        return unreadable(file, *found.topics.malformed);
    if (found.compactedTopics.offset) {
        if (!found.compactedTopics.ofKind)
            return refused("\"compactedTopics\" is not an object", found.compactedTopics.offset);
        if (found.compactedTopics.malformed)
            return unreadable(file, *found.compactedTopics.malformed);
    }
    if (found.records.offset) {
        if (!found.records.ofKind)
            return refused("\"records\" is not an array", found.records.offset);
        if (found.records.malformed)
            return unreadable(file, *found.records.malformed);
    }
    if (found.format.text != exportFormatName || *version != 1)
        return failedWith(Code::invalidExport);
    return {};
}

// Writes records into the emptied tables, with the topic row of each current one.
class RecordWriter {
public:
    RecordWriter(SQLiteStatement records, SQLiteStatement topics)
        : m_records(std::move(records)), m_topics(std::move(topics)) {}

    Result<void> write(const Record& record) {
        auto row = RecordRow::encode(record);
        if (!row)
            return std::unexpected(row.error());
        if (auto inserted = row->insert(m_records); !inserted)
            return inserted;
        if (!record.isCurrent(m_now))
            return {};
        ++m_currentPaths;
        return TopicRow::insertOf(m_topics, record, *row);
    }

    // The `position`th record of the file (from 1), as the desktop program has always taken them:
    // identifiers trimmed and in lower case, paths normalised, links in lower case; the row encoder trims
    // the texts and normalises the tags. The first reading found every record one the memory takes, the
    // identifiers unique and one active record per path; for a file changed since, each record is asked
    // again what the first reading asked of it, and the table's keys refuse a second identifier or active
    // path.
    Result<void> writeNormalized(Record& record, std::size_t position, const RecordPlaces& places,
                                 const ReadAt& file) {
        auto keys = memoryKeys(record, position, places);
        if (!keys)
            return unreadable(file, keys.error());
        record.id = std::move(keys->id);
        record.path = std::move(keys->path);
        if (record.supersedes)
            record.supersedes = toLower(*record.supersedes);
        if (record.supersededBy)
            record.supersededBy = toLower(*record.supersededBy);
        return write(record);
    }

    Time now() const { return m_now; }
    std::size_t currentPaths() const { return m_currentPaths; }

private:
    SQLiteStatement m_records;
    SQLiteStatement m_topics;
    Time m_now = memoryNow();
    std::size_t m_currentPaths = 0;
};

// The topics of an export without records (written before records existed), each of which becomes a
// record at its name's path: the compacted topics when the file has them, else the plain ones.
struct Topics {
    std::map<std::string, ExportTopic> byName; // a name given twice is the one topic, as last given
    bool compacted = false;
};

// Reads the topics and finds what the writing would refuse in them: a name that is no path, two names
// at one path. The first reading, which could not yet know whether the records would make the memory,
// checked only their form.
Result<Topics> readTopics(const ReadAt& file, const Survey& found) {
    Topics topics;
    topics.compacted = found.compactedTopics.offset.has_value();
    JsonReader in(file, topics.compacted ? *found.compactedTopics.offset : *found.topics.offset);
    std::unordered_map<std::string, std::string> named; // the topic that first had each path
    TopicReader reader;
    auto read = in.eachMember([&](const std::string& name) -> Result<void> {
        // A topic whose name the memory cannot take is placed at its value, which the name comes just before.
        auto next = in.peek();
        if (!next)
            return std::unexpected(next.error());
        const std::uint64_t at = in.offset();
        auto path = topicPath(name);
        if (!path)
            return unreadable(file, Fault{path.error(), at});
        if (const auto [earlier, added] = named.try_emplace(*path, name); !added && earlier->second != name)
            return unreadable(file, Fault{"the topics " + quoted(earlier->second) + " and " + quoted(name) +
                                              " are both at the path " + quoted(*path),
                                          at});
        if (topics.compacted) {
            ExportTopic topic;
            return andThen(reader.read(in, name, topic), [&](Malformed malformed) -> Result<void> {
                if (malformed)
                    return unreadable(file, *malformed);
                topics.byName.insert_or_assign(name, std::move(topic));
                return {};
            });
        }
        return andThen(readValue(in), [&](Value value) -> Result<void> {
            if (auto fault = plainTopicFault(name, value))
                return unreadable(file, *fault);
            topics.byName.insert_or_assign(name, ExportTopic{std::move(value.text), {}, false});
            return {};
        });
    });
    if (!read)
        return std::unexpected(read.error());
    return topics;
}

// One fresh record per topic, in the order of the topic names.
Result<void> writeTopics(const Topics& topics, RecordWriter& writer) {
    for (const auto& [name, topic] : topics.byName) {
        auto path = topicPath(name);
        if (!path)
            return unreadable(path.error());
        Record record = freshRecord(*path, trimmed(topic.summary), writer.now());
        if (topics.compacted) {
            record.isCompacted = topic.isCompacted;
            if (topic.isCompacted)
                record.archivedContent = trimmed(topic.body);
        }
        if (auto written = writer.write(record); !written)
            return written;
    }
    return {};
}

} // namespace

ReadAt fileBytes(int descriptor, std::string name) {
    return [descriptor, name = std::move(name)](std::uint64_t offset, char* into,
                                                std::size_t capacity) -> Result<std::size_t> {
        for (;;) {
            const ssize_t count = ::pread(descriptor, into, capacity, off_t(offset));
            if (count >= 0)
                return std::size_t(count);
            if (errno != EINTR)
                return failedWith(Code::fileSystem, "Could not read " + name + ": " + std::strerror(errno));
        }
    };
}

ReadAt memoryBytes(std::string_view bytes) {
    return [bytes](std::uint64_t offset, char* into, std::size_t capacity) -> Result<std::size_t> {
        if (offset >= bytes.size())
            return std::size_t(0);
        const std::size_t count = std::min<std::size_t>(capacity, bytes.size() - std::size_t(offset));
        std::memcpy(into, bytes.data() + offset, count);
        return count;
    };
}

Result<void> checkExport(const ReadAt& file) {
    return andThen(survey(file), [&file](const Survey& found) { return check(file, found); });
}

Result<ImportedMemory> importExport(const ReadAt& file, const ProjectLocation& location) {
    auto found = survey(file);
    if (!found)
        return std::unexpected(found.error());
    if (auto checked = check(file, *found); !checked)
        return std::unexpected(checked.error());
    const bool fromRecords = found->records.entries > 0;
    if (fromRecords && found->records.fault)
        return unreadable(file, *found->records.fault);
    Topics fileTopics;
    if (!fromRecords) {
        auto read = readTopics(file, *found);
        if (!read)
            return std::unexpected(read.error());
        fileTopics = std::move(*read);
    }

    ImportedMemory imported{normalizeIndex(found->index.text), 0};
    auto replaced = replace(location, [&](SQLiteDatabase& db) -> Result<void> {
        auto index = db.prepare(insertIndexSQL);
        if (!index)
            return std::unexpected(index.error());
        index->bind(1, std::string_view(base64Text(imported.index)));
        if (auto written = index->run(); !written)
            return written;
        auto records = db.prepare(insertRecordSQL);
        if (!records)
            return std::unexpected(records.error());
        auto topics = db.prepare(insertTopicSQL);
        if (!topics)
            return std::unexpected(topics.error());
        RecordWriter writer(std::move(*records), std::move(*topics));
        Result<void> written;
        if (fromRecords) {
            JsonReader in(file, *found->records.offset);
            RecordReader reader;
            Record record;
            in.within([&reader] { return reader.name(); });
            std::size_t position = 0;
            written = in.eachElement([&]() -> Result<void> {
                return andThen(reader.read(in, ++position, record), [&](Malformed malformed) -> Result<void> {
                    if (malformed)
                        return unreadable(file, *malformed);
                    return writer.writeNormalized(record, position, reader.places(), file);
                });
            });
        } else {
            written = writeTopics(fileTopics, writer);
        }
        imported.activePaths = writer.currentPaths();
        return written;
    });
    if (!replaced)
        return std::unexpected(replaced.error());
    return imported;
}

} // namespace corvane::memorycore
