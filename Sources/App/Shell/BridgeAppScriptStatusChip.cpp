/*
 * Floats a column of chips over a host widget, one for each running script, and opens a popover
 * from a chip on click or key press. The column matches new records to its chips by id, updates
 * those it finds, builds the others and deletes what is left. A chip draws itself and its popover
 * from the latest record in m_execution. The popover's widgets live only as long as its frame,
 * while typed text stays in m_pendingInput and outlasts it. Sending and stopping leave through
 * callbacks that the column ties to the script's id.
 */
#include "Shell/BridgeAppScriptStatusChip.h"

#include "Kit/CorvaneTheme.h"
#include "Kit/PopupPlacement.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int chipHeight = 30;
constexpr int popoverWidth = 420;

// The colour is looked up at each paint, so the dot needs no theme handling of its own.
class Dot : public QWidget {
public:
    Dot() { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CorvaneTheme::color(CorvaneTheme::Colour::success, this));
        painter.drawEllipse(rect());
    }
};

} // namespace

// The title label is made without a parent and gets the chip as its parent when it joins the row.
// Its text is not set here but in paintEvent, where the width is known.
BridgeAppScriptStatusChip::BridgeAppScriptStatusChip(AppScriptExecution execution,
                                                     std::function<bool(const QString&)> sendInput,
                                                     std::function<void()> stop, QWidget* parent)
    : ThemedWidget(parent), m_execution(std::move(execution)), m_sendInput(std::move(sendInput)),
      m_stop(std::move(stop)), m_title(new QLabel) {
    setObjectName(QStringLiteral("appScriptChip"));
    setToolTip(localizedText(QStringLiteral("appScriptStatus.openPopover")));
    setAccessibleName(m_execution.title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(chipHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    row->setSpacing(7);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("chipSymbol"));
    row->addWidget(icon);
    row->addWidget(new Dot);
    m_title->setObjectName(QStringLiteral("chipTitle"));
    m_title->setFont(Typography::font(12, Typography::Weight::semibold));
    m_title->setMinimumWidth(0);
    // Lets the layout make the label narrower than its text. With the usual policy the text would
    // set a minimum width and the title could not be cut short.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    // Comes after the row is filled, because applyTheme colours the title and looks the symbol up
    // by name.
    themeReady();
}

// The popover is a child and would go anyway, but only in the base class destructor, after this
// class's members have ended. Deleting it here lets its destroyed handler write to fields that
// still exist.
BridgeAppScriptStatusChip::~BridgeAppScriptStatusChip() {
    if (m_popover)
        delete m_popover;
}

QSize BridgeAppScriptStatusChip::sizeHint() const {
    // Measures the full title from the record, since the label may hold a shortened one.
    const int titleWidth = m_title->fontMetrics().horizontalAdvance(m_execution.title);
    // The sum follows the row: margin, symbol, gap, dot, gap, title, margin and 4 spare. A title
    // 100 wide asks for 158. Changed margins or spacing in the constructor must be carried over
    // here.
    return {11 + 12 + 7 + 6 + 7 + titleWidth + 11 + 4, chipHeight};
}

void BridgeAppScriptStatusChip::applyTheme(bool dark) {
    const QColor ink = CorvaneTheme::color(CorvaneTheme::Colour::ink, dark);
    Typography::setColour(m_title, ink);
    // The ink is drawn into the pixmap, so each theme change needs a new one.
    if (auto* icon = findChild<QLabel*>(QStringLiteral("chipSymbol")))
        icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("play.rectangle"), ink, 12, devicePixelRatioF()));
    update();
}

void BridgeAppScriptStatusChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the one-pixel outline on pixel centres, so it stays sharp
    // and inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::strongBorder, this), 1));
    painter.setBrush(CorvaneTheme::color(CorvaneTheme::Colour::raised, this));
    painter.drawRoundedRect(area, 8, 8);
    // The title is cut at its end when the chip gets less room than it asks for.
    m_title->setText(m_title->fontMetrics().elidedText(m_execution.title, Qt::ElideRight, m_title->width()));
}

