/*
 * Declares the sandbox modes and reasoning efforts of a Codex run, each with a text form and a
 * parser whose optional result callers must check.
 */
#pragma once

#include <QString>
#include <optional>

namespace corvane {

enum class CodexSandboxMode { readOnly, workspaceWrite, dangerFullAccess };

QString toString(CodexSandboxMode mode);
std::optional<CodexSandboxMode> parseCodexSandboxMode(const QString& raw);

enum class CodexReasoningEffort { minimal, low, medium, high, xhigh };

QString toString(CodexReasoningEffort effort);
std::optional<CodexReasoningEffort> parseCodexReasoningEffort(const QString& raw);

} // namespace corvane
