#pragma once

#include <QAbstractItemView>
#include <QModelIndex>
#include <QPersistentModelIndex>

namespace corvane {

// Moves the hover fill of `delegate`, which paints the row its `hovered()` names as hovered, to `hovered`:
// the row left and the row entered are painted again. An invalid index takes the fill off every row.
template <typename Delegate>
void moveHoveredRow(QAbstractItemView& view, Delegate& delegate, const QModelIndex& hovered) {
    if (QPersistentModelIndex(hovered) == delegate.hovered())
        return;
    const QModelIndex before = delegate.hovered();
    delegate.setHovered(hovered);
    if (before.isValid())
        view.viewport()->update(view.visualRect(before));
    if (hovered.isValid())
        view.viewport()->update(view.visualRect(hovered));
}

} // namespace corvane
