#pragma once

#include "Git/BridgeGitRecords.h"

#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// Small reads that run their own git command first. They block like runGitOperation and report nothing:
// whatever git cannot tell comes back as zero, absent or false.

// Commits on HEAD missing from `upstream`, then the reverse; (0, 0) without an upstream.
std::pair<qint64, qint64> loadAheadBehind(const QString& root, const QString& upstream);
std::optional<QString> loadMergeBase(const QString& root, const QString& ref);
BridgeGitRepositoryOperationState loadOperationState(const QString& root);
// `entry` with the number of files the stash holds; absent when git lists none.
BridgeGitStashEntry loadStashChangedFileCount(BridgeGitStashEntry entry, const QString& root);

// Where a folder lies in its work tree. git prints paths from the top level, so a project folder deeper
// inside a repository runs git there and finds its own files under the prefix.
struct GitWorkTreeLocation {
    QString topLevel;
    QString prefix; // "" or ending in "/"
};
std::optional<GitWorkTreeLocation> loadWorkTreeLocation(const QString& folder);

} // namespace corvane
