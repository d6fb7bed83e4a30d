/*
 * Builds the branch flow panel and keeps it in step with repository snapshots. New data comes in
 * through setState, which stores it, rebuilds the ref rows that changed, fills the commit model
 * and then tells the list whether older commits can be asked for. User actions leave through the
 * callbacks in the actions struct, and those called here are tested first, so an unset one does
 * nothing. Chips, menus and the tag composer hold copies of their ref or commit, because a later
 * snapshot may replace the original while they are open. The history list is as tall as all its
 * rows inside an outer scroll area, so it has to find out for itself when its end comes into view.
 */
#include "GitPanel/BridgeGitBranchFlowView.h"

#include "GitPanel/BridgeGitCommitListModel.h"
#include "GitPanel/BridgeGitCommitRowDelegate.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/BridgeGitTagPopoverView.h"
#include "GitPanel/FlowLayout.h"
#include "GitPanel/GitFlowRules.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanel/GitPanelRules.h"
#include "GitPanel/GitPopupFrame.h"
#include "GitPanel/ScrollingColumn.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/PopupPlacement.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString text(const QString& key, const QStringList& arguments = {}) {
    return localizedText(key, QStringLiteral("App"), arguments);
}

// The colours are read from the parent once, when the label is made, and fixed in its style sheet.
// The background is written with HexArgb because the plain name() form would drop its alpha.
QLabel* capsuleLabel(QWidget* parent, const QString& name) {
    auto* label = plainTextLabel(parent);
    label->setObjectName(name);
    label->setFont(Typography::font(10, Typography::Weight::bold));
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 6px; }")
            .arg(GitPanelColours::secondaryInk(parent).name(),
                 GitPanelColours::raised(parent).name(QColor::HexArgb)));
    return label;
}

using TagListPopover = GitPopupFrame;

} // namespace

// The view keeps no selection of its own: the selected commit lives in the model. Its scroll bars
// are off and its vertical policy is Fixed, so the layout gives it exactly the height from
// sizeHint and the scrolling is left to the area around it.
BridgeGitCommitListView::BridgeGitCommitListView(QWidget* parent) : QListView(parent) {
    setObjectName(QStringLiteral("gitCommitList"));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);
}

// No model or no rows gives a height of 0. With the 76-pixel rows the class describes, 30 commits
// make the list 2280 pixels tall. The value changes with the row count, so updateGeometry has to
// follow each insertion, removal or reset.
QSize BridgeGitCommitListView::sizeHint() const {
    const int rows = model() ? model()->rowCount() : 0;
    return {QListView::sizeHint().width(), rows * int(CommitGraphMetrics::rowPitch)};
}

// While the list is hidden checkEnd counts the end as out of view. A history short enough to need
// no scrolling would never ask for more without this check on showing.
void BridgeGitCommitListView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    checkEnd();
}

// The check runs at once because the last row may already be in view when the flag turns true,
// with no scroll to follow. It then asks if that row has not been asked for yet, and stays quiet
// if it has.
void BridgeGitCommitListView::setCanLoadMore(bool canLoadMore) {
    m_canLoadMore = canLoadMore;
    checkEnd();
}

void BridgeGitCommitListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    checkEnd();
}

