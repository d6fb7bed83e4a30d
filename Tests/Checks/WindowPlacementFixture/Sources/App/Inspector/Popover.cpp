/*
 * Reads screen sizes and areas through many C++ spellings: references, iterators, structured
 * bindings, a lambda's parameter, pairs and a QPointer. fit() holds the reads of an area, while
 * count() asks only how many screens a list has.
 */
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <utility>

// A screen held by reference, a list of screens under another name, and the spellings beside them.
void fit(QWidget* w, QWidget& panel) {
    const QScreen& s = *w->screen();
    const QRect whole = s.geometry();
    QList<QScreen*> all = QGuiApplication::screens();
    const QRect first = all.first()->geometry();
    // Binding the returned list to a const reference keeps it alive to the end of the function.
    const auto& listed = QGuiApplication::screens();
    const QSize last = listed.constLast()->size();
    const QRect shown = w->window()->windowHandle()->screen()->geometry();
    const QRect own = panel.screen()->geometry();
    const QRect second = QGuiApplication::screens().constFirst()->geometry();
    const QRect asConst = std::as_const(all).at(0)->geometry();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        (void)(*it)->size();
    // The result is an iterator into `all`, not a screen, so its use below needs one dereference
    // for the iterator and one for the pointer.
    const auto widest = std::max_element(all.begin(), all.end(), [](auto* left, auto* right) {
        return left->geometry().width() < right->geometry().width();
    });
    QHash<QString, QScreen*> byName;
    for (const auto& [name, display] : byName.asKeyValueRange())
        (void)display->geometry();
    std::pair<QScreen*, QRect> chosen;
    auto [picked, area] = chosen;
    (void)picked->size();
    const QRect firstOfPair = chosen.first->geometry();
    const auto measure = [](const QScreen* target) { return target->geometry(); };
    QPointer<QScreen> kept = w->screen();
    const QRect keptArea = kept->geometry();
    const QRect lastOne = (*widest)->geometry();
}

// What is no screen's area: how many screens there are, however the list is reached.
void count(const QList<QScreen*>& all) {
    // Three lists reached in three ways, each asked only for its length.
    const auto listed = QGuiApplication::screens();
    const qsizetype many = QGuiApplication::screens().size() + all.size() + listed.size();
    (void)many;
}
