#pragma once

#include <QString>

namespace corvane {

// A text the user approves (a command, a file, a path) as a question shows it: every character of it,
// with each one a display would hide, act on or reorder written as its code (`\u009d`, `\U000e0041`)
// instead. Those are the controls (C0 but tab and line feed, DEL, C1, so ESC and the one-character CSI
// and OSC with what they carry stay in sight), the format characters (bidirectional marks, embeddings,
// overrides and isolates, zero-width spaces and joiners, the byte-order mark, tags), the line and
// paragraph separators, a lone surrogate and the blank fillers that show as nothing. Nothing is dropped.
struct RevealedText {
    QString text;
    // Whether any character was written as its code: the question then says so.
    bool revealed = false;
};

RevealedText revealHiddenCharacters(const QString& text);

// The line a question adds when `what` (for example "The command") held such characters.
QString hiddenCharactersNotice(const QString& what);

} // namespace corvane
