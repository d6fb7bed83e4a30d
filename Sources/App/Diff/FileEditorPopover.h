#pragma once

#include "Diff/DiffActions.h"
#include "Diff/EditableText.h"
#include "Diff/FileTree.h"

#include <QWidget>

#include <expected>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace corvane {

class CodeEditor;
class WrappingLabel;

enum class BridgeFileEditorLoadState { loading, editable, quickLook, failed };

// Files above this size never reach the editor.
inline constexpr qint64 kEditableFileByteLimit = 2000000;

// What the editor makes of a file: its text when it may be edited, else read-only or an error.
struct FileEditorLoad {
    BridgeFileEditorLoadState state = BridgeFileEditorLoadState::quickLook;
    QString text;                     // editable only: line breaks as '\n'
    std::optional<EditableText> file; // editable only: how the text is written back
    QString errorMessage;             // failed only
};

// Decides how a file opens. Only a regular UTF-8 file without a zero byte and at most
// kEditableFileByteLimit bytes is editable; a pipe or a device is never opened, so nothing blocks.
FileEditorLoad loadEditableFile(const QString& path, bool isDirectory);

// Writes `bytes` in place of the file, atomically. Through a symbolic link the link stays and its target
// is replaced, keeping the target's permissions. The error text says what failed.
std::expected<void, QString> saveEditedFile(const QString& path, const QByteArray& bytes);

// A file of the tree, opened: small UTF-8 text files in the editor with Save and Cancel, the rest
// read-only (the change's diff when it has one, else the preview). Closing with unsaved edits any way but
// Save (Cancel, Escape, the window, a quit) asks first: Save, Don't Save or Cancel, which keeps them.
class FileEditorPopover : public QWidget {
    Q_OBJECT
public:
    FileEditorPopover(BridgeInspectorFileNode item, DiffLoaders loaders = DiffLoaders::git(),
                      QWidget* parent = nullptr);

    BridgeFileEditorLoadState loadState() const { return state; }
    bool isDirty() const { return text != savedText; }
    QString documentText() const { return text; }
    std::optional<QString> errorMessage() const { return error; }
    CodeEditor* editor() const { return editor_; }
    QWidget* readOnlyView() const { return readOnly; }

    void save();
    void cancel();
    // The owner closes the popover: with unsaved edits the user is asked first. Returns false when the
    // popover must stay open with its edits (the user's Cancel, the save the user asked for failed).
    bool requestClose();

signals:
    void dismissed();

private:
    void loadFile();
    void refreshChrome();
    void setText(const QString& value);
    std::expected<void, QString> writeText();

    BridgeInspectorFileNode item;
    DiffLoaders loaders;
    QString text;
    QString savedText;
    std::optional<EditableText> file;
    BridgeFileEditorLoadState state = BridgeFileEditorLoadState::loading;
    std::optional<QString> error;
    bool confirmedClose = false;

    QLabel* unsavedLabel = nullptr;
    QToolButton* openButton = nullptr;
    QStackedLayout* content = nullptr;
    QWidget* busy = nullptr;
    WrappingLabel* failedLabel = nullptr;
    CodeEditor* editor_ = nullptr;
    QWidget* readOnly = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* saveButton = nullptr;
};

} // namespace corvane
