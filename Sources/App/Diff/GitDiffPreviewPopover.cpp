/*
 * Runs the review of a change set: rows on the left pick a change, and the right side shows its
 * header, file buttons and diff. The selection is kept as an ID; refreshDetail turns it into a
 * change and hands that to GitDiffContentView, which starts a load only when the load ID is new.
 * File buttons act on the change selected at the moment of the click, while hunk actions carry the
 * change they were made for. A hunk revert waits in `pending` until the question sheet is
 * answered.
 */
#include "Diff/GitDiffPreviewPopover.h"

#include "Diff/DiffPane.h"
#include "Diff/FileTree.h"
#include "Diff/GitChangeBadge.h"
#include "Diff/MiddleElidedLabel.h"
#include "Diff/SystemColours.h"
#include "Git/GitText.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/DestructiveButton.h"
#include "Kit/QuestionSheet.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace corvane {
namespace {

// A modified file leaves the switch and takes the plain document symbol below it.
QString kindSymbol(BridgeGitChangeKind kind) {
    switch (kind) {
    case BridgeGitChangeKind::added:
    case BridgeGitChangeKind::untracked:
        return QStringLiteral("plus.circle");
    case BridgeGitChangeKind::deleted:
        return QStringLiteral("minus.circle");
    case BridgeGitChangeKind::renamed:
    case BridgeGitChangeKind::copied:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case BridgeGitChangeKind::conflicted:
        return QStringLiteral("exclamationmark.triangle");
    case BridgeGitChangeKind::modified:
        break;
    }
    return QStringLiteral("doc.text");
}

// The groups match gitStatusBadgeColor, so icon and badge share their hues, but this one goes by
// the parsed kind and the badge by the raw status text.
QColor kindColour(BridgeGitChangeKind kind, const QWidget* themed) {
    switch (kind) {
    case BridgeGitChangeKind::added:
    case BridgeGitChangeKind::untracked:
        return SystemColours::green();
    case BridgeGitChangeKind::deleted:
        return SystemColours::red();
    case BridgeGitChangeKind::conflicted:
        return SystemColours::orange();
    default:
        return CorvaneTheme::color(CorvaneTheme::Colour::accent, themed);
    }
}

// A plain frame draws its line in the palette's WindowText, which is why the border colour is put
// into that role.
QFrame* divider(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, CorvaneTheme::color(CorvaneTheme::Colour::border, parent));
    line->setPalette(palette);
    return line;
}

// Which copy of the file a change shows: a file staged in part is listed twice, once for each.
QString scopeText(BridgeGitChangeScope scope) {
    switch (scope) {
    case BridgeGitChangeScope::staged:
        return localizedText(QStringLiteral("inspector.git.diffPreview.scope.staged"));
    case BridgeGitChangeScope::untracked:
        return localizedText(QStringLiteral("inspector.git.diffPreview.scope.untracked"));
    case BridgeGitChangeScope::workingTree:
        break;
    }
    return localizedText(QStringLiteral("inspector.git.diffPreview.scope.workingTree"));
}

// An empty `path` leaves just the copy's part of the line, which shownDetail measures and then
// appends the shortened path to; the two texts match as long as the localized pattern ends with
// the path.
QString detailText(BridgeGitChangeScope scope, const QString& path) {
    return localizedText(QStringLiteral("inspector.git.diffPreview.row.detail"), QStringLiteral("App"),
                         {scopeText(scope), path});
}

// A plain child widget shows its parent's background until autoFillBackground is on; the fill then
// uses the palette's Window role.
void fill(QWidget* widget, CorvaneTheme::Colour colour) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::color(colour, widget));
    widget->setPalette(palette);
}

