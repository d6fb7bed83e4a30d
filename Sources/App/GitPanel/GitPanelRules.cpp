/*
 * Answers the git panel's small questions from its arguments alone: which action tiles and menu
 * entries are on, which local branch a move goes to, how a path or a long list is shortened, and
 * which part of a stash patch belongs to one file. The functions keep no result between calls, so
 * a caller asks again after the snapshot or the selection changes. A missing answer comes back as
 * an empty value: flags left false, no branch, an empty text.
 */
#include "GitPanel/GitPanelRules.h"

#include "Git/BridgeGitRepositorySnapshot.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvane {

GitActionTiles gitActionTiles(const BridgeGitRepositorySnapshot& snapshot, bool canCommit,
                              bool canCreateBranchWithChanges, bool isRunning) {
    // While a command runs, the flags keep their default of false, fetch included.
    if (isRunning)
        return {};
    GitActionTiles tiles;
    tiles.fetch = true;
    tiles.pull = snapshot.upstream.has_value();
    // Push asks for a branch and at least one remote but not for an upstream, so a branch without
    // one can still be pushed.
    tiles.push = snapshot.branch.has_value() && !snapshot.remotes.isEmpty();
    tiles.commit = canCommit;
    tiles.branchWithChanges = canCreateBranchWithChanges && !snapshot.localBranches().isEmpty();
    return tiles;
}

std::optional<BridgeGitBranch> effectiveMoveTarget(const BridgeGitRepositorySnapshot& snapshot,
                                                   const std::optional<QString>& selectedID) {
    const QList<BridgeGitBranch> locals = snapshot.localBranches();
    // An ID that matches no local branch any more falls through to the current branch instead of
    // ending the search with nothing.
    if (selectedID)
        for (const BridgeGitBranch& branch : locals)
            if (branch.id() == *selectedID)
                return branch;
    for (const BridgeGitBranch& branch : locals)
        if (branch.isCurrent)
            return branch;
    if (!locals.isEmpty())
        return locals.first();
    return std::nullopt;
}

GitChangeMenuState gitChangeMenuState(const QList<BridgeGitScopedChange>& targets) {
    const auto any = [&](auto test) { return std::any_of(targets.cbegin(), targets.cend(), test); };
    GitChangeMenuState state;
    state.preview = !targets.isEmpty();
    // One matching target is enough, so a mix of staged and unstaged changes turns on both
    // entries. For an empty list std::any_of is false and everything stays off.
    state.stage = any([](const BridgeGitScopedChange& change) { return change.isUnstaged(); });
    state.unstage =
        any([](const BridgeGitScopedChange& change) { return change.scope == BridgeGitChangeScope::staged; });
    state.mergeToolShown = any(
        [](const BridgeGitScopedChange& change) { return change.kind == BridgeGitChangeKind::conflicted; });
    state.discard = state.stage;
    return state;
}

namespace {

QString trimmedSlashes(QString text) {
    while (text.startsWith(u'/'))
        text.remove(0, 1);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

} // namespace

QString changeDirectory(const QString& path) {
    QString withoutTrailing = path;
    // Trailing slashes go first, or the last name would not be the one cut off: "src/app/" becomes
    // "src/app", is cut at index 3 and gives "src". "app" has no slash and gives an empty text.
    while (withoutTrailing.endsWith(u'/'))
        withoutTrailing.chop(1);
    const qsizetype cut = withoutTrailing.lastIndexOf(u'/');
    return cut < 0 ? QString() : trimmedSlashes(withoutTrailing.left(cut));
}

GitVisibleSlice visibleSlice(qsizetype count, qsizetype limit) {
    // With a limit of 6, 9 entries give {6, 3} and 4 entries give {4, 0}.
    const qsizetype shown = std::min(count, limit);
    return {shown, count - shown};
}

QString stashFileDiff(const QString& path, const QString& diff) {
    if (diff.isEmpty())
        return {};
    // The two-character break stands first in the pattern, so "\r\n" is taken as one break and not
    // as two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\n\r\x0b\x0c\u0085\u2028\u2029]"));
    QList<QStringList> sections;
    for (const QString& line : diff.split(lineBreak, Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("diff --git ")))
            sections.append(QStringList{line});
        else if (!sections.isEmpty())
            sections.last().append(line);
    }
    QString escaped = path;
    escaped.replace(u'"', QLatin1String("\\\""));
    // A path is matched as a whole side of the header: as a bare substring the chip of "a" would open the
    // section of "a b.txt". The new side, which ends the header, is looked for first; the old side (a
    // renamed file's former name) must be followed directly by the new side's "b/".
    const QString newSide = QLatin1String(" b/") + path;
    const QString quotedNewSide = QLatin1String(" \"b/") + escaped + u'"';
    // All sections are tried by their new side before one is tried by its old side. If a patch
    // renames x to y and also holds "a/x b/x", asking for x gives the latter section, though the
    // rename's header names x as well.
    for (const QStringList& section : sections) {
        const QString header = section.first().trimmed();
        if (header.endsWith(newSide) || header.endsWith(quotedNewSide))
            return section.join(u'\n');
    }
    const QString oldSide = QLatin1String("diff --git a/") + path + QLatin1String(" b/");
    const QString quotedOldSide = QLatin1String("diff --git \"a/") + escaped + QLatin1String("\" ");
    for (const QStringList& section : sections) {
        const QString& header = section.first();
        if (header.startsWith(oldSide) || header.startsWith(quotedOldSide))
            return section.join(u'\n');
    }
    return {};
}

} // namespace corvane