// Asks when the last row comes into view, and again only after it left the view or another commit became
// the last: a repaint, a refresh or a scroll within the end asks nothing.
void BridgeGitCommitListView::checkEnd() {
    // An empty list forgets that its end was visible, so the first commits to arrive count as a
    // new arrival even if their last row is one already asked for.
    if (!model() || model()->rowCount() == 0) {
        m_endWasVisible = false;
        return;
    }
    const QModelIndex last = model()->index(model()->rowCount() - 1, 0);
    // What the flow's scroll area lets show of the list, not the list's own (full) height.
    const bool visible =
        isVisible() && visualRect(last).intersects(viewport()->visibleRegion().boundingRect());
    // The tooltip text serves as the identity of the row, so it has to differ from commit to
    // commit. A model that returned something else for this role would change when the list asks
    // again.
    const QString lastID = last.data(Qt::ToolTipRole).toString();
    // Say the last row "a1" comes into view: the list asks and remembers "a1". A refresh that
    // still ends in "a1" finds the end visible before and the same text, so nothing happens. If
    // the new rows end in "b2" and that row is in view, the texts differ and it asks again; if
    // "b2" lies below the edge, the memory is cleared and scrolling down to it asks.
    const bool arrived = visible && (!m_endWasVisible || lastID != m_lastAskedAt);
    m_endWasVisible = visible;
    if (arrived && m_canLoadMore && onReachEnd) {
        // Stored before the call, since the callback may bring a new state and so run checkEnd
        // again before it returns; the same last row must not ask twice.
        m_lastAskedAt = lastID;
        onReachEnd();
    } else if (!visible) {
        m_lastAskedAt.clear();
    }
}

