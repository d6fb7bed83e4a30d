#pragma once

#include <QMargins>
#include <Qt>

class QScrollArea;
class QVBoxLayout;

namespace corvane {

// Sets `area` up to scroll a column of widgets up and down over the panel's own ground (no frame, no
// scroll bar across, `vertical` for the one down) and returns the column's layout, whose widget the area
// holds.
QVBoxLayout* scrollingColumn(QScrollArea* area, Qt::ScrollBarPolicy vertical, const QMargins& margins,
                             int spacing);

} // namespace corvane
