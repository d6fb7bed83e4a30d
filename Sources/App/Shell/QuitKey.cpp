#include "Shell/QuitKey.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace corvane {

namespace {

bool isQuitKey(const QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return key->keyCombination() == quitKeySequence()[0];
}

} // namespace

QuitKey::QuitKey(std::function<void()> quit, QObject* parent) : QObject(parent), m_quit(std::move(quit)) {
    QCoreApplication::instance()->installEventFilter(this);
}

QuitKey::~QuitKey() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool QuitKey::eventFilter(QObject* watched, QEvent* event) {
    if (!isQuitKey(event))
        return QObject::eventFilter(watched, event);
    // Claimed before any shortcut or widget sees it, so the key quits once and nothing else acts on it.
    event->accept();
    if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
        m_quit();
    return true;
}

} // namespace corvane
