#include "Inspector/InspectorTerminalTab.h"

#include "Diff/MiddleElidedLabel.h"
#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/InspectorChrome.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SelectableAccessibility.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Process/BridgeTerminalSession.h"
#include "Terminal/BridgeTerminalController.h"
#include "Terminal/BridgeTerminalView.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>

namespace corvane {
namespace {

QString text(const char* key) {
    return localizedText(QString::fromLatin1(key));
}

// One session's tab: the running dot, the title and the close cross.
class TerminalTabButton : public QAbstractButton {
public:
    TerminalTabButton(BridgeTerminalTabPointer tab, bool selected, QWidget* parent)
        : QAbstractButton(parent), m_tab(std::move(tab)), m_selected(selected) {
        setText(m_tab->title);
        setAccessibleName(m_tab->title);
        setObjectName(QStringLiteral("terminalTab"));
        setFont(Typography::font(11, Typography::Weight::semibold));
        setFixedHeight(26);
        setFocusPolicy(Qt::TabFocus);
        setAccessiblySelectable(this, QAccessible::PageTab, selected);
        m_close = new QToolButton(this);
        m_close->setObjectName(QStringLiteral("terminalTabClose"));
        m_close->setAccessibleName(localizedText(QStringLiteral("web.close")));
        m_close->setAutoRaise(true);
        m_close->setFixedSize(16, 16);
        m_close->setIconSize(QSize(9, 9));
        m_close->setIcon(SymbolIcons::icon(QStringLiteral("xmark"),
                                           CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this)));
        setFixedWidth(sizeHint().width());
        m_close->move(width() - 4 - 16, 5);
    }
    QToolButton* closeButton() const { return m_close; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {8 + 6 + 5 + metrics.horizontalAdvance(text()) + 5 + 16 + 4, 26};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = CorvaneTheme::isDark(palette());
        const QColor accent = CorvaneTheme::color(CorvaneTheme::Colour::accent, dark);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.fillPath(shape, m_selected ? CorvaneTheme::withOpacity(accent, 0.14)
                                           : CorvaneTheme::color(CorvaneTheme::Colour::surface, dark));
        // The keyboard's place (F6 out of the terminal lands here): an outline of the accent that reads
        // at 3:1 on the strip, where the hairline of a tab is too faint to find.
        const QColor ground = CorvaneTheme::color(CorvaneTheme::Colour::surface, dark);
        painter.setPen(hasFocus() ? QPen(CorvaneTheme::readableOn(accent, {ground}, 3.0), 2)
                                  : QPen(m_selected ? CorvaneTheme::withOpacity(accent, 0.42)
                                                    : CorvaneTheme::color(CorvaneTheme::Colour::border, dark),
                                         1));
        if (hasFocus()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6.5, 6.5);
            painter.drawPath(ring);
        } else {
            painter.drawPath(shape);
        }
        const bool running = m_tab->session->isRunning();
        painter.setPen(Qt::NoPen);
        painter.setBrush(running ? accent
                                 : CorvaneTheme::withOpacity(
                                       CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark), 0.38));
        painter.drawEllipse(QRectF(8, 10, 6, 6));
        painter.setPen(CorvaneTheme::color(
            m_selected ? CorvaneTheme::Colour::ink : CorvaneTheme::Colour::mutedInk, dark));
        painter.setFont(font());
        painter.drawText(QRect(19, 0, width() - 19 - 21, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    BridgeTerminalTabPointer m_tab;
    bool m_selected;
    QToolButton* m_close;
};

// The terminal's rounded frame with its hairline.
class TerminalFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::border, this), 1));
        painter.drawPath(shape);
    }
};

} // namespace

