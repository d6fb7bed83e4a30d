/*
 * Follows the update controller's status in a dialog and keeps no copy of it. The constructor
 * builds the widgets once, and refresh then sets their text, colour and visibility from the
 * current status, first at construction and again at each statusChanged. Try Again goes to the
 * controller and leaves the sheet open, while Close goes to the callback given by the owner, which
 * decides what ends. Other ways of closing pass through reject, which refuses them while the
 * install works.
 */
#include "Shell/UpdateProgressSheet.h"

#include "Kit/CorvaneSpinner.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SymbolIcons.h"
#include "Kit/WindowPlacement.h"
#include "Localization/LocalizedText.h"
#include "Shell/UpdateStatusTexts.h"
#include "Update/CorvaneUpdateController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

// The controller is held by reference and must outlive the sheet. dismiss must hold a function, as
// Close calls it unchecked and an empty std::function throws.
UpdateProgressSheet::UpdateProgressSheet(CorvaneUpdateController& updater, std::function<void()> dismiss,
                                         QWidget* parent)
    : QDialog(parent), m_updater(updater), m_dismiss(std::move(dismiss)) {
    setObjectName(QStringLiteral("updateProgressSheet"));
    keepWindowWithinScreen(this);
    setWindowTitle(localizedText(QStringLiteral("updateProgress.title")));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(430);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    // A tinted well holding the spinner while the install works and the warning symbol otherwise.
    m_icon = new QWidget(this);
    m_icon->setObjectName(QStringLiteral("updateProgressIcon"));
    m_icon->setFixedSize(46, 46);
    // Lets the style sheet that refresh sets paint the background of this plain widget.
    m_icon->setAttribute(Qt::WA_StyledBackground);
    auto* well = new QStackedLayout(m_icon);
    m_spinner = new CorvaneSpinner(22);
    m_spinner->setObjectName(QStringLiteral("updateProgressSpinner"));
    m_warning = new QLabel;
    m_warning->setObjectName(QStringLiteral("updateProgressWarning"));
    m_warning->setAlignment(Qt::AlignCenter);
    // The order fixes the page numbers refresh relies on: the spinner is page 0, the warning page
    // 1. A stacked layout stretches its page over the whole well, so each symbol sits in a holder
    // that keeps it centred at its own size.
    for (QWidget* symbol : {static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_warning)}) {
        auto* centre = new QWidget;
        auto* line = new QHBoxLayout(centre);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(symbol, 0, Qt::AlignCenter);
        well->addWidget(centre);
    }
    header->addWidget(m_icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(localizedText(QStringLiteral("updateProgress.title")), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    // Relative to the user's font: 10 points become 12.5.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    titles->addWidget(title);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("updateProgressStatus"));
    m_status->setWordWrap(true);
    titles->addWidget(m_status);
    header->addLayout(titles, 1);
    layout->addLayout(header);
    m_detail = new QLabel(this);
    m_detail->setObjectName(QStringLiteral("updateProgressDetail"));
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("updateProgressBar"));
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_close = new QPushButton(localizedText(QStringLiteral("updateProgress.dismiss")), this);
    m_close->setObjectName(QStringLiteral("updateProgressDismiss"));
    // Does not close the sheet itself: the owner has its own record of the request to clear, and
    // closes the sheet from there.
    connect(m_close, &QPushButton::clicked, this, [this] { m_dismiss(); });
    buttons->addWidget(m_close);
    m_retry = new QPushButton(localizedText(QStringLiteral("updateProgress.retry")), this);
    m_retry->setObjectName(QStringLiteral("updateProgressRetry"));
    m_retry->setDefault(true);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_updater.retryUpdate(); });
    buttons->addWidget(m_retry);
    layout->addLayout(buttons);

    connect(&m_updater, &CorvaneUpdateController::statusChanged, this, &UpdateProgressSheet::refresh);
    // The signal reports later changes only, so the status already reached has to be drawn here.
    refresh();
}

void UpdateProgressSheet::refresh() {
    const CorvaneUpdateStatus& status = m_updater.status();
    const QColor tint = CorvaneTheme::color(UpdateStatusTexts::tint(status), this);
    // The selector names the well, so the tint does not spread to the widgets inside it. HexArgb
    // writes the alpha into the colour; the plain name() would drop it and paint the full tint.
    m_icon->setStyleSheet(QStringLiteral("#updateProgressIcon { background: %1; border-radius: 14px; }")
                              .arg(CorvaneTheme::withOpacity(tint, 0.12).name(QColor::HexArgb)));
    m_spinner->setTint(tint);
    // The colour is part of the picture, so it is drawn anew for each status, at the screen's
    // pixel ratio to stay sharp on scaled displays.
    m_warning->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), tint, 22, devicePixelRatioF()));
    static_cast<QStackedLayout*>(m_icon->layout())->setCurrentIndex(status.isWorking() ? 0 : 1);
    m_status->setText(UpdateStatusTexts::statusLine(status));
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
    m_detail->setText(UpdateStatusTexts::detailLine(status));
    m_detail->setStyleSheet(
        QStringLiteral("color: %1;").arg(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this).name()));
    // Null in the other statuses, which hides the bar.
    const auto* downloading = status.as<CorvaneUpdateStatus::Downloading>();
    m_progress->setVisible(downloading != nullptr);
    if (downloading) {
        if (const auto share = UpdateStatusTexts::fraction(downloading->progress)) {
            // Set each time, because an earlier status may have left the bar in its busy state.
            // The share is shown in thousandths, cut to a whole number: 0.4567 gives 456 of 1000.
            m_progress->setRange(0, 1000);
            m_progress->setValue(int(*share * 1000));
        } else {
            // Without a known share, an empty range makes Qt show a moving bar instead of a
            // percentage.
            m_progress->setRange(0, 0); // indeterminate
        }
    }
    // Working statuses offer neither button, so the sheet cannot be dismissed from inside while
    // the install runs.
    const bool failed = status.is<CorvaneUpdateStatus::Failed>();
    m_close->setVisible(failed);
    m_retry->setVisible(failed);
}

// QDialog answers a close event by calling reject(), so the window's close button and a close()
// from code come through here as well as Escape. During work they leave the sheet open.
void UpdateProgressSheet::reject() {
    // Escape closes the sheet only when nothing is being installed; the install request stays.
    if (m_updater.status().isWorking())
        return;
    QDialog::reject();
}

} // namespace corvane
