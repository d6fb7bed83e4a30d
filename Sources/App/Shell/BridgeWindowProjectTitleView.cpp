/*
 * Builds and updates a toolbar row of two shortened text lines, a menu button and a tinted
 * capsule. State comes in whole through setInputs, which copies it into m_inputs, pushes it to the
 * child widgets and recolours them through applyTheme. The menu is empty until it is about to
 * open; fillMenu then asks one callback for the actions and passes a chosen one to the other.
 */
#include "Shell/BridgeWindowProjectTitleView.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Shell/BridgeTypingDotsView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// One line, shortened where `mode` says when the column is too narrow.
class OneLineLabel : public QLabel {
public:
    explicit OneLineLabel(Qt::TextElideMode mode) : m_mode(mode) {}
    QString fullText() const { return m_full; }
    // QLabel's own text stays empty, so it neither measures nor repaints for a change here:
    // updateGeometry() makes the layout ask sizeHint() again. The tooltip keeps the whole text
    // readable when the line is shortened.
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        updateGeometry();
        update();
    }
    // A minimum width of zero lets the layout squeeze the line below its text width; paintEvent
    // then shortens the text to fit.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full) + 2, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(m_full, m_mode, width()));
    }

private:
    Qt::TextElideMode m_mode;
    QString m_full;
};

// The capsule's tinted pill behind the dots and the state's title.
class Capsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor caution = CorvaneTheme::color(CorvaneTheme::Colour::warning, this);
        // Half a pixel in on each side keeps the outer half of the 1-pixel outline from being
        // clipped. A capsule 24 high gives an area 23 high and a radius of 11.5, so the ends are
        // half circles.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = area.height() / 2;
        painter.setPen(QPen(CorvaneTheme::withOpacity(caution, 0.18), 1));
        painter.setBrush(CorvaneTheme::withOpacity(caution, 0.14));
        painter.drawRoundedRect(area, radius, radius);
    }
};

} // namespace

// The child widgets other than the menu start without a parent and get one when a layout takes
// them. The menu is parented here because QToolButton::setMenu does not take ownership.
BridgeWindowProjectTitleView::BridgeWindowProjectTitleView(
    std::function<QList<ProjectOpenAction>()> projectActions,
    std::function<void(const ProjectOpenAction&)> onOpenProject, QWidget* parent)
    : ThemedWidget(parent), m_projectActions(std::move(projectActions)),
      m_onOpenProject(std::move(onOpenProject)), m_titles(new QWidget),
      m_title(new OneLineLabel(Qt::ElideRight)), m_subtitle(new OneLineLabel(Qt::ElideMiddle)),
      m_openButton(new QToolButton), m_menu(new QMenu(this)), m_capsule(new Capsule),
      m_activityLabel(new QLabel), m_dotsHolder(new QWidget) {
    setObjectName(QStringLiteral("projectTitleView"));
    setMaximumWidth(maximumWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 0, 10, 0);
    row->setSpacing(8);

    m_titles->setObjectName(QStringLiteral("projectTitles"));
    m_titles->setMaximumWidth(maximumTitlesWidth);
    auto* titles = new QVBoxLayout(m_titles);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    m_title->setObjectName(QStringLiteral("projectTitle"));
    m_title->setFont(Typography::font(13, Typography::Weight::bold));
    m_subtitle->setObjectName(QStringLiteral("projectSubtitle"));
    QFont mono = Typography::font(10);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_subtitle->setFont(mono);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    row->addWidget(m_titles, 1);

    m_openButton->setObjectName(QStringLiteral("openProjectMenu"));
    m_openButton->setAccessibleName(localizedText(QStringLiteral("content.openProject.help.enabled")));
    m_openButton->setAutoRaise(true);
    m_openButton->setFixedSize(22, 22);
    m_openButton->setIconSize(QSize(12, 12));
    m_openButton->setPopupMode(QToolButton::InstantPopup);
    m_openButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_openButton->setMenu(m_menu);
    m_menu->setObjectName(QStringLiteral("openProjectActions"));
    connect(m_menu, &QMenu::aboutToShow, this, &BridgeWindowProjectTitleView::fillMenu);
    row->addWidget(m_openButton);

    m_capsule->setObjectName(QStringLiteral("activityCapsule"));
    auto* capsule = new QHBoxLayout(m_capsule);
    capsule->setContentsMargins(8, 5, 8, 5);
    capsule->setSpacing(8);
    auto* dots = new QHBoxLayout(m_dotsHolder);
    dots->setContentsMargins(0, 0, 0, 0);
    capsule->addWidget(m_dotsHolder);
    m_activityLabel->setObjectName(QStringLiteral("activityTitle"));
    m_activityLabel->setFont(Typography::font(10, Typography::Weight::bold));
    capsule->addWidget(m_activityLabel);
    m_capsule->hide();
    row->addWidget(m_capsule);
    row->addStretch(0);

    // The fields left out keep their defaults, idle and no project actions, so the view starts
    // without subtitle or capsule and with the button disabled. This must follow the creation of
    // the children, which setInputs and applyTheme use unchecked.
    setInputs({QStringLiteral("Corvane"), std::nullopt});
    themeReady();
}

