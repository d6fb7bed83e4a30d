/*
 * Decides whether a file of the tree can be edited, shows it in a fixed-size panel and writes
 * edits back. The constructor builds the header, a stack of pages and the footer, then loads the
 * file at once; the result picks the page: editor, read-only view or reason for failure. Each edit
 * reaches `text`, and its difference from `savedText` is what counts as unsaved. That difference,
 * the load state and the last error drive the labels and buttons. Save and Cancel end in the same
 * signal, while an owner that closes the panel itself asks requestClose first.
 */
#include "Diff/FileEditorPopover.h"

#include "Diff/CodeEditor.h"
#include "Diff/FileDiffPreview.h"
#include "Diff/FilePreview.h"
#include "Diff/GitChangeBadge.h"
#include "Diff/MiddleElidedLabel.h"
#include "Diff/WrappingLabel.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/DesktopOpener.h"
#include "Kit/ElidedLabel.h"
#include "Kit/QuestionSheet.h"
#include "Kit/SymbolIcons.h"
#include "Kit/Typography.h"
#include "Localization/LocalizedText.h"
#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

// The text for an errno value. Take the code before another call can change errno; strerror
// answers in the locale's encoding, hence the local 8-bit conversion.
QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// A plain frame line is drawn in the WindowText colour, so the border colour goes into that
// palette role.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, CorvaneTheme::color(CorvaneTheme::Colour::border, parent));
    line->setPalette(palette);
    return line;
}

} // namespace

// Sorts the path by a chain of checks. What merely cannot be edited (a folder, a missing or large
// file, bytes that are no text) ends as quickLook, while a file that cannot be opened or read ends
// as failed with the system's reason.
FileEditorLoad loadEditableFile(const QString& path, bool isDirectory) {
    using State = BridgeFileEditorLoadState;
    if (isDirectory)
        return {State::quickLook, {}, {}, {}};
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file may still be edited. The limit
    // itself is allowed: 2000000 bytes pass, 2000001 do not.
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kEditableFileByteLimit)
        return {State::quickLook, {}, {}, {}};
    // Non-blocking, and checked again once open: the entry may have been swapped for a pipe meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {State::failed, {}, {}, systemError(errno)};
    // On success the QFile owns the descriptor and closes it on each return below; when its open
    // fails it has not taken it, so the descriptor is closed by hand.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {State::failed, {}, {}, file.errorString()};
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {State::quickLook, {}, {}, {}};
    // One byte more than the limit is asked for, so a file that grew after the size check shows
    // itself: 2000001 bytes read means too large, without reading the rest.
    const QByteArray bytes = file.read(kEditableFileByteLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return {State::failed, {}, {}, file.errorString()};
    if (bytes.size() > kEditableFileByteLimit || bytes.contains('\0'))
        return {State::quickLook, {}, {}, {}};
    std::optional<EditableText> decoded = EditableText::decode(bytes);
    if (!decoded)
        return {State::quickLook, {}, {}, {}};
    // Copied out first: the return moves `decoded` away, and its text goes with it.
    const QString text = decoded->text();
    return {State::editable, text, std::move(decoded), {}};
}

std::expected<void, QString> saveEditedFile(const QString& path, const QByteArray& bytes) {
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        // canonicalFilePath follows the whole chain of links and is empty when it ends at nothing;
        // such a save fails with "no such file" and creates nothing.
        target = info.canonicalFilePath();
        if (target.isEmpty())
            return std::unexpected(QStringLiteral("%1: %2").arg(path, systemError(ENOENT)));
    }
    // Read before the write, while the old file is still in place; a target that no longer exists
    // gives the empty set.
    const QFileDevice::Permissions permissions =
        QFileInfo::exists(target) ? QFile::permissions(target) : QFileDevice::Permissions{};
    return writeFileAtomically(target, bytes, permissions);
}

