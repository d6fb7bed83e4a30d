#pragma once

#include "Git/BridgeGitRecords.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

struct BridgeGitRepositorySnapshot;

// The branch flow's ref rows: the local or remote-tracking refs in snapshot order.
QList<BridgeGitRef> flowRefs(const BridgeGitRepositorySnapshot& snapshot, BridgeGitRefKind kind);
inline constexpr qsizetype visibleRefChipLimit = 5;

// Whether the current branch may merge `ref` or be rebased onto it: a branch ref other than the current
// branch itself (a detached HEAD may integrate any).
bool canIntegrateRef(const BridgeGitRepositorySnapshot& snapshot, const BridgeGitRef& ref);

// A menu entry of the branch flow: its action, text key and whether it takes a click.
struct GitFlowMenuEntry {
    QString action; // copyCommitID, copyTagID, showChanges, merge, rebase, createTag, cherryPick
    QString key;
    bool enabled = true;
    bool separatorBefore = false;
    bool operator==(const GitFlowMenuEntry&) const = default;
};

QList<GitFlowMenuEntry> refChipMenu(const BridgeGitRepositorySnapshot& snapshot, const BridgeGitRef& ref,
                                    bool isRunning);
// A lightweight tag names its commit: copying the commit id would copy the same id again.
QList<GitFlowMenuEntry> tagChipMenu(const BridgeGitTag& tag);

// The short id and date under a tag's name.
QString tagDetailLine(const BridgeGitTag& tag);

} // namespace corvane
