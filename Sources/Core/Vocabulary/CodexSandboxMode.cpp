/*
 * Converts sandbox modes and reasoning efforts to text and back. Each enum has one table that
 * serves both directions, so writing and parsing cannot drift apart.
 */
#include "Vocabulary/CodexSandboxMode.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
// The number in the type is the row count, so a new mode needs both a row and a higher count.
constexpr EnumTexts<CodexSandboxMode, 3> sandboxTexts{{{
    {CodexSandboxMode::readOnly, "read-only"},
    {CodexSandboxMode::workspaceWrite, "workspace-write"},
    {CodexSandboxMode::dangerFullAccess, "danger-full-access"},
}}};
constexpr EnumTexts<CodexReasoningEffort, 5> effortTexts{{{
    {CodexReasoningEffort::minimal, "minimal"},
    {CodexReasoningEffort::low, "low"},
    {CodexReasoningEffort::medium, "medium"},
    {CodexReasoningEffort::high, "high"},
    {CodexReasoningEffort::xhigh, "xhigh"},
}}};
} // namespace

QString toString(CodexSandboxMode mode) {
    return sandboxTexts.text(mode);
}
std::optional<CodexSandboxMode> parseCodexSandboxMode(const QString& raw) {
    return sandboxTexts.parse(raw);
}
QString toString(CodexReasoningEffort effort) {
    return effortTexts.text(effort);
}
std::optional<CodexReasoningEffort> parseCodexReasoningEffort(const QString& raw) {
    return effortTexts.parse(raw);
}

} // namespace corvane
