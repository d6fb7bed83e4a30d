/*
 * Draws two banners, one for a git operation in progress and one for the last command's feedback.
 * Free functions map the state to text keys and the feedback to a tint; setOperationState() and
 * setFeedback() use them to set texts, colours and visibility, and paintEvent() draws the ground
 * from the state stored there. Text colours are computed against the same fill constants the
 * painting uses, so text and ground stay matched when a constant changes. A palette change runs
 * the setter again for the state already held.
 */
#include "GitPanel/BridgeGitBanners.h"

#include "GitPanel/GitPanelColours.h"
#include "Kit/CorvaneSpinner.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

std::optional<GitRecoveryTexts> gitRecoveryTexts(BridgeGitRepositoryOperationState state) {
    using S = BridgeGitRepositoryOperationState;
    switch (state) {
    case S::normal:
        return std::nullopt;
    case S::merging:
        return GitRecoveryTexts{QStringLiteral("inspector.git.recovery.merging"),
                                QStringLiteral("inspector.git.recovery.merging.message"),
                                QStringLiteral("inspector.git.recovery.abortMerge")};
    case S::rebasing:
        return GitRecoveryTexts{QStringLiteral("inspector.git.recovery.rebasing"),
                                QStringLiteral("inspector.git.recovery.rebasing.message"),
                                QStringLiteral("inspector.git.recovery.abortRebase")};
    // Without an abort key setOperationState() hides the button, so the three operations from here
    // on show their texts alone.
    case S::cherryPicking:
        return GitRecoveryTexts{QStringLiteral("inspector.git.recovery.cherryPicking"),
                                QStringLiteral("inspector.git.recovery.cherryPicking.message"), std::nullopt};
    case S::reverting:
        return GitRecoveryTexts{QStringLiteral("inspector.git.recovery.reverting"),
                                QStringLiteral("inspector.git.recovery.reverting.message"), std::nullopt};
    case S::bisecting:
        return GitRecoveryTexts{QStringLiteral("inspector.git.recovery.bisecting"),
                                QStringLiteral("inspector.git.recovery.bisecting.message"), std::nullopt};
    }
    // The switch has no default, so a value outside the named enumerators ends up here and shows
    // no banner.
    return std::nullopt;
}

GitFeedbackTint gitFeedbackTint(const BridgeGitCommandFeedback& feedback) {
    using Status = BridgeGitCommandFeedback::Status;
    // The order decides: failure wins over tone, and a destructive tone wins over progress and
    // success. A destructive command still running is therefore orange, not accent, and turns red
    // if it fails.
    if (feedback.status == Status::failure)
        return GitFeedbackTint::red;
    if (feedback.tone == BridgeGitCommandFeedback::Tone::destructive)
        return GitFeedbackTint::orange;
    return feedback.status == Status::progress ? GitFeedbackTint::accent : GitFeedbackTint::green;
}

namespace {

// How strongly each banner's hue tints its ground, which its texts must read on.
constexpr double kRecoveryFill = 0.11;
constexpr double kFeedbackFill = 0.08;
constexpr double kPillFill = 0.12;

void paintBanner(QWidget* widget, const QColor& tint, double fill, double stroke, double radius) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(CorvaneTheme::withOpacity(tint, stroke), 1));
    painter.setBrush(CorvaneTheme::withOpacity(tint, fill));
    // The half-pixel inset keeps the outline, which straddles its path, inside the widget: at a
    // width of 200 the path runs from 0.5 to 199.5 and the stroke from 0 to 200. Without the inset
    // its outer half would be clipped.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

