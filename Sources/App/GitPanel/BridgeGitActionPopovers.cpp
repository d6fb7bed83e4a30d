/*
 * Builds the commit, push and branch-with-changes popovers of the git action bar and turns what is
 * entered in them into calls on the bar's actions. The base class supplies the frame, the header
 * and the button row; a subclass fills the column between them and wires the confirm button.
 * Drafts go out through the bar's write callbacks and selections into references the bar returns,
 * so a popover can delete itself on close. refresh() copies the bar's state into the controls, and
 * the submit methods check that state again before they act and close.
 */
#include "GitPanel/BridgeGitActionPopovers.h"

#include "Diff/WrappingLabel.h"
#include "Git/GitRefNameCheck.h"
#include "GitPanel/BridgeGitActionBarView.h"
#include "GitPanel/BridgeGitNewBranchPopover.h"
#include "GitPanel/GitPanelColours.h"
#include "GitPanel/GitPanelRules.h"
#include "GitPanel/GitPushTargets.h"
#include "Kit/FocusedWheel.h"
#include "Kit/PlainTextLabel.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Kit/WrappedTextFit.h"
#include "Localization/LocalizedText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

QLabel* captionLabel(QWidget* parent, const QString& name) {
    auto* label = plainTextLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFont(Typography::caption());
    Typography::setColour(label, GitPanelColours::secondaryInk(parent));
    return label;
}

} // namespace

// Qt::Popup makes a click outside close the frame, and WA_DeleteOnClose then deletes it, so a
// pointer kept to a closed popover goes stale. The bar is the parent, which keeps m_bar valid for
// as long as the popover lives. Subclass constructors append to m_column below the header added
// here, and their order of calls is the order on screen.
BridgeGitActionPopover::BridgeGitActionPopover(BridgeGitActionBarView* bar, const QString& name, int width,
                                               int spacing, const QString& symbol, const QString& titleKey)
    : QFrame(bar, Qt::Popup), m_bar(bar), m_column(new QVBoxLayout(this)) {
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(width);
    keepWrappedTextWhole(this);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(spacing);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::pixmap(symbol, GitPanelColours::accent(this), 13, devicePixelRatioF()));
    auto* title = new QLabel(localizedText(titleKey), this);
    title->setFont(Typography::font(12, Typography::Weight::bold));
    header->addWidget(icon);
    header->addWidget(title, 1);
    m_column->addLayout(header);
}

// Reached for keys the focused child has not used itself. Escape leaves the way Cancel does,
// without submitting.
void BridgeGitActionPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

// Ends the column with Cancel and confirm. Cancel is wired here, but the confirm button is
// returned unconnected: the subclass has to connect it to its own submit method and keep the
// pointer for refresh().
QPushButton* BridgeGitActionPopover::addButtonRow(const QString& cancelKey, const QString& confirmKey,
                                                  const QString& confirmName) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(localizedText(cancelKey), this);
    // Needs the object name the constructor has set: gitPushPopover gives gitPushPopoverCancel.
    cancel->setObjectName(objectName() + QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    auto* confirm = new QPushButton(localizedText(confirmKey), this);
    confirm->setObjectName(confirmName);
    // Return finds a default button by itself in a QDialog, not in a QFrame, so the popovers with
    // a line edit connect returnPressed as well.
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    m_column->addLayout(row);
    return confirm;
}

// Commit.

BridgeGitCommitPopover::BridgeGitCommitPopover(BridgeGitActionBarView* bar)
    : BridgeGitActionPopover(bar, QStringLiteral("gitCommitPopover"), 280, 8,
                             QStringLiteral("checkmark.seal"), QStringLiteral("inspector.git.action.commit")),
      m_message(new QLineEdit(this)) {
    m_message->setObjectName(QStringLiteral("gitCommitMessage"));
    m_message->setPlaceholderText(text("inspector.git.commit.placeholder"));
    m_message->setAccessibleName(m_message->placeholderText());
    // Starts from the stored draft, or empty when no reader is set. setText() does not emit
    // textEdited, so loading the draft does not write it back.
    m_message->setText(bar->actions().readCommitMessage ? bar->actions().readCommitMessage() : QString());
    m_column->addWidget(m_message);
    m_confirm =
        addButtonRow(QStringLiteral("inspector.git.commit.cancel"),
                     QStringLiteral("inspector.git.commit.confirm"), QStringLiteral("gitCommitConfirm"));
    // Hands over the draft as it is typed, so it can outlive a popover dismissed without a commit.
    // refresh() follows because the edit may have made the message blank or ended its being blank.
    connect(m_message, &QLineEdit::textEdited, this, [this](const QString& message) {
        if (m_bar->actions().writeCommitMessage)
            m_bar->actions().writeCommitMessage(message);
        refresh();
    });
    connect(m_message, &QLineEdit::returnPressed, this, &BridgeGitCommitPopover::submit);
    connect(m_confirm, &QPushButton::clicked, this, &BridgeGitCommitPopover::submit);
    // Uses m_confirm, so it has to come after addButtonRow().
    refresh();
    m_message->setFocus();
}

