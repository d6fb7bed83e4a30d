#pragma once

#include <QObject>

class QWidget;

namespace corvane {

// Keeps the Tab key's order inside `column` the order it is read in, top to bottom: a part rebuilt
// later (a section's rows drawn anew) would otherwise join the keyboard's chain at the window's end,
// after every other control and away from its section's header. The column's order is put back after
// anything is added below it.
class ReadingTabOrder : public QObject {
    Q_OBJECT

public:
    explicit ReadingTabOrder(QWidget* column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    void restore();

    QWidget* m_column;
    bool m_restoreQueued = false;
};

} // namespace corvane
