// The files tab's part of the model: the project's tree loaded off the window's thread, its folds, and the
// reads and buttons the diff views are handed.
#include "Inspector/BridgeInspectorModel.h"

#include "Diff/FileTree.h"
#include "Git/GitChangeDiff.h"
#include "Git/GitCommandRunner.h"
#include "Inspector/InspectorGitWorker.h"

#include <QPointer>

namespace corvane {

void BridgeInspectorModel::refreshFileTree() {
    cancel(m_fileRefreshTask);
    // The tree of another folder never stands under this project's name, not even while the new one
    // loads: a click on it would open a file of the project left behind.
    const bool foreign =
        !m_fileItems.isEmpty() && (!m_project || m_fileItems.front().rootPath != m_project->path);
    if (foreign || !m_project) {
        m_fileItems.clear();
        ++m_fileTreeRevision;
        emit changed();
    }
    if (!m_project)
        return;
    CancellationFlag flag;
    m_fileRefreshTask = flag;
    // Only the newest refresh of the project still shown may store its tree: each refresh cancels the one
    // before it, and the project is compared once the load is back.
    auto task = [](QPointer<BridgeInspectorModel> self, InspectorGitWorker& git, CancellationFlag flag,
                   QString path, QUuid projectID) -> QCoro::Task<> {
        auto load = git.run([path] { return loadFileTree(path); });
        QList<BridgeInspectorFileNode> items = co_await std::move(load);
        if (!self || flag.isCancelled())
            co_return;
        if (!self->m_project || self->m_project->id != projectID || self->m_project->path != path)
            co_return;
        self->m_fileItems = std::move(items);
        ++self->m_fileTreeRevision;
        emit self->changed();
    }(this, m_git, flag, m_project->path, m_project->id);
    Q_UNUSED(task);
}

void BridgeInspectorModel::setFileExpanded(const QString& id, bool expanded) {
    if (m_expandedFileIDs.contains(id) == expanded)
        return;
    if (expanded)
        m_expandedFileIDs.insert(id);
    else
        m_expandedFileIDs.remove(id);
    emit changed();
}

DiffLoaders BridgeInspectorModel::diffLoaders() {
    // The worker belongs to the window and outlives every view of the pane.
    InspectorGitWorker* git = &m_git;
    DiffLoaders loaders;
    loaders.changeDiff = [git](QString root, BridgeGitFileChange change) -> QCoro::Task<QString> {
        auto load = git->run([root = std::move(root), change = std::move(change)] {
            return loadChangeDiff(root, change).value_or(QString());
        });
        co_return co_await std::move(load);
    };
    loaders.commitChanges = [git](QString root, QString commitID) -> QCoro::Task<BridgeGitCommandResult> {
        auto run = git->run([root = std::move(root), commitID = std::move(commitID)] {
            return runGitOperation(GitOp::CommitChanges{commitID}, root);
        });
        co_return co_await std::move(run);
    };
    return loaders;
}

DiffPreviewActions BridgeInspectorModel::diffPreviewActions() {
    // A popover may still be on screen for a moment after the pane has gone.
    QPointer<BridgeInspectorModel> self(this);
    DiffPreviewActions actions;
    actions.stage = [self](const QList<BridgeGitScopedChange>& changes) {
        if (self)
            self->stageGitChanges(changes);
    };
    actions.unstage = [self](const QList<BridgeGitScopedChange>& changes) {
        if (self)
            self->unstageGitChanges(changes);
    };
    actions.discard = [self](const QList<BridgeGitScopedChange>& changes) {
        if (self)
            self->discardGitChanges(changes);
    };
    actions.stageHunk = [self](const BridgeGitScopedChange& change, const QString& patch) {
        if (self)
            self->stageGitHunk(change, patch);
    };
    actions.revertHunk = [self](const BridgeGitScopedChange& change, const QString& patch) {
        if (self)
            self->revertGitHunk(change, patch);
    };
    return actions;
}

} // namespace corvane
