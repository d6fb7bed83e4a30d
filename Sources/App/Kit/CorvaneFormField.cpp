/*
 * Stacks a bold title, a control handed in by the caller and an optional caption, and gives both
 * labels the muted ink in applyTheme.
 */
#include "Kit/CorvaneFormField.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

CorvaneFormField::CorvaneFormField(const QString& title, const std::optional<QString>& caption,
                                   QWidget* content, QWidget* parent)
    : ThemedWidget(parent), m_title(new QLabel(title, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_title->setFont(Typography::font(12, Typography::Weight::bold));
    // With a buddy set, an & in the title marks a shortcut key that moves the focus to the
    // control.
    m_title->setBuddy(content);
    layout->addWidget(m_title);
    // The field becomes the control's parent and deletes it with itself; content must not be null.
    content->setParent(this);
    // A name the caller has already given wins over the title.
    if (content->accessibleName().isEmpty())
        content->setAccessibleName(title);
    layout->addWidget(content);
    // A missing and an empty caption both leave m_caption null, which applyTheme checks for.
    if (caption && !caption->isEmpty()) {
        m_caption = new QLabel(*caption, this);
        m_caption->setFont(Typography::caption());
        m_caption->setWordWrap(true);
        layout->addWidget(m_caption);
    }
    themeReady();
}

void CorvaneFormField::applyTheme(bool dark) {
    const QColor muted = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark);
    Typography::setColour(m_title, muted);
    if (m_caption)
        Typography::setColour(m_caption, muted);
}

} // namespace corvane