// One change of the list: its kind icon, its file name over which copy it shows and its whole path,
// tinted when selected.
class ChangeRow : public QAbstractButton {
public:
    ChangeRow(const BridgeGitScopedChange& change, QWidget* parent)
        : QAbstractButton(parent), change(change), detail(detailText(change.scope, change.path)) {
        setObjectName(QStringLiteral("changeRow"));
        // select() finds out through this property which change a row stands for.
        setProperty("changeID", change.id());
        setAccessibleName(localizedText(QStringLiteral("inspector.git.diffPreview.row.accessibleName"),
                                        QStringLiteral("App"), {change.path, scopeText(change.scope)}));
        // The whole line, however narrow the list cuts it.
        setToolTip(detail);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The two text lines, 1 px between them and 6 px above and below, the same numbers
        // paintEvent lays out with: lines of 14 and 13 px give 40, and the margins leave 28 to be
        // split into 14, 1 and 13.
        setFixedHeight(QFontMetrics(Typography::font(11)).height() +
                       QFontMetrics(Typography::font(10)).height() + 1 + 12);
    }
    void setSelected(bool value) {
        selected = value;
        update();
    }
    bool isSelected() const { return selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An unselected row paints no background, so the list's surface colour shows through.
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(shape, CorvaneTheme::withOpacity(
                                        CorvaneTheme::color(CorvaneTheme::Colour::accent, this), 0.12));
        }
        const QRect inner = rect().adjusted(8, 6, -8, -6);
        painter.drawPixmap(inner.left() + 1, inner.center().y() - 6,
                           SymbolIcons::pixmap(kindSymbol(change.kind), kindColour(change.kind, this), 12,
                                               devicePixelRatioF()));
        // The icon has a 15 px column and a 6 px gap after it. In a row 174 px wide, `inner` runs
        // from 8 to 165, the text starts at 29 and has 136 px.
        const int textLeft = inner.left() + 15 + 6;
        const QFont nameFont = Typography::font(11, Typography::Weight::semibold);
        const QFont pathFont = Typography::font(10);
        const int nameHeight = QFontMetrics(nameFont).height();
        painter.setFont(nameFont);
        painter.setPen(CorvaneTheme::color(CorvaneTheme::Colour::ink, this));
        const int textWidth = inner.right() - textLeft;
        painter.drawText(
            QRect(textLeft, inner.top(), textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(nameFont).elidedText(changeFileName(change.path), Qt::ElideRight, textWidth));
        painter.setFont(pathFont);
        painter.setPen(CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
        painter.drawText(
            QRect(textLeft, inner.top() + nameHeight + 1, textWidth, inner.height() - nameHeight - 1),
            Qt::AlignLeft | Qt::AlignVCenter, shownDetail(QFontMetrics(pathFont), textWidth));
    }

private:
    // The copy stays whole: only the path gives up its middle to a narrow list.
    QString shownDetail(const QFontMetrics& metrics, int width) const {
        // With 136 px and a copy of 60, the path gets 76. With a copy of 120 only 16 are left,
        // less than three 8 px ellipses, so the whole line is cut at its right end instead. A copy
        // wider than the row makes `room` negative and takes that same branch.
        const QString copy = detailText(change.scope, QString());
        const int room = width - metrics.horizontalAdvance(copy);
        if (room < metrics.horizontalAdvance(QStringLiteral("…")) * 3)
            return metrics.elidedText(detail, Qt::ElideRight, width);
        return copy + metrics.elidedText(change.path, Qt::ElideMiddle, room);
    }

    // The row's own copy: a replaced request does not touch what a row still waiting for its
    // deletion would paint.
    BridgeGitScopedChange change;
    // The line under the name: the copy and the path.
    QString detail;
    bool selected = false;
};

} // namespace

GitDiffContentView::GitDiffContentView(QString root, DiffLoaders loaders, QWidget* parent)
    : QWidget(parent), root(std::move(root)), loaders(std::move(loaders)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pane_ = new DiffPane(this);
    layout->addWidget(pane_);
}

