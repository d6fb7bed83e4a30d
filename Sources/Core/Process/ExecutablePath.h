#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace corvane {

// The executable named by the first non-empty line of `text` (the output of `which`, `command -v` or a
// configured path): trimmed, made absolute against the working directory (a leading tilde is not
// expanded) and cleaned of "." and ".." components. Nothing unless an executable file exists there.
std::optional<QString> executablePathFromLookupOutput(const QString& text);

// The executable that a lookup command (`which`, a login shell's `whence -p`) prints: it counts only
// when it ran within `timeout`, succeeded and printed an executable's path first.
std::optional<QString> executablePathFromLookupCommand(const QString& program, const QStringList& arguments,
                                                       std::chrono::milliseconds timeout);

} // namespace corvane
