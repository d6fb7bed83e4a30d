#pragma once

#include "Git/BridgeGitCommandResult.h"
#include "Git/BridgeGitFileChange.h"
#include "Git/GitChangeDiff.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace corvane {

// The reads the diff views make. Each runs off the window's thread and resumes it with the text; the
// defaults are the git service's own, a test may slow one down or count the calls.
struct DiffLoaders {
    // The diff of one change; the empty text when there is nothing to show.
    std::function<QCoro::Task<ChangeDiff>(QString root, BridgeGitFileChange change)> changeDiff;
    // The one read-only command of the commit preview: what the commit changed on its first parent.
    std::function<QCoro::Task<BridgeGitCommandResult>(QString root, QString commitID)> commitChanges;

    static DiffLoaders git();
};

// What the change-set popover asks its owner to do. The owner runs every git command, reports how it
// went and hands the popover a rebuilt request afterwards; the popover itself runs none.
struct DiffPreviewActions {
    std::function<void(const QList<BridgeGitScopedChange>& changes)> stage;
    std::function<void(const QList<BridgeGitScopedChange>& changes)> unstage;
    std::function<void(const QList<BridgeGitScopedChange>& changes)> discard;
    std::function<void(const BridgeGitScopedChange& change, const QByteArray& patch)> stageHunk;
    std::function<void(const BridgeGitScopedChange& change, const QByteArray& patch)> revertHunk;
};

// The file change a scoped change's diff is loaded for.
BridgeGitFileChange fileChangeOf(const BridgeGitScopedChange& change);

} // namespace corvane
