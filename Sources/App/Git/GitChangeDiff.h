#pragma once

#include "Git/BridgeGitFileChange.h"

#include <QString>

#include <optional>

namespace corvane {

// Untracked files larger than this get no diff.
inline constexpr qint64 kUntrackedDiffByteLimit = 240000;

// The unified diff of one change, `root` being the folder its path is relative to: the work tree's top
// level (the snapshot's workTreeRoot), or a folder inside it, where git reads pathspecs from there.
// An untracked file gets a diff built from its content; a tracked one git's own diff of the side its
// preferred scope names, or both sides, staged first, when it names none. Absent only when an untracked
// file cannot be shown. Blocks on git; run it on a background thread.
std::optional<QString> loadChangeDiff(const QString& root, const BridgeGitFileChange& change);

// A new-file diff of an untracked file: absent when it is not a readable regular file, larger than
// kUntrackedDiffByteLimit (measured before anything is read) or not UTF-8.
std::optional<QString> untrackedFileDiff(const QString& root, const QString& path);

} // namespace corvane
