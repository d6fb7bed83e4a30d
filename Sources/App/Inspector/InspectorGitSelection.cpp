/*
 * Remembers what is picked in the git tab: a set of changed files with an anchor for range
 * selection, and a commit or ref in the flow. Only ids and names are stored, and queries match
 * them against the snapshot they are given, so a choice can survive a refresh. After a new
 * snapshot, followSnapshot() has to drop the ids that are gone. The other methods either update
 * the choice from clicks or turn it into the changes an action should work on.
 */
#include "Inspector/InspectorGitSelection.h"

#include "Localization/LocalizedText.h"

#include <algorithm>

namespace corvane {

bool InspectorGitSelection::isSelected(const BridgeGitScopedChange& change) const {
    return m_changeIDs.contains(changeIDOf(change));
}

// Positions come from the snapshot's own order of changes. Without an anchor the clicked change
// stands in for it, giving a range of one. If either end is missing from the snapshot, the click
// becomes the new anchor and null sends select() on to its handling without a range.
std::optional<QSet<BridgeGitChangeID>>
InspectorGitSelection::rangeSelection(const BridgeGitScopedChange& change,
                                      const BridgeGitRepositorySnapshot& snapshot) {
    QList<BridgeGitChangeID> ids;
    for (const auto& scoped : snapshot.scopedChanges())
        ids.append(changeIDOf(scoped));
    const auto id = changeIDOf(change);
    const qsizetype clicked = ids.indexOf(id);
    const qsizetype anchor = ids.indexOf(m_anchorID.value_or(id));
    if (clicked < 0 || anchor < 0) {
        m_anchorID = id;
        return std::nullopt;
    }
    QSet<BridgeGitChangeID> range;
    // Both ends are included and the direction does not matter: with the anchor at index 3 and a
    // click at index 1, indexes 1, 2 and 3 are taken.
    for (qsizetype index = std::min(anchor, clicked); index <= std::max(anchor, clicked); ++index)
        range.insert(ids[index]);
    return range;
}

void InspectorGitSelection::select(const BridgeGitScopedChange& change,
                                   const BridgeGitRepositorySnapshot& snapshot,
                                   Qt::KeyboardModifiers modifiers) {
    const auto id = changeIDOf(change);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool toggle = modifiers.testFlag(Qt::ControlModifier);
    std::optional<QSet<BridgeGitChangeID>> range;
    if (shift)
        range = rangeSelection(change, snapshot);
    if (range) {
        // With Control held the range is added to the selection, otherwise it replaces it. An
        // existing anchor stays put, so a further Shift click measures from the same start.
        m_changeIDs = toggle ? m_changeIDs.unite(*range) : *range;
        if (!m_anchorID)
            m_anchorID = id;
    } else if (toggle) {
        // remove() returns false when the id was not selected, and that is when it is inserted.
        // The anchor moves here even if the click deselected the change.
        if (!m_changeIDs.remove(id))
            m_changeIDs.insert(id);
        m_anchorID = id;
    } else {
        m_changeIDs = {id};
        m_anchorID = id;
    }
}

void InspectorGitSelection::selectChanges(const QList<BridgeGitScopedChange>& changes, bool anchorAtFirst) {
    m_changeIDs.clear();
    for (const auto& change : changes)
        m_changeIDs.insert(changeIDOf(change));
    // Otherwise the earlier anchor stays, even if it is not among the new changes.
    if (anchorAtFirst && !changes.isEmpty())
        m_anchorID = changeIDOf(changes.front());
}

void InspectorGitSelection::selectFlowCommit(const BridgeGitCommit& commit) {
    m_flowCommitID = commit.id;
    m_flowRefID.reset();
}

// Picking a ref also picks the commit it points to, whereas selectFlowCommit() clears the ref.
void InspectorGitSelection::selectFlowRef(const BridgeGitRef& ref) {
    m_flowRefID = ref.fullName;
    m_flowCommitID = ref.commitID;
}

std::optional<BridgeGitRef>
InspectorGitSelection::flowRef(const std::optional<BridgeGitRepositorySnapshot>& snapshot) const {
    if (!m_flowRefID || !snapshot)
        return std::nullopt;
    for (const auto& ref : snapshot->refs)
        if (ref.fullName == *m_flowRefID)
            return ref;
    return std::nullopt;
}

// A change outside the selection is acted on alone and the selection is ignored. One inside it
// brings along every selected change, in snapshot order.
QList<BridgeGitScopedChange>
InspectorGitSelection::contextChanges(const BridgeGitScopedChange& change,
                                      const BridgeGitRepositorySnapshot& snapshot) const {
    if (!m_changeIDs.contains(changeIDOf(change)))
        return {change};
    QList<BridgeGitScopedChange> changes;
    for (const auto& candidate : snapshot.scopedChanges())
        if (m_changeIDs.contains(changeIDOf(candidate)))
            changes.append(candidate);
    return changes;
}

QList<BridgeGitScopedChange>
InspectorGitSelection::stashTargetChanges(const std::optional<BridgeGitRepositorySnapshot>& snapshot) const {
    if (!snapshot)
        return {};
    QList<BridgeGitScopedChange> selected;
    QList<BridgeGitScopedChange> unstaged;
    for (const auto& change : snapshot->scopedChanges()) {
        if (!change.isUnstaged())
            continue;
        unstaged.append(change);
        if (m_changeIDs.contains(changeIDOf(change)))
            selected.append(change);
    }
    // Selected unstaged changes win. If something is selected but none of it is unstaged, the
    // result is empty instead of falling back to everything; only an empty selection means all
    // unstaged changes.
    if (!selected.isEmpty())
        return selected;
    if (!m_changeIDs.isEmpty())
        return {};
    return unstaged;
}

QString
InspectorGitSelection::stashCreateTitle(const std::optional<BridgeGitRepositorySnapshot>& snapshot) const {
    // Selected changes that are not unstaged do not count: three selected with one of them only
    // staged gives a title for two.
    qint64 count = 0;
    if (snapshot)
        for (const auto& change : snapshot->scopedChanges())
            if (change.isUnstaged() && m_changeIDs.contains(changeIDOf(change)))
                ++count;
    if (count == 0)
        return localizedText(QStringLiteral("inspector.git.stash.createAll"));
    return localizedCountText(QStringLiteral("inspector.git.stash.createSelected"), count);
}

void InspectorGitSelection::followSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    const auto scopedIDs = snapshot.scopedChangeIDs();
    // The files are pruned before the anchor is checked, because a lost anchor is replaced from
    // the ids that survive. QSet has no fixed order, so that replacement can be any of them.
    m_changeIDs.intersect(scopedIDs);
    if (m_changeIDs.isEmpty())
        m_anchorID.reset();
    else if (m_anchorID && !scopedIDs.contains(*m_anchorID))
        m_anchorID = *m_changeIDs.cbegin();
    if (m_flowCommitID && !snapshot.commitIDs().contains(*m_flowCommitID))
        m_flowCommitID.reset();
    if (m_flowRefID && !snapshot.refFullNames().contains(*m_flowRefID))
        m_flowRefID.reset();
}

void InspectorGitSelection::reset() {
    m_changeIDs.clear();
    m_anchorID.reset();
    m_flowCommitID.reset();
    m_flowRefID.reset();
}

} // namespace corvane
