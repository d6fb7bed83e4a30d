/*
 * Wraps three blocking git calls as coroutines: each packs its arguments into a closure, hands
 * that to runInBackground and awaits the result.
 */
#include "Git/GitBackground.h"

#include "Process/BackgroundCall.h"

namespace corvane {

// Each task is made in a statement of its own before it is awaited (see runInBackground).

QCoro::Task<BridgeGitCommandResult> runGitOperationInBackground(BridgeGitOperation operation, QString root,
                                                                GitRunLimits limits) {
    // The arguments are taken by value and moved into the closure, which then owns all it uses: a
    // run that outlasts this coroutine or its caller reads no dead reference.
    auto task = runInBackground([operation = std::move(operation), root = std::move(root), limits] {
        return runGitOperation(operation, root, limits);
    });
    co_return co_await std::move(task);
}

QCoro::Task<BridgeGitRepositorySnapshot> loadRepositorySnapshotInBackground(std::optional<QString> rootPath,
                                                                            qint64 commitLimit) {
    auto task = runInBackground([rootPath = std::move(rootPath), commitLimit] {
        return loadRepositorySnapshot(rootPath, commitLimit);
    });
    co_return co_await std::move(task);
}

QCoro::Task<ChangeDiff> loadChangeDiffInBackground(QString root, BridgeGitFileChange change) {
    // Root and change travel together, since the change's path is relative to that root.
    auto task = runInBackground(
        [root = std::move(root), change = std::move(change)] { return loadChangeDiff(root, change); });
    co_return co_await std::move(task);
}

} // namespace corvane