// Blank counts as empty: three spaces trim to nothing and leave the confirm button off.
void BridgeGitCommitPopover::refresh() {
    m_message->setEnabled(!m_bar->isRunning());
    m_confirm->setEnabled(!m_bar->isRunning() && !m_message->text().trimmed().isEmpty());
}

// The message goes as typed: the inspector trims it, and keeps it as typed should the commit fail.
void BridgeGitCommitPopover::submit() {
    // Checked again because returnPressed comes straight from the field and bypasses the confirm
    // button, whose disabled state would have stopped a blank message.
    if (m_bar->isRunning() || m_message->text().trimmed().isEmpty())
        return;
    if (m_bar->actions().commit)
        m_bar->actions().commit(m_message->text());
    close();
}

// Push.

BridgeGitPushPopover::BridgeGitPushPopover(BridgeGitActionBarView* bar)
    : BridgeGitActionPopover(bar, QStringLiteral("gitPushPopover"), 310, 10,
                             QStringLiteral("arrow.up.to.line.compact"),
                             QStringLiteral("inspector.git.push.title")),
      m_remote(new QComboBox(this)), m_sameBranch(new QCheckBox(text("inspector.git.push.sameBranch"), this)),
      m_hint(captionLabel(this, QStringLiteral("gitPushHint"))),
      m_targetTitle(new QLabel(text("inspector.git.push.targetBranch"), this)),
      m_target(new QComboBox(this)) {
    m_remote->setObjectName(QStringLiteral("gitPushRemote"));
    m_remote->setAccessibleName(text("inspector.git.push.remote"));
    m_sameBranch->setObjectName(QStringLiteral("gitPushSameBranch"));
    m_target->setObjectName(QStringLiteral("gitPushTarget"));
    m_target->setAccessibleName(text("inspector.git.push.targetBranch"));
    takeWheelOnlyWhenFocused(m_remote);
    takeWheelOnlyWhenFocused(m_target);
    auto* remoteRow = new QHBoxLayout;
    remoteRow->addWidget(new QLabel(text("inspector.git.push.remote"), this));
    remoteRow->addWidget(m_remote, 1);
    m_column->addLayout(remoteRow);
    m_column->addWidget(m_sameBranch);
    m_column->addWidget(m_hint);
    m_targetTitle->setObjectName(QStringLiteral("gitPushTargetTitle"));
    m_targetTitle->setBuddy(m_target);
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(m_targetTitle);
    targetRow->addWidget(m_target, 1);
    m_column->addLayout(targetRow);
    m_confirm = addButtonRow(QStringLiteral("inspector.git.commit.cancel"),
                             QStringLiteral("inspector.git.action.push"), QStringLiteral("gitPushConfirm"));

    // activated is emitted for a choice made by the user, not for the clear() and
    // setCurrentIndex() calls in refresh(), so this handler needs no m_refreshing check. The
    // targets depend on the remote, hence the refresh.
    connect(m_remote, &QComboBox::activated, this, [this](int row) {
        selectPushRemote(m_bar->snapshot(), m_bar->pushSelection(), m_remote->itemData(row).toString());
        refresh();
    });
    // toggled also fires when refresh() calls setChecked() with a different value. Without the
    // guard that would write the selection back and start refresh() again from inside itself.
    connect(m_sameBranch, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing)
            return;
        m_bar->pushSelection().usesCurrentBranchName = on;
        refresh();
    });
    connect(m_target, &QComboBox::activated, this, [this](int row) {
        m_bar->pushSelection().targetID = m_target->itemData(row).toString();
        refresh();
    });
    connect(m_confirm, &QPushButton::clicked, this, &BridgeGitPushPopover::submit);
    refresh();
}

