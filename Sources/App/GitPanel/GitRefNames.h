#pragma once

#include "Git/BridgeGitRecords.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

struct BridgeGitRepositorySnapshot;

// A remote branch name cut at its first non-empty piece: origin/feature/x is (origin, feature/x). Anything
// that does not give exactly two non-empty pieces (origin, origin/, /main, "") gives nothing.
std::optional<std::pair<QString, QString>> splitRemoteBranchName(const QString& name);

// A remote's branch as its group in the repository outline lists it.
struct RemoteGroupBranch {
    BridgeGitBranch branch;
    QString displayName;
};

// The remote branches of `remote` in snapshot order: those whose name begins with the remote's name and
// "/" (so upstream/main is not up's), titled with every occurrence of that prefix taken out.
QList<RemoteGroupBranch> remoteGroupBranches(const BridgeGitRepositorySnapshot& snapshot,
                                             const QString& remote);

} // namespace corvane
