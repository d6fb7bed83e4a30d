/*
 * Shows the repository's folder name and branch title on one line, with pills for the upstream and
 * the ahead and behind counts below. setSnapshot stores the full texts and the values, and does
 * nothing when they equal those already shown. The labels hold just the cut texts: elideTexts
 * derives them from the stored full ones after a new snapshot and again on each resize, so
 * widening the view brings the cut part back. Colours are applied at construction and once more
 * whenever the palette changes.
 */
#include "GitPanel/BridgeGitSourceControlHeaderView.h"

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitInfoPill.h"
#include "GitPanel/FlowLayout.h"
#include "GitPanel/GitPanelColours.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Side of the square symbol in pixels; elideTexts also subtracts it from the width left for the
// texts.
constexpr int symbolSize = 13;

} // namespace

BridgeGitSourceControlHeaderView::BridgeGitSourceControlHeaderView(QWidget* parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_repositoryName(plainTextLabel(this)),
      m_branchTitle(plainTextLabel(this)), m_status(new QWidget(this)),
      m_statusLayout(new FlowLayout(6, m_status)),
      m_upstream(new BridgeGitInfoPill(BridgeGitInfoPill::Kind::info, m_status)),
      m_ahead(new BridgeGitInfoPill(BridgeGitInfoPill::Kind::metric, m_status)),
      m_behind(new BridgeGitInfoPill(BridgeGitInfoPill::Kind::metric, m_status)) {
    setObjectName(QStringLiteral("gitSourceControlHeader"));
    m_repositoryName->setObjectName(QStringLiteral("gitRepositoryName"));
    m_branchTitle->setObjectName(QStringLiteral("gitBranchTitle"));
    m_status->setObjectName(QStringLiteral("gitStatusPills"));
    m_upstream->setObjectName(QStringLiteral("gitUpstreamPill"));
    m_ahead->setObjectName(QStringLiteral("gitAheadBadge"));
    m_behind->setObjectName(QStringLiteral("gitBehindBadge"));

    m_repositoryName->setFont(Typography::font(12, Typography::Weight::bold));
    m_branchTitle->setFont(Typography::font(11, Typography::Weight::semibold));
    m_symbol->setFixedSize(symbolSize, symbolSize);

    // The repository line is placed by hand (see elideTexts): the name takes what it needs up to three
    // fifths of the line, the branch the rest.
    m_repositoryLine = new QWidget(this);
    // Changing a widget's parent hides it, so each part has to be shown again after the move.
    for (QWidget* part : std::initializer_list<QWidget*>{m_symbol, m_repositoryName, m_branchTitle}) {
        part->setParent(m_repositoryLine);
        part->show();
    }
    // No layout manages this line, so its height must be set here; elideTexts reads it back. A
    // name font 15 pixels high gives 17, one of 11 gives 15 because the symbol is then the taller.
    m_repositoryLine->setFixedHeight(std::max(QFontMetrics(m_repositoryName->font()).height(), symbolSize) +
                                     2);

    m_upstream->setTitle(localizedText(QStringLiteral("inspector.git.flow.upstream")));
    m_ahead->setTitle(localizedText(QStringLiteral("inspector.git.ahead")));
    m_behind->setTitle(localizedText(QStringLiteral("inspector.git.behind")));
    m_statusLayout->addWidget(m_upstream);
    m_statusLayout->addWidget(m_ahead);
    m_statusLayout->addWidget(m_behind);
    // Until the first snapshot arrives there is no upstream to name and nothing to count.
    m_upstream->hide();
    m_ahead->setCount(0);
    m_behind->setCount(0);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(7);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_repositoryLine);
    column->addWidget(m_status);
    applyColours();
}

void BridgeGitSourceControlHeaderView::setSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    const QString repositoryName = QDir(snapshot.root).dirName();
    // m_applied lets the first snapshot through even if its values happen to equal the members'
    // initial ones.
    if (m_applied && repositoryName == m_fullRepositoryName && snapshot.branchTitle() == m_fullBranchTitle &&
        snapshot.upstream == m_upstreamName && snapshot.ahead == m_aheadCount &&
        snapshot.behind == m_behindCount)
        return;
    m_applied = true;
    m_upstreamName = snapshot.upstream;
    m_aheadCount = snapshot.ahead;
    m_behindCount = snapshot.behind;
    m_fullRepositoryName = QDir(snapshot.root).dirName();
    m_fullBranchTitle = snapshot.branchTitle();
    // Must come after both full texts are stored, since it reads them and not the snapshot.
    elideTexts();
    m_upstream->setVisible(snapshot.upstream.has_value());
    // Without an upstream the pill keeps its old value, but it is hidden.
    if (snapshot.upstream)
        m_upstream->setValue(*snapshot.upstream);
    m_ahead->setCount(snapshot.ahead);
    m_behind->setCount(snapshot.behind);
    // Pills may have changed their width or visibility, so the row has to be laid out again, and
    // the parent layout told that this view's size hint may differ.
    m_statusLayout->invalidate();
    updateGeometry();
}

void BridgeGitSourceControlHeaderView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QWidget::changeEvent(event);
}

void BridgeGitSourceControlHeaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideTexts();
}

void BridgeGitSourceControlHeaderView::applyColours() {
    // The colour is drawn into the pixmap, so a new palette needs a new pixmap.
    m_symbol->setPixmap(SymbolIcons::pixmap(
        QStringLiteral("shippingbox"), GitPanelColours::secondaryInk(this), symbolSize, devicePixelRatioF()));
    Typography::setColour(m_repositoryName, GitPanelColours::ink(this));
    Typography::setColour(m_branchTitle, GitPanelColours::secondaryInk(this));
    m_upstream->setTint(GitPanelColours::systemBlue(this));
    m_ahead->setTint(GitPanelColours::systemGreen(this));
    m_behind->setTint(GitPanelColours::systemOrange(this));
}

// The folder's name gives way at its end and the branch in its middle, keeping a branch's start and end.
void BridgeGitSourceControlHeaderView::elideTexts() {
    const int lineHeight = m_repositoryLine->height();
    // The 14 is the two gaps of 7 used below. At a width of 300, 273 pixels remain; the name may
    // take up to 163 of them. A name 100 wide gets 102, so the branch gets 171, starting at 129
    // and ending at 300.
    const int available = std::max(0, width() - symbolSize - 14);
    const QFontMetrics nameMetrics(m_repositoryName->font());
    const int nameWidth =
        std::min(nameMetrics.horizontalAdvance(m_fullRepositoryName) + 2, available * 3 / 5);
    // Whatever a short name leaves unused goes to the branch.
    const int branchWidth = std::max(0, available - nameWidth);
    m_symbol->setGeometry(0, (lineHeight - symbolSize) / 2, symbolSize, symbolSize);
    m_repositoryName->setGeometry(symbolSize + 7, 0, nameWidth, lineHeight);
    m_branchTitle->setGeometry(symbolSize + 7 + nameWidth + 7, 0, branchWidth, lineHeight);
    m_repositoryName->setText(nameMetrics.elidedText(m_fullRepositoryName, Qt::ElideRight, nameWidth));
    m_branchTitle->setText(
        QFontMetrics(m_branchTitle->font()).elidedText(m_fullBranchTitle, Qt::ElideMiddle, branchWidth));
    // Set from the full title on each call, whether or not the label had to be cut.
    m_branchTitle->setToolTip(plainTextToolTip(m_fullBranchTitle));
}

} // namespace corvane
