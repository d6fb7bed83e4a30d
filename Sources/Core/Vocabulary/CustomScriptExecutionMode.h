#pragma once

#include <QString>
#include <optional>

namespace corvane {

// Where a custom script runs; `ask` asks the user first.
enum class CustomScriptExecutionMode { app, terminal, system, ask };

QString toString(CustomScriptExecutionMode mode);
std::optional<CustomScriptExecutionMode> parseCustomScriptExecutionMode(const QString& raw);

} // namespace corvane
