#pragma once

#include "Diff/DiffActions.h"
#include "Diff/GitDiffPreviewRequest.h"

#include <QWidget>

#include <optional>

namespace corvane {

class DiffPane;

// git's standard error when it said something, else "web.noDiffPreview".
QString commitChangesResultMessage(const BridgeGitCommandResult& result);

// What one commit changed on its first parent, read-only, in one scrolling diff. Escape dismisses it.
class CommitChangesPreview : public QWidget {
    Q_OBJECT
public:
    CommitChangesPreview(BridgeGitCommitChangesPreviewRequest request,
                         DiffLoaders loaders = DiffLoaders::git(), QWidget* parent = nullptr);

    QSize sizeHint() const override { return {850, 520}; }

    const std::optional<BridgeGitCommandResult>& result() const { return result_; }
    DiffPane* pane() const { return pane_; }

signals:
    void resultShown();
    void dismissRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    BridgeGitCommitChangesPreviewRequest request;
    std::optional<BridgeGitCommandResult> result_;
    DiffPane* pane_ = nullptr;
};

} // namespace corvane
