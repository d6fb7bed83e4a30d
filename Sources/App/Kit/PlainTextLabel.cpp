#include "Kit/PlainTextLabel.h"

#include <QLabel>
#include <QTextDocument>

namespace corvane {

QLabel* plainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* plainTextLabel(QWidget* parent) {
    return plainTextLabel(QString(), parent);
}

QString plainTextToolTip(const QString& text) {
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

} // namespace corvane
