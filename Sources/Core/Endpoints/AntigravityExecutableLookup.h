#pragma once

#include <QString>
#include <optional>

namespace corvane {

// Where the Antigravity CLI ("agy", or "antigravity") is, looked for in this order; the first hit wins.
// `which` on the search path, for either name.
std::optional<QString> whichAntigravityExecutable();
// The usual install folders.
std::optional<QString> defaultAntigravityExecutablePath();
// The user's interactive login shell, whose profile may extend the search path.
std::optional<QString> loginShellAntigravityExecutable();
// All three in order; nothing when the CLI is not installed. Blocks for the lookups (each bounded).
std::optional<QString> locateAntigravityExecutable();

} // namespace corvane
