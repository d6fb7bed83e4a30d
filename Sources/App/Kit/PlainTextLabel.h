#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace corvane {

// A label for text that comes from outside the program: a folder, branch, tag, stash or commit name, a
// path, git's own words. Left to guess, QLabel draws anything that looks like markup ("<h1>BR") as rich
// text, so such text is always shown as it is.
QLabel* plainTextLabel(const QString& text = {}, QWidget* parent = nullptr);
QLabel* plainTextLabel(QWidget* parent);

// The same for a tooltip, which guesses as a label does: the text as it is, its lines kept, and a line
// wider than a tooltip can be on any screen carried on to the next, a name without a break cut between
// two of its characters. A tooltip is where a name cut short elsewhere is read whole.
QString plainTextToolTip(const QString& text);

// A name from outside the program as a menu entry holds it: elided in the middle, which keeps the start
// and the end that tell names apart, past the width a menu can take on any screen (a menu is never
// wider than its widest entry, and the screen's edge cuts it mid-letter), and with its ampersands shown
// as such rather than read as the entry's shortcut mark.
QString plainTextMenuName(const QString& name);

} // namespace corvane
