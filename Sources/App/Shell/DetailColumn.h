#pragma once

#include "Kit/CorvaneTheme.h"

#include <QWidget>

namespace corvane {

// The detail column's ground: the raised surface with a one-pixel hairline along its leading edge, where
// the conversation meets the sidebar.
class DetailColumn : public QWidget {
    Q_OBJECT
public:
    explicit DetailColumn(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A solid strip of one themed colour: the inspector's resize preview line.
class ColourStrip : public QWidget {
    Q_OBJECT
public:
    ColourStrip(CorvaneTheme::Colour colour, double opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CorvaneTheme::Colour m_colour;
    double m_opacity;
};

} // namespace corvane
