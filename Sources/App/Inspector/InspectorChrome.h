#pragma once

#include <QString>

class QLabel;
class QToolButton;
class QWidget;

namespace corvane {

// The small pieces every tab of the inspector shares.
namespace InspectorChrome {

// A tab's placeholder: the text in the caption font and secondary ink, centred in all the room there is,
// 18 from every edge.
QWidget* emptyStateText(const QString& text, QWidget* parent = nullptr);
// A borderless button showing one symbol, `width` by `height`, named for tests and screen readers.
QToolButton* symbolButton(const QString& symbol, const QString& objectName, const QString& accessibleName,
                          int width, int height, QWidget* parent = nullptr);
// The files and git tabs' refresh button: "arrow.clockwise" in a 26 by 24 frame.
QToolButton* refreshButton(const QString& objectName, const QString& help, QWidget* parent = nullptr);
// Draws the symbols of `button` again in the ink of the palette it now has.
void retintSymbolButton(QToolButton* button, bool dark);

} // namespace InspectorChrome

} // namespace corvane
