// The files tab's part of the model: the project's tree loaded off the window's thread, its folds, and the
// reads and buttons the diff views are handed.
#include "Inspector/BridgeInspectorModel.h"

#include "Diff/FileTree.h"
#include "Git/GitChangeDiff.h"
#include "Git/GitCommandRunner.h"
#include "Inspector/InspectorGitWorker.h"

#include <QPointer>

namespace corvane {

DiffLoaders BridgeInspectorModel::diffLoaders() {
    return m_previews.diffLoaders();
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