// Starts a load unless this change is already shown or loading for the same refresh ID. In that
// case the new hunk actions are dropped as well, and those given with the first call stay in use.
void GitDiffContentView::showChange(const BridgeGitScopedChange& change, const QUuid& refreshID,
                                    HunkPatchAction stageHunk, HunkPatchAction revertHunk) {
    const QString id = diffLoadID(change, refreshID);
    if (id == currentLoadID)
        return;
    currentLoadID = id;
    // Each accepted call gets its own number. If load 1 is still running when load 2 starts, its
    // result finds loadGeneration at 2 and is dropped. Counting up before the unreadable path
    // check also keeps an older load from replacing that message.
    const quint64 generation = ++loadGeneration;
    pane_->showLoading();
    // A scope offers only the hunk actions git can apply to it.
    if (change.scope != BridgeGitChangeScope::workingTree)
        stageHunk = {};
    // Together with the test above, a working tree change keeps both actions, a staged one only
    // the revert, and an untracked one neither.
    if (change.scope == BridgeGitChangeScope::untracked)
        revertHunk = {};
    // No load is started for such a path. diffShown is still emitted, here before the call
    // returns, so a listener waiting for the pane to settle hears of this outcome too.
    if (isUnreadableGitPath(change.path)) {
        pane_->showMessage(unreadablePathDiffRefusal(change.path));
        emit diffShown();
        return;
    }
    // The load can finish after the view is gone, so the continuation tests this pointer before it
    // reads the generation.
    QPointer<GitDiffContentView> self(this);
    loaders.changeDiff(root, fileChangeOf(change))
        .then([self, generation, stageHunk = std::move(stageHunk),
               revertHunk = std::move(revertHunk)](const ChangeDiff& diff) {
            if (!self || self->loadGeneration != generation)
                return;
            self->pane_->showDiff(diff, stageHunk, revertHunk);
            emit self->diffShown();
        });
}

GitDiffPreviewPopover::GitDiffPreviewPopover(BridgeGitDiffPreviewRequest request, DiffPreviewActions actions,
                                             DiffLoaders loaders, QWidget* parent)
    : QWidget(parent), request_(std::move(request)), actions(std::move(actions)) {
    setObjectName(QStringLiteral("gitDiffPreviewPopover"));
    // The size it is drawn for, not a fixed one: on a screen narrower than that it gives way, as far as
    // its list, buttons and lines let it, rather than run past the screen's edge.
    setMaximumSize(sizeHint());
    fill(this, CorvaneTheme::Colour::raised);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* list = new QScrollArea(this);
    list->setObjectName(QStringLiteral("changeList"));
    list->setFixedWidth(190);
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listContent = new QWidget(list);
    fill(listContent, CorvaneTheme::Colour::surface);
    listLayout = new QVBoxLayout(listContent);
    listLayout->setContentsMargins(8, 8, 8, 8);
    listLayout->setSpacing(2);
    list->setWidget(listContent);
    root->addWidget(list);
    root->addWidget(divider(this, true));

    detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("changeDetail"));
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    header = new QWidget(detail);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 9, 12, 9);
    headerLayout->setSpacing(8);
    kindIcon = new QLabel(header);
    headerLayout->addWidget(kindIcon);
    pathLabel = new MiddleElidedLabel(QString(), header);
    pathLabel->setObjectName(QStringLiteral("changePath"));
    pathLabel->setFont(Typography::font(12, Typography::Weight::semibold));
    Typography::setColour(pathLabel, CorvaneTheme::color(CorvaneTheme::Colour::ink, this));
    headerLayout->addWidget(pathLabel, 1);
    // A fixed place in the header for the badge, which refreshDetail replaces for each change. The
    // slot needs its layout from the start, as refreshDetail takes the old item out of it.
    badgeSlot = new QWidget(header);
    auto* badgeLayout = new QHBoxLayout(badgeSlot);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(badgeSlot);
    // Buttons join the header in the order of the calls, after the badge.
    const auto fileButton = [this, headerLayout](const char* name, const char* key) {
        auto* button = new QPushButton(localizedText(QString::fromLatin1(key)), header);
        button->setObjectName(QString::fromLatin1(name));
        button->setFont(Typography::font(11));
        headerLayout->addWidget(button);
        return button;
    };
    stageButton = fileButton("stageFileButton", "inspector.git.diffPreview.stageFile");
    unstageButton = fileButton("unstageFileButton", "inspector.git.diffPreview.unstageFile");
    discardButton = fileButton("discardFileButton", "inspector.git.diffPreview.revertFile");
    showAsDestructive(discardButton);
    // Looks up the selection when clicked, not when connected, so one connection serves whichever
    // change is shown. The action takes a list and gets exactly one change; with no change or an
    // unset action the click does nothing.
    const auto act = [this](const std::function<void(const QList<BridgeGitScopedChange>&)>& action) {
        if (const std::optional<BridgeGitScopedChange> change = selectedChange(); change && action)
            action({*change});
    };
    // `this->` picks the member: the constructor's parameter of the same name has been moved from
    // and is gone by the time of a click.
    connect(stageButton, &QPushButton::clicked, this, [this, act] { act(this->actions.stage); });
    connect(unstageButton, &QPushButton::clicked, this, [this, act] { act(this->actions.unstage); });
    connect(discardButton, &QPushButton::clicked, this, [this, act] { act(this->actions.discard); });
    detailLayout->addWidget(header);
    detailLayout->addWidget(divider(detail, false));
    // The root is read from the member because the `request` parameter has been moved from. The
    // view has to exist before refreshDetail runs below.
    content = new GitDiffContentView(request_.root, std::move(loaders), detail);
    detailLayout->addWidget(content, 1);
    root->addWidget(detail, 1);

    // On appearing the first change is picked.
    if (!request_.changes.isEmpty())
        selectedID = request_.changes.first().id();
    rebuildList();
    refreshDetail();
}

