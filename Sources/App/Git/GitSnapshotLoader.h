#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"

#include <QString>

#include <optional>

namespace corvane {

// Reads the repository around `rootPath` into one snapshot by running git's read commands one after
// another, the last `commitLimit` commits of history included. Never fails: what git cannot tell comes
// back empty, absent or zero, and a folder outside any repository costs one git process. Blocks until the
// last git has ended, so it runs on a background thread (see GitBackground.h).
BridgeGitRepositorySnapshot loadRepositorySnapshot(const std::optional<QString>& rootPath,
                                                   qint64 commitLimit);

// The snapshot of something that is not a repository.
BridgeGitRepositorySnapshot emptyRepositorySnapshot(const QString& root);

} // namespace corvane
