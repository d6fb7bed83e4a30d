#pragma once

#include "Git/BridgeGitFileChange.h"
#include "Git/BridgeGitRecords.h"
#include "Git/GitText.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

struct BridgeGitRepositorySnapshot;

// Which of the action bar's five tiles take a click.
struct GitActionTiles {
    bool fetch = false;
    bool pull = false;
    bool push = false;
    bool commit = false;
    bool branchWithChanges = false;
    bool operator==(const GitActionTiles&) const = default;
};

GitActionTiles gitActionTiles(const BridgeGitRepositorySnapshot& snapshot, bool canCommit,
                              bool canCreateBranchWithChanges, bool isRunning);

// The local branch the branch-with-changes popover moves to: the chosen one while it exists, else the
// current one, else the first; nothing without local branches.
std::optional<BridgeGitBranch> effectiveMoveTarget(const BridgeGitRepositorySnapshot& snapshot,
                                                   const std::optional<QString>& selectedID);

// The entries of a change row's context menu, for the targets the menu was built with.
struct GitChangeMenuState {
    bool preview = false;
    bool stage = false;
    bool unstage = false;
    bool mergeToolShown = false;
    bool discard = false;
    bool operator==(const GitChangeMenuState&) const = default;
};

GitChangeMenuState gitChangeMenuState(const QList<BridgeGitScopedChange>& targets);

// A change row's directory text: the path without its last component, "/" trimmed from both ends. Its
// name is `changeFileName` (Git/GitText.h).
QString changeDirectory(const QString& path);

// A long list shows its first `limit` entries and a "more" line with what was left out (0: no line).
struct GitVisibleSlice {
    qsizetype shown = 0;
    qsizetype more = 0;
};

inline constexpr qsizetype visibleStashLimit = 6;
inline constexpr qsizetype visibleStashFileLimit = 10;
GitVisibleSlice visibleSlice(qsizetype count, qsizetype limit);

// The one file's section of a stash patch: the "diff --git" section whose header names `path` as its old
// or new side; empty when none does.
QString stashFileDiff(const QString& path, const QString& diff);

} // namespace corvane
