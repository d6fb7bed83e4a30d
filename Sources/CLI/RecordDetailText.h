#pragma once

#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryRecord.h"

#include <QDateTime>
#include <QStringList>

namespace corvane {

// The full text of one record as `memory read` prints it: a "# path" heading, its metadata lines, an
// empty line and its body (the archived full text with `full`, else the content, marked when compacted).
QString recordDetailText(const ProjectMemoryStore::Record& record, bool full, const QDateTime& now);

// The paths of the records live now, in character-code order.
MemoryResult<QStringList> activeMemoryPaths(const ProjectMemoryStore::ProjectLocation& location);

} // namespace corvane
