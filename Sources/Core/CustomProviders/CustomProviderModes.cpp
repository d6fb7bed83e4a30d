/*
 * Ties the three mode enumerations to their raw texts through one constant table each, which
 * serves both writing and parsing, so the two directions cannot drift apart. The preset table also
 * supplies the list of presets, while the labels shown to the user are kept apart from the raw
 * texts.
 */
#include "CustomProviders/CustomProviderModes.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
// These texts are what stored definitions hold: changing one stops records written earlier from
// decoding. The order of the rows matters too, since the preset list is taken from this table.
constexpr EnumTexts<CustomProviderPreset, 3> presetTexts{{{
    {CustomProviderPreset::printArg, "printArg"},
    {CustomProviderPreset::printPositional, "printPositional"},
    {CustomProviderPreset::printStdin, "printStdin"},
}}};
constexpr EnumTexts<CustomProviderOutputFormat, 3> formatTexts{{{
    {CustomProviderOutputFormat::plainText, "plainText"},
    {CustomProviderOutputFormat::codexJSONL, "codexJSONL"},
    {CustomProviderOutputFormat::claudeJSONL, "claudeJSONL"},
}}};
constexpr EnumTexts<CustomProviderProgressProtocol, 3> protocolTexts{{{
    {CustomProviderProgressProtocol::none, "none"},
    {CustomProviderProgressProtocol::codexJSONL, "codexJSONL"},
    {CustomProviderProgressProtocol::claudeJSONL, "claudeJSONL"},
}}};
} // namespace

QString toString(CustomProviderPreset preset) {
    return presetTexts.text(preset);
}
std::optional<CustomProviderPreset> parseCustomProviderPreset(const QString& raw) {
    return presetTexts.parse(raw);
}
// The list is built on the first call and kept for the program's life, so the returned reference
// stays valid.
const std::array<CustomProviderPreset, 3>& allCustomProviderPresets() {
    static const auto all = presetTexts.all();
    return all;
}

QString toString(CustomProviderOutputFormat format) {
    return formatTexts.text(format);
}
std::optional<CustomProviderOutputFormat> parseCustomProviderOutputFormat(const QString& raw) {
    return formatTexts.parse(raw);
}

QString toString(CustomProviderProgressProtocol protocol) {
    return protocolTexts.text(protocol);
}
std::optional<CustomProviderProgressProtocol> parseCustomProviderProgressProtocol(const QString& raw) {
    return protocolTexts.parse(raw);
}

// For display only; parseCustomProviderPreset reads the raw texts, not these labels.
QString presetLabel(CustomProviderPreset preset) {
    switch (preset) {
    case CustomProviderPreset::printArg:
        return QStringLiteral("Prompt argument");
    case CustomProviderPreset::printPositional:
        return QStringLiteral("Positional prompt");
    case CustomProviderPreset::printStdin:
        return QStringLiteral("Prompt on stdin");
    }
    return {};
}

} // namespace corvane