FileEditorPopover::FileEditorPopover(BridgeInspectorFileNode node, DiffLoaders loaders, QWidget* parent)
    : QWidget(parent), item(std::move(node)), loaders(std::move(loaders)) {
    setObjectName(QStringLiteral("fileEditorPopover"));
    setFixedSize(680, 520);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::color(CorvaneTheme::Colour::raised, this));
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 9, 12, 9);
    headerLayout->setSpacing(8);
    auto* icon = new QLabel(header);
    if (item.unreadableName)
        icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("exclamationmark.triangle"),
                                            CorvaneTheme::color(CorvaneTheme::Colour::warning, this), 16,
                                            devicePixelRatioF()));
    else
        icon->setPixmap(SymbolIcons::pixmap(
            item.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc.text"),
            CorvaneTheme::color(
                item.isDirectory ? CorvaneTheme::Colour::accent : CorvaneTheme::Colour::mutedInk, this),
            16, devicePixelRatioF()));
    headerLayout->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // A long name ends in an ellipsis, as the title bar and the files list show it; a long path gives up
    // its middle. Each is whole in its tooltip and accessible name.
    auto* name = new ElidedLabel(item.name, 1, header);
    name->setObjectName(QStringLiteral("editorFileName"));
    name->setFont(Typography::font(12, Typography::Weight::semibold));
    name->setColour(CorvaneTheme::color(CorvaneTheme::Colour::ink, this));
    names->addWidget(name);
    auto* relative = new MiddleElidedLabel(item.relativePath, header);
    relative->setObjectName(QStringLiteral("editorFilePath"));
    relative->setFont(Typography::monospaced(10));
    Typography::setColour(relative, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    names->addWidget(relative);
    headerLayout->addLayout(names, 1);
    unsavedLabel = new QLabel(localizedText(QStringLiteral("inspector.files.editor.unsaved")), header);
    unsavedLabel->setObjectName(QStringLiteral("unsavedLabel"));
    unsavedLabel->setFont(Typography::font(10, Typography::Weight::semibold));
    Typography::setColour(unsavedLabel, CorvaneTheme::color(CorvaneTheme::Colour::accent, this));
    headerLayout->addWidget(unsavedLabel);
    if (item.change)
        headerLayout->addWidget(new GitChangeBadge(item.change->status, header));
    openButton = new QToolButton(header);
    openButton->setObjectName(QStringLiteral("openExternallyButton"));
    openButton->setAutoRaise(true);
    openButton->setFixedSize(24, 22);
    openButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.right.square"),
                                          CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this)));
    openButton->setToolTip(localizedText(QStringLiteral("inspector.files.openExternal")));
    openButton->setAccessibleName(openButton->toolTip());
    connect(openButton, &QToolButton::clicked, this,
            [this] { openWithDesktop(QUrl::fromLocalFile(item.path)); });
    headerLayout->addWidget(openButton);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    auto* body = new QWidget(this);
    content = new QStackedLayout(body);
    busy = new QWidget(body);
    auto* busyLayout = new QVBoxLayout(busy);
    auto* progress = new QProgressBar(busy);
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    busyLayout->addWidget(progress, 0, Qt::AlignCenter);
    // The first widget added to a stacked layout is the current one, so this page stands until
    // loadFile picks another.
    content->addWidget(busy);
    // The reason names the file: a long name breaks inside itself, within the margins.
    failedLabel = new WrappingLabel(QString(), body);
    failedLabel->setObjectName(QStringLiteral("loadFailedText"));
    failedLabel->setAlignment(Qt::AlignCenter);
    failedLabel->setMargin(18);
    failedLabel->setFont(Typography::caption());
    failedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Typography::setColour(failedLabel, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
    content->addWidget(failedLabel);
    layout->addWidget(body, 1);
    layout->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 9, 12, 9);
    footer->setSpacing(8);
    statusLabel = new QLabel(this);
    statusLabel->setObjectName(QStringLiteral("editorStatus"));
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setFont(Typography::caption());
    // An error (why the file cannot be shown, why a save failed) is read whole: it wraps rather than
    // running under the buttons.
    statusLabel->setWordWrap(true);
    // Ignored lets the label shrink below its text's width, so a long message wraps instead of
    // demanding more width than the row has.
    statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(statusLabel, 1);
    auto* cancelButton =
        new QPushButton(localizedText(QStringLiteral("inspector.files.editor.cancel")), this);
    cancelButton->setObjectName(QStringLiteral("editorCancelButton"));
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancelButton, &QPushButton::clicked, this, &FileEditorPopover::cancel);
    footer->addWidget(cancelButton);
    saveButton = new QPushButton(localizedText(QStringLiteral("inspector.files.editor.save")), this);
    saveButton->setObjectName(QStringLiteral("editorSaveButton"));
    saveButton->setDefault(true);
    // Plain Return has to stay a line break in the editor, so saving takes Ctrl.
    saveButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(saveButton, &QPushButton::clicked, this, &FileEditorPopover::save);
    footer->addWidget(saveButton);
    layout->addLayout(footer);

    // Last, because it adds to `content` and refreshes the labels and buttons created above.
    loadFile();
}

