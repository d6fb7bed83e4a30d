/*
 * Stacks an eyebrow, a title and an optional subtitle, and colours them in applyTheme. The labels
 * are built once in the constructor; afterwards setTitle swaps the title's text in place, keeping
 * its font, format and colour.
 */
#include "Kit/CorvaneSectionHeader.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

CorvaneSectionHeader::CorvaneSectionHeader(const QString& eyebrow, const QString& title,
                                           const std::optional<QString>& subtitle, QWidget* parent)
    : ThemedWidget(parent), m_eyebrow(new QLabel(eyebrow.toUpper(), this)), m_title(new QLabel(title, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QFont eyebrowFont = Typography::font(11, Typography::Weight::bold);
    // Absolute spacing adds 0.9 pixels between letters whatever the font size; a percentage would
    // scale with it.
    eyebrowFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
    m_eyebrow->setFont(eyebrowFont);
    m_eyebrow->setObjectName(QStringLiteral("eyebrow"));
    m_title->setFont(Typography::title3());
    // Titles can be a user's own names (a project's): never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setWordWrap(true);
    layout->addWidget(m_eyebrow);
    layout->addWidget(m_title);
    // Neither a missing nor an empty subtitle creates a label, so no blank line or spacing is left
    // below the title, and m_subtitle stays null.
    if (subtitle && !subtitle->isEmpty()) {
        m_subtitle = new QLabel(*subtitle, this);
        m_subtitle->setObjectName(QStringLiteral("subtitle"));
        m_subtitle->setFont(Typography::callout());
        m_subtitle->setWordWrap(true);
        layout->addWidget(m_subtitle);
    }
    // Runs once m_subtitle is settled, since applyTheme colours that label only if it exists.
    themeReady();
}

void CorvaneSectionHeader::setTitle(const QString& title) {
    // The plain-text format belongs to the label, so a new title such as <b>x</b> also shows its
    // tags as typed.
    m_title->setText(title);
}

void CorvaneSectionHeader::applyTheme(bool dark) {
    const QColor muted = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark);
    Typography::setColour(m_eyebrow, muted);
    Typography::setColour(m_title, CorvaneTheme::color(CorvaneTheme::Colour::ink, dark));
    if (m_subtitle)
        Typography::setColour(m_subtitle, muted);
}

} // namespace corvane
