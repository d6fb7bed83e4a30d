/*
 * Builds a popup menu from a description of the clicked place: editing entries when it lies in the
 * composer, otherwise copying and selecting entries for the transcript. One helper gives each
 * action its localised text, object name and enabled state. The handlers hold their own copies of
 * callbacks and texts, because they run after the function that connected them has returned.
 */
#include "Conversation/ConversationContextMenu.h"

#include "Localization/LocalizedText.h"

#include <QMenu>

namespace corvane {

namespace {

QAction* entry(QMenu* menu, const char* key, const char* objectName, bool enabled) {
    QAction* action = menu->addAction(localizedText(QString::fromLatin1(key)));
    action->setObjectName(QString::fromLatin1(objectName));
    action->setEnabled(enabled);
    return action;
}

void addComposerEntries(QMenu* menu, const ConversationMenuPlace& place,
                        const std::function<void(ComposerEdit)>& edit) {
    const struct {
        const char* key;
        const char* objectName;
        bool enabled;
        ComposerEdit what;
    } entries[] = {
        {"conversation.menu.undo", "conversationUndoAction", place.canUndo, ComposerEdit::undo},
        {"conversation.menu.redo", "conversationRedoAction", place.canRedo, ComposerEdit::redo},
        {"conversation.menu.cut", "conversationCutAction", place.canCut, ComposerEdit::cut},
        {"conversation.menu.copy", "conversationCopyAction", !place.selection.isEmpty(), ComposerEdit::copy},
        {"conversation.menu.paste", "conversationPasteAction", place.canPaste, ComposerEdit::paste},
        {"conversation.menu.selectAll", "conversationSelectAllAction", true, ComposerEdit::selectAll},
    };
    for (const auto& each : entries) {
        // The separators make three groups: undo and redo, then cut, copy and paste, then select
        // all.
        if (each.what == ComposerEdit::cut || each.what == ComposerEdit::selectAll)
            menu->addSeparator();
        QAction* action = entry(menu, each.key, each.objectName, each.enabled);
        // `edit` and `entries` end with this function, so both values are captured by copy.
        // Calling an empty std::function would throw, hence the test before the call.
        QObject::connect(action, &QAction::triggered, menu, [edit, what = each.what] {
            if (edit)
                edit(what);
        });
    }
}

} // namespace

QMenu* makeConversationMenu(const ConversationMenuPlace& place, ConversationMenuActions actions,
                            QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("conversationMenu"));
    // The menu deletes itself once closed, so a caller must not use the returned pointer after
    // that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (place.inComposer) {
        addComposerEntries(menu, place, actions.editComposer);
        return menu;
    }
    // The copy is taken now: the page may change before the user chooses.
    const QString copied = place.selection.isEmpty() ? place.message : place.selection;
    QAction* copy = entry(menu, "conversation.menu.copy", "conversationCopyAction", !copied.isEmpty());
    QObject::connect(copy, &QAction::triggered, menu, [copyText = actions.copy, copied] {
        if (copyText)
            copyText(copied);
    });
    // Copy Code is left out away from a code block, whereas Copy stays in the menu and is merely
    // disabled when there is neither a selection nor a message.
    if (!place.code.isEmpty()) {
        QAction* code = entry(menu, "conversation.menu.copyCode", "conversationCopyCodeAction", true);
        QObject::connect(code, &QAction::triggered, menu, [copyText = actions.copy, code = place.code] {
            if (copyText)
                copyText(code);
        });
    }
    menu->addSeparator();
    QAction* all = entry(menu, "conversation.menu.selectAll", "conversationSelectAllAction", true);
    QObject::connect(all, &QAction::triggered, menu, [select = actions.selectTranscript] {
        if (select)
            select();
    });
    return menu;
}

} // namespace corvane