// Rebuilds the lists instead of patching them, so remotes or branches that came or went since the
// last call are picked up. The two m_refreshing lines must stay paired: an early return between
// them would leave the same-branch switch without effect.
void BridgeGitPushPopover::refresh() {
    m_refreshing = true;
    const BridgeGitRepositorySnapshot& snapshot = m_bar->snapshot();
    const GitPushSelection& selection = m_bar->pushSelection();
    const bool running = m_bar->isRunning();
    const auto remote = effectivePushRemoteName(snapshot, selection);

    m_remote->clear();
    for (const BridgeGitRemote& entry : snapshot.remotes)
        m_remote->addItem(entry.name, entry.name);
    // The list is new, so the row is found again by name. The index is -1, no selection, when no
    // remote is in effect or its name is not listed.
    m_remote->setCurrentIndex(remote ? m_remote->findData(*remote) : -1);
    m_remote->setEnabled(!running);
    m_sameBranch->setChecked(selection.usesCurrentBranchName);
    m_sameBranch->setEnabled(!running);

    const QList<BridgeGitPushTarget> targets = pushTargetsForRemote(snapshot, selection);
    const auto target = effectivePushTarget(snapshot, selection);
    // Three cases share the space below the switch. With the same branch name the hint gives
    // remote and branch; without it and without targets the hint says there are none; otherwise
    // the hint hides and the target box shows. With the switch off and two targets, for example,
    // the box is visible and the hint is not.
    if (selection.usesCurrentBranchName) {
        m_hint->setText(text("inspector.git.push.sameBranchHint",
                             {remote.value_or(QString()), snapshot.branch.value_or(QString())}));
    } else if (targets.isEmpty()) {
        m_hint->setText(text("inspector.git.push.noRemoteBranches"));
    }
    m_hint->setVisible(selection.usesCurrentBranchName || targets.isEmpty());
    m_target->clear();
    for (const BridgeGitPushTarget& entry : targets)
        m_target->addItem(entry.id(), entry.id());
    m_target->setCurrentIndex(target ? m_target->findData(target->id()) : -1);
    m_target->setVisible(!selection.usesCurrentBranchName && !targets.isEmpty());
    // Asks whether the box would show once the popover does. isVisible() is false during the
    // constructor's refresh(), as the popover is not on screen yet, and would hide the title
    // beside a box that then appears.
    m_targetTitle->setVisible(m_target->isVisibleTo(this));
    m_target->setEnabled(!running);
    m_confirm->setEnabled(canSubmitPush(snapshot, selection, running));
    m_refreshing = false;
}

void BridgeGitPushPopover::submit() {
    // Built from the bar's state at this moment, not from what the controls show. Without a
    // request the popover stays open.
    const auto request = pushRequest(m_bar->snapshot(), m_bar->pushSelection(), m_bar->isRunning());
    if (!request)
        return;
    if (m_bar->actions().push)
        m_bar->actions().push(*request);
    close();
}

// Branch with changes.

BridgeGitBranchWithChangesPopover::BridgeGitBranchWithChangesPopover(BridgeGitActionBarView* bar)
    : BridgeGitActionPopover(bar, QStringLiteral("gitBranchWithChangesPopover"), 320, 10,
                             QStringLiteral("arrow.triangle.branch"),
                             QStringLiteral("inspector.git.branch.create.withChanges")),
      m_target(new QComboBox(this)),
      m_move(new QPushButton(text("inspector.git.branch.moveWithChanges.confirm"), this)),
      m_name(new QLineEdit(this)) {
    QLabel* summary = captionLabel(this, QStringLiteral("gitMoveSummary"));
    summary->setText(text("inspector.git.branch.moveWithChanges.summary"));
    m_column->addWidget(summary);
    QLabel* targetTitle = captionLabel(this, QStringLiteral("gitMoveTargetTitle"));
    targetTitle->setText(text("inspector.git.branch.moveWithChanges.target"));
    m_column->addWidget(targetTitle);
    m_target->setObjectName(QStringLiteral("gitMoveTarget"));
    m_target->setAccessibleName(targetTitle->text());
    takeWheelOnlyWhenFocused(m_target);
    m_column->addWidget(m_target);
    m_move->setObjectName(QStringLiteral("gitMoveChanges"));
    m_move->setIcon(SymbolIcons::icon(QStringLiteral("arrow.right"), GitPanelColours::ink(this)));
    m_column->addWidget(m_move);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    m_column->addWidget(divider);
    m_name->setObjectName(QStringLiteral("gitBranchWithChangesName"));
    m_name->setPlaceholderText(text("inspector.git.branch.create.placeholder"));
    m_name->setAccessibleName(m_name->placeholderText());
    m_name->setText(bar->actions().readNewBranchName ? bar->actions().readNewBranchName() : QString());
    m_column->addWidget(m_name);
    m_refusal = gitRefusalLabel(this, QStringLiteral("gitBranchWithChangesRefusal"));
    m_column->addWidget(m_refusal);
    // The hint has the popover's width to itself: beside the buttons it wrapped into a clipped column.
    QLabel* hintLabel = captionLabel(this, QStringLiteral("gitNewBranchHint"));
    hintLabel->setText(text("inspector.git.branch.moveWithChanges.newBranchHint"));
    m_column->addWidget(hintLabel);
    m_create = addButtonRow(QStringLiteral("inspector.git.branch.create.cancel"),
                            QStringLiteral("inspector.git.branch.create.confirm"),
                            QStringLiteral("gitCreateBranchWithChanges"));

    // The choice is stored through the reference the bar returns, so it is kept after this popover
    // is gone. Both submit methods read it from there, not from the box.
    connect(m_target, &QComboBox::activated, this, [this](int row) {
        m_bar->selectedMoveBranchID() = m_target->itemData(row).toString();
        refresh();
    });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& name) {
        if (m_bar->actions().writeNewBranchName)
            m_bar->actions().writeNewBranchName(name);
        // The refusal was about the name as it stood, so an edit takes it away until
        // submitNewBranch() judges the new one.
        m_refusal->hide();
        refresh();
    });
    connect(m_name, &QLineEdit::returnPressed, this, &BridgeGitBranchWithChangesPopover::submitNewBranch);
    connect(m_move, &QPushButton::clicked, this, &BridgeGitBranchWithChangesPopover::submitMove);
    connect(m_create, &QPushButton::clicked, this, &BridgeGitBranchWithChangesPopover::submitNewBranch);
    refresh();
    // The one field to type in: a popup hands no key to anything it has not been told to focus.
    m_name->setFocus();
}

