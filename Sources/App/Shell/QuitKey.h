#pragma once

#include <QKeySequence>
#include <QObject>
#include <functional>

namespace corvane {

// The one key that quits, whatever has the keyboard: a main window, the settings or About window, a
// popup's grab or an open question. A window's own shortcut would be deaf under a popup and a question,
// and one per window would be ambiguous as soon as there are two.
inline QKeySequence quitKeySequence() {
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}

class QuitKey : public QObject {
    Q_OBJECT
public:
    // Listens to every event of the application from now on and runs `quit` on the key.
    explicit QuitKey(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitKey() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_quit;
};

} // namespace corvane
