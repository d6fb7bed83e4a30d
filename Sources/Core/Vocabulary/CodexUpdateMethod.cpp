/*
 * Converts the update method to text and back through one shared table, so "brew" written by
 * toString() parses to the same value.
 */
#include "Vocabulary/CodexUpdateMethod.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<CodexUpdateMethod, 2> texts{{{
    {CodexUpdateMethod::brew, "brew"},
    {CodexUpdateMethod::npm, "npm"},
}}};
} // namespace

QString toString(CodexUpdateMethod method) {
    return texts.text(method);
}
std::optional<CodexUpdateMethod> parseCodexUpdateMethod(const QString& raw) {
    return texts.parse(raw);
}

} // namespace corvane
