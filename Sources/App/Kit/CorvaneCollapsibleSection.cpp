#include "Kit/CorvaneCollapsibleSection.h"

#include "Kit/CorvaneSectionHeader.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SpringMotion.h"
#include "Kit/SymbolIcons.h"
#include "Localization/LocalizedText.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QList>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {
constexpr int chevronBox = 28;
constexpr int chevronSpacing = 10;
constexpr int contentSpacing = 12;

// The header above the content's frame, each at its own height for the width. While the section springs,
// the frame's height changes a layout pass before the section's own height follows it (the enclosing
// layouts run from posted events), and a box layout would hand the difference to the header, squashing or
// stretching it. Here the header keeps its height and place; the frame reaches past the section's edge,
// which clips it, or stops short of it, until the section's height catches up.
class StackedAtOwnHeights : public QLayout {
public:
    explicit StackedAtOwnHeights(QWidget* parent) : QLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
    }
    ~StackedAtOwnHeights() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override {
        int height = 0;
        for (QLayoutItem* item : m_items)
            if (!item->isEmpty())
                height += heightOf(item, width);
        return height;
    }
    QSize sizeHint() const override {
        return summed([](const QLayoutItem* item) { return item->sizeHint(); });
    }
    QSize minimumSize() const override {
        return summed([](const QLayoutItem* item) { return item->minimumSize(); });
    }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        int top = rect.top();
        for (QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const int height = heightOf(item, rect.width());
            item->setGeometry(QRect(rect.left(), top, rect.width(), height));
            top += height;
        }
    }

private:
    static int heightOf(const QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    template <typename Size> QSize summed(Size size) const {
        QSize total(0, 0);
        for (const QLayoutItem* item : m_items) {
            if (item->isEmpty())
                continue;
            const QSize each = size(item);
            total = {std::max(total.width(), each.width()), total.height() + each.height()};
        }
        return total;
    }

    QList<QLayoutItem*> m_items;
};
} // namespace

