#pragma once

#include <QWidget>

namespace corvane {

// The decoration behind a window's content: the theme's gradient over the whole area and three soft
// discs of accent, warning and success that keep their size and place around the centre whatever the
// window's size. It takes no input.
class CorvaneWindowBackground : public QWidget {
    Q_OBJECT
public:
    explicit CorvaneWindowBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
