#pragma once

#include <QFont>
#include <QFontMetricsF>

namespace corvane {

// A tab shows as wide as this many spaces in every view of a file's text: diffs, previews, the editor.
inline constexpr int kTabWidthInSpaces = 4;

inline qreal tabStopDistance(const QFont& font) {
    return kTabWidthInSpaces * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
}

} // namespace corvane