InspectorTerminalTab::InspectorTerminalTab(BridgeInspectorModel& model, QWidget* parent)
    : ThemedWidget(parent), m_model(model), m_strip(new QWidget), m_stripLayout(new QHBoxLayout(m_strip)),
      m_stripScroll(new QScrollArea),
      m_addButton(InspectorChrome::symbolButton(QStringLiteral("plus"),
                                                QStringLiteral("terminalAddTabButton"),
                                                text("inspector.terminal.newTab"), 24, 24)),
      m_pathLabel(new MiddleElidedLabel), m_stateLabel(plainTextLabel()),
      m_restartButton(InspectorChrome::symbolButton(QStringLiteral("arrow.clockwise"),
                                                    QStringLiteral("terminalRestartButton"),
                                                    text("inspector.terminal.restart"), 24, 24)),
      m_stopButton(InspectorChrome::symbolButton(QStringLiteral("stop.fill"),
                                                 QStringLiteral("terminalStopButton"),
                                                 text("inspector.terminal.stop"), 24, 24)),
      m_body(new QStackedLayout),
      m_noProject(InspectorChrome::emptyStateText(text("inspector.noProjectDetail"))),
      m_noTab(InspectorChrome::emptyStateText(text("inspector.terminal.empty"))),
      m_terminalFrame(new TerminalFrame) {
    setObjectName(QStringLiteral("inspectorTerminalTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(10);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    header->setSpacing(8);
    auto* tabBar = new QHBoxLayout;
    tabBar->setSpacing(8);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(5);
    m_stripScroll->setObjectName(QStringLiteral("terminalTabStrip"));
    m_stripScroll->setWidget(m_strip);
    m_stripScroll->setWidgetResizable(true);
    m_stripScroll->setFrameShape(QFrame::NoFrame);
    m_stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Its tabs are the keyboard's stops, and it brings the one the keys are on into view: as a stop of
    // its own it would be one that says and shows nothing.
    m_stripScroll->setFocusPolicy(Qt::NoFocus);
    m_stripScroll->setMinimumHeight(28);
    m_stripScroll->setFixedHeight(28);
    m_stripScroll->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false); // after setWidget, which made it opaque
    // The strip scrolls with its bar hidden: the current tab is brought into view whenever it or the
    // strip's width changes, and the wheel, which turns vertically on most mice, reaches the others.
    m_stripScroll->viewport()->installEventFilter(this);
    tabBar->addWidget(m_stripScroll, 1);
    tabBar->addWidget(m_addButton);
    header->addLayout(tabBar);

    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_pathLabel->setObjectName(QStringLiteral("terminalPathLabel"));
    QFont mono = Typography::font(11);
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    // A long path gives up its middle, which says it is cut, and keeps the folder's own name.
    m_pathLabel->setFont(mono);
    m_stateLabel->setObjectName(QStringLiteral("terminalStateLabel"));
    m_stateLabel->setFont(Typography::font(10, Typography::Weight::semibold));
    status->addWidget(m_pathLabel, 1);
    status->addWidget(m_stateLabel);
    status->addWidget(m_restartButton);
    status->addWidget(m_stopButton);
    header->addLayout(status);
    layout->addLayout(header);

    auto* bodyHolder = new QWidget;
    auto* bodyMargins = new QVBoxLayout(bodyHolder);
    bodyMargins->setContentsMargins(12, 0, 12, 12);
    bodyMargins->addLayout(m_body);
    m_body->addWidget(m_noProject);
    m_body->addWidget(m_noTab);
    auto* frameLayout = new QVBoxLayout(m_terminalFrame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_body->addWidget(m_terminalFrame);
    layout->addWidget(bodyHolder, 1);

    connect(m_addButton, &QToolButton::clicked, this, [this] {
        m_model.addTerminalTab(QStringLiteral("Shell"));
        focusTerminal();
    });
    connect(m_restartButton, &QToolButton::clicked, this, [this] { m_model.restartTerminalSession(); });
    connect(m_stopButton, &QToolButton::clicked, this, [this] { m_model.stopTerminalSession(); });
    connect(&m_model.terminalController(), &BridgeTerminalController::changed, this, [this] { rebuild(); });
    connect(&m_model, &BridgeInspectorModel::changed, this, [this] { rebuild(); });
    rebuild();
    themeReady();
}

InspectorTerminalTab::~InspectorTerminalTab() {
    // The terminal controller outlives the tab, and its sessions change while the terminal view below
    // goes: a rebuild then would fill a strip that is being torn down.
    disconnect(&m_model.terminalController(), nullptr, this, nullptr);
    disconnect(&m_model, nullptr, this, nullptr);
}

void InspectorTerminalTab::applyTheme(bool dark) {
    for (auto* button : {m_addButton, m_restartButton, m_stopButton})
        InspectorChrome::retintSymbolButton(button, dark);
    rebuild();
}

void InspectorTerminalTab::showEvent(QShowEvent* event) {
    ThemedWidget::showEvent(event);
    showSelectedSession();
    revealCurrentTab();
}

bool InspectorTerminalTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_stripScroll->viewport()) {
        if (event->type() == QEvent::Resize) {
            revealCurrentTab();
        } else if (event->type() == QEvent::Wheel) {
            const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
            const int steps = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
            QScrollBar* bar = m_stripScroll->horizontalScrollBar();
            bar->setValue(bar->value() - steps * bar->singleStep() / 40);
            return true;
        }
    }
    return ThemedWidget::eventFilter(watched, event);
}

