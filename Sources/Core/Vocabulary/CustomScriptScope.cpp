/*
 * Converts a custom script's scope to text and back through one table, so "project" is read as the
 * value that is written as "project".
 */
#include "Vocabulary/CustomScriptScope.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<CustomScriptScope, 2> texts{{{
    {CustomScriptScope::general, "general"},
    {CustomScriptScope::project, "project"},
}}};
} // namespace

QString toString(CustomScriptScope scope) {
    return texts.text(scope);
}
std::optional<CustomScriptScope> parseCustomScriptScope(const QString& raw) {
    return texts.parse(raw);
}

} // namespace corvane