void BridgeGitBranchWithChangesPopover::refresh() {
    m_refreshing = true;
    const BridgeGitRepositorySnapshot& snapshot = m_bar->snapshot();
    const bool running = m_bar->isRunning();
    const auto target = effectiveMoveTarget(snapshot, m_bar->selectedMoveBranchID());
    m_target->clear();
    // The current branch is marked in the item's text, while the id goes into its data, so the
    // lookup below does not depend on the wording.
    for (const BridgeGitBranch& branch : snapshot.localBranches())
        m_target->addItem(branch.isCurrent
                              ? text("inspector.git.branch.moveWithChanges.currentTarget", {branch.name})
                              : branch.name,
                          branch.id());
    m_target->setCurrentIndex(target ? m_target->findData(target->id()) : -1);
    m_target->setEnabled(m_target->count() > 0 && !running);
    // has_value() is part of canAct, so the next line reads target->isCurrent after that test has
    // passed. With the current branch as target, Move is off while Create can still be used: the
    // name "topic" turns it on.
    const bool canAct = !running && m_bar->canCreateBranchWithChanges() && target.has_value();
    m_move->setEnabled(canAct && !target->isCurrent);
    m_name->setEnabled(!running);
    m_create->setEnabled(canAct && !m_name->text().trimmed().isEmpty());
    m_refreshing = false;
}

void BridgeGitBranchWithChangesPopover::submitMove() {
    // Works out the target afresh and repeats the conditions of refresh(), since the bar's state
    // may have changed after the buttons were last updated.
    const auto target = effectiveMoveTarget(m_bar->snapshot(), m_bar->selectedMoveBranchID());
    if (m_bar->isRunning() || !m_bar->canCreateBranchWithChanges() || !target || target->isCurrent)
        return;
    if (m_bar->actions().moveChangesToBranch)
        m_bar->actions().moveChangesToBranch(*target);
    close();
}

// The name is not handed over: the inspector reads the same text, trimmed, itself.
void BridgeGitBranchWithChangesPopover::submitNewBranch() {
    // Return in the name field lands here too, whatever the state of the Create button, so the
    // conditions are tested again. Unlike submitMove(), this accepts the current branch as target.
    const auto target = effectiveMoveTarget(m_bar->snapshot(), m_bar->selectedMoveBranchID());
    if (m_bar->isRunning() || !m_bar->canCreateBranchWithChanges() || !target ||
        m_name->text().trimmed().isEmpty())
        return;
    // A name git would refuse keeps the popover open with what was typed.
    if (const QString name = m_name->text().trimmed(); !isAcceptableRefName(name)) {
        // Check and message both use the trimmed name, so spaces around it are not what gets it
        // refused. Focus goes back to the field because a click on Create may have taken it away.
        m_refusal->setFullText(text("inspector.git.branch.create.invalidName", {name}));
        m_refusal->show();
        m_name->setFocus();
        return;
    }
    if (m_bar->actions().createBranchWithChanges)
        m_bar->actions().createBranchWithChanges(*target);
    close();
}

} // namespace corvane