// Turns the load result into the visible page and the fields behind it. Only the editable case
// fills `text` and `savedText`; in the others both stay empty, so such a file does not count as
// unsaved.
void FileEditorPopover::loadFile() {
    // The path holds replacement characters where the name has other bytes: it names no file, or
    // another one, so nothing is read, shown or opened through it.
    const QString refusal = unreadableNameRefusal(item.name, item.unreadableFolderName());
    const FileEditorLoad load = item.unreadableName
                                    ? FileEditorLoad{BridgeFileEditorLoadState::failed, {}, {}, refusal}
                                    : loadEditableFile(item.path, item.isDirectory);
    switch (load.state) {
    case BridgeFileEditorLoadState::editable:
        text = load.text;
        savedText = load.text;
        file = load.file;
        error.reset();
        editor_ = new CodeEditor(syntaxLanguage(QFileInfo(item.path).fileName()), content->parentWidget());
        // A screen reader names the text by its file.
        editor_->setAccessibleName(QFileInfo(item.path).fileName());
        // Filled before the signal is connected, so loading does not pass through setText as if it
        // were an edit.
        editor_->setDocumentText(text);
        connect(editor_, &CodeEditor::documentTextChanged, this, &FileEditorPopover::setText);
        content->addWidget(editor_);
        content->setCurrentWidget(editor_);
        // Opened to be edited: the keyboard goes to the text.
        setFocusProxy(editor_);
        break;
    case BridgeFileEditorLoadState::quickLook:
        if (item.change)
            readOnly = new FileDiffPreview(item.rootPath, *item.change, loaders, content->parentWidget());
        else
            readOnly = new FilePreview(item.path, content->parentWidget());
        content->addWidget(readOnly);
        content->setCurrentWidget(readOnly);
        break;
    case BridgeFileEditorLoadState::failed:
        error = load.errorMessage;
        failedLabel->setFullText(load.errorMessage.isEmpty()
                                     ? localizedText(QStringLiteral("inspector.files.editor.loadFailed"))
                                     : load.errorMessage);
        content->setCurrentWidget(failedLabel);
        break;
    case BridgeFileEditorLoadState::loading:
        break;
    }
    state = load.state;
    refreshChrome();
}

// Keeps no flag of its own: typing a letter and deleting it again makes `text` equal to
// `savedText`, and the refresh then takes the unsaved mark away.
void FileEditorPopover::setText(const QString& value) {
    text = value;
    refreshChrome();
}

// Derives the changing parts of header and footer from the fields, so call it after changing
// `text`, `savedText`, `state` or `error`.
void FileEditorPopover::refreshChrome() {
    unsavedLabel->setVisible(isDirty());
    saveButton->setEnabled(state == BridgeFileEditorLoadState::editable && isDirty());
    openButton->setEnabled(!item.unreadableName && QFileInfo::exists(item.path));
    if (item.unreadableName)
        openButton->setToolTip(unreadableNameRefusal(item.name, item.unreadableFolderName()));
    // An error comes before the state text and holds the footer until it is reset, also while the
    // user keeps typing.
    if (error) {
        statusLabel->setText(*error);
        // The footer lies on the window's raised surface, in either palette.
        Typography::setColour(
            statusLabel, CorvaneTheme::readableOn(CorvaneTheme::color(CorvaneTheme::Colour::danger, this),
                                                  {CorvaneTheme::color(CorvaneTheme::Colour::raised, this)}));
        return;
    }
    // Indexed by the load state, so the order must match the enum: quickLook has the value 2 and
    // takes the third key. A new state needs its key at the same position.
    static const char* const keys[] = {"inspector.files.editor.loading", "inspector.files.editor.ready",
                                       "inspector.files.editor.quickLook",
                                       "inspector.files.editor.loadFailed"};
    // The footer says what the header says: an edited document is not "Ready".
    statusLabel->setText(
        localizedText(QString::fromLatin1(isDirty() ? "inspector.files.editor.unsaved" : keys[int(state)])));
    Typography::setColour(statusLabel, CorvaneTheme::color(CorvaneTheme::Colour::mutedInk, this));
}

