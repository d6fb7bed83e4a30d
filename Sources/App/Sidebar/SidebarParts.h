#pragma once

#include <QString>

class QBoxLayout;
class QFrame;
class QToolButton;
class QWidget;

namespace corvane {

// Small pieces the sidebar's sections share.
namespace sidebar {

// A work profile's window text, "title" or "summary", under the key composed from its id.
QString workProfileText(const QString& profileID, const QString& part);

// One line of the context section: a label in a 58-pixel column, then the value on one line. The label
// is upper-cased unless `keepLabelCase`.
QWidget* contextRow(const QString& label, const QString& value, const QString& objectName,
                    bool keepLabelCase = false);
// Tells a row made by `contextRow` its value, in the current palette's ink, in place: the row keeps its
// place, and a press on a view beside it holds.
void setContextRowValue(QWidget* row, const QString& label, const QString& value);

// The bordered trash button beside a project or provider row.
QToolButton* deleteButton(const QString& tooltip, const QString& accessibleName, const QString& objectName);
// Draws a delete button's trash symbol anew in the current palette's colour.
void paintDeleteButton(QToolButton* button);

// A question in the window's sheet, the confirming button first; true only for that button, which Return
// does not choose. The texts are shown as plain text, so a name holding "%" or "<" reads as typed. The
// question spins an event loop: the caller acts on what it copied before asking, once it has checked that
// the target is still there.
bool confirmDeletion(QWidget* parent, const QString& title, const QString& message, const QString& confirm,
                     const QString& cancel);

// A popover: a frame that closes when the user clicks elsewhere, shown below `anchor` (or at its
// trailing edge), on the other side when the screen has no room there, and kept inside the screen as it
// grows.
QFrame* popover(QWidget* anchor, const QString& objectName);
enum class PopoverEdge { below, trailing };
void showPopover(QFrame* popover, QWidget* anchor, PopoverEdge edge);

// Takes a view out of the column at once and deletes it once the event loop is back: a rebuild may run
// while one of the view's own handlers is still on the stack.
void discard(QWidget* widget);
// Puts a view that the column keeps between redraws at `position`, moving it only if it stands elsewhere:
// a view taken out and put back would lose a press under way.
void keepAt(QBoxLayout* layout, QWidget* widget, int position);

// Symbol as drawn on a plain icon button in the theme's muted ink.
void setSymbol(QToolButton* button, const QString& systemImage, int pointSize);

} // namespace sidebar
} // namespace corvane
