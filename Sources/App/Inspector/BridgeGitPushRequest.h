#pragma once

#include <QString>

namespace corvane {

// What the action bar's push composer asks for: the remote, and the branch there when it is not the
// current branch's own name.
struct BridgeGitPushRequest {
    QString remoteName;
    QString targetBranchName;
    bool usesCurrentBranchName = true;
};

} // namespace corvane
