#include "GitPanel/BridgeGitActionBarView.h"

#include "GitPanel/BridgeGitActionPopovers.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanel/GitPanelRules.h"
#include "Kit/PopupPlacement.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QStringList idsOf(const QList<BridgeGitBranch>& branches) {
    QStringList ids;
    for (const BridgeGitBranch& branch : branches)
        ids.append(branch.id());
    return ids;
}

QStringList remoteNames(const BridgeGitRepositorySnapshot& snapshot) {
    QStringList names;
    for (const BridgeGitRemote& remote : snapshot.remotes)
        names.append(remote.name);
    return names;
}

} // namespace

BridgeGitActionBarView::BridgeGitActionBarView(BridgeGitActionBarActions actions, QWidget* parent)
    : QFrame(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("gitActionBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("bolt.horizontal"), GitPanelColours::accent(this),
                                          12, devicePixelRatioF()));
    auto* title = new QLabel(localizedText(QStringLiteral("inspector.git.actions")), this);
    title->setFont(Typography::font(11, Typography::Weight::bold));
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch();
    column->addLayout(header);

    m_fetch = makeTile(QStringLiteral("gitFetch"), QStringLiteral("inspector.git.action.fetch"),
                       QStringLiteral("arrow.triangle.2.circlepath"));
    m_pull = makeTile(QStringLiteral("gitPull"), QStringLiteral("inspector.git.action.pull"),
                      QStringLiteral("arrow.down.to.line.compact"));
    m_push = makeTile(QStringLiteral("gitPush"), QStringLiteral("inspector.git.action.push"),
                      QStringLiteral("arrow.up.to.line.compact"));
    m_commit = makeTile(QStringLiteral("gitCommit"), QStringLiteral("inspector.git.action.commit"),
                        QStringLiteral("checkmark.seal"));
    m_branch = makeTile(QStringLiteral("gitBranchWithChanges"),
                        QStringLiteral("inspector.git.branch.create.withChanges"),
                        QStringLiteral("arrow.triangle.branch"));
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(6);
    grid->addWidget(m_fetch, 0, 0);
    grid->addWidget(m_pull, 0, 1);
    grid->addWidget(m_push, 1, 0);
    grid->addWidget(m_commit, 1, 1);
    column->addLayout(grid);
    column->addWidget(m_branch);

    connect(m_fetch, &QPushButton::clicked, this, [this] {
        if (m_actions.run && !m_running)
            m_actions.run(GitOp::Fetch{}, localizedText(QStringLiteral("inspector.git.action.fetch")));
    });
    connect(m_pull, &QPushButton::clicked, this, [this] {
        if (m_actions.run && !m_running)
            m_actions.run(GitOp::Pull{}, localizedText(QStringLiteral("inspector.git.action.pull")));
    });
    connect(m_push, &QPushButton::clicked, this, &BridgeGitActionBarView::openPush);
    connect(m_commit, &QPushButton::clicked, this, &BridgeGitActionBarView::openCommit);
    connect(m_branch, &QPushButton::clicked, this, &BridgeGitActionBarView::openBranch);
    refreshTiles();
}

QPushButton* BridgeGitActionBarView::makeTile(const QString& name, const QString& titleKey,
                                              const QString& symbol) {
    auto* tile = new QPushButton(localizedText(titleKey), this);
    tile->setObjectName(name);
    tile->setProperty("symbol", symbol);
    tile->setIconSize(QSize(14, 14));
    tile->setFont(Typography::font(11, Typography::Weight::semibold));
    tile->setMinimumWidth(10);
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setGraphicsEffect(new QGraphicsOpacityEffect(tile));
    styleTile(tile);
    return tile;
}

void BridgeGitActionBarView::styleTile(QPushButton* tile) {
    tile->setIcon(SymbolIcons::icon(tile->property("symbol").toString(), GitPanelColours::ink(this)));
    tile->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 7px 9px; border: none; "
                                       "border-radius: 7px; background: %1; color: %2; }")
                            .arg(GitPanelColours::raised(this).name(QColor::HexArgb),
                                 GitPanelColours::ink(this).name(QColor::HexArgb)));
}

