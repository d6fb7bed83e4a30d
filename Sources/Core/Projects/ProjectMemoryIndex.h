#pragma once

#include <QString>

// The index of a project's memory: the retrieval rules shown above the memory tree.
namespace corvane::ProjectMemoryStore {

const QString& defaultIndexText();

// An empty index, or one that still begins with the standard heading, becomes the current standard
// text; any other index is kept as its owner wrote it, trimmed.
QString normalizeIndex(const QString& index);

} // namespace corvane::ProjectMemoryStore
