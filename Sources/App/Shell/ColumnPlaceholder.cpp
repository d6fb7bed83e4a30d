/*
 * Lays out a header above either a read-only transcript or empty space, and keeps a message count
 * that does not depend on the transcript being there.
 */
#include "Shell/ColumnPlaceholder.h"

#include "Kit/CorvaneSectionHeader.h"
#include "Kit/CorvaneTheme.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace corvane {

ColumnPlaceholder::ColumnPlaceholder(const QString& eyebrow, const QString& title, bool showsMessages,
                                     QWidget* parent)
    : ThemedWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(new CorvaneSectionHeader(eyebrow, title, std::nullopt, this));
    if (showsMessages) {
        m_transcript = new QPlainTextEdit(this);
        m_transcript->setObjectName(QStringLiteral("placeholderTranscript"));
        m_transcript->setAccessibleName(title);
        m_transcript->setReadOnly(true);
        m_transcript->setFrameShape(QFrame::NoFrame);
        layout->addWidget(m_transcript, 1);
    } else {
        layout->addStretch(1);
    }
    // Comes after the transcript is made, since applyTheme returns at once while m_transcript is
    // null.
    themeReady();
}

void ColumnPlaceholder::showMessages(const QStringList& texts) {
    // Counted before the null check, so messageCount() follows the last call in a column without a
    // transcript too. Two texts are joined by a blank line and count as 2, even if one is empty.
    m_messages = int(texts.size());
    if (m_transcript)
        m_transcript->setPlainText(texts.join(QStringLiteral("\n\n")));
}

void ColumnPlaceholder::applyTheme(bool dark) {
    if (!m_transcript)
        return;
    QPalette palette = m_transcript->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, CorvaneTheme::color(CorvaneTheme::Colour::ink, dark));
    m_transcript->setPalette(palette);
}

} // namespace corvane