void InspectorTerminalTab::rebuild() {
    auto& controller = m_model.terminalController();
    const bool hasProject = m_model.project().has_value();
    const auto selected = controller.selectedTab();
    const bool dark = CorvaneTheme::isDark(palette());
    rebuildStrip();
    m_addButton->setEnabled(hasProject);
    m_pathLabel->setFullText(hasProject ? m_model.project()->path : text("inspector.noProject"));
    Typography::setColour(m_pathLabel, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
    m_stateLabel->setVisible(selected != nullptr);
    if (selected) {
        const bool running = selected->session->isRunning();
        m_stateLabel->setText(running ? text("inspector.terminal.running")
                                      : text("inspector.terminal.stopped"));
        Typography::setColour(m_stateLabel, CorvaneTheme::color(running ? CorvaneTheme::Colour::accent
                                                                        : CorvaneTheme::Colour::mutedInk,
                                                                dark));
    }
    m_restartButton->setEnabled(hasProject && selected);
    m_stopButton->setEnabled(selected && selected->session->isRunning());
    if (isVisible())
        showSelectedSession();
}

void InspectorTerminalTab::rebuildStrip() {
    while (auto* item = m_stripLayout->takeAt(0)) {
        // Out of sight now, gone later: the click that asked for this rebuild may be one of them.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_currentTabButton.clear();
    auto& controller = m_model.terminalController();
    if (controller.tabs().isEmpty())
        return;
    const QUuid selectedID = controller.resolvedSelectedTabID();
    for (const auto& tab : controller.tabs()) {
        auto* button = new TerminalTabButton(tab, tab->id == selectedID, m_strip);
        // Shown now, not on the next turn of the loop, so that the layout counts it at once.
        button->show();
        if (tab->id == selectedID)
            m_currentTabButton = button;
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            m_model.selectTerminalTab(tab);
            focusTerminal();
        });
        connect(button->closeButton(), &QToolButton::clicked, this,
                [this, tab] { m_model.closeTerminalTab(tab); });
        m_stripLayout->addWidget(button);
    }
    m_stripLayout->addStretch(1);
    revealCurrentTab();
}

// The strip and its scroll area are laid out at once rather than on the next turn of the event loop, so
// the tab's place is known now; with the strip wider than its view, the view moves until the whole tab is
// in it.
void InspectorTerminalTab::revealCurrentTab() {
    if (!m_currentTabButton)
        return;
    m_stripLayout->activate();
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_stripScroll, &request);
    m_stripScroll->ensureWidgetVisible(m_currentTabButton, 0, 0);
}

void InspectorTerminalTab::focusTerminal() {
    // A view whose page still loads holds what is typed and hands it to the page once it can take it.
    if (m_terminalView && isVisible() && m_body->currentWidget() == m_terminalFrame)
        m_terminalView->setFocus(Qt::OtherFocusReason);
}

// The terminal view takes the tab as its identity: another selected tab gets a view of its own, whose
// appearance starts that session in the project folder unless it already runs there.
void InspectorTerminalTab::showSelectedSession() {
    if (!m_model.project()) {
        m_body->setCurrentWidget(m_noProject);
        return;
    }
    const auto tab = m_model.terminalController().selectedTab();
    if (!tab) {
        m_body->setCurrentWidget(m_noTab);
        return;
    }
    m_body->setCurrentWidget(m_terminalFrame);
    if (m_terminalView && m_shownTabID == tab->id)
        return;
    if (m_terminalView)
        m_terminalView->deleteLater();
    m_shownTabID = tab->id;
    m_terminalView = new BridgeTerminalView(tab->session, m_terminalFrame);
    // Every key but one belongs to the shell; the one that leaves is told where a user looks for it.
    m_terminalView->setAccessibleDescription(localizedText(QStringLiteral("inspector.terminal.leaveKey")));
    m_terminalView->setToolTip(m_terminalView->accessibleDescription());
    m_terminalView->setObjectName(QStringLiteral("terminalView"));
    m_terminalFrame->layout()->addWidget(m_terminalView);
    m_model.startTerminalSessionOnAppear(tab);
}

} // namespace corvane
