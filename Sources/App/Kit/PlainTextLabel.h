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

// The same for a tooltip, which guesses as a label does: the text as it is, on one line per line.
QString plainTextToolTip(const QString& text);

} // namespace corvane