// The child widgets are created in the initialiser list and arranged in the body. m_refs starts
// without a parent and gets one through the scroll area's column. The two ref layouts exist only
// after the refRow calls, so the setState call has to stay at the end.
BridgeGitBranchFlowView::BridgeGitBranchFlowView(BridgeGitBranchFlowActions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_tagButton(new QPushButton(this)),
      m_commitCount(capsuleLabel(this, QStringLiteral("gitFlowCommitCount"))), m_empty(new QLabel(this)),
      m_scroll(new QScrollArea(this)), m_refs(new QWidget), m_localEmpty(new QLabel(this)),
      m_remoteEmpty(new QLabel(this)), m_model(new BridgeGitCommitListModel(this)),
      m_list(new BridgeGitCommitListView(this)) {
    setObjectName(QStringLiteral("gitBranchFlow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(SymbolIcons::pixmap(QStringLiteral("point.3.filled.connected.trianglepath.dotted"),
                                          GitPanelColours::accent(this), 12, devicePixelRatioF()));
    auto* title = new QLabel(text(QStringLiteral("inspector.git.flow")), this);
    title->setFont(Typography::font(11, Typography::Weight::bold));
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch();
    m_tagButton->setObjectName(QStringLiteral("gitFlowTags"));
    m_tagButton->setFlat(true);
    m_tagButton->setCursor(Qt::PointingHandCursor);
    m_tagButton->setFont(Typography::font(10, Typography::Weight::bold));
    m_tagButton->setIcon(SymbolIcons::icon(QStringLiteral("tag"), GitPanelColours::secondaryInk(this)));
    m_tagButton->setIconSize(QSize(10, 10));
    m_tagButton->setToolTip(text(QStringLiteral("inspector.git.tags")));
    m_tagButton->setAccessibleName(text(QStringLiteral("inspector.git.tags")));
    m_tagButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px; "
                       "padding: 2px 6px; }")
            .arg(GitPanelColours::secondaryInk(this).name(),
                 GitPanelColours::raised(this).name(QColor::HexArgb)));
    connect(m_tagButton, &QPushButton::clicked, this, &BridgeGitBranchFlowView::toggleTagList);
    header->addWidget(m_tagButton);
    m_commitCount->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    header->addWidget(m_commitCount);
    column->addLayout(header);

    m_empty->setObjectName(QStringLiteral("gitFlowEmpty"));
    m_empty->setText(text(QStringLiteral("inspector.git.flow.empty")));
    m_empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_empty->setFont(Typography::caption());
    Typography::setColour(m_empty, GitPanelColours::secondaryInk(this));
    column->addWidget(m_empty);

    auto* refsColumn = new QVBoxLayout(m_refs);
    refsColumn->setContentsMargins(0, 0, 0, 0);
    refsColumn->setSpacing(5);
    // Builds one row of title, empty message and chip area, and returns the chip layout for
    // rebuildRefRow to fill. The title is fixed at 52 pixels so that both rows line up: with the
    // spacing of 6, the chips start at 58 while the empty message is hidden.
    const auto refRow = [&](const QString& titleKey, QLabel* empty, const QString& name) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* rowTitle = new QLabel(text(titleKey), m_refs);
        rowTitle->setFont(Typography::font(10, Typography::Weight::bold));
        Typography::setColour(rowTitle, GitPanelColours::secondaryInk(this));
        rowTitle->setFixedWidth(52);
        row->addWidget(rowTitle, 0, Qt::AlignTop);
        empty->setParent(m_refs);
        empty->setText(text(QStringLiteral("inspector.git.flow.refs.empty")));
        empty->setFont(Typography::font(10));
        Typography::setColour(empty, GitPanelColours::secondaryInk(this));
        row->addWidget(empty, 0, Qt::AlignTop);
        auto* chips = new QWidget(m_refs);
        chips->setObjectName(name);
        auto* flow = new FlowLayout(4, chips);
        row->addWidget(chips, 1);
        refsColumn->addLayout(row);
        return flow;
    };
    m_localRefs =
        refRow(QStringLiteral("inspector.git.flow.localRefs"), m_localEmpty, QStringLiteral("gitLocalRefs"));
    m_remoteRefs = refRow(QStringLiteral("inspector.git.flow.remoteRefs"), m_remoteEmpty,
                          QStringLiteral("gitRemoteRefs"));

    // The refs and the history scroll as one: the list is as tall as its rows inside this area.
    m_scroll->setObjectName(QStringLiteral("gitFlowScroll"));
    QVBoxLayout* flowColumn = scrollingColumn(m_scroll, Qt::ScrollBarAlwaysOn, {0, 0, 0, 4}, 10);
    flowColumn->addWidget(m_refs);
    m_list->setModel(m_model);
    // The list is the delegate's parent because setItemDelegate does not take ownership.
    m_list->setItemDelegate(new BridgeGitCommitRowDelegate(m_model, m_list));
    flowColumn->addWidget(m_list);
    flowColumn->addStretch(1);
    column->addWidget(m_scroll, 1);
    // With no commits the history is hidden: the room it leaves stays below, so the header keeps its
    // place at the top, its capsules their own height, and the empty message sits under it.
    column->addStretch(0);
    // Scrolling the outer area neither resizes nor shows the list, so its own event handlers would
    // miss the last row coming into view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, m_list, [this] { m_list->checkEnd(); });
    // updateGeometry only announces the new height; the layout applies it later, from the event
    // loop. The check therefore waits for a zero timer, as it would otherwise measure against the
    // old geometry. With m_list as the timer's context, a list destroyed in the meantime drops the
    // call.
    const auto fitList = [this] {
        m_list->updateGeometry();
        QTimer::singleShot(0, m_list, [this] { m_list->checkEnd(); });
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, m_list, fitList);
    connect(m_model, &QAbstractItemModel::rowsRemoved, m_list, fitList);
    connect(m_model, &QAbstractItemModel::modelReset, m_list, fitList);
    m_list->onReachEnd = [this] {
        if (m_actions.loadMoreCommits)
            m_actions.loadMoreCommits();
    };
    // A click only reports the commit. The highlight moves when setState comes back with the new
    // selected ID.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() < m_model->rows().size() && m_actions.selectCommit)
            m_actions.selectCommit(m_model->rows().at(index.row()).commit);
    });
    // For a scroll area this position is in viewport coordinates, which is why indexAt takes it as
    // it is and the viewport maps it to the screen. A click below the last row has no valid index
    // and opens no menu.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_list->indexAt(position);
        if (QMenu* menu = index.isValid() ? buildCommitMenu(index.row()) : nullptr)
            menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    // Puts the panel into its empty state, with the message shown and the scroll area hidden,
    // before any repository is known.
    setState({}, std::nullopt, std::nullopt, false, false);
}

