/*
 * Turns the words after `memory` into a project, options and positional text. The option functions
 * shrink the shared argument list, so they must run before keyAndText, keyAndOptionalText or
 * textArgument, which take whatever is left as key and text. Those three fall back to standard
 * input through inputText, which checks its size and decoding. The first two return a view into
 * the console's bytes instead of a copy, and takeTrimmedText later turns it into an owned string.
 */
#include "Lean/LeanMemoryArguments.h"

#include "Lean/LeanConsole.h"
#include "MemoryCore/Location.h"
#include "MemoryCore/Rows.h"
#include "MemoryCore/Utf8Text.h"
#include "MemoryCore/ValueLimit.h"
#include "Platform/Expected.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace corvane::lean::MemoryArguments {

namespace {

using memorycore::Time;

CLIError usageError(std::string_view usage) {
    return CLIError{"Usage: " + std::string(usage)};
}

// Puts one space between words: {"key", "a", "b"} from 1 gives "a b". A `from` at or past the end
// gives an empty text.
std::string joined(const Arguments& arguments, std::size_t from) {
    std::string text;
    for (std::size_t i = from; i < arguments.size(); ++i) {
        if (i > from)
            text += ' ';
        text += arguments[i];
    }
    return text;
}

} // namespace

std::string resolveProjectPath(Arguments& arguments, std::string_view currentDirectory) {
    if (removeFlag(arguments, "--global"))
        return std::string(memorycore::globalMemoryProjectPath);
    std::string project(currentDirectory);
    for (std::size_t i = 0; i < arguments.size();) {
        if (arguments[i] != "--project") {
            ++i;
        } else if (i + 1 < arguments.size()) {
            // The index stays put after an erase, since the next word has moved into its place.
            // {"--project", "a", "add", "--project", "b"} leaves {"add"} and the project "b".
            project = arguments[i + 1];
            arguments.erase(arguments.begin() + std::ptrdiff_t(i), arguments.begin() + std::ptrdiff_t(i + 2));
        } else {
            arguments.erase(arguments.begin() + std::ptrdiff_t(i));
        }
    }
    return project;
}

bool removeFlag(Arguments& arguments, std::string_view name) {
    return std::erase(arguments, name) > 0;
}

// Takes only the first pair; a second one stays in the list as ordinary words. The word after
// `name` is its value even if it begins with "--".
std::optional<std::string> takeValue(Arguments& arguments, std::string_view name) {
    const auto at = std::find(arguments.begin(), arguments.end(), name);
    if (at == arguments.end())
        return std::nullopt;
    if (at + 1 == arguments.end()) {
        arguments.erase(at);
        return std::nullopt;
    }
    std::string value = std::move(*(at + 1));
    arguments.erase(at, at + 2);
    return value;
}

TagValues takeTagValues(Arguments& arguments) {
    TagValues values;
    for (std::size_t i = 0; i < arguments.size();) {
        if (arguments[i] != "--tag" && arguments[i] != "--tags") {
            ++i;
            continue;
        }
        if (i + 1 >= arguments.size())
            break;
        values.given = true;
        // Refers into the list, so the pair may be erased only after the value is split.
        const std::string& value = arguments[i + 1];
        for (std::size_t start = 0; start <= value.size();) {
            // With no comma left, the piece runs to the end. "a,,b" gives "a" at 0, nothing at 2
            // and "b" at 3; then start is 5, past the size of 4, and the loop ends. Blanks around
            // a piece are kept.
            const std::size_t comma = std::min(value.find(',', start), value.size());
            if (comma > start)
                values.tags.push_back(value.substr(start, comma - start));
            start = comma + 1;
        }
        arguments.erase(arguments.begin() + std::ptrdiff_t(i), arguments.begin() + std::ptrdiff_t(i + 2));
    }
    return values;
}

// An absent option is a success holding no date; only a value that was given and refused is an
// error.
std::expected<std::optional<Time>, CLIError> takeExpiry(Arguments& arguments) {
    const auto value = takeValue(arguments, "--expires");
    if (!value)
        return std::optional<Time>();
    // The memory's own rule, the one its import reads a record's dates by.
    const auto date = memorycore::parseMemoryISODate(*value);
    if (!date)
        return std::unexpected(
            CLIError{"--expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z"});
    // Refused here, a date the store cannot hold would fail the write as if the memory were damaged.
    if (!memorycore::isStorableDate(*date))
        return std::unexpected(
            CLIError{"--expires must fall in the years 1 to 9999 in UTC, for example 2026-09-30T00:00:00Z"});
    return date;
}

