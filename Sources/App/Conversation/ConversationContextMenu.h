#pragma once

#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace corvane {

// What lies where the user asked for the conversation's menu.
struct ConversationMenuPlace {
    // The selected text, in the transcript or in the composer.
    QString selection;
    // The message under the pointer, as the transcript holds it; empty between messages.
    QString message;
    // The code of the code block under the pointer, as its Copy button copies it.
    QString code;
    // In the composer, the menu edits its text.
    bool inComposer = false;
    bool canUndo = false;
    bool canRedo = false;
    bool canCut = false;
    bool canPaste = false;
};

// The composer's editing entries, which the page's engine carries out on its own field.
enum class ComposerEdit { undo, redo, cut, copy, paste, selectAll };

struct ConversationMenuActions {
    std::function<void(const QString& text)> copy;
    std::function<void()> selectTranscript;
    std::function<void(ComposerEdit)> editComposer;
};

// The conversation's own menu: Copy (the selection, else the message under the pointer), Copy Code over
// a code block, Select All (the transcript's text); in the composer, its editing entries. The page is the
// program's own and holds no history: nothing in the menu goes back, reloads, saves or inspects it.
QMenu* makeConversationMenu(const ConversationMenuPlace& place, ConversationMenuActions actions,
                            QWidget* parent);

} // namespace corvane
