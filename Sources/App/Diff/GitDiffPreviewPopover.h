#pragma once

#include "Diff/DiffActions.h"
#include "Diff/GitDiffPreviewRequest.h"
#include "Diff/NativeDiffView.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class DiffPane;
class QuestionSheet;
class MiddleElidedLabel;

// The diff pane of one change: loads that change's diff whenever the change or the request's refresh id
// changes. Only the newest load is kept, so a slow load of a file no longer shown never lands under
// another file's hunk buttons.
class GitDiffContentView : public QWidget {
    Q_OBJECT
public:
    GitDiffContentView(QString root, DiffLoaders loaders, QWidget* parent = nullptr);

    // The hunk actions close over the change shown; a new load id loads again.
    void showChange(const BridgeGitScopedChange& change, const QUuid& refreshID, HunkPatchAction stageHunk,
                    HunkPatchAction revertHunk);
    DiffPane* pane() const { return pane_; }
    QString loadID() const { return currentLoadID; }
    // Where the next load runs git; the change shown stays until a change is shown again.
    void setRoot(const QString& value) { root = value; }

signals:
    void diffShown();

private:
    QString root;
    DiffLoaders loaders;
    DiffPane* pane_ = nullptr;
    QString currentLoadID;
    quint64 loadGeneration = 0;
};

// The change-set review: the changes on the left, the picked one's header, file buttons and diff on the
// right, with hunk stage and revert; a hunk revert is confirmed over the popover before it is passed on.
class GitDiffPreviewPopover : public QWidget {
    Q_OBJECT
public:
    GitDiffPreviewPopover(BridgeGitDiffPreviewRequest request, DiffPreviewActions actions,
                          DiffLoaders loaders = DiffLoaders::git(), QWidget* parent = nullptr);
    ~GitDiffPreviewPopover() override;

    QSize sizeHint() const override { return {850, 520}; }

    // The same identity keeps the selection and a pending revert and reloads the diff; another identity
    // starts afresh.
    void setRequest(const BridgeGitDiffPreviewRequest& request);
    const BridgeGitDiffPreviewRequest& request() const { return request_; }

    std::optional<BridgeGitScopedChange> selectedChange() const;
    void select(const QString& changeID);
    const std::optional<BridgeGitPendingHunkRevert>& pendingHunkRevert() const { return pending; }
    GitDiffContentView* contentView() const { return content; }

private:
    void rebuildList();
    void refreshDetail();
    void requestRevert(const BridgeGitScopedChange& change, const QByteArray& patch);
    void confirmRevert();
    void cancelRevert();

    BridgeGitDiffPreviewRequest request_;
    DiffPreviewActions actions;
    std::optional<QString> selectedID;
    std::optional<BridgeGitPendingHunkRevert> pending;

    QWidget* listContent = nullptr;
    QVBoxLayout* listLayout = nullptr;
    QWidget* detail = nullptr;
    QWidget* header = nullptr;
    QLabel* kindIcon = nullptr;
    MiddleElidedLabel* pathLabel = nullptr;
    QWidget* badgeSlot = nullptr;
    QPushButton* stageButton = nullptr;
    QPushButton* unstageButton = nullptr;
    QPushButton* discardButton = nullptr;
    GitDiffContentView* content = nullptr;
    // The question before a hunk is reverted, while it is open.
    QPointer<QuestionSheet> confirmation;
};

} // namespace corvane
