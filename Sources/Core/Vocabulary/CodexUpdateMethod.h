#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The package manager the Codex CLI was installed with, and so is updated through.
enum class CodexUpdateMethod { brew, npm };

QString toString(CodexUpdateMethod method);
std::optional<CodexUpdateMethod> parseCodexUpdateMethod(const QString& raw);

} // namespace corvane
