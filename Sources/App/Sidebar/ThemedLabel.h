#pragma once

#include "Kit/CorvaneTheme.h"

#include <QLabel>

namespace corvane {

// A plain-text label in one of the theme's colours, repainted when the desktop switches appearance. Its
// text is never read as markup: project names and paths appear exactly as they are.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const QString& text, CorvaneTheme::Colour colour, const QFont& font,
                QWidget* parent = nullptr);

    void setColourRole(CorvaneTheme::Colour colour);
    CorvaneTheme::Colour colourRole() const { return m_colour; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    CorvaneTheme::Colour m_colour;
};

} // namespace corvane
