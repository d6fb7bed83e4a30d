/*
 * Lays out an icon well beside a title and value, with a detail line below. The constructor builds
 * the widgets and hands the changing part to setState, which callers use again for later states,
 * so first and later states take the same path. The stored tint links setState to applyTheme,
 * which colours the well from it.
 */
#include "Kit/CorvaneStatusTile.h"

#include "Kit/CorvaneIconWell.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

CorvaneStatusTile::CorvaneStatusTile(const QString& title, const QString& value,
                                     const std::optional<QString>& detail, const QColor& tint,
                                     const QString& systemImage, QWidget* parent)
    : CorvaneCard(18, parent), m_tint(tint), m_well(new CorvaneIconWell(systemImage, this)),
      m_title(new QLabel(title, this)), m_value(new QLabel(this)), m_detail(new QLabel(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(m_well);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setFont(Typography::font(12, Typography::Weight::semibold));
    m_title->setObjectName(QStringLiteral("title"));
    m_value->setFont(Typography::headline());
    m_value->setObjectName(QStringLiteral("value"));
    m_value->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);
    layout->addLayout(row);
    m_detail->setObjectName(QStringLiteral("detail"));
    m_detail->setFont(Typography::caption());
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);
    // Has to follow the creation of all the labels, as setState writes to them and reads the title
    // back.
    setState(value, detail, tint);
}

void CorvaneStatusTile::setState(const QString& value, const std::optional<QString>& detail,
                                 const QColor& tint) {
    m_value->setText(value);
    // A missing and an empty detail are treated alike.
    const bool hasDetail = detail && !detail->isEmpty();
    m_detail->setText(hasDetail ? *detail : QString());
    // A hidden label takes no room in the layout, so a tile without a detail closes up, and one
    // that gains a detail grows again.
    m_detail->setVisible(hasDetail);
    // Rebuilt with every state so that a screen reader gets the current value: title "Branch" and
    // value "main" give "Branch: main".
    setAccessibleName(m_title->text() + QStringLiteral(": ") + value);
    // Stored before themeReady, because applyTheme reads the tint from the member.
    m_tint = tint;
    themeReady();
}

void CorvaneStatusTile::applyTheme(bool dark) {
    // The tint is used as given in both appearances, at 0.12 of its alpha for the fill and
    // unchanged for the symbol; only the label colours follow `dark`.
    m_well->setColours(CorvaneTheme::withOpacity(m_tint, 0.12), m_tint);
    const QColor muted = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark);
    Typography::setColour(m_title, muted);
    Typography::setColour(m_value, CorvaneTheme::color(CorvaneTheme::Colour::ink, dark));
    Typography::setColour(m_detail, muted);
}

QColor CorvaneStatusTile::cardFill(bool dark) const {
    return CorvaneTheme::color(CorvaneTheme::Colour::raised, dark);
}

QColor CorvaneStatusTile::cardBorder(bool dark) const {
    return CorvaneTheme::color(CorvaneTheme::Colour::border, dark);
}

} // namespace corvane
