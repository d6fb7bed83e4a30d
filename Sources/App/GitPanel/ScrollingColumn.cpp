#include "GitPanel/ScrollingColumn.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

QVBoxLayout* scrollingColumn(QScrollArea* area, Qt::ScrollBarPolicy vertical, const QMargins& margins,
                             int spacing) {
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(vertical);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margins);
    column->setSpacing(spacing);
    area->setWidget(content);
    // The area paints its widget's ground when it takes it: the panel's shows through instead.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return column;
}

} // namespace corvane
