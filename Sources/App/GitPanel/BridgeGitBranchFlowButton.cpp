/*
 * Shows a line of pills for the merge base, the commits and the tags, with a button that opens and
 * closes a popover holding the flow view. setState() stores the whole state, and applyState()
 * spreads it over the pills and, while the popover is open, over the view inside it. Because the
 * state is kept, a popover opened later can be filled at once, without asking the caller again.
 */
#include "GitPanel/BridgeGitBranchFlowButton.h"

#include "GitPanel/BridgeGitInfoPill.h"
#include "GitPanel/FlowLayout.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanel/GitPopupFrame.h"
#include "Kit/PopupPlacement.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

using FlowPopover = GitPopupFrame;

} // namespace

// The actions are kept in a member because togglePopover() builds a new flow view for each opening
// and hands them to it then.
BridgeGitBranchFlowButton::BridgeGitBranchFlowButton(BridgeGitBranchFlowActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)),
      m_base(new BridgeGitInfoPill(BridgeGitInfoPill::Kind::info, this)),
      m_commits(new BridgeGitInfoPill(BridgeGitInfoPill::Kind::info, this)),
      m_tags(new BridgeGitInfoPill(BridgeGitInfoPill::Kind::info, this)),
      m_button(new QPushButton(localizedText(QStringLiteral("inspector.git.flow")), this)) {
    setObjectName(QStringLiteral("gitBranchFlowLine"));
    m_base->setObjectName(QStringLiteral("gitMergeBasePill"));
    m_commits->setObjectName(QStringLiteral("gitCommitsPill"));
    m_tags->setObjectName(QStringLiteral("gitTagsPill"));
    m_button->setObjectName(QStringLiteral("gitBranchFlowButton"));
    m_base->setTitle(localizedText(QStringLiteral("inspector.git.flow.base")));
    m_commits->setTitle(localizedText(QStringLiteral("inspector.git.flow.commits")));
    m_tags->setTitle(localizedText(QStringLiteral("inspector.git.tags")));
    m_button->setFlat(true);
    m_button->setFont(Typography::font(11, Typography::Weight::bold));
    m_button->setIcon(SymbolIcons::icon(QStringLiteral("point.3.filled.connected.trianglepath.dotted"),
                                        GitPanelColours::accent(this)));
    // The pills wrap in a narrow pane rather than widen it; the button keeps the row's trailing end.
    auto* pills = new QWidget(this);
    pills->setObjectName(QStringLiteral("gitBranchFlowPills"));
    auto* flow = new FlowLayout(6, pills);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->addWidget(m_base);
    flow->addWidget(m_commits);
    flow->addWidget(m_tags);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(pills, 1);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &BridgeGitBranchFlowButton::togglePopover);
    applyState();
}

void BridgeGitBranchFlowButton::setState(const BridgeGitRepositorySnapshot& snapshot,
                                         const std::optional<QString>& selectedCommitID,
                                         const std::optional<QString>& selectedRefID, bool canLoadMoreCommits,
                                         bool isRunning) {
    m_snapshot = snapshot;
    m_selectedCommitID = selectedCommitID;
    m_selectedRefID = selectedRefID;
    m_canLoadMore = canLoadMoreCommits;
    m_running = isRunning;
    applyState();
}

void BridgeGitBranchFlowButton::applyState() {
    // An unset id and an empty one both hide the base pill. Otherwise its first seven characters
    // are shown, so 0123456789ab appears as 0123456.
    const bool hasBase = m_snapshot.mergeBaseCommitID && !m_snapshot.mergeBaseCommitID->isEmpty();
    m_base->setVisible(hasBase);
    if (hasBase)
        m_base->setValue(m_snapshot.mergeBaseCommitID->left(7));
    m_base->setTint(QColor(175, 82, 222));
    m_commits->setValue(QString::number(m_snapshot.commits.size()));
    // Read at each call, not once in the constructor, so the pill takes up a changed palette with
    // the next state.
    m_commits->setTint(GitPanelColours::secondaryInk(this));
    m_tags->setValue(QString::number(m_snapshot.tags.size()));
    m_tags->setTint(GitPanelColours::secondaryInk(this));
    if (BridgeGitBranchFlowView* view = flowView())
        view->setState(m_snapshot, m_selectedCommitID, m_selectedRefID, m_canLoadMore, m_running);
}

BridgeGitBranchFlowView* BridgeGitBranchFlowButton::flowView() const {
    // The view is looked up inside the popover and not held separately, which leaves one pointer
    // to keep right: m_popover must be null once the frame has deleted itself, as it is
    // dereferenced here and in togglePopover() whenever it is set.
    return m_popover ? m_popover->findChild<BridgeGitBranchFlowView*>() : nullptr;
}

void BridgeGitBranchFlowButton::togglePopover() {
    if (m_popover) {
        m_popover->close();
        return;
    }
    auto* popover = new FlowPopover(this);
    popover->setObjectName(QStringLiteral("gitBranchFlowPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedSize(420, 520);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BridgeGitBranchFlowView(m_actions, popover));
    // applyState() reaches the view through m_popover, so the pointer is set first. Both come
    // before show(), or the popover would open without the stored state and stay so until the next
    // setState().
    m_popover = popover;
    applyState();
    // The fixed size set above means the popover already has its final size when it is placed.
    placePopup(popover, m_button, {PopupSide::trailing, PopupAlignment::start, 0});
    popover->show();
}

} // namespace corvane
