#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Removes one untracked path that git's status listed, below the work tree `root`, for a discard. Runs
// on a worker thread (it may run git). Returns the failure text to show, or none once the path is gone;
// a path that is not there fails, as nothing was removed.
//
// Never removes the root or anything outside it, even through a symbolic link in the path: a path that
// leads there fails with "<path>: outside repository". A symbolic link is removed as a link, never its
// target. From an untracked folder only what git lists as untracked and not ignored goes (an ignored
// ".env" stays), then the folders left empty.
std::optional<QString> removeUntrackedPath(const QString& path, const QString& root);

} // namespace corvane
