/*
 * Converts the execution mode of a custom script to text and back. One table feeds both
 * directions, so a new mode needs a row there and a higher row count.
 */
#include "Vocabulary/CustomScriptExecutionMode.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
constexpr EnumTexts<CustomScriptExecutionMode, 4> texts{{{
    {CustomScriptExecutionMode::app, "app"},
    {CustomScriptExecutionMode::terminal, "terminal"},
    {CustomScriptExecutionMode::system, "system"},
    {CustomScriptExecutionMode::ask, "ask"},
}}};
} // namespace

QString toString(CustomScriptExecutionMode mode) {
    return texts.text(mode);
}
std::optional<CustomScriptExecutionMode> parseCustomScriptExecutionMode(const QString& raw) {
    return texts.parse(raw);
}

} // namespace corvane
