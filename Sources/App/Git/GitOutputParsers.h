#pragma once

#include "Git/BridgeGitFileChange.h"
#include "Git/BridgeGitRecords.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Readers of the text git prints for the read operations. None of them fails: a line, entry or record of
// the wrong shape is skipped, and an empty output gives an empty result.

// `output` of localBranches or remoteBranches; `currentBranch` is the trimmed output of currentBranch.
// Sorted by name; a remote's symbolic HEAD is left out and a remote branch is never current.
QList<BridgeGitBranch> parseBranches(const QString& output, BridgeGitBranchKind kind,
                                     const QString& currentBranch);

// One %D field of the log, or one comma-separated piece of it ("HEAD -> refs/heads/main" gives two refs).
QList<BridgeGitRef> parseDecorations(const QString& decorations, const QString& commitID);
QList<BridgeGitRef> parseDecorationToken(const QString& token, const QString& commitID);

struct BridgeGitCommitLog {
    QList<BridgeGitCommit> commits; // git's topological order
    QList<BridgeGitRef> refs;       // each full name once, for the first commit that carries it
    QList<BridgeGitGraphEdge> graphEdges;
};
BridgeGitCommitLog parseCommitLog(const QString& output);
// The log without the stash's own commits: its tip (a merge git makes for the stash alone) and what it
// keeps beside the work it was made on ("index on …", "untracked files on …"), unless a branch or tag holds
// one of them. The stashes have a list of their own; the history shows what the branches and tags hold.
BridgeGitCommitLog withoutStashCommits(BridgeGitCommitLog log);

// `output` of remoteList, one remote per name, sorted. Credentials in the addresses are replaced.
QList<BridgeGitRemote> parseRemotes(const QString& output);

// `output` of status: every entry, by path; the source path of a rename or copy is consumed, not listed.
// A path may come twice: a staged deletion of a file that is back on disk is also untracked.
QList<BridgeGitFileChange> parseStatusEntries(const QString& output);

// The trimmed lines that are not empty, in order.
QStringList nonEmptyLines(const QString& output);

// `output` of stashList, newest first. An entry's index is its record's position, counting records that
// were dropped, so its refName names the right stash.
QList<BridgeGitStashEntry> parseStashList(const QString& output);
std::optional<BridgeGitStashEntry> parseStashRecord(const QString& record, qint64 index);
// "WIP on main: 1a2b fix" gives the branch main; "On main: my work" too; anything else none.
std::optional<QString> stashSubjectBranch(const QString& subject);
// The text after the first ":", or the whole subject when nothing follows it.
QString stashSubjectMessage(const QString& subject);

// `output` of recentCheckouts, newest first: each branch once, at its latest checkout, and each commit
// that is no branch once per hash.
QList<BridgeGitRecentLocation> parseRecentCheckouts(const QString& output,
                                                    const QList<BridgeGitBranch>& branches);
std::optional<BridgeGitRecentLocation>
parseRecentCheckoutRecord(const QString& record, const QString& prefix, QSet<QString>& taken,
                          const QHash<QString, BridgeGitBranch>& byName);

// `output` of tagList, sorted by name.
QList<BridgeGitTag> parseTags(const QString& output);
std::optional<BridgeGitTag> parseTagLine(const QString& line);

} // namespace corvane