QLabel* symbolLabel(QWidget* parent, int width) {
    auto* label = new QLabel(parent);
    label->setFixedSize(width, 16);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

BridgeGitRecoveryView::BridgeGitRecoveryView(std::function<void(BridgeGitRepositoryOperationState)> abort,
                                             QWidget* parent)
    : QWidget(parent), m_abort(std::move(abort)), m_title(plainTextLabel(this)),
      m_message(plainTextLabel(this)), m_abortButton(new QPushButton(this)) {
    setObjectName(QStringLiteral("gitRecoveryBanner"));
    m_title->setObjectName(QStringLiteral("gitRecoveryTitle"));
    m_message->setObjectName(QStringLiteral("gitRecoveryMessage"));
    m_abortButton->setObjectName(QStringLiteral("gitRecoveryAbort"));
    m_title->setFont(Typography::font(11, Typography::Weight::bold));
    m_message->setFont(Typography::caption());
    m_message->setWordWrap(true);
    m_abortButton->setFont(Typography::font(10, Typography::Weight::bold));

    auto* symbol = symbolLabel(this, 18);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"),
                                          GitPanelColours::systemOrange(this), 14, devicePixelRatioF()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(m_title);
    texts->addWidget(m_message);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(m_abortButton, 0, Qt::AlignTop);
    // Reports the state held at the click, not the one at construction. While a command runs no
    // abort goes out, and an empty callback is skipped because calling it would throw.
    connect(m_abortButton, &QPushButton::clicked, this, [this] {
        if (!m_running && m_abort)
            m_abort(m_state);
    });
    // Starts hidden, as the normal state has no texts.
    setOperationState(BridgeGitRepositoryOperationState::normal);
}

// Runs in full even for an unchanged state, since changeEvent() relies on it to recolour the
// texts. Without texts it hides the view and returns, and the old words stay unseen until the next
// operation replaces them.
void BridgeGitRecoveryView::setOperationState(BridgeGitRepositoryOperationState state) {
    m_state = state;
    const auto texts = gitRecoveryTexts(state);
    setVisible(texts.has_value());
    if (!texts)
        return;
    m_title->setText(localizedText(texts->titleKey));
    const QColor orange = GitPanelColours::systemOrange(this);
    Typography::setColour(
        m_title, GitPanelColours::readableOnTint(this, GitPanelColours::ink(this), orange, {kRecoveryFill}));
    m_message->setText(localizedText(texts->messageKey));
    Typography::setColour(m_message, GitPanelColours::readableOnTint(
                                         this, GitPanelColours::secondaryInk(this), orange, {kRecoveryFill}));
    m_abortButton->setVisible(texts->abortKey.has_value());
    if (texts->abortKey)
        m_abortButton->setText(localizedText(*texts->abortKey));
    m_abortButton->setEnabled(!m_running);
}

void BridgeGitRecoveryView::setRunning(bool running) {
    m_running = running;
    m_abortButton->setEnabled(!running);
}

// The texts' colours follow a new palette.
void BridgeGitRecoveryView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        setOperationState(m_state);
}

void BridgeGitRecoveryView::paintEvent(QPaintEvent*) {
    paintBanner(this, GitPanelColours::systemOrange(this), kRecoveryFill, 0.24, 10);
}

BridgeGitCommandFeedbackView::BridgeGitCommandFeedbackView(QWidget* parent)
    : QWidget(parent), m_spinner(new CorvaneSpinner(14, this)), m_mark(symbolLabel(this, 16)),
      m_message(plainTextLabel(this)), m_tone(plainTextLabel(this)) {
    setObjectName(QStringLiteral("gitCommandFeedback"));
    m_message->setObjectName(QStringLiteral("gitFeedbackMessage"));
    m_tone->setObjectName(QStringLiteral("gitFeedbackTone"));
    m_message->setWordWrap(true);
    m_message->setFont(Typography::font(10.5, Typography::Weight::semibold));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tone->setFont(Typography::font(9, Typography::Weight::bold));
    m_tone->setContentsMargins(6, 2, 6, 2);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    // The spinner sits in the mark's 16-point frame while a command runs.
    auto* markFrame = new QWidget(this);
    // The fixed size keeps the message from moving when the spinner gives way to the mark.
    markFrame->setFixedSize(16, 16);
    auto* markLayout = new QHBoxLayout(markFrame);
    markLayout->setContentsMargins(0, 0, 0, 0);
    m_mark->setParent(markFrame);
    m_spinner->setParent(markFrame);
    m_spinner->setObjectName(QStringLiteral("gitFeedbackSpinner"));
    markLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    markLayout->addWidget(m_mark, 0, Qt::AlignCenter);
    row->addWidget(markFrame, 0, Qt::AlignTop);
    row->addWidget(m_message, 1);
    row->addWidget(m_tone, 0, Qt::AlignTop);
    setFeedback(std::nullopt);
}

