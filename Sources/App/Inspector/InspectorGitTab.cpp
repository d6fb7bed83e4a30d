/*
 * Builds the git tab's widgets once and then keeps them in step with the inspector model. User
 * input travels through the hooks set up in buildRepositoryState to model methods; the model's
 * changed signal runs rebuild, which picks the page and, for a repository, passes on to
 * applyRepository. The tab holds its own copy of the snapshot on show and the values last given to
 * the views, so that unchanged input does not reach them again. The snapshotApplied signal only
 * marks that copy as outdated, and the next changed replaces it.
 */
#include "Inspector/InspectorGitTab.h"

#include "GitPanel/BridgeGitActionBarView.h"
#include "GitPanel/BridgeGitBanners.h"
#include "GitPanel/BridgeGitBranchFlowButton.h"
#include "GitPanel/BridgeGitChangesOutlineView.h"
#include "GitPanel/BridgeGitNavigatorModePicker.h"
#include "GitPanel/BridgeGitRepositoryOutlineView.h"
#include "GitPanel/BridgeGitSourceControlHeaderView.h"
#include "GitPanel/BridgeGitStashSectionView.h"
#include "GitPanel/GitSnapshotComparison.h"
#include "Inspector/BridgeInspectorModel.h"
#include "Inspector/InspectorChrome.h"
#include "Inspector/InspectorFeedbackRow.h"
#include "Kit/CorvaneSpinner.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/SteadyBannerSlot.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace corvane {
namespace {
QString text(const char* key) {
    return localizedText(QString::fromLatin1(key));
}

// Gives exactly one character per value, so flags can be joined into a key without separators.
QString flag(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The outlines show all their rows and leave the scrolling to the tab, so the tab scrolls as one page.
// A view tells its layout nothing when its rows change: the tab's column learns its new height once the
// view has laid its rows out (a section staged into, a fold), else the last rows stay cut off until
// something else lays the column out.
void fitToRows(QTreeView* view) {
    // With this policy the view's size hint follows its contents, and the fixed vertical policy
    // below makes the layout take that hint as the height. Without the pair the view would keep a
    // height of its own and hide rows, as its scroll bars are off.
    view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The zero timer fires once control is back in the event loop, after the view has handled the
    // same signal itself. The view is the timer's context, so a view destroyed before then is not
    // touched.
    const auto rowsChanged = [view] { QTimer::singleShot(0, view, [view] { view->updateGeometry(); }); };
    // The model is read once, so the view must already have it when this function is called; a
    // model set later would not be followed.
    QAbstractItemModel* rows = view->model();
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, view, rowsChanged);
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved, view, rowsChanged);
    QObject::connect(rows, &QAbstractItemModel::modelReset, view, rowsChanged);
    QObject::connect(rows, &QAbstractItemModel::layoutChanged, view, rowsChanged);
    QObject::connect(view, &QTreeView::expanded, view, rowsChanged);
    QObject::connect(view, &QTreeView::collapsed, view, rowsChanged);
}
} // namespace