// Writes, then asks to be closed. On failure `savedText` stays as it was, so the edits still count
// as unsaved and Save stays enabled for another try.
void FileEditorPopover::save() {
    if (state != BridgeFileEditorLoadState::editable || !isDirty())
        return;
    const std::expected<void, QString> written = writeText();
    if (!written) {
        error = written.error();
        refreshChrome();
        return;
    }
    savedText = text;
    error.reset();
    // Set before the signal: an owner that answers it by calling requestClose gets true without a
    // question.
    confirmedClose = true;
    refreshChrome();
    emit dismissed();
}

// The editor's text has only '\n' breaks, so it goes through the decoded file to regain its line
// ends and byte-order mark; plain UTF-8 serves only when there is no decoded file.
std::expected<void, QString> FileEditorPopover::writeText() {
    return saveEditedFile(item.path, file ? file->encode(text) : text.toUtf8());
}

// When requestClose returns false the popover may already be destroyed, so that path returns
// without touching a member.
void FileEditorPopover::cancel() {
    // Escape and Cancel are a close like any other: edits go only when the user says so.
    if (isDirty() && !confirmedClose && !requestClose())
        return;
    confirmedClose = true;
    refreshChrome();
    emit dismissed();
}

// Settles the edits but does not emit `dismissed`; closing is left to the caller. After a
// question, true means that `text` and `savedText` are equal again, because the edits were written
// or dropped.
bool FileEditorPopover::requestClose() {
    if (!isDirty() || confirmedClose)
        return true;
    using Kind = QuestionChoice::Kind;
    // The question spins an event loop: the pane, and this editor with it, may go meanwhile.
    QPointer<FileEditorPopover> self(this);
    window()->raise();
    // The answer is an index into `choices`: 0 discards, 1 cancels, 2 saves. Changing their order
    // means changing the comparisons below and `defaultChoice`.
    const std::optional<qsizetype> answer = QuestionSheet::ask(
        this, {.objectName = QStringLiteral("unsavedChangesAlert"),
               .title = localizedText(QStringLiteral("inspector.files.editor.confirmTitle")),
               .message = localizedText(QStringLiteral("inspector.files.editor.confirmMessage"),
                                        QStringLiteral("App"), {item.name}),
               .choices = {{localizedText(QStringLiteral("inspector.files.editor.dontSave")),
                            QStringLiteral("alertDiscardButton"), Kind::discard},
                           {localizedText(QStringLiteral("inspector.files.editor.cancel")),
                            QStringLiteral("alertCancelButton"), Kind::cancel},
                           {localizedText(QStringLiteral("inspector.files.editor.save")),
                            QStringLiteral("alertSaveButton"), Kind::plain}},
               .defaultChoice = 2});
    // `self` is tested first, as nothing of this object may be read once it is gone. A question
    // closed without an answer counts as Cancel.
    if (!self || !answer || *answer == 1)
        return false;
    if (*answer == 2) {
        // A failed save keeps the edits and says why, instead of closing as if they were written.
        if (const std::expected<void, QString> written = writeText(); !written) {
            error = written.error();
            refreshChrome();
            return false;
        }
        savedText = text;
        error.reset();
    } else {
        // Dropping the edits puts the last saved text back in both the field and the editor, so
        // that they agree if the popover stays open.
        text = savedText;
        if (editor_)
            editor_->setDocumentText(savedText);
    }
    refreshChrome();
    return true;
}

} // namespace corvane