std::string_view decodeInput(std::string_view bytes) {
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(byteOrderMark))
        bytes.remove_prefix(byteOrderMark.size());
    if (!memorycore::isValidUtf8(bytes))
        return {};
    return bytes;
}

namespace {

// Standard input as text, where the console keeps it. More than the memory takes in one text is refused
// before anything is stored; the console has read no more of it than shows that.
std::expected<std::string_view, CLIError> inputText(LeanConsole& console) {
    // The limit applies to the raw bytes, a byte-order mark included, and is tested before
    // decoding, so over-long input gets this message whatever its encoding.
    const std::string& bytes = console.input();
    if (bytes.size() > memorycore::longestValue)
        return std::unexpected(CLIError{"Standard input holds more than " +
                                        std::string(memorycore::longestValueText) +
                                        ", the most the memory takes as one text."});
    return decodeInput(bytes);
}

} // namespace

std::expected<KeyAndText, CLIError> keyAndText(const Arguments& arguments, std::string_view usage,
                                               LeanConsole& console) {
    if (arguments.empty())
        return std::unexpected(usageError(usage));
    std::string text = joined(arguments, 1);
    // Blank words count as no text and lead to standard input. Text that is given goes back
    // untrimmed, and blank input is passed on too, so callers test the trimmed text themselves.
    if (!memorycore::trimmedView(text).empty())
        return KeyAndText{arguments.front(), std::move(text), std::nullopt};
    if (console.inputIsTerminal())
        return std::unexpected(usageError(usage));
    // The result views the console's bytes: the console must outlive it, and its input must not be
    // taken while text() is still needed.
    return transform(inputText(console), [&arguments](std::string_view input) {
        return KeyAndText{arguments.front(), {}, input};
    });
}

std::string KeyAndText::takeTrimmedText(LeanConsole& console) {
    if (!input)
        return memorycore::trimmedInPlace(std::exchange(given, {}));
    // Read as well-formed text already (decodeInput), so its trimmed form is these bytes as they are.
    const std::string_view kept = memorycore::trimmedView(*input);
    // Undecodable input leaves a view that does not point into the console's bytes, so no offset
    // is computed for an empty text.
    const std::size_t begin = kept.empty() ? 0 : std::size_t(kept.data() - console.input().data());
    // Dropped before the bytes move away, as the view would no longer be valid. From here on only
    // the length of `kept` is used.
    input.reset();
    std::string bytes = console.takeInput();
    // The tail is cut first, while `begin` still counts from the original start. A 3-byte mark
    // followed by " hi" and a line end is 7 bytes: begin is 4, the resize leaves 6, and the erase
    // leaves "hi".
    bytes.resize(begin + kept.size());
    bytes.erase(0, begin);
    return bytes;
}

std::expected<KeyAndText, CLIError> keyAndOptionalText(const Arguments& arguments, std::string_view usage,
                                                       LeanConsole& console) {
    if (arguments.empty())
        return std::unexpected(usageError(usage));
    std::string text = memorycore::trimmed(joined(arguments, 1));
    // Without text and with no terminal, standard input is read to its end or limit, even when
    // options alone would be enough for the update.
    if (!text.empty() || console.inputIsTerminal())
        return KeyAndText{arguments.front(), std::move(text), std::nullopt};
    return transform(inputText(console), [&arguments](std::string_view input) {
        const std::string_view kept = memorycore::trimmedView(input);
        // Blank input becomes no input, so text() falls back to the empty `given` and the
        // console's bytes are left alone.
        return KeyAndText{arguments.front(), {}, kept.empty() ? std::nullopt : std::optional(kept)};
    });
}

std::expected<std::string, CLIError> textArgument(const Arguments& arguments, std::string_view usage,
                                                  LeanConsole& console) {
    std::string text = memorycore::trimmed(joined(arguments, 0));
    if (!text.empty())
        return text;
    if (console.inputIsTerminal())
        return std::unexpected(usageError(usage));
    auto input = inputText(console);
    if (!input)
        return std::unexpected(input.error());
    // Makes a copy, so the console still holds the input if the run is handed over.
    text = memorycore::trimmed(*input);
    if (text.empty())
        return std::unexpected(usageError(usage));
    return text;
}

} // namespace corvane::lean::MemoryArguments
