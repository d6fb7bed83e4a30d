#pragma once

#include <QString>

namespace corvane {

// What the push popover hands to the inspector's push: the remote, and the branch there when it is not
// the current branch's own name.
struct BridgeGitPushRequest {
    QString remoteName;
    QString targetBranchName;
    bool usesCurrentBranchName = true;
    bool operator==(const BridgeGitPushRequest&) const = default;
};

} // namespace corvane
