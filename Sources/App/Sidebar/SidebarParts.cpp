/*
 * Supplies the pieces the sidebar's sections are put together from: rows of label and value,
 * delete buttons, popovers, and the handling of widgets that stay in the column across redraws. A
 * row's value label is found again by its object name, so contextRow and setContextRowValue have
 * to agree on it. Colours are resolved at the moment they are set, so these functions have to be
 * called again after a theme change. A rebuild uses keepAt for widgets it keeps and discard for
 * those it drops.
 */
#include "Sidebar/SidebarParts.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/ElidedLabel.h"
#include "Kit/PopupPlacement.h"
#include "Kit/QuestionSheet.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Sidebar/ThemedLabel.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QToolButton>

namespace corvane::sidebar {
namespace {
constexpr int labelColumn = 58;
}

// An id of "writing" with the part "title" looks up "profile.writing.title".
QString workProfileText(const QString& profileID, const QString& part) {
    const QString key = QStringLiteral("profile.") + profileID + QLatin1Char('.') + part;
    return localizedText(key);
}

// The row comes back without a parent, so the caller has to place it. Its first value goes through
// setContextRowValue like later ones. That call gets the label as given, so the accessible name is
// not upper-cased even when the visible label is.
QWidget* contextRow(const QString& label, const QString& value, const QString& objectName,
                    bool keepLabelCase) {
    auto* row = new QWidget;
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QFont labelFont = Typography::font(10, Typography::Weight::bold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* title = new ThemedLabel(keepLabelCase ? label : label.toUpper(), CorvaneTheme::Colour::mutedInk,
                                  labelFont, row);
    title->setObjectName(QStringLiteral("label"));
    title->setFixedWidth(labelColumn);
    auto* text = new ElidedLabel(QString(), 1, row);
    text->setObjectName(QStringLiteral("value"));
    text->setFont(Typography::font(13, Typography::Weight::semibold));
    layout->addWidget(title, 0, Qt::AlignBaseline);
    layout->addWidget(text, 1, Qt::AlignBaseline);
    setContextRowValue(row, label, value);
    return row;
}

// The row must be one made by contextRow: the value label is looked up by type and name among its
// direct children.
void setContextRowValue(QWidget* row, const QString& label, const QString& value) {
    auto* text = row->findChild<ElidedLabel*>(QStringLiteral("value"), Qt::FindDirectChildrenOnly);
    text->setText(value);
    text->setColour(CorvaneTheme::color(CorvaneTheme::Colour::ink, row));
    row->setAccessibleName(label + QStringLiteral(": ") + value);
}

void discard(QWidget* widget) {
    // Hiding the focused view would pass focus on along the chain, and the column's scroll area would
    // scroll to wherever it lands: the column keeps its scroll position instead.
    if (QWidget* focused = QApplication::focusWidget(); focused && widget->isAncestorOf(focused))
        focused->clearFocus();
    widget->hide();
    widget->setParent(nullptr);
    // From here the pointer is good only until the event loop deletes the widget, so a caller has
    // to forget it, as SidebarProjectsSection does by nulling its members.
    widget->deleteLater();
}

void keepAt(QBoxLayout* layout, QWidget* widget, int position) {
    // A widget that is not in the layout yet has index -1, so it falls through and is inserted.
    // The position counts with the widget taken out: moved from 3 to 1, it pushes the former 1 and
    // 2 down by one.
    if (layout->indexOf(widget) == position)
        return;
    layout->removeWidget(widget);
    layout->insertWidget(position, widget);
}

void setSymbol(QToolButton* button, const QString& systemImage, int pointSize) {
    // The colour goes into the icon itself, so the symbol has to be set again when the theme
    // changes.
    const QColor colour = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, button);
    button->setIcon(SymbolIcons::icon(systemImage, colour));
    button->setIconSize(QSize(pointSize, pointSize));
}

void paintDeleteButton(QToolButton* button) {
    button->setIcon(SymbolIcons::icon(QStringLiteral("trash"),
                                      CorvaneTheme::color(CorvaneTheme::Colour::danger, button)));
}

QToolButton* deleteButton(const QString& tooltip, const QString& accessibleName, const QString& objectName) {
    auto* button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolTip(tooltip);
    button->setAccessibleName(accessibleName);
    paintDeleteButton(button);
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(32, 30);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The answer is the index of the chosen entry: 0 is the confirming button, and any other answer
// counts as no. The default choice, 1, is the cancel button. Reordering the choices means changing
// both numbers.
bool confirmDeletion(QWidget* parent, const QString& title, const QString& message, const QString& confirm,
                     const QString& cancel) {
    using Kind = QuestionChoice::Kind;
    // Return keeps what is there: the sheet never lets it choose the destructive button.
    return QuestionSheet::ask(parent,
                              {.objectName = QStringLiteral("deleteConfirmation"),
                               .title = title,
                               .message = message,
                               .choices = {{confirm, QStringLiteral("confirmButton"), Kind::destructive},
                                           {cancel, QStringLiteral("cancelButton"), Kind::cancel}},
                               .defaultChoice = 1}) == 0;
}

QFrame* popover(QWidget* anchor, const QString& objectName) {
    auto* frame = new QFrame(anchor, Qt::Popup);
    frame->setObjectName(objectName);
    // The frame deletes itself once closed, so a pointer kept beyond that has to be a guarded one.
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    // The automatic fill paints with the palette's Window colour, so the surface colour is put
    // there. It is read from the anchor once, when the frame is made.
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::color(CorvaneTheme::Colour::surface, anchor));
    frame->setPalette(palette);
    return frame;
}

void showPopover(QFrame* popover, QWidget* anchor, PopoverEdge edge) {
    // Placed before it is shown, so it does not appear elsewhere first and then jump.
    placePopup(
        popover, anchor,
        {edge == PopoverEdge::below ? PopupSide::below : PopupSide::trailing, PopupAlignment::start, 4});
    popover->show();
}

} // namespace corvane::sidebar
