#include "Terminal/TerminalOutputText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <algorithm>

namespace corvane {

namespace {

// Read-only text with no selection of its own and no place on screen: a screen reader reads it by offsets
// and hears it change.
class TerminalOutputAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TerminalOutputAccessible(TerminalOutputText* widget)
        : QAccessibleWidget(widget, QAccessible::Terminal) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.focusable = true;
        state.focused = static_cast<TerminalOutputText*>(widget())->terminalHasKeyboard();
        return state;
    }

    QString text(QAccessible::Text kind) const override { return QAccessibleWidget::text(kind); }

    QString text(int startOffset, int endOffset) const override {
        const QString& all = output();
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, all.size());
        const qsizetype end =
            endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, start, all.size());
        return all.mid(start, end - start);
    }

    int characterCount() const override { return int(output().size()); }
    int cursorPosition() const override { return characterCount(); }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    const QString& output() const { return static_cast<TerminalOutputText*>(widget())->text(); }
};

QAccessibleInterface* terminalOutputAccessible(const QString& className, QObject* object) {
    if (object && object->isWidgetType() &&
        className == QLatin1String(TerminalOutputText::staticMetaObject.className()))
        return new TerminalOutputAccessible(static_cast<TerminalOutputText*>(object));
    return nullptr;
}

} // namespace

TerminalOutputText::TerminalOutputText(QWidget* terminal)
    : QWidget(terminal->parentWidget() ? terminal->parentWidget() : terminal), m_terminal(terminal) {
    static const bool known = [] {
        QAccessible::installFactory(terminalOutputAccessible);
        return true;
    }();
    (void)known;
    setObjectName(QStringLiteral("terminalOutputText"));
    setAccessibleName(QStringLiteral("Terminal output"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    // Shown with whatever it stands in, even where that is already on screen.
    show();
}

void TerminalOutputText::followTerminal() {
    QWidget* beside =
        m_terminal && m_terminal->parentWidget() ? m_terminal->parentWidget() : m_terminal.data();
    if (!beside || beside == parentWidget())
        return;
    setParent(beside);
    show();
}

bool TerminalOutputText::terminalHasKeyboard() const {
    return m_terminal && (m_terminal->hasFocus() || m_terminal->isAncestorOf(QApplication::focusWidget()));
}

void TerminalOutputText::setText(const QString& text) {
    m_text = text.startsWith(QLatin1Char('\n')) ? text.mid(1) : text;
    keepWithinLimit();
}

void TerminalOutputText::change(qsizetype takeBack, const QString& added) {
    takeBack = std::clamp<qsizetype>(takeBack, 0, m_text.size());
    // The first line of all starts the text, not a line after it.
    const QString text =
        m_text.size() == takeBack && added.startsWith(QLatin1Char('\n')) ? added.mid(1) : added;
    if (takeBack == 0 && text.isEmpty())
        return;
    const qsizetype at = m_text.size() - takeBack;
    const QString taken = m_text.mid(at);
    m_text.truncate(at);
    m_text += text;
    if (QAccessible::isActive()) {
        // A screen reader follows the output of the terminal it is in: while the keyboard is in the
        // terminal, this text is where the reader is, not the emulator's hidden input field that the page
        // reports focused, which never shows the output.
        if (terminalHasKeyboard()) {
            QAccessibleEvent focused(this, QAccessible::Focus);
            QAccessible::updateAccessibility(&focused);
        }
        if (taken.isEmpty()) {
            QAccessibleTextInsertEvent inserted(this, int(at), text);
            QAccessible::updateAccessibility(&inserted);
        } else {
            QAccessibleTextUpdateEvent updated(this, int(at), taken, text);
            QAccessible::updateAccessibility(&updated);
        }
    }
    keepWithinLimit();
}

void TerminalOutputText::keepWithinLimit() {
    if (m_text.size() <= kKeptTextLimit)
        return;
    // Whole lines go, from the oldest, until a quarter of the room is free again.
    qsizetype cut = m_text.size() - kKeptTextLimit * 3 / 4;
    if (const qsizetype lineEnd = m_text.indexOf(QLatin1Char('\n'), cut); lineEnd >= 0)
        cut = lineEnd + 1;
    const QString removed = m_text.left(cut);
    m_text.remove(0, cut);
    if (QAccessible::isActive()) {
        QAccessibleTextRemoveEvent gone(this, 0, removed);
        QAccessible::updateAccessibility(&gone);
    }
}

} // namespace corvane
