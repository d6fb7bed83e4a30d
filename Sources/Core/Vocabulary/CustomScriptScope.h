#pragma once

#include <QString>
#include <optional>

namespace corvane {

// Where a custom script command is registered: for every project or for the current one.
enum class CustomScriptScope { general, project };

QString toString(CustomScriptScope scope);
std::optional<CustomScriptScope> parseCustomScriptScope(const QString& raw);

} // namespace corvane
