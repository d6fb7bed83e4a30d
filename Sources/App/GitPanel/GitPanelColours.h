#pragma once

#include <QColor>

class QWidget;

namespace corvane {

// The few colours of the git panel: the window theme's, plus the system hues its pills are tinted with.
struct GitPanelColours {
    static QColor accent(const QWidget* widget);
    static QColor ink(const QWidget* widget);
    static QColor secondaryInk(const QWidget* widget);
    static QColor surface(const QWidget* widget);
    static QColor raised(const QWidget* widget);
    static QColor hairline(const QWidget* widget);
    static QColor systemBlue(const QWidget* widget);
    static QColor systemGreen(const QWidget* widget);
    static QColor systemOrange(const QWidget* widget);
    static QColor systemRed(const QWidget* widget);
};

} // namespace corvane