// Reads m_feedback, so setFeedback() has to store the new value before asking for the colour.
// Without feedback the colour is invalid. Red leaves the switch by break, which lets the function
// end in a return for values outside the enum too.
QColor BridgeGitCommandFeedbackView::tint() const {
    if (!m_feedback)
        return {};
    switch (gitFeedbackTint(*m_feedback)) {
    case GitFeedbackTint::accent:
        return GitPanelColours::accent(this);
    case GitFeedbackTint::green:
        return GitPanelColours::systemGreen(this);
    case GitFeedbackTint::orange:
        return GitPanelColours::systemOrange(this);
    case GitFeedbackTint::red:
        break;
    }
    return GitPanelColours::systemRed(this);
}

void BridgeGitCommandFeedbackView::setFeedback(const std::optional<BridgeGitCommandFeedback>& feedback) {
    // Equal feedback needs no work, but for an empty one the view must also be hidden already. In
    // the constructor both sides are empty, and this lets the call go on to setVisible(false) if
    // the view does not count as hidden yet.
    if (feedback == m_feedback && (feedback || isHidden()))
        return;
    m_feedback = feedback;
    setVisible(feedback.has_value());
    if (!feedback)
        return;
    using Status = BridgeGitCommandFeedback::Status;
    const QColor colour = tint();
    // Progress shows the spinner, any other status the mark, never both. The mark's pixmap is left
    // as it was during progress, since it is not seen then.
    const bool running = feedback->status == Status::progress;
    m_spinner->setTint(colour);
    m_spinner->setVisible(running);
    m_mark->setVisible(!running);
    if (!running)
        m_mark->setPixmap(SymbolIcons::pixmap(feedback->status == Status::success
                                                  ? QStringLiteral("checkmark.circle.fill")
                                                  : QStringLiteral("exclamationmark.triangle.fill"),
                                              colour, 12, devicePixelRatioF()));
    m_message->setText(feedback->message);
    // Each text on the ground it is drawn on: the message on the banner's tint, the pill's word on the
    // pill's tint over that.
    const QColor ink =
        feedback->status == Status::failure ? GitPanelColours::systemRed(this) : GitPanelColours::ink(this);
    Typography::setColour(m_message, GitPanelColours::readableOnTint(this, ink, colour, {kFeedbackFill}));
    m_tone->setText(localizedText(feedback->tone == BridgeGitCommandFeedback::Tone::safe
                                      ? QStringLiteral("inspector.git.feedback.safe")
                                      : QStringLiteral("inspector.git.feedback.destructive")));
    // HexArgb keeps the alpha of the pill's background; plain name() would drop it and the pill
    // would be painted solid. The word is fitted to two layers, the banner's 0.08 and the pill's
    // 0.12 on top.
    m_tone->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 7px; }")
            .arg(GitPanelColours::readableOnTint(this, colour, colour, {kFeedbackFill, kPillFill}).name(),
                 CorvaneTheme::withOpacity(colour, kPillFill).name(QColor::HexArgb)));
    // The labels redraw themselves, but the ground takes its tint from m_feedback in paintEvent()
    // and has to be asked for separately.
    update();
}

// The message's and the pill's colours follow a new palette.
void BridgeGitCommandFeedbackView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_feedback) {
        // With m_feedback emptied the value counts as new; otherwise setFeedback() would take its
        // early return and keep the old colours. The copy is needed because setFeedback() takes a
        // reference, which would be empty too if it were m_feedback itself.
        const auto shown = m_feedback;
        m_feedback.reset();
        setFeedback(shown);
    }
}

void BridgeGitCommandFeedbackView::paintEvent(QPaintEvent*) {
    if (m_feedback)
        paintBanner(this, tint(), kFeedbackFill, 0.28, 8);
}

} // namespace corvane
