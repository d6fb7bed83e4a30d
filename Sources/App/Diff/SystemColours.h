#pragma once

#include <QColor>

namespace corvane {

// The standard system hues the diff and file views tint with, beside the theme's own colours.
namespace SystemColours {
inline QColor green() {
    return QColor(52, 199, 89);
}
inline QColor red() {
    return QColor(255, 59, 48);
}
inline QColor orange() {
    return QColor(255, 149, 0);
}
inline QColor blue() {
    return QColor(10, 132, 255);
}
inline QColor teal() {
    return QColor(48, 176, 199);
}
inline QColor purple() {
    return QColor(175, 82, 222);
}
inline QColor yellow() {
    return QColor(255, 204, 0);
}
} // namespace SystemColours

} // namespace corvane