void BridgeWindowProjectTitleView::setInputs(const Inputs& inputs) {
    // Read before m_inputs is overwritten; afterwards the step from idle to busy could no longer
    // be seen.
    const bool wasBusy = m_inputs.activityState != BridgeConversationActivityState::idle;
    m_inputs = inputs;
    static_cast<OneLineLabel*>(m_title)->setFullText(inputs.title);
    m_subtitle->setVisible(inputs.subtitle.has_value());
    static_cast<OneLineLabel*>(m_subtitle)->setFullText(inputs.subtitle.value_or(QString()));

    m_openButton->setEnabled(inputs.hasProjectActions);
    m_openButton->setToolTip(localizedText(inputs.hasProjectActions
                                               ? QStringLiteral("content.openProject.help.enabled")
                                               : QStringLiteral("content.openProject.help.disabled")));

    const bool busy = inputs.activityState != BridgeConversationActivityState::idle;
    if (busy) {
        m_activityLabel->setText(localizedTitle(inputs.activityState).value_or(QString()));
        // A capsule shown anew starts its pulse from rest.
        if (!wasBusy) {
            // Going from one busy state to another skips this: the label changes and the running
            // pulse goes on. The old view is deleted first, so the holder has one set of dots at a
            // time.
            qDeleteAll(m_dotsHolder->findChildren<BridgeTypingDotsView*>(Qt::FindDirectChildrenOnly));
            m_dotsHolder->layout()->addWidget(new BridgeTypingDotsView);
        }
    }
    m_capsule->setVisible(busy);
    // The button's symbol colour depends on hasProjectActions, so new inputs need a recolour even
    // when the theme is the same.
    applyTheme(CorvaneTheme::isDark(palette()));
}

QString BridgeWindowProjectTitleView::shownTitle() const {
    return static_cast<OneLineLabel*>(m_title)->fullText();
}

std::optional<QString> BridgeWindowProjectTitleView::shownSubtitle() const {
    // isHidden() reports the label's own flag, set from the optional in setInputs. isVisible()
    // would also be false while the window is not on screen, and a set subtitle would read as
    // none. A present but empty subtitle comes back as an empty string.
    if (m_subtitle->isHidden())
        return std::nullopt;
    return static_cast<OneLineLabel*>(m_subtitle)->fullText();
}

void BridgeWindowProjectTitleView::fillMenu() {
    // Deletes the entries of the last opening, which the menu owns, together with their
    // connections; otherwise the list would grow each time.
    m_menu->clear();
    const QList<ProjectOpenAction> actions =
        m_projectActions ? m_projectActions() : QList<ProjectOpenAction>();
    const QColor ink = CorvaneTheme::color(CorvaneTheme::Colour::ink, this);
    for (const ProjectOpenAction& action : actions) {
        QAction* item = m_menu->addAction(SymbolIcons::icon(action.menuSymbol(), ink), action.menuTitle());
        item->setObjectName(action.id());
        item->setData(action.id());
        // Captured by value, because the list this action comes from ends with the function,
        // before the user picks an entry.
        connect(item, &QAction::triggered, this, [this, action] {
            if (m_onOpenProject)
                m_onOpenProject(action);
        });
    }
}

void BridgeWindowProjectTitleView::applyTheme(bool dark) {
    const QColor ink = CorvaneTheme::color(CorvaneTheme::Colour::ink, dark);
    const QColor muted = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark);
    const QColor caution = CorvaneTheme::color(CorvaneTheme::Colour::warning, dark);
    Typography::setColour(m_title, ink);
    Typography::setColour(m_subtitle, muted);
    Typography::setColour(m_activityLabel, caution);
    // Fades the symbol to match the disabled button. The capsule needs nothing here, since it
    // looks up its colour at each paint, and the menu's icons take theirs in fillMenu.
    const QColor symbol = m_inputs.hasProjectActions ? muted : CorvaneTheme::withOpacity(muted, 0.45);
    m_openButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.forward.app"), symbol));
}

} // namespace corvane
