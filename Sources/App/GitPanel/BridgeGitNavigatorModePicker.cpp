/*
 * Builds two checkable buttons and styles them from the stored selection. A click goes out through
 * the select callback and does not change m_selection; setSelection does that, and restyle then
 * brings both buttons in line. Colours are written into style sheets, so restyle also runs when
 * the palette changes.
 */
#include "GitPanel/BridgeGitNavigatorModePicker.h"

#include "GitPanel/GitPanelColours.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace corvane {

BridgeGitNavigatorModePicker::BridgeGitNavigatorModePicker(std::function<void(BridgeGitNavigatorMode)> select,
                                                           QWidget* parent)
    : QWidget(parent), m_select(std::move(select)) {
    setObjectName(QStringLiteral("gitNavigatorPicker"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    // The order must follow the enum's, since restyle compares the selection's integer value with
    // the segment index.
    const struct {
        BridgeGitNavigatorMode mode;
        const char* name;
        const char* key;
    } modes[] = {{BridgeGitNavigatorMode::changes, "gitNavigatorChanges", "inspector.git.navigator.changes"},
                 {BridgeGitNavigatorMode::repositories, "gitNavigatorRepositories",
                  "inspector.git.navigator.repositories"}};
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QPushButton(localizedText(QString::fromLatin1(modes[i].key)), this);
        segment->setObjectName(QString::fromLatin1(modes[i].name));
        segment->setFont(Typography::font(11, Typography::Weight::bold));
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // An explicit small minimum lets the segments shrink below their text's width in a narrow
        // pane.
        segment->setMinimumWidth(10);
        segment->setCheckable(true);
        // Copied so that the lambda holds its own value; the table is gone once the constructor
        // returns.
        const BridgeGitNavigatorMode mode = modes[i].mode;
        connect(segment, &QPushButton::clicked, this, [this, mode] {
            if (m_select)
                m_select(mode);
            // A click checks the button; what shows as chosen is the inspector's mode alone.
            restyle();
        });
        row->addWidget(segment);
        m_segments[i] = segment;
    }
    // Must come after the loop, because restyle touches both segment pointers and they are unset
    // until then.
    restyle();
}

void BridgeGitNavigatorModePicker::setSelection(BridgeGitNavigatorMode mode) {
    // The initial selection is changes, already drawn by the constructor, so setting it again does
    // nothing.
    if (mode == m_selection)
        return;
    m_selection = mode;
    restyle();
}

void BridgeGitNavigatorModePicker::changeEvent(QEvent* event) {
    // The old colours sit in the style sheets as fixed text and would outlast a theme switch.
    if (event->type() == QEvent::PaletteChange)
        restyle();
    QWidget::changeEvent(event);
}

// The selected segment: its title in ink over an accent tint with an accent underline; the other in
// secondary ink on nothing.
void BridgeGitNavigatorModePicker::restyle() {
    const QColor accent = GitPanelColours::accent(this);
    for (int i = 0; i < 2; ++i) {
        const bool selected = int(m_selection) == i;
        // setChecked does not emit clicked, so this cannot call back into m_select.
        m_segments[i]->setChecked(selected);
        // The unselected segment keeps its borders at zero opacity rather than dropping them, so
        // the title does not shift when the selection moves. HexArgb carries the alpha that a
        // plain colour name would lose.
        m_segments[i]->setStyleSheet(
            QStringLiteral(
                "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 6px; "
                "border-bottom: 2px solid %4; padding: 6px 4px 4px 4px; }")
                .arg((selected ? GitPanelColours::ink(this) : GitPanelColours::secondaryInk(this)).name(),
                     CorvaneTheme::withOpacity(accent, selected ? 0.12 : 0).name(QColor::HexArgb),
                     CorvaneTheme::withOpacity(accent, selected ? 0.34 : 0).name(QColor::HexArgb),
                     (selected ? accent : QColor(Qt::transparent)).name(QColor::HexArgb)));
    }
}

void BridgeGitNavigatorModePicker::paintEvent(QPaintEvent*) {
    GitPanelColours::paintCard(this, 8);
}

} // namespace corvane
