#include "Inspector/InspectorPreviewHost.h"

#include "Diff/CommitChangesPreview.h"
#include "Diff/FileEditorPopover.h"
#include "Diff/GitDiffPreviewPopover.h"
#include "Inspector/BridgeInspectorModel.h"
#include "Kit/PopupPlacement.h"
#include "Kit/WindowPlacement.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace corvane {

// A preview's window. Escape, the window's close button and the view's own dismissal end it as the
// user's choice, which the model hears of; the host closes it quietly when the model dropped the request.
class InspectorPreviewWindow : public QDialog {
public:
    InspectorPreviewWindow(QWidget* parent, QWidget* content, bool sheet)
        : QDialog(parent, sheet ? Qt::Dialog : Qt::Tool) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        if (sheet)
            setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        // A preview answers no question: Return presses only the button the content made its default
        // (the editor's Save), never one the dialog would pick on its own (the diff's Stage File).
        for (QPushButton* button : content->findChildren<QPushButton*>()) {
            if (button->isDefault())
                m_contentDefault = button;
            else
                button->setAutoDefault(false);
        }
    }

    // Asked before the user's dismissal; false keeps the window (an edit the user chose to keep).
    std::function<bool()> mayClose;
    std::function<void()> dismissed;

    void dismiss() {
        if (mayClose && !mayClose())
            return;
        const auto callback = std::exchange(dismissed, nullptr);
        closeQuietly();
        if (callback)
            callback();
    }

    void closeQuietly() {
        dismissed = nullptr;
        mayClose = nullptr;
        hide();
        deleteLater();
    }

protected:
    void reject() override { dismiss(); }

    void keyPressEvent(QKeyEvent* event) override {
        const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (!isReturn || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            QDialog::keyPressEvent(event);
            return;
        }
        // A button the content adds later (a hunk's) and the user has focused once stays the dialog's
        // default after it loses the focus; Return that no control took still presses only the content's.
        if (m_contentDefault && m_contentDefault->isVisible() && m_contentDefault->isEnabled())
            m_contentDefault->click();
    }

private:
    QPointer<QPushButton> m_contentDefault;
};

namespace {

// Beside the pane, on its leading side, as a popover with its arrow on that edge would stand; a sheet
// drops from the top of the window. Either stays on the pane's screen, its frame and title bar included.
void place(QWidget* window, QWidget* anchor, bool sheet) {
    if (!sheet) {
        placePopup(window, anchor, {PopupSide::leading, PopupAlignment::start, 6},
                   anchor->rect().adjusted(0, 44, 0, 0));
        return;
    }
    window->adjustSize();
    placeWindow(window,
                [window = QPointer<QWidget>(window),
                 anchor = QPointer<QWidget>(anchor)](const QSize& frameSize) -> std::optional<QRect> {
                    if (!anchor || !window)
                        return std::nullopt;
                    const QWidget* top = anchor->window();
                    const QPoint origin = top->mapToGlobal(QPoint(0, 0));
                    const QRect area = availableScreenArea(anchor);
                    const QSize size = area.isEmpty() ? frameSize : sizeWithin(window, frameSize, area);
                    const QRect wanted(
                        QPoint(origin.x() + (top->width() - size.width()) / 2, origin.y() + 28), size);
                    return keptInside(wanted, area);
                });
}

} // namespace

InspectorPreviewHost::InspectorPreviewHost(BridgeInspectorModel& model, QWidget* anchor)
    : QObject(anchor), m_model(&model), m_anchor(anchor) {
    setObjectName(QStringLiteral("inspectorPreviewHost"));
    connect(&model, &BridgeInspectorModel::changed, this, &InspectorPreviewHost::sync);
    sync();
}

InspectorPreviewHost::~InspectorPreviewHost() {
    // The pane is going: its windows go with it, and the model, if still there, hears nothing.
    for (const auto& window : {m_fileWindow, m_diffWindow, m_commitWindow}) {
        if (window) {
            window->dismissed = nullptr;
            delete window.data();
        }
    }
}

FileEditorPopover* InspectorPreviewHost::filePreview() const {
    return m_filePreview;
}

bool InspectorPreviewHost::settleUnsavedEdits() {
    QList<QPointer<FileEditorPopover>> editors = m_keptEditors;
    editors.append(m_filePreview);
    for (const QPointer<FileEditorPopover>& editor : editors) {
        // Each question spins an event loop: an editor may be gone by its turn.
        if (!editor || !editor->isDirty())
            continue;
        if (QWidget* window = editor->window()) {
            window->raise();
            window->activateWindow();
        }
        if (!editor->requestClose())
            return false;
    }
    return true;
}

GitDiffPreviewPopover* InspectorPreviewHost::diffPreview() const {
    return m_diffPreview;
}

CommitChangesPreview* InspectorPreviewHost::commitPreview() const {
    return m_commitPreview;
}

void InspectorPreviewHost::sync() {
    if (!m_model)
        return;
    syncFilePreview();
    syncDiffPreview();
    syncCommitPreview();
}

