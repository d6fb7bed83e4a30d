#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace corvane {

// The terminal's output as a screen reader follows it: an accessible object beside the terminal view with
// a terminal's role and the text of the recent output, which tells the accessibility bus of each addition
// as text inserted, and of a row the shell rewrote in place as text changed. While the keyboard is in the
// terminal it is the focused object a screen reader speaks the output from. The emulator's page shows the
// output and holds an accessible copy of its rows, but the web engine raises no event as they change; this
// object does. Its owner feeds it what the emulator read since the last time, however often the shell
// writes, and it keeps a bounded tail of the output, as the emulator's scrollback is bounded. Without size
// and out of the focus chain: it is heard, never seen. The terminal deletes it.
class TerminalOutputText : public QWidget {
    Q_OBJECT

public:
    // Characters kept; past it the oldest lines give way, a quarter at a time, so trimming costs nothing
    // per line.
    static constexpr qsizetype kKeptTextLimit = 256 * 1024;

    // Belongs to `terminal` and stands beside it, among its parent's children, where a screen reader that
    // walks the tree finds it (the web view lists the page's objects alone as its children).
    explicit TerminalOutputText(QWidget* terminal);

    // Beside the terminal again, once it has a parent, or another one.
    void followTerminal();

    const QString& text() const { return m_text; }
    // What was already there before anyone listened: kept to be read, not told.
    void setText(const QString& text);
    // The last `takeBack` characters give way to `added`; with none taken back, `added` is inserted.
    void change(qsizetype takeBack, const QString& added);
    // The keyboard is in the terminal this text belongs to.
    bool terminalHasKeyboard() const;

private:
    void keepWithinLimit();

    QPointer<QWidget> m_terminal;
    QString m_text;
};

} // namespace corvane
