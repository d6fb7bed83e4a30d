#pragma once

#include "Projects/ProjectMemoryIndex.h"

#include <QString>
#include <optional>

// The instruction block that teaches agents to use project memory, added to every prompt that runs in a
// project.
namespace corvane::ProjectMemoryStore {

// The "[Project Memory]" block for `cliCommand` (inserted as given). With a project path, the current
// recent-conversation topics of that project are listed too; a memory that cannot be read only leaves
// them out.
QString promptInstructions(const QString& cliCommand, const std::optional<QString>& projectPath);

} // namespace corvane::ProjectMemoryStore