InspectorPreviewWindow* InspectorPreviewHost::present(QWidget* content, const QString& title, bool sheet) {
    auto* window = new InspectorPreviewWindow(m_anchor, content, sheet);
    window->setWindowTitle(title);
    place(window, m_anchor, sheet);
    window->show();
    // Every preview opens at the user's click or key: what they type next, Escape too, belongs to it
    // rather than to the pane behind, and a window manager leaves a new tool window without the keyboard
    // unless asked.
    takeKeyboard(window, content);
    return window;
}

// In the window, the keys go where the content says (the file's text), else to its first control.
void InspectorPreviewHost::takeKeyboard(QWidget* window, QWidget* content) {
    window->raise();
    window->activateWindow();
    if (content->focusProxy())
        content->setFocus(Qt::ActiveWindowFocusReason);
}

void InspectorPreviewHost::bringFileForward(const QString& id) {
    if (m_fileWindow && m_filePreview && id == m_fileKey)
        takeKeyboard(m_fileWindow, m_filePreview);
}

void InspectorPreviewHost::syncFilePreview() {
    const auto& item = m_model->previewItem();
    const QString key = item ? item->id : QString();
    if (m_fileWindow && item && key == m_fileKey)
        return;
    if (m_fileWindow) {
        InspectorPreviewWindow* window = m_fileWindow;
        FileEditorPopover* editor = m_filePreview;
        m_fileWindow = nullptr;
        // Edits are not dropped unasked: the question comes once the model has finished its change.
        if (editor && editor->isDirty()) {
            window->dismissed = nullptr;
            m_keptEditors.removeAll(nullptr);
            m_keptEditors.append(editor);
            // A save that fails keeps the window and its edits, with the error, for the user to settle.
            QTimer::singleShot(0, window, [window, editor] {
                if (editor->requestClose())
                    window->closeQuietly();
            });
        } else {
            window->closeQuietly();
        }
    }
    m_fileKey = key;
    if (!item)
        return;
    auto* editor = new FileEditorPopover(*item, m_model->diffLoaders());
    editor->setObjectName(QStringLiteral("filePreviewPopover"));
    m_filePreview = editor;
    m_fileWindow = present(editor, item->name, false);
    m_fileWindow->mayClose = [editor] { return editor->requestClose(); };
    m_fileWindow->dismissed = [this] {
        m_fileWindow = nullptr;
        m_fileKey.clear();
        if (m_model)
            m_model->setPreviewItem(std::nullopt);
    };
    connect(editor, &FileEditorPopover::dismissed, m_fileWindow, [window = m_fileWindow.data()] {
        // Saved or cancelled: nothing left to ask.
        window->mayClose = nullptr;
        window->dismiss();
    });
}

void InspectorPreviewHost::syncDiffPreview() {
    const auto& request = m_model->gitDiffPreview();
    if (!request) {
        if (m_diffWindow)
            m_diffWindow->closeQuietly();
        m_diffWindow = nullptr;
        return;
    }
    if (m_diffWindow && m_diffPreview) {
        // The same identity keeps the selection and a pending revert; a new refresh id reloads the diff
        // shown, and another set of changes starts afresh inside the popover.
        const auto& shown = m_diffPreview->request();
        if (shown.id() != request->id() || shown.refreshID != request->refreshID)
            m_diffPreview->setRequest(*request);
        return;
    }
    auto* popover =
        new GitDiffPreviewPopover(*request, m_model->diffPreviewActions(), m_model->diffLoaders());
    popover->setObjectName(QStringLiteral("gitDiffPreviewPopover"));
    m_diffPreview = popover;
    const QString title = request->changes.isEmpty() ? QString() : request->changes.first().path;
    m_diffWindow = present(popover, title, false);
    m_diffWindow->dismissed = [this] {
        m_diffWindow = nullptr;
        if (m_model)
            m_model->setGitDiffPreview(std::nullopt);
    };
}

void InspectorPreviewHost::syncCommitPreview() {
    const auto& request = m_model->gitCommitChangesPreview();
    if (m_commitWindow && m_commitPreview && request && request->id() == m_commitKey)
        return;
    if (m_commitWindow)
        m_commitWindow->closeQuietly();
    m_commitWindow = nullptr;
    m_commitKey = request ? request->id() : QString();
    if (!request)
        return;
    auto* sheet = new CommitChangesPreview(*request, m_model->diffLoaders());
    sheet->setObjectName(QStringLiteral("commitChangesSheet"));
    m_commitPreview = sheet;
    m_commitWindow = present(sheet, request->title, true);
    m_commitWindow->dismissed = [this] {
        m_commitWindow = nullptr;
        if (m_model)
            m_model->setGitCommitChangesPreview(std::nullopt);
    };
    connect(sheet, &CommitChangesPreview::dismissRequested, m_commitWindow,
            [window = m_commitWindow.data()] { window->dismiss(); });
}

} // namespace corvane