// The members are stored first because rebuildRefRow and the menus read them rather than the
// arguments. The selected commit is not kept here, only in the model.
void BridgeGitBranchFlowView::setState(const BridgeGitRepositorySnapshot& snapshot,
                                       const std::optional<QString>& selectedCommitID,
                                       const std::optional<QString>& selectedRefID, bool canLoadMoreCommits,
                                       bool isRunning) {
    m_snapshot = snapshot;
    m_selectedRefID = selectedRefID;
    m_running = isRunning;
    m_tagButton->setText(QString::number(snapshot.tags.size()));
    m_commitCount->setText(
        localizedCountText(QStringLiteral("inspector.git.flow.commitsCount"), snapshot.commits.size()));
    const bool empty = snapshot.commits.isEmpty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    rebuildRefRow(m_localRefs, m_localEmpty, BridgeGitRefKind::localBranch);
    rebuildRefRow(m_remoteRefs, m_remoteEmpty, BridgeGitRefKind::remoteBranch);
    m_model->setMergeBaseCommitID(snapshot.mergeBaseCommitID);
    m_model->setCommits(snapshot.commits);
    m_model->setSelectedCommitID(selectedCommitID);
    // Comes after the commits so that the check it makes sees the new last row and not the one of
    // the previous state.
    m_list->setCanLoadMore(canLoadMoreCommits);
    // The composer reads m_running through a closure and gets no signal when it changes, so an
    // open one is told to look again.
    if (m_tagComposer)
        m_tagComposer->refreshEnabling();
}

// Fills one row of chips, but only if what it shows has changed. The row is described by a list of
// keys, one for each visible chip and one for the overflow count: with 6 refs shown and 3 more
// there are seven keys, the last being "3", and the badge reads "+3".
void BridgeGitBranchFlowView::rebuildRefRow(FlowLayout* layout, QLabel* empty, BridgeGitRefKind kind) {
    const QList<BridgeGitRef> refs = flowRefs(m_snapshot, kind);
    const GitVisibleSlice slice = visibleSlice(refs.size(), visibleRefChipLimit);
    QList<std::pair<QString, QString>> keys;
    // The commit ID belongs to the key although the chip does not show it: the click and menu
    // handlers hold a copy of the ref, and a branch that moved would otherwise keep handing out
    // its old commit. Git allows no newline in a ref name, so the joined parts cannot run into
    // each other.
    for (const BridgeGitRef& ref : refs.first(slice.shown))
        keys.append({ref.fullName + u'\n' + ref.name + u'\n' + ref.commitID,
                     m_selectedRefID == ref.fullName ? QStringLiteral("selected") : QString()});
    // Without this key a change in the number of hidden refs would leave an old number on the
    // badge whenever the visible chips stayed the same.
    keys.append({QString::number(slice.more), QString()});
    auto& shown = m_refRowKeys[kind == BridgeGitRefKind::localBranch ? 0 : 1];
    empty->setVisible(refs.isEmpty());
    // Returning here leaves the existing chips untouched, so a refresh that changes nothing costs
    // them neither hover nor keyboard focus. On the first call the stored list is empty and never
    // equal, as the new one has at least the overflow key.
    if (keys == shown)
        return;
    shown = keys;
    // Later, not now: the rebuild may come from a click on one of the old chips.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // takeAt gives up only the layout item. Until the deferred deletion the old chip would
            // remain a visible child of the host, among the new ones, so it is hidden and detached
            // at once.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // The item belongs to the caller after takeAt; deleting it does not delete the widget.
        delete item;
    }
    const QColor colour = kind == BridgeGitRefKind::localBranch ? GitPanelColours::accent(this)
                                                                : GitPanelColours::systemBlue(this);
    QWidget* host = layout->parentWidget();
    for (const BridgeGitRef& ref : refs.first(slice.shown)) {
        const bool selected = m_selectedRefID == ref.fullName;
        auto* chip = new QPushButton(host);
        chip->setObjectName(QStringLiteral("gitRefChip"));
        chip->setProperty("refFullName", ref.fullName);
        chip->setFont(Typography::font(10, Typography::Weight::semibold));
        // Eliding in the middle keeps both ends of a long branch name readable, such as its prefix
        // and its last word; the full name is in the tooltip.
        chip->setText(QFontMetrics(chip->font()).elidedText(ref.name, Qt::ElideMiddle, 300));
        chip->setToolTip(plainTextToolTip(ref.name));
        chip->setContextMenuPolicy(Qt::CustomContextMenu);
        // The border is one pixel wide in both states and merely transparent when the chip is not
        // selected, so selecting a chip does not change its size and shift its neighbours.
        chip->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                           "border-radius: 9px; padding: 2px 6px; }")
                .arg(colour.name(),
                     CorvaneTheme::withOpacity(colour, selected ? 0.22 : 0.12).name(QColor::HexArgb),
                     CorvaneTheme::withOpacity(colour, selected ? 0.7 : 0.0).name(QColor::HexArgb)));
        // The ref is captured by value, as the list it comes from ends with this function.
        connect(chip, &QPushButton::clicked, this, [this, ref] {
            if (m_actions.selectRef)
                m_actions.selectRef(ref);
        });
        connect(chip, &QWidget::customContextMenuRequested, this, [this, chip, ref](const QPoint& position) {
            buildRefMenu(ref)->popup(chip->mapToGlobal(position));
        });
        layout->addWidget(chip);
    }
    if (slice.more > 0) {
        QLabel* badge = capsuleLabel(host, QStringLiteral("gitRefOverflow"));
        badge->setText(QStringLiteral("+") + QString::number(slice.more));
        layout->addWidget(badge);
    }
}

