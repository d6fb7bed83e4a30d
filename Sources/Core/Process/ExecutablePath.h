#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The executable named by the first non-empty line of `text` (the output of `which`, `command -v` or a
// configured path): trimmed, made absolute against the working directory (a leading tilde is not
// expanded) and cleaned of "." and ".." components. Nothing unless an executable file exists there.
std::optional<QString> executablePathFromLookupOutput(const QString& text);

} // namespace corvane
