#pragma once

#include "Diff/NativeDiffView.h"
#include "Git/GitChangeDiff.h"

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace corvane {

class WrappingLabel;

// What every diff view shows in its content area: a busy indicator while the text loads, a short
// centred message when there is nothing to show, the file itself when it is no text, else the diff.
class DiffPane : public QWidget {
    Q_OBJECT
public:
    explicit DiffPane(QWidget* parent = nullptr);

    void showLoading();
    // An empty diff shows "web.noDiffPreview". A diff held only as text hands on its hunks in UTF-8.
    void showDiff(const QString& diff, HunkPatchAction stageHunk = {}, HunkPatchAction revertHunk = {});
    // A change's diff; one of only the start of a file says so above it, and a file that is no text is
    // shown as the files tab previews it (its name, size, type and Open), under a line that says why.
    void showDiff(const ChangeDiff& diff, HunkPatchAction stageHunk = {}, HunkPatchAction revertHunk = {});
    void showMessage(const QString& message);

    enum class State { loading, message, diff, file };
    State state() const { return state_; }
    // The centred message, or the line above a file shown in place of its diff.
    QString message() const;
    // The line above the diff that says it shows only the start of the file; empty when it shows all.
    QString note() const;
    NativeDiffView* diffView() const { return view; }

private:
    void showText(const QString& diff, const QByteArray& bytes, HunkPatchAction stageHunk,
                  HunkPatchAction revertHunk);

    QStackedLayout* stack = nullptr;
    QWidget* busy = nullptr;
    WrappingLabel* messageLabel = nullptr;
    QLabel* noteLabel = nullptr;
    QWidget* diffPage = nullptr;
    NativeDiffView* view = nullptr;
    QWidget* filePage = nullptr;
    QLabel* fileNote = nullptr;
    QWidget* fileShown = nullptr;
    State state_ = State::loading;
};

} // namespace corvane
