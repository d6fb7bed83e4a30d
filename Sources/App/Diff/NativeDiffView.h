#pragma once

#include "Diff/DiffRowParser.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>

#include <functional>
#include <optional>

class QPainter;
class QPushButton;

namespace corvane {

enum class BridgeNativeDiffHunkAction { stage, revert };
enum class BridgeNativeDiffHunkFocus { none, scoped, stageFocused, revertFocused };

using HunkPatchAction = std::function<void(const QByteArray& patch)>;

// A unified diff as numbered rows. Only the rows in view are painted, and hunk buttons exist only for the
// bars in view, so a diff of thousands of lines scrolls as fast as a short one. The view never runs git:
// a hunk button hands the hunk's patch to the owner's action, unchanged.
class NativeDiffView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit NativeDiffView(QWidget* parent = nullptr);

    // `bytes` is the diff as git gave it; the hunks handed on are cut from it.
    void setDiff(const QString& diff, const QByteArray& bytes);
    void setDiff(const QString& diff);
    // An absent action offers no button of its kind; with neither there are no hunk bars at all.
    void setHunkActions(HunkPatchAction stageHunk, HunkPatchAction revertHunk);

    const QList<BridgeNativeDiffRow>& rows() const { return rowList; }
    double contentWidth() const { return width_; }
    BridgeNativeDiffHunkFocus hunkFocus(const BridgeNativeDiffRow& row) const;
    std::optional<QByteArray> focusedHunkPatch() const { return focusedPatch; }

    // The pointer entered (or left) a hunk button; a leave only clears the focus it set itself.
    void updateHunkFocus(bool hovering, const QByteArray& patch, BridgeNativeDiffHunkAction action);
    void performHunkAction(const QByteArray& patch, BridgeNativeDiffHunkAction action);

    static double contentWidthFor(const QList<BridgeNativeDiffRow>& rows);
    QColor backgroundColor(BridgeNativeDiffRow::Kind kind, BridgeNativeDiffHunkFocus focus) const;
    QColor hunkTint(const QByteArray& patch, double stageOpacity, double revertOpacity,
                    double otherOpacity) const;

    // Where row `index` (with its bar, if it has one) lies in content coordinates.
    QRect rowRect(int index) const;

    // Rows are selected whole, by dragging or with Select All; Copy puts their texts on the clipboard.
    QString selectedText() const;
    void selectRows(int first, int last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool hasBar(int index) const;
    void relayout();
    void placeButtons();
    QPushButton* poolButton(QList<QPushButton*>& pool, int used, BridgeNativeDiffHunkAction action);
    void paintRow(QPainter& painter, int index, int top);
    int rowAt(int viewportY) const;

    QList<BridgeNativeDiffRow> rowList;
    QList<int> tops; // top of each item (bar included) in content coordinates; one more for the end
    double width_ = 540;
    HunkPatchAction stageAction;
    HunkPatchAction revertAction;
    std::optional<QByteArray> focusedPatch;
    std::optional<BridgeNativeDiffHunkAction> focusedAction;
    QList<QPushButton*> stageButtons;
    QList<QPushButton*> revertButtons;
    int lineHeight = 14;
    int selectionAnchor = -1;
    int selectionEnd = -1;
    // Made once per layout: looking fonts up for every row is most of a paint's cost.
    QFont contentFont;
    QFont markerFont;
    QFont numberFont;
    QFont rangeFont;
};

} // namespace corvane
