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

signals:
    void dragChanged(double dx);
    void dragEnded();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> m_startX;
};

} // namespace corvane
