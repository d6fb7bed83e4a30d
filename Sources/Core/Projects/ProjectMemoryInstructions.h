#pragma once

#include <QString>
#include <optional>

// The two fixed texts that teach agents to use project memory: the index (retrieval rules shown above
// the memory tree) and the instruction block added to every prompt that runs in a project.
namespace corvane::ProjectMemoryStore {

const QString& defaultIndexText();

// An empty index, or one that still begins with the standard heading, becomes the current standard
// text; any other index is kept as its owner wrote it, trimmed.
QString normalizeIndex(const QString& index);

// The "[Project Memory]" block for `cliCommand` (inserted as given). With a project path, the current
// recent-conversation topics of that project are listed too; a memory that cannot be read only leaves
// them out.
QString promptInstructions(const QString& cliCommand, const std::optional<QString>& projectPath);

} // namespace corvane::ProjectMemoryStore
