#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class QPushButton;

namespace corvane {

// One button of a question. Its kind says what the answer does, and so where the sheet places it: as the
// running style's own dialogs place a button of that role, the same in every question of the program.
// `plain` and `destructive` answer the question (Save, Remove); `cancel` keeps everything and is what
// Escape chooses; `discard` throws work away beside an answer that keeps it (Don't Save). `destructive`
// and `discard` are drawn red and are never what Return chooses.
struct QuestionChoice {
    enum class Kind { plain, cancel, destructive, discard };
    QString title;
    QString objectName;
    Kind kind = Kind::plain;
};

struct Question {
    QString objectName;
    QString title;
    QString message;
    // In any order: the sheet places them by kind. An answer is an index into this list.
    QList<QuestionChoice> choices;
    // What Return chooses, and where the keyboard starts.
    qsizetype defaultChoice = 0;
};

// The window's one way of asking: a themed panel over a dimmed window, its title and message wrapped,
// never cut. It is modal: nothing else of the program takes a click or a key until it is answered,
// except the quit key, which the application hears everywhere. Once answered, the keyboard goes back to
// the window and the view that had it when the question was asked.
class QuestionSheet : public QDialog {
    Q_OBJECT
public:
    // Over `host`'s window, which it dims while open; it goes with `host`. Without a host, over the screen.
    QuestionSheet(const Question& question, QWidget* host);
    ~QuestionSheet() override;

    // Asks and waits in a nested event loop, in which anything may change: the index of the choice taken,
    // or none when the question went unanswered (Escape without a cancel choice, its host gone, the
    // program ending).
    static std::optional<qsizetype> ask(QWidget* host, const Question& question);

    // Shows the question without waiting; `chosen` tells the answer, `finished` any end.
    void present();
    QPushButton* button(qsizetype index) const { return m_buttons.value(index); }

signals:
    void chosen(qsizetype index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void returnKeyboard();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_returnWindow;
    QPointer<QWidget> m_returnFocus;
    QPointer<QWidget> m_scrim;
    QList<QPushButton*> m_buttons;
    std::optional<qsizetype> m_answer;
};

} // namespace corvane