GitDiffPreviewPopover::~GitDiffPreviewPopover() = default;

// An ID the request no longer lists falls back to the first change, so the result is empty only
// when there are no changes.
std::optional<BridgeGitScopedChange> GitDiffPreviewPopover::selectedChange() const {
    return selectedChangeOf(request_, selectedID);
}

void GitDiffPreviewPopover::setRequest(const BridgeGitDiffPreviewRequest& request) {
    // Compared before the assignment below, which would otherwise leave the new request compared
    // with itself.
    const bool sameIdentity = request.id() == request_.id();
    request_ = request;
    // Set before refreshDetail, whose load runs in this root.
    content->setRoot(request_.root);
    if (!sameIdentity) {
        // Other changes make the open question void, so the waiting patch and its sheet both go.
        // With the same identity they stay, and a refresh after a git command does not close a
        // question the user is still reading.
        pending.reset();
        delete confirmation.data();
        // The change the reader is looking at stays in view while the list around it changes.
        const bool kept =
            selectedID && std::any_of(request_.changes.cbegin(), request_.changes.cend(),
                                      [&](const auto& change) { return change.id() == *selectedID; });
        if (!kept)
            selectedID = request_.changes.isEmpty() ? std::nullopt
                                                    : std::optional<QString>(request_.changes.first().id());
    }
    // Both steps run for the same identity too: a renewed refresh ID then gives a new load ID and
    // the diff is read again, while an unchanged one leaves the pane as it is.
    rebuildList();
    refreshDetail();
}

void GitDiffPreviewPopover::select(const QString& changeID) {
    selectedID = changeID;
    // The rows stay: the one clicked is still inside its own click handler.
    const std::optional<BridgeGitScopedChange> selected = selectedChange();
    // ChangeRow has no Q_OBJECT, so the rows are found as buttons by their object name; the cast
    // below relies on nothing but a ChangeRow carrying that name under listContent.
    for (QAbstractButton* button : listContent->findChildren<QAbstractButton*>(QStringLiteral("changeRow"))) {
        auto* row = static_cast<ChangeRow*>(button);
        // Compared with the resolved change, not with `changeID`: for an unknown ID the first row
        // is marked, the same one the detail side falls back to.
        row->setSelected(selected && row->property("changeID").toString() == selected->id());
    }
    refreshDetail();
}

