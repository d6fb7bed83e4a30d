#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitNavigatorMode.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// What the git tab has selected: its section, the changed files with the anchor of a Shift range, and the
// commit or ref of the branch flow. Every reading that depends on the repository takes the snapshot
// it is for; a new snapshot prunes whatever it no longer holds.
class InspectorGitSelection {
public:
    BridgeGitNavigatorMode navigatorMode() const { return m_navigatorMode; }
    void setNavigatorMode(BridgeGitNavigatorMode mode) { m_navigatorMode = mode; }

    const QSet<BridgeGitChangeID>& changeIDs() const { return m_changeIDs; }
    void setChangeIDs(const QSet<BridgeGitChangeID>& ids) { m_changeIDs = ids; }
    const std::optional<BridgeGitChangeID>& anchorID() const { return m_anchorID; }
    void setAnchorID(const std::optional<BridgeGitChangeID>& id) { m_anchorID = id; }
    bool isSelected(const BridgeGitScopedChange& change) const;

    // A click on a row: alone, with Shift a range from the anchor, with Ctrl a toggle.
    void select(const BridgeGitScopedChange& change, const BridgeGitRepositorySnapshot& snapshot,
                Qt::KeyboardModifiers modifiers);
    // The rows from the anchor to `change` in snapshot order; without both in the snapshot, `change`
    // becomes the anchor and there is no range.
    std::optional<QSet<BridgeGitChangeID>> rangeSelection(const BridgeGitScopedChange& change,
                                                          const BridgeGitRepositorySnapshot& snapshot);
    // The changes a preview shows become the selection, anchored at the first when asked.
    void selectChanges(const QList<BridgeGitScopedChange>& changes, bool anchorAtFirst);

    const std::optional<QString>& flowCommitID() const { return m_flowCommitID; }
    const std::optional<QString>& flowRefID() const { return m_flowRefID; }
    void selectFlowCommit(const BridgeGitCommit& commit);
    void selectFlowRef(const BridgeGitRef& ref);
    std::optional<BridgeGitRef> flowRef(const std::optional<BridgeGitRepositorySnapshot>& snapshot) const;

    // The changes a context-menu action on `change` applies to: the whole selection in snapshot order
    // when the row is selected, otherwise that row alone.
    QList<BridgeGitScopedChange> contextChanges(const BridgeGitScopedChange& change,
                                                const BridgeGitRepositorySnapshot& snapshot) const;
    // The unselected working-tree and untracked changes, or the selected ones of those when any are.
    QList<BridgeGitScopedChange>
    stashTargetChanges(const std::optional<BridgeGitRepositorySnapshot>& snapshot) const;
    QString stashCreateTitle(const std::optional<BridgeGitRepositorySnapshot>& snapshot) const;

    void followSnapshot(const BridgeGitRepositorySnapshot& snapshot);
    // Another project: nothing stays selected; the section stays.
    void reset();

private:
    BridgeGitNavigatorMode m_navigatorMode = BridgeGitNavigatorMode::changes;
    QSet<BridgeGitChangeID> m_changeIDs;
    std::optional<BridgeGitChangeID> m_anchorID;
    std::optional<QString> m_flowCommitID;
    std::optional<QString> m_flowRefID;
};

} // namespace corvane
