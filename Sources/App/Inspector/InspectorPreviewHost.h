#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace corvane {

class BridgeInspectorModel;
class CommitChangesPreview;
class FileEditorPopover;
class GitDiffPreviewPopover;
class InspectorPreviewWindow;

// Shows the model's previews beside the inspector: the file preview for `previewItem`, the change-set
// popover for `gitDiffPreview` and the commit-changes sheet for `gitCommitChangesPreview`, each in a
// window of its own. A request of the same identity keeps its window and view state (a new refresh id only
// reloads the diff); dismissing a window clears the model's request, and clearing the request closes it.
// The views read git and run their buttons through the model alone.
class InspectorPreviewHost : public QObject {
    Q_OBJECT

public:
    // `anchor` is the pane the windows stand beside; the host lives as long as it does.
    InspectorPreviewHost(BridgeInspectorModel& model, QWidget* anchor);
    ~InspectorPreviewHost() override;

    FileEditorPopover* filePreview() const;
    // The user asked for the file `id` again (a click or a double click on its row) while its window is
    // open: the window comes forward with the keyboard, where the pane's window took it.
    void bringFileForward(const QString& id);
    // Before the pane or its window goes: the open file's unsaved edits are saved or dropped as the user
    // answers. False when they stay (the user's Cancel, a save that failed); the editor is then in front.
    bool settleUnsavedEdits();
    GitDiffPreviewPopover* diffPreview() const;
    CommitChangesPreview* commitPreview() const;

private:
    void sync();
    void syncFilePreview();
    void syncDiffPreview();
    void syncCommitPreview();
    InspectorPreviewWindow* present(QWidget* content, const QString& title, bool sheet);
    static void takeKeyboard(QWidget* window, QWidget* content);

    QPointer<BridgeInspectorModel> m_model;
    QWidget* m_anchor;
    QPointer<InspectorPreviewWindow> m_fileWindow;
    QPointer<FileEditorPopover> m_filePreview;
    // Editors of an earlier request whose edits the user kept when asked: open until settled.
    QList<QPointer<FileEditorPopover>> m_keptEditors;
    QString m_fileKey;
    QPointer<InspectorPreviewWindow> m_diffWindow;
    QPointer<GitDiffPreviewPopover> m_diffPreview;
    QPointer<InspectorPreviewWindow> m_commitWindow;
    QPointer<CommitChangesPreview> m_commitPreview;
    QString m_commitKey;
};

} // namespace corvane
