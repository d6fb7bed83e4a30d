#pragma once

#include <QString>
#include <array>
#include <optional>

namespace corvane {

// How a custom provider's command takes the prompt: as the value of a named option, as its last
// argument, or on standard input. Stored as its raw text.
enum class CustomProviderPreset { printArg, printPositional, printStdin };

QString toString(CustomProviderPreset preset);
// How the prompt reaches the provider, in the words the user reads ("Prompt on stdin").
QString presetLabel(CustomProviderPreset preset);
std::optional<CustomProviderPreset> parseCustomProviderPreset(const QString& raw);
// Every preset in declaration order, the order probes try them in when nothing else decides.
const std::array<CustomProviderPreset, 3>& allCustomProviderPresets();

// How a provider's standard output is read for the final reply.
enum class CustomProviderOutputFormat { plainText, codexJSONL, claudeJSONL };

QString toString(CustomProviderOutputFormat format);
std::optional<CustomProviderOutputFormat> parseCustomProviderOutputFormat(const QString& raw);

// Which progress stream a provider prints while it works.
enum class CustomProviderProgressProtocol { none, codexJSONL, claudeJSONL };

QString toString(CustomProviderProgressProtocol protocol);
std::optional<CustomProviderProgressProtocol> parseCustomProviderProgressProtocol(const QString& raw);

} // namespace corvane