void BridgeAppScriptStatusChip::mouseReleaseEvent(QMouseEvent* event) {
    // The release counts only while the pointer is still over the chip, so a press can be given up
    // by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        setPopoverVisible(!popoverVisible());
}

void BridgeAppScriptStatusChip::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        setPopoverVisible(!popoverVisible());
        return;
    }
    ThemedWidget::keyPressEvent(event);
}

bool BridgeAppScriptStatusChip::popoverVisible() const {
    return m_popover && m_popover->isVisible();
}

void BridgeAppScriptStatusChip::setPopoverVisible(bool visible) {
    // Past this check a request to hide means the popover is visible, so m_popover cannot be null
    // at the close below.
    if (visible == popoverVisible())
        return;
    if (!visible) {
        m_popover->close();
        return;
    }
    buildPopover();
}

// Reads the kept text, not the field, so it also answers while no popover exists.
QString BridgeAppScriptStatusChip::inputText() const {
    return m_pendingInput;
}

std::pair<qint64, qint64> BridgeAppScriptStatusChip::elapsedArguments(const QDateTime& startedAt,
                                                                      const QDateTime& now) {
    // Part seconds are cut off: 125.9 seconds become 125, returned as 2 and 5. A negative interval
    // is raised to 0.
    const double interval = startedAt.msecsTo(now) / 1000.0;
    const qint64 seconds = qMax<qint64>(0, qint64(interval));
    return {seconds / 60, seconds % 60};
}

QString BridgeAppScriptStatusChip::outputText(const QStringList& lines) {
    if (lines.isEmpty())
        return localizedText(QStringLiteral("appScriptStatus.waitingForOutput"));
    return lines.join(QLatin1Char('\n'));
}

void BridgeAppScriptStatusChip::setExecution(const AppScriptExecution& execution) {
    // Must be compared before the assignment below, after which both lists would be equal.
    const bool linesChanged = execution.recentOutputLines != m_execution.recentOutputLines;
    m_execution = execution;
    setAccessibleName(execution.title);
    // The size hint depends on the title, so the layout has to ask for it again.
    updateGeometry();
    update();
    if (m_popover) {
        updateElapsed();
        // Unchanged output is left alone, so a refresh without new lines does not disturb the
        // reader's scroll position or selection.
        if (linesChanged)
            showOutput(true);
    }
}