// The widgets made here start without a parent and get one when the layouts they are added to are
// installed on this tab.
InspectorGitTab::InspectorGitTab(BridgeInspectorModel& model, QWidget* parent)
    : ThemedWidget(parent), m_model(model), m_title(new QLabel(text("inspector.git.tab"))),
      m_refreshing(new CorvaneSpinner(12)), m_loadingSpinner(new CorvaneSpinner(22)),
      m_refreshButton(
          InspectorChrome::refreshButton(QStringLiteral("gitRefreshButton"), text("inspector.git.refresh"))),
      m_states(new QStackedLayout),
      m_noProject(InspectorChrome::emptyStateText(text("inspector.noProjectDetail"))),
      m_notRepository(InspectorChrome::emptyStateText(text("inspector.git.notRepository"))),
      m_loading(new QWidget), m_repository(new QScrollArea) {
    setObjectName(QStringLiteral("inspectorGitTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    m_title->setFont(Typography::font(12, Typography::Weight::bold));
    header->addWidget(m_title);
    header->addStretch(1);
    m_refreshing->setObjectName(QStringLiteral("gitRefreshingIndicator"));
    header->addWidget(m_refreshing);
    header->addWidget(m_refreshButton);
    layout->addLayout(header);

    auto* loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(m_loadingSpinner, 0, Qt::AlignCenter);
    m_loading->setObjectName(QStringLiteral("gitLoading"));
    m_noProject->setObjectName(QStringLiteral("gitNoProject"));
    m_notRepository->setObjectName(QStringLiteral("gitNotRepository"));
    // Has to come before rebuild, which writes to the views created in there.
    buildRepositoryState();

    m_states->addWidget(m_noProject);
    m_states->addWidget(m_notRepository);
    m_states->addWidget(m_loading);
    m_states->addWidget(m_repository);
    layout->addLayout(m_states, 1);

    connect(m_refreshButton, &QToolButton::clicked, this, [this] { m_model.refreshGitAndMonitor(); });
    connect(&m_model, &BridgeInspectorModel::snapshotApplied, this, [this] {
        // The comparison is with the snapshot on show, so a refresh that brought nothing different
        // leaves the views alone. The mark is only ever set here, not cleared: an earlier snapshot
        // that did differ stays due until rebuild takes it over.
        const auto& current = m_model.gitSnapshot();
        if (!current || !m_shownSnapshot || !showsSameRepository(*current, *m_shownSnapshot))
            m_snapshotPending = true;
    });
    connect(&m_model, &BridgeInspectorModel::changed, this, [this] { rebuild(); });
    // The model may already hold a project and a snapshot, for which no signal will come any more,
    // so the first pass is made by hand.
    rebuild();
    // Stays last because applyTheme works on the widgets made above.
    themeReady();
}

// Gives the hooks a valid object even when no repository is shown, in the form of one shared empty
// snapshot. The reference is meant for immediate use: a later rebuild may overwrite or drop the
// copy behind it.
const BridgeGitRepositorySnapshot& InspectorGitTab::snapshot() const {
    static const BridgeGitRepositorySnapshot none;
    return m_shownSnapshot ? *m_shownSnapshot : none;
}

void InspectorGitTab::buildRepositoryState() {
    // The hooks capture this reference rather than the tab, so the model has to outlive the views
    // that hold them.
    BridgeInspectorModel& model = m_model;
    m_picker = new BridgeGitNavigatorModePicker(
        [&model](BridgeGitNavigatorMode mode) { model.setSelectedGitNavigatorMode(mode); });
    m_header = new BridgeGitSourceControlHeaderView;
    m_recovery = new BridgeGitRecoveryView(
        [&model](BridgeGitRepositoryOperationState state) { model.abortGitOperation(state); });

    BridgeGitBranchFlowActions flow;
    flow.selectCommit = [&model](const BridgeGitCommit& commit) { model.selectGitFlowCommit(commit); };
    flow.selectRef = [&model](const BridgeGitRef& ref) { model.selectGitFlowRef(ref); };
    flow.copyID = [&model](const QString& id) { model.copyGitIdentifier(id); };
    flow.showChanges = [&model](const QString& id, const QString& title) {
        model.showGitCommitChanges(id, title);
    };
    flow.mergeSelectedRef = [&model](const BridgeGitRef& ref) { model.mergeGitRef(ref); };
    flow.rebaseSelectedRef = [&model](const BridgeGitRef& ref) { model.rebaseGitRef(ref); };
    flow.cherryPick = [&model](const BridgeGitCommit& commit) { model.cherryPickGitCommit(commit); };
    flow.createTag = [&model](const BridgeGitCommit& commit) { model.createGitTag(commit); };
    flow.loadMoreCommits = [&model] { model.loadMoreGitHistory(); };
    // The text being typed is kept in the model, and the view reads and writes it through this
    // pair. The commit message, branch name and stash message below work the same way.
    flow.readNewTagName = [&model] { return model.gitNewTagName(); };
    flow.writeNewTagName = [&model](const QString& name) { model.setGitNewTagName(name); };
    m_flow = new BridgeGitBranchFlowButton(std::move(flow));

    BridgeGitActionBarActions actions;
    actions.run = [&model](const BridgeGitOperation& operation, const QString& title) {
        model.runGitCommand(operation, title);
    };
    actions.push = [&model](const BridgeGitPushRequest& request) { model.pushGitBranch(request); };
    actions.commit = [&model](const QString& message) { model.commitGitChanges(message); };
    actions.moveChangesToBranch = [&model](const BridgeGitBranch& branch) { model.moveGitChanges(branch); };
    actions.createBranchWithChanges = [&model](const BridgeGitBranch& base) {
        model.createGitBranchWithChanges(base);
    };
    actions.readCommitMessage = [&model] { return model.gitCommitMessage(); };
    actions.writeCommitMessage = [&model](const QString& message) { model.setGitCommitMessage(message); };
    actions.readNewBranchName = [&model] { return model.gitNewBranchName(); };
    actions.writeNewBranchName = [&model](const QString& name) { model.setGitNewBranchName(name); };
    m_actions = new BridgeGitActionBarView(std::move(actions));
    m_feedback = new InspectorFeedbackRow;

    // Every hook reads the snapshot the views show, which is the model's.
    BridgeGitChangesOutlineActions changes;
    // This hook, preview and select capture the tab instead of the model alone, because they also
    // need the snapshot on show.
    changes.contextChanges = [this](const BridgeGitScopedChange& change) {
        return m_model.gitContextChanges(change, snapshot());
    };
    changes.stage = [&model](const auto& list) { model.stageGitChanges(list); };
    changes.unstage = [&model](const auto& list) { model.unstageGitChanges(list); };
    changes.discard = [&model](const auto& list) { model.discardGitChanges(list); };
    changes.openMergeTool = [&model](const auto& list) { model.openGitMergeTool(list); };
    changes.open = [&model](const auto& list) { model.openChangedFiles(list); };
    changes.reveal = [&model](const auto& list) { model.revealChangedFiles(list); };
    changes.preview = [this](const auto& list) { m_model.previewGitChanges(list, snapshot()); };
    changes.select = [this](const BridgeGitScopedChange& change) {
        // The hook passes only the row, so the modifiers are asked for at the moment of the click;
        // they decide between a single selection, a range and a toggle.
        m_model.selectGitChange(change, snapshot(), QGuiApplication::keyboardModifiers());
    };
    m_changes = new BridgeGitChangesOutlineView(std::move(changes));
    fitToRows(m_changes);

    BridgeGitStashSectionActions stash;
    stash.create = [&model] { model.createGitStash(); };
    stash.inspect = [&model](const BridgeGitStashEntry& entry) { model.inspectGitStash(entry); };
    stash.apply = [&model](const BridgeGitStashEntry& entry) { model.applyGitStash(entry); };
    stash.pop = [&model](const BridgeGitStashEntry& entry) { model.popGitStash(entry); };
    stash.drop = [&model](const BridgeGitStashEntry& entry) { model.dropGitStash(entry); };
    stash.select = [&model](const BridgeGitStashEntry& entry) { model.selectGitStash(entry); };
    stash.readStashMessage = [&model] { return model.gitStashMessage(); };
    stash.writeStashMessage = [&model](const QString& message) { model.setGitStashMessage(message); };
    m_stash = new BridgeGitStashSectionView(std::move(stash));

    BridgeGitRepositoryOutlineActions outline;
    outline.checkout = [&model](const BridgeGitBranch& branch) { model.checkoutGitBranch(branch); };
    outline.deleteBranch = [&model](const BridgeGitBranch& branch) { model.deleteGitBranch(branch); };
    outline.createBranchFrom = [&model](const BridgeGitBranch& branch) {
        model.createGitBranch(branch.name);
    };
    // Both merge hooks take a branch, so exchanging them would still compile while turning the
    // direction of the merge round.
    outline.mergeFrom = [&model](const BridgeGitBranch& branch) { model.mergeGitBranchIntoCurrent(branch); };
    outline.mergeTo = [&model](const BridgeGitBranch& branch) { model.mergeCurrentGitBranch(branch); };
    outline.checkoutRecentLocation = [&model](const BridgeGitRecentLocation& location) {
        model.checkoutGitRecentLocation(location);
    };
    // This is the same draft the action bar uses: a branch name typed in one place is the one the
    // other reads.
    outline.readNewBranchName = [&model] { return model.gitNewBranchName(); };
    outline.writeNewBranchName = [&model](const QString& name) { model.setGitNewBranchName(name); };
    m_outline = new BridgeGitRepositoryOutlineView(std::move(outline));
    fitToRows(m_outline);

    m_repository->setObjectName(QStringLiteral("gitRepository"));
    // No Tab stop of its own: every control in it is one, and the area scrolls to the one that has the
    // keys. A stop here said nothing and showed nothing.
    m_repository->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport. As the horizontal scroll bar is off, anything
    // wider could not be reached.
    m_repository->setWidgetResizable(true);
    m_repository->setFrameShape(QFrame::NoFrame);
    m_repository->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(10);
    // Puts a widget into the column with the 12 pixel side margins that the tab's header row has
    // as well.
    const auto padded = [column](QWidget* widget) {
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(12, 0, 12, 0);
        holder->addWidget(widget);
        column->addLayout(holder);
    };
    // The banners come and go as commands run and end, mostly while the pointer is on its way to the
    // next control below them: their slots keep what lies under it still and in sight.
    const auto withBannerBelow = [&](QWidget* above, QWidget* banner, int gap, int inset) {
        auto* pair = new QVBoxLayout;
        // The pair has no spacing of its own; the distance between the control and its banner is
        // given to the slot as its gap.
        pair->setSpacing(0);
        auto* aboveHolder = new QHBoxLayout;
        aboveHolder->setContentsMargins(12, 0, 12, 0);
        aboveHolder->addWidget(above);
        pair->addLayout(aboveHolder);
        auto* slotHolder = new QHBoxLayout;
        slotHolder->setContentsMargins(inset, 0, inset, 0);
        auto* slot = new SteadyBannerSlot(banner, content, gap);
        slotHolder->addWidget(slot);
        pair->addLayout(slotHolder);
        column->addLayout(pair);
    };
    padded(m_header);
    // Added without the padding helper, so this view spans the whole width of the column.
    column->addWidget(m_flow);
    // The feedback row gets no inset and reaches both edges, while the recovery banner below is
    // set in by 12 to line up with the picker above it.
    withBannerBelow(m_actions, m_feedback, 8, 0);
    withBannerBelow(m_picker, m_recovery, 10, 12);

    m_navigators = new QStackedWidget;
    m_navigators->setObjectName(QStringLiteral("gitNavigators"));
    auto* changesPage = new QWidget;
    auto* changesColumn = new QVBoxLayout(changesPage);
    changesColumn->setContentsMargins(6, 0, 12, 0);
    changesColumn->setSpacing(10);
    changesColumn->addWidget(m_changes);
    auto* stashHolder = new QHBoxLayout;
    // The page already has a left margin of 6, so these 6 bring the stash card to 12, in line with
    // the padded rows above; the outline itself starts at 6.
    stashHolder->setContentsMargins(6, 0, 0, 0);
    stashHolder->addWidget(m_stash);
    changesColumn->addLayout(stashHolder);
    // The stacked widget is as tall as its taller page, so the stretch takes up the spare height
    // and keeps the shorter page's rows at the top.
    changesColumn->addStretch(1);
    auto* repositoriesPage = new QWidget;
    auto* repositoriesColumn = new QVBoxLayout(repositoriesPage);
    repositoriesColumn->setContentsMargins(6, 0, 12, 0);
    repositoriesColumn->addWidget(m_outline);
    repositoriesColumn->addStretch(1);
    // The order matters: applyRepository switches pages by index, with 0 for the changes and 1 for
    // the other mode.
    m_navigators->addWidget(changesPage);
    m_navigators->addWidget(repositoriesPage);
    column->addWidget(m_navigators);
    column->addStretch(1);
    // setWidget turns on the content's background fill, so the calls that turn it off have to come
    // after it.
    m_repository->setWidget(content);
    // The scroll area paints its content opaque by default; the pane's own surface shows through instead.
    content->setAutoFillBackground(false);
    m_repository->viewport()->setAutoFillBackground(false);

    connect(m_feedback, &InspectorFeedbackRow::closeClicked, this,
            [this] { m_model.dismissGitCommandFeedback(); });
}

// Colours only what the tab itself owns, the header and the two spinners; the repository views are
// not touched from here.
void InspectorGitTab::applyTheme(bool dark) {
    InspectorChrome::retintSymbolButton(m_refreshButton, dark);
    Typography::setColour(m_title, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
    for (CorvaneSpinner* spinner : {m_refreshing, m_loadingSpinner})
        spinner->setTint(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, dark));
}

// Chooses the page first and then brings the views up to date. A missing project wins over
// whatever snapshot the model holds, and a project without a snapshot counts as still loading.
void InspectorGitTab::rebuild() {
    const auto& current = m_model.gitSnapshot();
    m_refreshButton->setEnabled(m_model.project().has_value());
    m_refreshing->setVisible(m_model.isGitRefreshing());
    if (!m_model.project())
        m_states->setCurrentWidget(m_noProject);
    else if (current && !current->isRepository)
        m_states->setCurrentWidget(m_notRepository);
    else if (!current)
        m_states->setCurrentWidget(m_loading);
    else
        m_states->setCurrentWidget(m_repository);
    if (!current || !current->isRepository) {
        // With the copy gone, snapshot() falls back to the empty one. The mark makes sure the next
        // repository is handed to the views in full.
        m_shownSnapshot.reset();
        m_snapshotPending = true;
        return;
    }
    const bool snapshotChanged = m_snapshotPending || !m_shownSnapshot;
    if (snapshotChanged) {
        // This is a copy, so the rows on show and the hooks that act on them keep referring to the
        // same data until the next pass, even if the model replaces its snapshot in between.
        m_shownSnapshot = *current;
        m_snapshotPending = false;
    }
    applyRepository(*m_shownSnapshot, snapshotChanged);
}

// Each view gets its inputs only when they differ from what it was last given.
void InspectorGitTab::applyRepository(const BridgeGitRepositorySnapshot& shown, bool snapshotChanged) {
    // The new value is stored at once and the difference kept in a local, because several views
    // further down depend on one or the other.
    const bool running = m_model.isGitCommandRunning();
    const bool runningChanged = m_shownRunning != running;
    m_shownRunning = running;

    const BridgeGitNavigatorMode mode = m_model.selectedGitNavigatorMode();
    if (m_shownMode != mode) {
        m_shownMode = mode;
        m_picker->setSelection(mode);
        m_navigators->setCurrentIndex(mode == BridgeGitNavigatorMode::changes ? 0 : 1);
    }
    // The snapshot goes to the changes view before the selection does, so the rows to be selected
    // are already known to it.
    if (snapshotChanged) {
        m_header->setSnapshot(shown);
        m_recovery->setOperationState(shown.operationState);
        m_changes->setSnapshot(shown);
        m_outline->setSnapshot(shown);
    }
    if (runningChanged) {
        m_recovery->setRunning(running);
        m_outline->setRunning(running);
    }
    // While nothing has been handed over yet the stored selection is unset and differs from any
    // set, so an empty selection is passed on too.
    const bool selectionChanged = m_shownSelection != m_model.selectedGitChangeIDs();
    if (selectionChanged) {
        m_shownSelection = m_model.selectedGitChangeIDs();
        m_changes->setSelectedChangeIDs(*m_shownSelection);
    }
    // These answers are asked for only with a new snapshot and kept in members, so the passes in
    // between reuse them.
    if (snapshotChanged) {
        m_canCommit = m_model.canCommit();
        m_canCreateBranchWithChanges = m_model.canCreateBranchWithChanges();
    }
    // What can be stashed depends on the selected changes as well as on the snapshot, so either
    // one brings a new answer and a new title.
    if (snapshotChanged || selectionChanged) {
        m_canCreateStash = m_model.canCreateGitStash();
        m_stashCreateTitle = m_model.gitStashCreateTitle();
    }
    const auto feedback = m_model.gitCommandFeedback();
    if (m_shownFeedback != feedback) {
        m_shownFeedback = feedback;
        m_feedback->setFeedback(feedback);
    }

    // One digit each for commit, branch with changes and running: 110 means both are allowed and
    // no command runs, and it becomes 111 when one starts. The bar is then set again although the
    // snapshot is the same.
    const QString actionKey = flag(m_canCommit) + flag(m_canCreateBranchWithChanges) + flag(running);
    if (snapshotChanged || actionKey != m_shownActionKey) {
        m_shownActionKey = actionKey;
        m_actions->setState(shown, m_canCommit, m_canCreateBranchWithChanges, running);
    }

    // A dash stands for no selection and line breaks keep the parts apart. With commit abc
    // selected, no ref, more history to load and no command running, the key is abc, a dash and 10
    // on three lines.
    const QString flowKey = m_model.selectedGitFlowCommitID().value_or(QStringLiteral("-")) + u'\n' +
                            m_model.selectedGitFlowRefID().value_or(QStringLiteral("-")) + u'\n' +
                            flag(m_model.canLoadMoreCommits()) + flag(running);
    if (snapshotChanged || flowKey != m_shownFlowKey) {
        m_shownFlowKey = flowKey;
        m_flow->setState(shown, m_model.selectedGitFlowCommitID(), m_model.selectedGitFlowRefID(),
                         m_model.canLoadMoreCommits(), running);
    }

    // The stash card keys its own rebuild on what it shows.
    BridgeGitStashSectionState stash;
    // The state is filled in anew on each pass, since the selected stash, its detail and the error
    // texts can change without a new snapshot.
    stash.selectedStashID = m_model.selectedGitStashID();
    stash.stashDetail = m_model.gitStashDetail();
    // This and the title come from the members worked out above, not from the model, so they are
    // as recent as the last change of snapshot or selection.
    stash.canCreate = m_canCreateStash;
    stash.createTitle = m_stashCreateTitle;
    stash.isRunning = running;
    stash.isDetailLoading = m_model.isGitStashDetailLoading();
    stash.errorText = m_model.gitStashCommandError();
    stash.detailErrorText = m_model.gitStashDetailError();
    m_stash->setState(shown, stash);
}

} // namespace corvane