CollapsibleSectionHeaderButton::CollapsibleSectionHeaderButton(CorvaneSectionHeader* header, int gutter,
                                                               QWidget* parent)
    : QAbstractButton(parent), m_header(header), m_gutter(gutter) {
    m_header->setParent(this);
    m_header->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CollapsibleSectionHeaderButton::setExpanded(bool expanded) {
    setAccessibleDescription(
        localizedText(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed")));
}

void CollapsibleSectionHeaderButton::setChevronRotation(double degrees) {
    m_rotation = degrees;
    update();
}

void CollapsibleSectionHeaderButton::setTitle(const QString& title) {
    m_header->setTitle(title);
    setAccessibleName(title);
    updateGeometry();
    layOutHeader();
}

int CollapsibleSectionHeaderButton::heightForWidth(int width) const {
    const int headerWidth = qMax(0, width - 2 * m_gutter - chevronBox - chevronSpacing);
    const int headerHeight =
        m_header->hasHeightForWidth() ? m_header->heightForWidth(headerWidth) : m_header->sizeHint().height();
    return qMax(chevronBox, headerHeight) + 2 * m_gutter;
}

QSize CollapsibleSectionHeaderButton::sizeHint() const {
    const QSize header = m_header->sizeHint();
    return {header.width() + chevronSpacing + chevronBox + 2 * m_gutter,
            qMax(chevronBox, header.height()) + 2 * m_gutter};
}

QSize CollapsibleSectionHeaderButton::minimumSizeHint() const {
    return {chevronBox + chevronSpacing + 2 * m_gutter, chevronBox + 2 * m_gutter};
}

void CollapsibleSectionHeaderButton::resizeEvent(QResizeEvent*) {
    layOutHeader();
}

void CollapsibleSectionHeaderButton::layOutHeader() {
    const int headerWidth = qMax(0, width() - 2 * m_gutter - chevronBox - chevronSpacing);
    const int headerHeight =
        m_header->hasHeightForWidth() ? m_header->heightForWidth(headerWidth) : m_header->sizeHint().height();
    m_header->setGeometry(m_gutter, m_gutter, headerWidth, headerHeight);
}

void CollapsibleSectionHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = CorvaneTheme::isDark(palette());
    const QRectF box(width() - m_gutter - chevronBox, m_gutter, chevronBox, chevronBox);
    QPainterPath well;
    well.addRoundedRect(box, 10, 10);
    painter.fillPath(well, CorvaneTheme::color(CorvaneTheme::Colour::inset, dark));
    const int symbol = 12;
    painter.save();
    painter.translate(box.center());
    painter.rotate(m_rotation);
    painter.drawPixmap(-symbol / 2, -symbol / 2,
                       SymbolIcons::pixmap(QStringLiteral("chevron.down"),
                                           CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark), symbol,
                                           devicePixelRatioF()));
    painter.restore();
    // In the gutter, clear of the eyebrow, the title and the chevron's well.
    if (hasFocus()) {
        painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::accent, dark), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
}

CollapsibleSectionContentFrame::CollapsibleSectionContentFrame(QWidget* content, int spacing, int inset,
                                                               QWidget* parent)
    : QWidget(parent), m_content(content), m_spacing(spacing), m_inset(inset) {
    m_content->setParent(this);
    m_content->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CollapsibleSectionContentFrame::setShownShare(double share) {
    if (share == m_share)
        return;
    m_share = share;
    layOutContent();
}

int CollapsibleSectionContentFrame::contentHeight(int width) const {
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : m_content->sizeHint().height();
}

QSize CollapsibleSectionContentFrame::sizeHint() const {
    return {m_content->sizeHint().width() + 2 * m_inset, minimumHeight()};
}

QSize CollapsibleSectionContentFrame::minimumSizeHint() const {
    return {m_content->minimumSizeHint().width() + 2 * m_inset, minimumHeight()};
}

bool CollapsibleSectionContentFrame::event(QEvent* event) {
    // The content is placed by hand, so a change of its size reaches this frame as a layout request.
    if (event->type() == QEvent::LayoutRequest)
        layOutContent();
    return QWidget::event(event);
}

bool CollapsibleSectionContentFrame::eventFilter(QObject* watched, QEvent* event) {
    // A change of the content's rows made while the sidebar was not yet shown never reaches this frame:
    // the content's own layout request tells of it either way.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        layOutContent();
    return QWidget::eventFilter(watched, event);
}

void CollapsibleSectionContentFrame::resizeEvent(QResizeEvent*) {
    layOutContent();
}

void CollapsibleSectionContentFrame::layOutContent() {
    const int contentWidth = std::max(0, width() - 2 * m_inset);
    const int height = contentHeight(contentWidth);
    const int whole = m_spacing + height + m_inset;
    // A fixed height for the width it has, rather than a height for width: the enclosing layouts keep
    // what an item's height for width was until something tells them, and a row that rewraps does not.
    const int shown = std::max(0, int(std::lround(m_share * whole)));
    if (minimumHeight() != shown || maximumHeight() != shown)
        setFixedHeight(shown);
    // Fully hidden, the content's bottom edge, and the inset below it, lie on the frame's top edge.
    const int top = m_spacing - int(std::lround((1 - m_share) * whole));
    m_content->setGeometry(m_inset, top, contentWidth, height);
}

CorvaneCollapsibleSection::CorvaneCollapsibleSection(bool isExpanded, const QString& eyebrow,
                                                     const QString& title,
                                                     const std::optional<QString>& subtitle, QWidget* content,
                                                     QWidget* parent)
    : QWidget(parent), m_button(new CollapsibleSectionHeaderButton(
                           new CorvaneSectionHeader(eyebrow, title, subtitle), focusRingGutter, this)),
      m_content(content), m_frame(new CollapsibleSectionContentFrame(
                              content, contentSpacing - focusRingGutter, focusRingGutter, this)),
      m_fade(new QGraphicsOpacityEffect(m_frame)),
      m_spring(new SpringAnimation(springResponse, springDampingFraction, this)), m_expanded(isExpanded) {
    // The spacing above the content comes and goes with it, inside the frame.
    auto* layout = new StackedAtOwnHeights(this);
    m_button->setAccessibleName(title);
    layout->addWidget(m_button);
    layout->addWidget(m_frame);
    // The fade is drawn only while the content moves: at rest the content paints directly.
    m_fade->setEnabled(false);
    m_frame->setGraphicsEffect(m_fade);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        m_answeringClick = true;
        emit expansionRequested(!m_expanded);
        m_answeringClick = false;
    });
    connect(m_spring, &SpringAnimation::stepped, this, &CorvaneCollapsibleSection::applyExpansion);
    m_button->setExpanded(m_expanded);
    m_spring->jumpTo(m_expanded ? 1 : 0);
}

void CorvaneCollapsibleSection::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_button->setExpanded(expanded);
    if (m_answeringClick)
        m_spring->animateTo(expanded ? 1 : 0);
    else
        m_spring->jumpTo(expanded ? 1 : 0);
}

double CorvaneCollapsibleSection::expansion() const {
    return m_spring->value();
}

bool CorvaneCollapsibleSection::isAnimating() const {
    return m_spring->state() == QAbstractAnimation::Running;
}

void CorvaneCollapsibleSection::applyExpansion(double expansion) {
    m_button->setChevronRotation(-90 * (1 - expansion));
    const bool moving = isAnimating();
    m_fade->setOpacity(std::clamp(expansion, 0.0, 1.0));
    m_fade->setEnabled(moving);
    m_frame->setShownShare(expansion);
    // Once at rest collapsed, the content is out of the layout and of the keyboard's way.
    m_frame->setVisible(moving || m_expanded);
}

} // namespace corvane

namespace corvane {

void CorvaneCollapsibleSection::setTitle(const QString& title) {
    m_button->setTitle(title);
}

} // namespace corvane
