#pragma once

#include "CustomProviders/CustomProviderModes.h"
#include "Vocabulary/CodexTokenUsage.h"

#include <QString>
#include <optional>

namespace corvane {

// What a finished provider run printed that matters to the next turn and the user.
struct CustomProviderParsedOutput {
    std::optional<QString> threadID; // a Codex thread or Claude session to resume
    QString message;                 // the reply found; may be empty
    std::optional<CodexTokenUsage> usage;
    // What the provider's own stream said went wrong, trimmed and never blank, when it ended in an error (a
    // usage limit, a refused key): often the only word of it, with nothing on standard error.
    std::optional<QString> error;

    bool operator==(const CustomProviderParsedOutput&) const = default;
};

// Claude stream-json for `claudeJSONL`; the Codex exec JSON-lines scan for anything else, which finds
// nothing in plain text. Lines that are not JSON objects with a text "type" are skipped.
CustomProviderParsedOutput parseCustomProviderOutput(const QString& standardOutput,
                                                     std::optional<CustomProviderOutputFormat> format);
CustomProviderParsedOutput parseCustomProviderClaudeJSONL(const QString& standardOutput);

} // namespace corvane