void GitDiffPreviewPopover::rebuildList() {
    // takeAt hands over the layout item, which does not own its widget, so each is disposed of
    // separately. The closing stretch is an item without a widget.
    while (QLayoutItem* item = listLayout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            // deleteLater lets a row that is still handling an event live until control is back in
            // the event loop; hiding it keeps it from showing among the new rows until then.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const std::optional<BridgeGitScopedChange> selected = selectedChange();
    for (const BridgeGitScopedChange& change : request_.changes) {
        auto* row = new ChangeRow(change, listContent);
        row->setSelected(selected && selected->id() == change.id());
        // Captured by value, since the click comes long after the loop's reference has ended.
        const QString id = change.id();
        connect(row, &QAbstractButton::clicked, this, [this, id] { select(id); });
        listLayout->addWidget(row);
    }
    // The scroll area stretches its content to the viewport; this takes up the spare height so
    // that a short list stays at the top.
    listLayout->addStretch(1);
}

void GitDiffPreviewPopover::refreshDetail() {
    const std::optional<BridgeGitScopedChange> change = selectedChange();
    // Without changes the whole right side is hidden and the rest of the method, which needs a
    // change, is skipped.
    header->setVisible(bool(change));
    content->setVisible(bool(change));
    if (!change)
        return;
    kindIcon->setPixmap(SymbolIcons::pixmap(kindSymbol(change->kind), kindColour(change->kind, this), 14,
                                            devicePixelRatioF()));
    pathLabel->setFullText(change->path);
    // A badge takes its status only when constructed, so a new one is made each time. The layout
    // item goes first and the widget after it; on the first call takeAt returns null, and deleting
    // that does nothing.
    delete badgeSlot->layout()->takeAt(0);
    qDeleteAll(badgeSlot->findChildren<GitChangeBadge*>());
    badgeSlot->layout()->addWidget(new GitChangeBadge(change->rawStatus, badgeSlot));
    stageButton->setEnabled(change->isUnstaged());
    // Tests the staged scope itself, while staging and discarding both follow isUnstaged.
    unstageButton->setEnabled(change->scope == BridgeGitChangeScope::staged);
    discardButton->setEnabled(change->isUnstaged());

    // The hunk actions keep this copy, so a patch goes out with the change it was cut from even if
    // another row has been selected since.
    const BridgeGitScopedChange shown = *change;
    // The actions travel into the load's continuation, which may outlive the popover.
    QPointer<GitDiffPreviewPopover> self(this);
    content->showChange(
        shown, request_.refreshID,
        [self, shown](const QByteArray& patch) {
            if (self && self->actions.stageHunk)
                self->actions.stageHunk(shown, patch);
        },
        [self, shown](const QByteArray& patch) {
            if (self)
                self->requestRevert(shown, patch);
        });
}

// Asks before a hunk is reverted. A question still open is deleted first, so there is one sheet at
// a time and `pending` belongs to the one on screen.
void GitDiffPreviewPopover::requestRevert(const BridgeGitScopedChange& change, const QByteArray& patch) {
    delete confirmation.data();
    pending = BridgeGitPendingHunkRevert{QUuid::createUuid(), change, patch};
    using Kind = QuestionChoice::Kind;
    // Return keeps the hunk: reverting takes the red button itself.
    confirmation = new QuestionSheet(
        {.objectName = QStringLiteral("hunkRevertConfirmation"),
         .title = localizedText(QStringLiteral("inspector.git.diffPreview.revertHunk.title")),
         .message = localizedText(QStringLiteral("inspector.git.diffPreview.revertHunk.message"),
                                  QStringLiteral("App"), {change.path}),
         .choices = {{localizedText(QStringLiteral("inspector.git.discard.cancel")),
                      QStringLiteral("hunkRevertCancel"), Kind::cancel},
                     {localizedText(QStringLiteral("inspector.git.diffPreview.revertHunk.confirm")),
                      QStringLiteral("hunkRevertConfirm"), Kind::destructive}},
         .defaultChoice = 0},
        this);
    // The index follows the order of `choices`: 1 is the red confirm button, and every other value
    // counts as a cancel.
    connect(confirmation, &QuestionSheet::chosen, this, [this](qsizetype choice) {
        if (choice == 1)
            confirmRevert();
        else
            cancelRevert();
    });
    confirmation->present();
}

void GitDiffPreviewPopover::confirmRevert() {
    if (!pending)
        return;
    // Taken out and cleared before the action runs: the action may hand in a new request or ask
    // again, and what that leaves in `pending` must not be wiped afterwards, nor this patch sent
    // twice.
    const BridgeGitPendingHunkRevert taken = *pending;
    pending.reset();
    if (actions.revertHunk)
        actions.revertHunk(taken.change, taken.patch);
}

void GitDiffPreviewPopover::cancelRevert() {
    pending.reset();
}

} // namespace corvane