// Builds the popover anew at each opening and shows it. The member pointers set here serve
// updateElapsed, showOutput and submit, which check them for null because they may run with no
// popover.
void BridgeAppScriptStatusChip::buildPopover() {
    const bool dark = CorvaneTheme::isDark(palette());
    const QColor ink = CorvaneTheme::color(CorvaneTheme::Colour::ink, dark);
    const QColor muted = CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark);
    // A popup window closes by itself on a press outside it, and the delete-on-close attribute
    // then destroys the frame with all its contents.
    auto* frame = new QFrame(this, Qt::Popup);
    frame->setObjectName(QStringLiteral("appScriptPopover"));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAutoFillBackground(true);
    QPalette framePalette = frame->palette();
    framePalette.setColor(QPalette::Window, CorvaneTheme::color(CorvaneTheme::Colour::surface, dark));
    frame->setPalette(framePalette);
    frame->setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* symbol = new QLabel;
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("play.rectangle"),
                                          CorvaneTheme::color(CorvaneTheme::Colour::accent, dark), 14,
                                          devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(m_execution.title);
    title->setObjectName(QStringLiteral("popoverTitle"));
    // The title comes from the script's record, so any markup in it is shown as plain characters.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(Typography::font(13, Typography::Weight::bold));
    Typography::setColour(title, ink);
    titles->addWidget(title);
    m_elapsed = new QLabel;
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_elapsed->setFont(Typography::caption());
    Typography::setColour(m_elapsed, muted);
    titles->addWidget(m_elapsed);
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto* recent = new QLabel(localizedText(QStringLiteral("appScriptStatus.recentOutput")));
    recent->setFont(Typography::font(10.5, Typography::Weight::semibold));
    Typography::setColour(recent, muted);
    layout->addWidget(recent);
    m_output = new QPlainTextEdit;
    m_output->setObjectName(QStringLiteral("appScriptOutput"));
    m_output->setReadOnly(true);
    m_output->setFixedHeight(210);
    // With the bar always present the text width stays the same, so wrapped lines do not shift
    // when the output outgrows the box.
    m_output->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = Typography::font(11);
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_output->setFont(mono);
    layout->addWidget(m_output);

    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    // Brings back what was typed but not sent before the popover last closed.
    m_input = new QLineEdit(m_pendingInput);
    m_input->setObjectName(QStringLiteral("appScriptInput"));
    m_input->setPlaceholderText(localizedText(QStringLiteral("appScriptStatus.inputPlaceholder")));
    m_input->setAccessibleName(localizedText(QStringLiteral("appScriptStatus.inputPlaceholder")));
    inputRow->addWidget(m_input, 1);
    m_send = new QToolButton;
    m_send->setObjectName(QStringLiteral("appScriptSend"));
    m_send->setAutoRaise(true);
    m_send->setFixedSize(24, 22);
    m_send->setIcon(SymbolIcons::icon(QStringLiteral("paperplane.fill"), ink));
    m_send->setToolTip(localizedText(QStringLiteral("appScriptStatus.send")));
    m_send->setAccessibleName(localizedText(QStringLiteral("appScriptStatus.send")));
    inputRow->addWidget(m_send);
    layout->addLayout(inputRow);
    auto updateSend = [this] { m_send->setEnabled(!m_pendingInput.trimmed().isEmpty()); };
    // The kept text is updated first, because updateSend judges by it and not by the field.
    connect(m_input, &QLineEdit::textChanged, this, [this, updateSend](const QString& text) {
        m_pendingInput = text;
        updateSend();
    });
    // The field got its first text before the connection existed, so the button's state is set
    // once by hand.
    updateSend();
    // Return does not pass through the button, so a disabled button does not stop it; submit
    // checks for empty text itself.
    connect(m_input, &QLineEdit::returnPressed, this, &BridgeAppScriptStatusChip::submit);
    connect(m_send, &QToolButton::clicked, this, &BridgeAppScriptStatusChip::submit);

    auto* stop = new QToolButton;
    stop->setObjectName(QStringLiteral("appScriptStop"));
    stop->setAutoRaise(true);
    stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    stop->setIcon(SymbolIcons::icon(QStringLiteral("stop.fill"), ink));
    stop->setText(localizedText(QStringLiteral("appScriptStatus.stop")));
    connect(stop, &QToolButton::clicked, this, [this] {
        if (m_stop)
            m_stop();
        // Closed at once; the chip itself goes when the runtime lists the script no more.
        setPopoverVisible(false);
    });
    layout->addWidget(stop, 0, Qt::AlignLeft);

    // Owned by the frame, so the ticking ends when the popover is destroyed.
    m_clock = new QTimer(frame);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &BridgeAppScriptStatusChip::updateElapsed);
    m_clock->start();
    // These are plain pointers that would dangle once the frame is gone; m_popover is a QPointer
    // and clears itself.
    connect(frame, &QObject::destroyed, this, [this] {
        m_elapsed = nullptr;
        m_output = nullptr;
        m_input = nullptr;
        m_send = nullptr;
        m_clock = nullptr;
    });
    m_popover = frame;
    updateElapsed();
    showOutput(true);

    placePopup(frame, this, {PopupSide::below, PopupAlignment::end, 6});
    frame->show();
    m_input->setFocus();
}

// Runs on each tick of the clock and on each new record, and does nothing while no popover exists.
void BridgeAppScriptStatusChip::updateElapsed() {
    if (!m_elapsed)
        return;
    const auto [minutes, seconds] = elapsedArguments(m_execution.startedAt, QDateTime::currentDateTimeUtc());
    m_elapsed->setText(localizedText(QStringLiteral("appScriptStatus.elapsed"), QStringLiteral("App"),
                                     {QString::number(minutes), QString::number(seconds)}));
}

void BridgeAppScriptStatusChip::showOutput(bool scrollToEnd) {
    if (!m_output)
        return;
    // Replacing the text puts the view back at the top and changes the scroll range, so the scroll
    // to the end has to follow it.
    m_output->setPlainText(outputText(m_execution.recentOutputLines));
    if (scrollToEnd)
        m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
}

