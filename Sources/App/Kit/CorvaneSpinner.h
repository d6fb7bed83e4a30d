#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace corvane {

// A small turning arc in a tint (the muted ink unless given), for work under way: a running git command,
// a stash detail that is loading, a removal. It turns only while it is shown.
class CorvaneSpinner : public QWidget {
    Q_OBJECT
public:
    explicit CorvaneSpinner(int diameter, QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    QColor tint() const { return m_tint; }
    bool isTurning() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QColor m_tint;
    QTimer m_timer;
};

} // namespace corvane