// A new palette (the desktop turned dark or light) restyles the tiles, whose colours are fixed in their
// style sheets.
void BridgeGitActionBarView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        for (QPushButton* tile : {m_fetch, m_pull, m_push, m_commit, m_branch})
            if (tile)
                styleTile(tile);
}

void BridgeGitActionBarView::setState(const BridgeGitRepositorySnapshot& snapshot, bool canCommit,
                                      bool canCreateBranchWithChanges, bool isRunning) {
    const bool moveInputsChanged = snapshot.branch != m_snapshot.branch ||
                                   idsOf(snapshot.localBranches()) != idsOf(m_snapshot.localBranches());
    const bool pushInputsChanged = remoteNames(snapshot) != remoteNames(m_snapshot) ||
                                   idsOf(snapshot.remoteBranches()) != idsOf(m_snapshot.remoteBranches());
    m_snapshot = snapshot;
    m_canCommit = canCommit;
    m_canCreateBranchWithChanges = canCreateBranchWithChanges;
    m_running = isRunning;
    if (!m_shown || moveInputsChanged)
        syncMoveBranchSelection();
    if (m_shown && pushInputsChanged)
        syncPushSelection(m_snapshot, m_pushSelection);
    m_shown = true;
    refreshTiles();
    for (BridgeGitActionPopover* popover :
         std::initializer_list<BridgeGitActionPopover*>{m_commitPopover, m_pushPopover, m_branchPopover})
        if (popover)
            popover->refresh();
}

void BridgeGitActionBarView::syncMoveBranchSelection() {
    const auto target = effectiveMoveTarget(m_snapshot, m_selectedMoveBranchID);
    m_selectedMoveBranchID = target ? std::optional(target->id()) : std::nullopt;
}

void BridgeGitActionBarView::refreshTiles() {
    const GitActionTiles tiles =
        gitActionTiles(m_snapshot, m_canCommit, m_canCreateBranchWithChanges, m_running);
    const auto apply = [](QPushButton* tile, bool enabled) {
        tile->setEnabled(enabled);
        static_cast<QGraphicsOpacityEffect*>(tile->graphicsEffect())->setOpacity(enabled ? 1.0 : 0.45);
    };
    apply(m_fetch, tiles.fetch);
    apply(m_pull, tiles.pull);
    apply(m_push, tiles.push);
    apply(m_commit, tiles.commit);
    apply(m_branch, tiles.branchWithChanges);
}

void BridgeGitActionBarView::place(QWidget* popover, QWidget* tile) {
    placePopup(popover, tile, {PopupSide::trailing, PopupAlignment::start, 0});
    popover->show();
}

void BridgeGitActionBarView::openCommit() {
    if (m_commitPopover)
        return;
    m_commitPopover = new BridgeGitCommitPopover(this);
    place(m_commitPopover, m_commit);
}

void BridgeGitActionBarView::openPush() {
    if (m_pushPopover)
        return;
    syncPushSelection(m_snapshot, m_pushSelection);
    if (!m_snapshot.upstream)
        m_pushSelection.usesCurrentBranchName = true;
    m_pushPopover = new BridgeGitPushPopover(this);
    place(m_pushPopover, m_push);
}

void BridgeGitActionBarView::openBranch() {
    if (m_branchPopover)
        return;
    if (m_actions.writeNewBranchName)
        m_actions.writeNewBranchName(QString());
    syncMoveBranchSelection();
    m_branchPopover = new BridgeGitBranchWithChangesPopover(this);
    place(m_branchPopover, m_branch);
}

void BridgeGitActionBarView::paintEvent(QPaintEvent*) {
    GitPanelColours::paintCard(this, 12);
}

} // namespace corvane
