/*
 * Builds the inspector's shared placeholder text and flat icon buttons. A symbol button keeps its
 * symbol's name in a dynamic property, so retintSymbolButton can redraw the icon for a light or
 * dark theme from the button alone; creation draws the first icon the same way.
 */
#include "Inspector/InspectorChrome.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane::InspectorChrome {
namespace {
const char* symbolProperty = "inspectorSymbol";
}

QWidget* emptyStateText(const QString& text, QWidget* parent) {
    auto* frame = new QWidget(parent);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(18, 18, 18, 18);
    auto* label = plainTextLabel(text, frame);
    label->setObjectName(QStringLiteral("emptyStateText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(Typography::caption());
    // A palette role instead of a fixed colour lets the text follow palette changes without a
    // retint.
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 1);
    return frame;
}

QToolButton* symbolButton(const QString& symbol, const QString& objectName, const QString& accessibleName,
                          int width, int height, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    button->setFixedSize(width, height);
    button->setIconSize(QSize(14, 14));
    // Must be set before the retint below, which reads it back to find the symbol.
    button->setProperty(symbolProperty, symbol);
    // Tab reaches the button, but a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    retintSymbolButton(button, CorvaneTheme::isDark(button->palette()));
    return button;
}

QToolButton* refreshButton(const QString& objectName, const QString& help, QWidget* parent) {
    return symbolButton(QStringLiteral("arrow.clockwise"), objectName, help, 26, 24, parent);
}

void retintSymbolButton(QToolButton* button, bool dark) {
    const QString symbol = button->property(symbolProperty).toString();
    // A button without the property yields an empty string and keeps its present icon.
    if (!symbol.isEmpty())
        button->setIcon(SymbolIcons::icon(symbol, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark)));
}

} // namespace corvane::InspectorChrome
