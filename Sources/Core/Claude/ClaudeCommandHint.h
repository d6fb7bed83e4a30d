#pragma once

#include <QString>

namespace corvane {

// Claude Code's own texts send the user to its own slash commands ("Not logged in · Please run /login").
// Typed into the bridge, such a command is unknown; the text gains where to type it: in `claude`, run
// in a terminal. Text without such a command is returned as it was.
QString withClaudeCommandHint(const QString& text);

} // namespace corvane