void BridgeAppScriptStatusChip::submit() {
    // The script gets the text without spaces at either end; text of spaces only is not sent.
    const QString text = m_pendingInput.trimmed();
    if (text.isEmpty() || !m_sendInput)
        return;
    // The field empties only once the script has the text; otherwise it stays for another try.
    if (!m_sendInput(text))
        return;
    m_pendingInput.clear();
    // Checked again because the callback runs outside code, during which the popover may have
    // gone. Clearing the field also fires textChanged, which disables the send button.
    if (m_input)
        m_input->clear();
}

// The column becomes a sibling of the host, not its child, so place can use the host's geometry as
// it stands. It stays hidden until there are executions to show.
AppScriptChipsColumn::AppScriptChipsColumn(QWidget* host, Callbacks callbacks)
    : QWidget(host->parentWidget()), m_host(host), m_callbacks(std::move(callbacks)) {
    setObjectName(QStringLiteral("appScriptChips"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    host->installEventFilter(this);
    hide();
}

QList<BridgeAppScriptStatusChip*> AppScriptChipsColumn::chips() const {
    return m_chips;
}

// Brings the chips in line with the list. With chips A, B, C and a list of C, D, chip C is kept, D
// is built, A and B are deleted, and the order becomes C, D.
void AppScriptChipsColumn::setExecutions(const QList<AppScriptExecution>& executions) {
    QList<BridgeAppScriptStatusChip*> kept;
    for (const AppScriptExecution& execution : executions) {
        auto existing = std::find_if(m_chips.begin(), m_chips.end(), [&](BridgeAppScriptStatusChip* chip) {
            return chip->execution().id == execution.id;
        });
        if (existing != m_chips.end()) {
            (*existing)->setExecution(execution);
            kept << *existing;
            // Taking the match out leaves only ended scripts in m_chips, which are deleted after
            // the loop.
            m_chips.erase(existing);
            continue;
        }
        // Copied because the callbacks outlive the loop's reference to the record.
        const QUuid id = execution.id;
        auto* chip = new BridgeAppScriptStatusChip(
            execution,
            [this, id](const QString& text) {
                // Without a callback the answer is false, so the chip keeps the typed text as
                // unsent.
                return m_callbacks.sendInput && m_callbacks.sendInput(text, id);
            },
            [this, id] {
                if (m_callbacks.stop)
                    m_callbacks.stop(id);
            },
            this);
        kept << chip;
    }
    // Chips of scripts that ended go, popover and all.
    qDeleteAll(m_chips);
    m_chips = kept;
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (BridgeAppScriptStatusChip* chip : std::as_const(m_chips)) {
        // Taking each chip out and adding it at the end gives the list's order without making the
        // widget again, so an open popover stays.
        column->removeWidget(chip);
        column->addWidget(chip, 0, Qt::AlignRight);
    }
    setVisible(!m_chips.isEmpty());
    place();
}

bool AppScriptChipsColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    // The event is only observed; the host still receives it.
    return QWidget::eventFilter(watched, event);
}

void AppScriptChipsColumn::place() {
    if (m_chips.isEmpty())
        return;
    // Both widgets share a parent, so these coordinates fit setGeometry directly.
    const QRect area = m_host->geometry();
    // Leaves 18 free on each side of a narrow host, where the chips then cut their titles, and
    // never goes below 0.
    const int width = qMin(sizeHint().width(), qMax(0, area.width() - 36));
    // QRect's right and bottom lie one pixel inside the edge, hence the +1 below. In an 800 by 600
    // host at the origin, a 200 by 68 column lands at 582, 436 and ends at 782, 504.
    const QSize size(width, sizeHint().height());
    // 18 from the trailing edge and 96 from the bottom, clear of the composer.
    setGeometry(area.right() - 18 - size.width() + 1, area.bottom() - 96 - size.height() + 1, size.width(),
                size.height());
    // Siblings may be stacked above the column, so it is brought to the front each time.
    raise();
}

} // namespace corvane
