/*
 * Feeds sample program output to parseAdapterSpec() and compares the adapter description it finds,
 * or the lack of one, with the expected value. The table covers finding a JSON object within other
 * text, telling a description from unrelated JSON, and deriving members that the program left out.
 * spec() builds the expected values, and one comparison serves all rows.
 */
#include "CustomProviders/CustomProviderAdapterDescription.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Preset = CustomProviderPreset;
using Format = CustomProviderOutputFormat;
using Protocol = CustomProviderProgressProtocol;

struct DescriptionCase {
    const char* name;
    const char* output;
    // Empty when the output must not count as a description at all, which is not the same as a
    // description made of defaults.
    std::optional<CustomProviderAdapterSpec> expected;
};

// The default arguments stand for members left unset, so a row spells out just what should be read
// or derived. An unset format is distinct from plain text.
CustomProviderAdapterSpec spec(QStringList suffix, Preset mode, QStringList argumentTemplate = {},
                               std::optional<Format> format = {}, std::optional<Protocol> progress = {},
                               QList<AgentSettingsCommandSpec> settings = {}) {
    CustomProviderAdapterSpec result;
    result.commandSuffix = std::move(suffix);
    result.promptMode = mode;
    result.argumentTemplate = std::move(argumentTemplate);
    result.outputFormat = format;
    result.progressProtocol = progress;
    result.settingsCommands = std::move(settings);
    return result;
}

TEST(AdapterDescription, ReadsWhatACLISaysAboutItselfAndNothingElse) {
    // Only the first object counts: {oops} does not parse, so the good one after it goes unused.
    // Progress follows the output format when its own word is missing or unknown, so "dots" beside
    // plain text gives none. The template row drops the number 7 and must not take the brace or
    // the escaped quote inside the note for an end. A commandSuffix that is a string is ignored:
    // alone it leaves the suffix empty, and nested it gives way to the top-level array.
    const DescriptionCase cases[] = {
        {"fenced, with prose around it",
         "Sure, here it "
         "is:\n```json\n{\"nonInteractive\":{\"supported\":true,\"commandSuffix\":[\"exec\",\"--json\"],"
         "\"promptMode\":\"STDIN\",\"outputFormat\":\"codex\"}}\n```\nDone.",
         spec({"exec", "--json"}, Preset::printStdin, {}, Format::codexJSONL, Protocol::codexJSONL)},
        {"first object invalid, a valid one after it", "{oops} {\"promptMode\":\"stdin\"}", std::nullopt},
        {"no closing brace", "{\"promptMode\":\"stdin\"", std::nullopt},
        {"not supported", "{\"nonInteractive\":{\"supported\":false}}", std::nullopt},
        {"empty non-interactive block", "{\"nonInteractive\":{}}", spec({}, Preset::printPositional)},
        {"unrelated JSON", "{\"level\":\"info\",\"msg\":\"starting\"}", std::nullopt},
        {"top-level output format follows into progress", "{\"outputFormat\":\"stream-json\"}",
         spec({}, Preset::printPositional, {}, Format::claudeJSONL, Protocol::claudeJSONL)},
        {"unknown progress word follows the format",
         "{\"outputFormat\":\"text\",\"progressProtocol\":\"dots\"}",
         spec({}, Preset::printPositional, {}, Format::plainText, Protocol::none)},
        {"a template with the placeholder means a flag",
         "{\"argumentTemplate\":[\"-p\",\"{{prompt}}\",7],\"note\":\"braces } in \\\" strings\"}",
         spec({}, Preset::printArg, {"-p", "{{prompt}}"})},
        {"prompt mode in a prompt object", "{\"prompt\":{\"mode\":\"pipe\"},\"commandSuffix\":\"exec\"}",
         spec({}, Preset::printStdin)},
        {"nested members win, wrong types fall back to the top level",
         "{\"nonInteractive\":{\"promptMode\":\"flag\",\"commandSuffix\":\"run\"},\"commandSuffix\":[\"run\"]"
         ","
         "\"argumentTemplate\":[\"--ask\",\"{{prompt}}\"]}",
         spec({"run"}, Preset::printArg, {"--ask", "{{prompt}}"})},
        {"settings commands trimmed, blank ones dropped",
         "{\"promptMode\":\"positional\",\"settingsCommands\":[{\"id\":\" model \",\"title\":\" Model \","
         "\"prompt\":\" Pick one \"},{\"id\":\"x\",\"title\":\"   \",\"prompt\":\"p\"}]}",
         spec({}, Preset::printPositional, {}, {}, {}, {{"model", "Model", "Pick one"}})},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(parseAdapterSpec(QString::fromUtf8(testCase.output)), testCase.expected) << testCase.name;
}

} // namespace
} // namespace corvane
