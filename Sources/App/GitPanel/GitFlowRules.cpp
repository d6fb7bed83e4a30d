/*
 * Works out which refs the branch flow lists and which menu entries a ref or tag chip offers. The
 * functions keep no state and read only their arguments, and refChipMenu takes its merge and
 * rebase decision from canIntegrateRef.
 */
#include "GitPanel/GitFlowRules.h"

#include "Git/BridgeGitRepositorySnapshot.h"

#include <QLocale>

namespace corvane {

QList<BridgeGitRef> flowRefs(const BridgeGitRepositorySnapshot& snapshot, BridgeGitRefKind kind) {
    QList<BridgeGitRef> refs;
    for (const BridgeGitRef& ref : snapshot.refs)
        if (ref.kind == kind)
            refs.append(ref);
    return refs;
}

bool canIntegrateRef(const BridgeGitRepositorySnapshot& snapshot, const BridgeGitRef& ref) {
    if (ref.kind != BridgeGitRefKind::localBranch && ref.kind != BridgeGitRefKind::remoteBranch)
        return false;
    // Whole names are compared: while `main` is checked out, a ref named `main` is refused but one
    // named `origin/main` is allowed.
    return !snapshot.branch || ref.name != *snapshot.branch;
}

QList<GitFlowMenuEntry> refChipMenu(const BridgeGitRepositorySnapshot& snapshot, const BridgeGitRef& ref,
                                    bool isRunning) {
    // A running operation greys out merge and rebase but leaves them in the menu; copying and
    // showing changes stay enabled.
    const bool integrate = !isRunning && canIntegrateRef(snapshot, ref);
    return {
        {QStringLiteral("copyCommitID"), QStringLiteral("inspector.git.flow.copyCommitID")},
        {QStringLiteral("showChanges"), QStringLiteral("inspector.git.flow.showChanges")},
        {QStringLiteral("merge"), QStringLiteral("inspector.git.merge.action"), integrate, true},
        {QStringLiteral("rebase"), QStringLiteral("inspector.git.rebase.action"), integrate},
    };
}

QList<GitFlowMenuEntry> tagChipMenu(const BridgeGitTag& tag) {
    QList<GitFlowMenuEntry> entries = {
        {QStringLiteral("copyTagID"), QStringLiteral("inspector.git.flow.copyTagID")}};
    if (tag.objectID != tag.commitID)
        entries.append({QStringLiteral("copyCommitID"), QStringLiteral("inspector.git.flow.copyCommitID")});
    entries.append({QStringLiteral("showChanges"), QStringLiteral("inspector.git.flow.showChanges")});
    return entries;
}

// The date is the local one, so a tag made close to midnight UTC can show the neighbouring day.
// Without a date the line is the seven-character id alone.
QString tagDetailLine(const BridgeGitTag& tag) {
    QString line = tag.commitID.left(7);
    if (tag.taggedAt)
        line += QStringLiteral(" \u00b7 ") +
                QLocale().toString(tag.taggedAt->toLocalTime().date(), QLocale::ShortFormat);
    return line;
}

} // namespace corvane
