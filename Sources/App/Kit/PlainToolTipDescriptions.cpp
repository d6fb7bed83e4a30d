/*
 * Watches the whole application for tooltip changes on widgets and copies each tooltip, without
 * its markup, into the accessible description. The application object must exist before an
 * instance is made, since the constructor installs the filter on it.
 */
#include "Kit/PlainToolTipDescriptions.h"

#include <QApplication>
#include <QEvent>
#include <QTextDocumentFragment>
#include <QWidget>

namespace corvane {
namespace {

// The description this class set last, so that one the widget was given by its own code is kept.
constexpr const char* kSetDescription = "corvanePlainToolTipDescription";

} // namespace

PlainToolTipDescriptions::PlainToolTipDescriptions() {
    qApp->installEventFilter(this);
}

PlainToolTipDescriptions::~PlainToolTipDescriptions() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool PlainToolTipDescriptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTipChange || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString current = widget->accessibleDescription();
    // An empty description is free to take. One that differs from the text last stored in the
    // property came from elsewhere and stays.
    if (!current.isEmpty() && current != widget->property(kSetDescription).toString())
        return false;
    const QString tip = widget->toolTip();
    const QString plain = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    widget->setProperty(kSetDescription, plain);
    widget->setAccessibleDescription(plain);
    return false;
}

} // namespace corvane
