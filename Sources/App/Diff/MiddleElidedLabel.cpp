#include "Diff/MiddleElidedLabel.h"

#include "Kit/PlainTextLabel.h"

#include <QFontMetrics>

namespace corvane {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void MiddleElidedLabel::setFullText(const QString& text) {
    full = text;
    // The text comes from outside (a path, a stash's name): the tooltip shows it as it is, never as markup.
    setToolTip(plainTextToolTip(text));
    setAccessibleName(text);
    refresh();
}

QSize MiddleElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void MiddleElidedLabel::refresh() {
    setText(fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(0, contentsRect().width())));
}

} // namespace corvane
