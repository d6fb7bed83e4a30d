/*
 * Binds the diff views' loaders to the background git functions, and reduces a scoped change to
 * what a diff load needs.
 */
#include "Diff/DiffActions.h"

#include "Git/GitBackground.h"

namespace corvane {

DiffLoaders DiffLoaders::git() {
    DiffLoaders loaders;
    loaders.changeDiff = [](QString root, BridgeGitFileChange change) -> QCoro::Task<ChangeDiff> {
        // The lambda captures nothing and takes its arguments by value, so the coroutine outlives
        // the DiffLoaders that started it.
        auto task = loadChangeDiffInBackground(std::move(root), std::move(change));
        co_return co_await std::move(task);
    };
    loaders.commitChanges = [](QString root, QString commitID) -> QCoro::Task<BridgeGitCommandResult> {
        auto task = runGitOperationInBackground(GitOp::CommitChanges{std::move(commitID)}, std::move(root));
        co_return co_await std::move(task);
    };
    return loaders;
}

BridgeGitFileChange fileChangeOf(const BridgeGitScopedChange& change) {
    return {change.path, change.rawStatus, change.scope};
}

} // namespace corvane
