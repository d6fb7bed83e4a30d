#pragma once

#include "Lean/LeanCLIError.h"
#include "MemoryCore/MemoryTime.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
struct LeanConsole;
}

// Option extraction for `memory` runs. Every function works on the remaining argument list in place:
// options are taken out before positional arguments are read, so they may stand anywhere.
namespace corvane::lean::MemoryArguments {

using Arguments = std::vector<std::string>;

// Removes every "--global"; when there was one, the global project is used and "--project" pairs stay
// ordinary words. Otherwise every complete "--project <path>" pair is removed and the last one wins; a
// trailing "--project" alone is dropped. Without either, `currentDirectory` is the project.
std::string resolveProjectPath(Arguments& arguments, std::string_view currentDirectory);

// Removes every argument equal to `name`; true when at least one was there.
bool removeFlag(Arguments& arguments, std::string_view name);

// The argument after the first `name`, both removed. A trailing `name` is removed and gives nothing.
std::optional<std::string> takeValue(Arguments& arguments, std::string_view name);

struct TagValues {
    std::vector<std::string> tags; // the comma-separated pieces of every value, empty pieces dropped
    bool given = false;            // at least one value was collected, even one holding no tag
};
// Collects every "--tag <v>" / "--tags <v>" pair; a name that is the last argument stays as a word.
TagValues takeTagValues(Arguments& arguments);

// "--expires <date>": nothing when absent (or when it is the last argument), else the date as the memory
// reads its dates (parseMemoryISODate), so that an expiry the option takes is one an import takes.
std::expected<std::optional<memorycore::Time>, CLIError> takeExpiry(Arguments& arguments);

// Standard input as text: a leading byte-order mark is dropped, and undecodable input counts as no text.
std::string_view decodeInput(std::string_view bytes);

// The positional readers. When the arguments give no text and standard input is not a terminal, the
// text is read from standard input instead.
struct KeyAndText {
    std::string key;
    std::string given;                     // the arguments' text
    std::optional<std::string_view> input; // else standard input's, which the console keeps

    // Standard input is not copied: it may be the largest text the memory takes.
    std::string_view text() const { return input ? *input : std::string_view(given); }
    // The text trimmed, as a string of its own. Standard input's is made of the bytes the console read,
    // taken from it (LeanConsole::takeInput) and cut to the text in place; `text()` is empty afterwards.
    std::string takeTrimmedText(LeanConsole& console);
};
std::expected<KeyAndText, CLIError> keyAndText(const Arguments& arguments, std::string_view usage,
                                               LeanConsole& console);

// The same where the text may be left out: it is then empty (and trimmed, where it is given).
std::expected<KeyAndText, CLIError> keyAndOptionalText(const Arguments& arguments, std::string_view usage,
                                                       LeanConsole& console);

// All arguments as one trimmed text; never blank.
std::expected<std::string, CLIError> textArgument(const Arguments& arguments, std::string_view usage,
                                                  LeanConsole& console);

} // namespace corvane::lean::MemoryArguments