// The entries and their enabled state are worked out from the snapshot and the running flag of
// this moment; a later setState does not alter an open menu. The menu deletes itself on closing,
// while one that is never shown lives as long as this view.
QMenu* BridgeGitBranchFlowView::buildRefMenu(const BridgeGitRef& ref) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gitRefMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const GitFlowMenuEntry& entry : refChipMenu(m_snapshot, ref, m_running)) {
        if (entry.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(text(entry.key));
        action->setObjectName(entry.action);
        action->setEnabled(entry.enabled);
        // The entry's action name decides which callback runs and is also the action's object
        // name. A name without a branch here does nothing, so a new entry in refChipMenu needs one
        // as well.
        connect(action, &QAction::triggered, this, [this, ref, name = entry.action] {
            if (name == QLatin1String("copyCommitID") && m_actions.copyID)
                m_actions.copyID(ref.commitID);
            else if (name == QLatin1String("showChanges") && m_actions.showChanges)
                m_actions.showChanges(ref.commitID, ref.name);
            else if (name == QLatin1String("merge") && m_actions.mergeSelectedRef)
                m_actions.mergeSelectedRef(ref);
            else if (name == QLatin1String("rebase") && m_actions.rebaseSelectedRef)
                m_actions.rebaseSelectedRef(ref);
        });
    }
    return menu;
}

