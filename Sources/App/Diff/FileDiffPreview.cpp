/*
 * Loads one file's diff through the given loaders and hands it to a pane, numbering each load so
 * that a late answer can be told from the current one.
 */
#include "Diff/FileDiffPreview.h"

#include "Diff/DiffPane.h"
#include "Diff/FileTree.h"
#include "Git/GitText.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

FileDiffPreview::FileDiffPreview(QString root, BridgeGitFileChange change, DiffLoaders loaders,
                                 QWidget* parent)
    : QWidget(parent), root(std::move(root)), change(std::move(change)), loaders(std::move(loaders)) {
    setObjectName(QStringLiteral("fileDiffPreview"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new DiffPane(this);
    layout->addWidget(pane_);
    load();
}

void FileDiffPreview::setChange(const BridgeGitFileChange& newChange) {
    // Compared before `change` is overwritten; afterwards the two paths would be equal and no load
    // would start.
    const bool samePath = newChange.path == change.path;
    change = newChange;
    if (!samePath)
        load();
}

void FileDiffPreview::load() {
    // Counted up before the refusal below, so that a refusal also outdates a running load: if load
    // 1 answers once the count is 2, its diff is dropped.
    const quint64 generation = ++loadGeneration;
    if (isUnreadableGitPath(change.path)) {
        pane_->showMessage(unreadablePathDiffRefusal(change.path));
        emit diffShown();
        return;
    }
    QPointer<FileDiffPreview> self(this);
    loaders.changeDiff(root, change).then([self, generation](const ChangeDiff& diff) {
        // A slower load of a path no longer shown must not replace the newer one's text.
        if (!self || self->loadGeneration != generation)
            return;
        self->pane_->showDiff(diff);
        emit self->diffShown();
    });
}

} // namespace corvane
