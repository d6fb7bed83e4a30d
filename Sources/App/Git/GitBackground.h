#pragma once

#include "Git/GitChangeDiff.h"
#include "Git/GitCommandRunner.h"
#include "Git/GitSnapshotLoader.h"

#include <QCoroTask>

namespace corvane {

// The git service's blocking calls as coroutines for the window's thread: each runs on a thread of its
// own while the event loop keeps turning, and resumes its caller there with the result. Dropping the
// awaiting coroutine never stops git: a started run goes to its end.

QCoro::Task<BridgeGitCommandResult> runGitOperationInBackground(BridgeGitOperation operation, QString root,
                                                                GitRunLimits limits = {});

QCoro::Task<BridgeGitRepositorySnapshot> loadRepositorySnapshotInBackground(std::optional<QString> rootPath,
                                                                            qint64 commitLimit);

QCoro::Task<ChangeDiff> loadChangeDiffInBackground(QString root, BridgeGitFileChange change);

} // namespace corvane