// The tag list keeps the snapshot it was opened with; it offers only copies and the changes view.
void BridgeGitBranchFlowView::toggleTagList() {
    // The guarded pointer turns null once the closed popover is deleted, and the next call then
    // opens a new one with the current snapshot.
    if (m_tagPopover) {
        m_tagPopover->close();
        return;
    }
    auto* popover = new TagListPopover(this);
    popover->setObjectName(QStringLiteral("gitTagListPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new BridgeGitTagPopoverView(m_snapshot, {m_actions.copyID, m_actions.showChanges}, popover));
    m_tagPopover = popover;
    placePopup(popover, m_tagButton, {PopupSide::below, PopupAlignment::end, 0});
    popover->show();
}

// Returns null for a row outside the model, which callers have to check. The commit is copied
// because the model may get other rows while the menu is open. Copying and showing changes are
// possible at any time; tagging and cherry-picking are disabled if an operation is running when
// the menu is built.
QMenu* BridgeGitBranchFlowView::buildCommitMenu(int row) {
    if (row < 0 || row >= m_model->rows().size())
        return nullptr;
    const BridgeGitCommit commit = m_model->rows().at(row).commit;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gitCommitMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const QString& name, const QString& key, bool enabled,
                         std::function<void()> action) {
        QAction* entry = menu->addAction(text(key));
        entry->setObjectName(name);
        entry->setEnabled(enabled);
        connect(entry, &QAction::triggered, this, std::move(action));
    };
    add(QStringLiteral("copyCommitID"), QStringLiteral("inspector.git.flow.copyCommitID"), true,
        [this, commit] {
            if (m_actions.copyID)
                m_actions.copyID(commit.id);
        });
    add(QStringLiteral("showChanges"), QStringLiteral("inspector.git.flow.showChanges"), true,
        [this, commit] {
            if (m_actions.showChanges)
                m_actions.showChanges(commit.id,
                                      commit.subject.isEmpty() ? commit.abbreviatedID : commit.subject);
        });
    menu->addSeparator();
    add(QStringLiteral("createTag"), QStringLiteral("inspector.git.tag.create.action"), !m_running,
        [this, commit] { beginTagComposer(commit); });
    add(QStringLiteral("cherryPick"), QStringLiteral("inspector.git.cherryPick.action"), !m_running,
        [this, commit] {
            if (m_actions.cherryPick)
                m_actions.cherryPick(commit);
        });
    return menu;
}

// The draft name is kept outside this view and emptied first, so that the new composer does not
// open with the text typed for an earlier commit. An open composer is closed before its pointer is
// overwritten.
void BridgeGitBranchFlowView::beginTagComposer(const BridgeGitCommit& commit) {
    if (m_actions.writeNewTagName)
        m_actions.writeNewTagName(QString());
    if (m_actions.selectCommit)
        m_actions.selectCommit(commit);
    if (m_tagComposer)
        m_tagComposer->close();
    // The fields are filled by position, so their order must match the struct. The summary is
    // passed as finished text, the other labels as keys. It names the full ID when the subject is
    // empty, since the short one already stands before it.
    const BridgeGitNewBranchPopover::Texts texts{
        QStringLiteral("gitTagComposer"),
        QStringLiteral("tag"),
        QStringLiteral("inspector.git.tag.create.action"),
        text(QStringLiteral("inspector.git.tag.create.selectedSummary"),
             {commit.abbreviatedID, commit.subject.isEmpty() ? commit.id : commit.subject}),
        QStringLiteral("inspector.git.tag.create.placeholder"),
        QStringLiteral("inspector.git.tag.create.cancel"),
        QStringLiteral("inspector.git.tag.create.confirm")};
    // The running flag is read through this at each call and follows setState, whereas the commit
    // is a copy and stays the one the composer was opened for.
    BridgeGitNewBranchPopover::Binding binding{m_actions.readNewTagName, m_actions.writeNewTagName,
                                               [this] { return m_running; },
                                               [this, commit] {
                                                   if (m_actions.createTag)
                                                       m_actions.createTag(commit);
                                               }};
    m_tagComposer = new BridgeGitNewBranchPopover(texts, std::move(binding), this);
    m_tagComposer->setRefNameCheck(QStringLiteral("inspector.git.tag.create.invalidName"));
    // Looked up by ID, because the history may have changed since the menu was opened. If the
    // commit is no longer listed, the composer is placed against the whole viewport; visualRect
    // uses the same viewport coordinates.
    const int row = m_model->rowOf(commit.id);
    const QRect area = row >= 0 ? m_list->visualRect(m_model->index(row)) : m_list->viewport()->rect();
    placePopup(m_tagComposer, m_list->viewport(), {PopupSide::trailing, PopupAlignment::start, -8}, area);
    m_tagComposer->show();
}

} // namespace corvane
