#include "Kit/CorvaneCollapsibleSection.h"

#include "Kit/CorvaneSectionHeader.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Localization/LocalizedText.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {
namespace {
constexpr int chevronBox = 28;
constexpr int chevronSpacing = 10;
} // namespace

CollapsibleSectionHeaderButton::CollapsibleSectionHeaderButton(CorvaneSectionHeader* header, QWidget* parent)
    : QAbstractButton(parent), m_header(header) {
    m_header->setParent(this);
    m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CollapsibleSectionHeaderButton::setExpanded(bool expanded) {
    m_expanded = expanded;
    setAccessibleDescription(
        localizedText(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed")));
    update();
}

void CollapsibleSectionHeaderButton::setTitle(const QString& title) {
    m_header->setTitle(title);
    setAccessibleName(title);
    updateGeometry();
    layOutHeader();
}

int CollapsibleSectionHeaderButton::heightForWidth(int width) const {
    const int headerWidth = qMax(0, width - chevronBox - chevronSpacing);
    const int headerHeight =
        m_header->hasHeightForWidth() ? m_header->heightForWidth(headerWidth) : m_header->sizeHint().height();
    return qMax(chevronBox, headerHeight);
}

QSize CollapsibleSectionHeaderButton::sizeHint() const {
    const QSize header = m_header->sizeHint();
    return {header.width() + chevronSpacing + chevronBox, qMax(chevronBox, header.height())};
}

QSize CollapsibleSectionHeaderButton::minimumSizeHint() const {
    return {chevronBox + chevronSpacing, chevronBox};
}

void CollapsibleSectionHeaderButton::resizeEvent(QResizeEvent*) {
    layOutHeader();
}

void CollapsibleSectionHeaderButton::layOutHeader() {
    const int headerWidth = qMax(0, width() - chevronBox - chevronSpacing);
    const int headerHeight =
        m_header->hasHeightForWidth() ? m_header->heightForWidth(headerWidth) : m_header->sizeHint().height();
    m_header->setGeometry(0, 0, headerWidth, headerHeight);
}

void CollapsibleSectionHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = CorvaneTheme::isDark(palette());
    const QRectF box(width() - chevronBox, 0, chevronBox, chevronBox);
    QPainterPath well;
    well.addRoundedRect(box, 10, 10);
    painter.fillPath(well, CorvaneTheme::color(CorvaneTheme::Colour::inset, dark));
    const int symbol = 12;
    painter.save();
    painter.translate(box.center());
    painter.rotate(m_expanded ? 0 : -90);
    painter.drawPixmap(-symbol / 2, -symbol / 2,
                       SymbolIcons::pixmap(QStringLiteral("chevron.down"),
                                           CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark), symbol,
                                           devicePixelRatioF()));
    painter.restore();
    if (hasFocus()) {
        painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::accent, dark), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

CorvaneCollapsibleSection::CorvaneCollapsibleSection(bool isExpanded, const QString& eyebrow,
                                                     const QString& title,
                                                     const std::optional<QString>& subtitle, QWidget* content,
                                                     QWidget* parent)
    : QWidget(parent),
      m_button(new CollapsibleSectionHeaderButton(new CorvaneSectionHeader(eyebrow, title, subtitle), this)),
      m_content(content), m_expanded(isExpanded) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_button->setAccessibleName(title);
    layout->addWidget(m_button);
    m_content->setParent(this);
    layout->addWidget(m_content);
    connect(m_button, &QAbstractButton::clicked, this, [this] { emit expansionRequested(!m_expanded); });
    m_button->setExpanded(m_expanded);
    m_content->setVisible(m_expanded);
}

void CorvaneCollapsibleSection::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_button->setExpanded(expanded);
    m_content->setVisible(expanded);
}

} // namespace corvane

namespace corvane {

void CorvaneCollapsibleSection::setTitle(const QString& title) {
    m_button->setTitle(title);
}

} // namespace corvane
