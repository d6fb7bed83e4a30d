#pragma once

#include <QWidget>
#include <optional>

namespace corvane {

// The thin strip on the inspector's leading edge: dragging it reports the horizontal travel from where
// the drag began, and its end.
class InspectorResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit InspectorResizeHandle(QWidget* parent = nullptr);

    bool isHovering() const { return m_hovering; }
    // The visible line: 2 wide and tinted while the pointer rests on the handle, a 1-wide hairline otherwise.
    int lineWidth() const { return m_hovering ? 2 : 1; }

signals:
    void dragChanged(double dx);
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> m_startX;
    bool m_hovering = false;
};

} // namespace corvane
