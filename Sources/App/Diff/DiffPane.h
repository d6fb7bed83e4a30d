#pragma once

#include "Diff/NativeDiffView.h"

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace corvane {

// What every diff view shows in its content area: a busy indicator while the text loads, a short
// centred message when there is nothing to show, else the diff itself.
class DiffPane : public QWidget {
    Q_OBJECT
public:
    explicit DiffPane(QWidget* parent = nullptr);

    void showLoading();
    // An empty diff shows "web.noDiffPreview".
    void showDiff(const QString& diff, HunkPatchAction stageHunk = {}, HunkPatchAction revertHunk = {});
    void showMessage(const QString& message);

    enum class State { loading, message, diff };
    State state() const { return state_; }
    QString message() const;
    NativeDiffView* diffView() const { return view; }

private:
    QStackedLayout* stack = nullptr;
    QWidget* busy = nullptr;
    QLabel* messageLabel = nullptr;
    NativeDiffView* view = nullptr;
    State state_ = State::loading;
};

} // namespace corvane
