/*
 * Cuts remote branch names into remote and branch, and collects the branches under one remote by
 * their name prefix.
 */
#include "GitPanel/GitRefNames.h"

#include "Git/BridgeGitRepositorySnapshot.h"

namespace corvane {

std::optional<std::pair<QString, QString>> splitRemoteBranchName(const QString& name) {
    qsizetype start = 0;
    // Leading slashes are skipped, so "//origin/main" has start 2 and cut 8 and gives (origin,
    // main). Only the first slash after the remote cuts; later ones stay in the branch part.
    while (start < name.size() && name.at(start) == u'/')
        ++start;
    const qsizetype cut = name.indexOf(u'/', start);
    if (start >= name.size() || cut < 0)
        return std::nullopt;
    const QString rest = name.mid(cut + 1);
    if (rest.isEmpty())
        return std::nullopt;
    return std::pair{name.mid(start, cut - start), rest};
}

QList<RemoteGroupBranch> remoteGroupBranches(const BridgeGitRepositorySnapshot& snapshot,
                                             const QString& remote) {
    const QString prefix = remote + u'/';
    QList<RemoteGroupBranch> result;
    for (const BridgeGitBranch& branch : snapshot.remoteBranches())
        if (branch.name.startsWith(prefix))
            result.append({branch, QString(branch.name).remove(prefix)});
    return result;
}

} // namespace corvane
