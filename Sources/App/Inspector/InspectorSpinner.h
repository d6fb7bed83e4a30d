#pragma once

#include <QTimer>
#include <QWidget>

namespace corvane {

// A small turning arc for work under way: the git tab's refresh and its first load.
class InspectorSpinner : public QWidget {
    Q_OBJECT

public:
    explicit InspectorSpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer m_timer;
};

} // namespace corvane
