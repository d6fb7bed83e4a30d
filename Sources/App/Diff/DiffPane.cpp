/*
 * Switches one content area between four stacked pages: busy, message, diff and file. Each way of
 * showing something ends by setting state_ and the current page together, so the two must be
 * changed as a pair. Both showDiff overloads lead text through showText, which turns an empty diff
 * into a message. A binary change skips that path and gets a newly made FilePreview on the file
 * page, owned through fileShown.
 */
#include "Diff/DiffPane.h"

#include "Diff/FilePreview.h"
#include "Diff/WrappingLabel.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

DiffPane::DiffPane(QWidget* parent) : QWidget(parent) {
    stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);

    busy = new QWidget(this);
    auto* busyLayout = new QVBoxLayout(busy);
    auto* progress = new QProgressBar(busy);
    progress->setObjectName(QStringLiteral("diffLoading"));
    // Equal minimum and maximum of zero make Qt draw a moving busy bar instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    progress->setAccessibleName(localizedText(QStringLiteral("inspector.files.editor.loading")));
    busyLayout->addWidget(progress, 0, Qt::AlignCenter);
    stack->addWidget(busy);

    // A message names the file: a long name breaks inside itself, within the margins.
    messageLabel = new WrappingLabel(QString(), this);
    messageLabel->setObjectName(QStringLiteral("diffMessage"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setMargin(18);
    messageLabel->setFont(Typography::caption());
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Typography::setColour(messageLabel, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    stack->addWidget(messageLabel);

    diffPage = new QWidget(this);
    auto* diffLayout = new QVBoxLayout(diffPage);
    diffLayout->setContentsMargins(0, 0, 0, 0);
    diffLayout->setSpacing(0);
    noteLabel = new QLabel(diffPage);
    noteLabel->setObjectName(QStringLiteral("diffPartialNote"));
    // Plain text keeps Qt from guessing that a note with angle brackets is rich text.
    noteLabel->setTextFormat(Qt::PlainText);
    noteLabel->setWordWrap(true);
    noteLabel->setFont(Typography::callout());
    noteLabel->setMargin(5);
    noteLabel->setIndent(10);
    Typography::setColour(noteLabel, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    noteLabel->hide();
    diffLayout->addWidget(noteLabel);
    view = new NativeDiffView(diffPage);
    diffLayout->addWidget(view, 1);
    stack->addWidget(diffPage);

    filePage = new QWidget(this);
    filePage->setObjectName(QStringLiteral("diffFilePage"));
    auto* fileLayout = new QVBoxLayout(filePage);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(0);
    fileNote = new QLabel(filePage);
    fileNote->setObjectName(QStringLiteral("diffFileNote"));
    fileNote->setTextFormat(Qt::PlainText);
    fileNote->setWordWrap(true);
    fileNote->setFont(Typography::callout());
    fileNote->setMargin(5);
    fileNote->setIndent(10);
    fileNote->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Typography::setColour(fileNote, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    fileLayout->addWidget(fileNote);
    stack->addWidget(filePage);
    showLoading();
}

void DiffPane::showLoading() {
    state_ = State::loading;
    stack->setCurrentWidget(busy);
    // A picture shown in place of a diff is let go with it.
    delete std::exchange(fileShown, nullptr);
}

void DiffPane::showDiff(const QString& diff, HunkPatchAction stageHunk, HunkPatchAction revertHunk) {
    showText(diff, diff.toUtf8(), std::move(stageHunk), std::move(revertHunk));
}

void DiffPane::showText(const QString& diff, const QByteArray& bytes, HunkPatchAction stageHunk,
                        HunkPatchAction revertHunk) {
    // Emptiness is judged by the text, not the bytes. The state is then message rather than diff,
    // which the ChangeDiff overload checks after the call.
    if (diff.isEmpty()) {
        showMessage(localizedText(QStringLiteral("web.noDiffPreview")));
        return;
    }
    // Handed over with each diff, empty actions included, so a read-only diff replaces the actions
    // of the one before it.
    view->setHunkActions(std::move(stageHunk), std::move(revertHunk));
    view->setDiff(diff, bytes);
    // Removes the note of an earlier partial diff. It is cleared as well as hidden because note()
    // reads the label's text whether or not it is visible.
    noteLabel->clear();
    noteLabel->hide();
    state_ = State::diff;
    stack->setCurrentWidget(diffPage);
}

void DiffPane::showDiff(const ChangeDiff& diff, HunkPatchAction stageHunk, HunkPatchAction revertHunk) {
    // A binary change is settled here, whatever its text holds, and the hunk actions go unused.
    if (diff.binary) {
        // The old preview goes first; otherwise two binary changes in a row would leave two
        // previews in the layout.
        delete std::exchange(fileShown, nullptr);
        fileNote->setText(
            localizedCountText(QStringLiteral("inspector.git.diffPreview.binary"), diff.binary->size));
        fileShown = new FilePreview(diff.binary->path, filePage);
        // layout() returns the base QLayout, which has no addWidget with a stretch factor. The
        // cast holds because the constructor gives filePage a QVBoxLayout.
        static_cast<QVBoxLayout*>(filePage->layout())->addWidget(fileShown, 1);
        state_ = State::file;
        stack->setCurrentWidget(filePage);
        return;
    }
    showText(diff.text, diff.bytes, std::move(stageHunk), std::move(revertHunk));
    // The note comes after showText, which clears it. The state check leaves the note out when an
    // empty text ended up as a message.
    if (state_ == State::diff && diff.start) {
        noteLabel->setText(fileStartNote(*diff.start));
        noteLabel->show();
    }
}

QString DiffPane::note() const {
    return noteLabel->text();
}

void DiffPane::showMessage(const QString& message) {
    messageLabel->setFullText(message);
    state_ = State::message;
    stack->setCurrentWidget(messageLabel);
}

QString DiffPane::message() const {
    // The message label keeps its text while another page is in front, so state() tells whether
    // that message is the one on view.
    return state_ == State::file ? fileNote->text() : messageLabel->fullText();
}

} // namespace corvane
