#pragma once

#include <QWidget>

namespace corvane {

// The host of the inspector pane beside the conversation. It asks for the stored width and takes no
// more, but gives way down to the inspector's least width when the window is too narrow for both: the
// conversation keeps its own least width first, and nothing is laid out past the window's edge.
class InspectorColumn : public QWidget {
    Q_OBJECT
public:
    explicit InspectorColumn(QWidget* parent = nullptr);

    int preferredWidth() const { return m_preferredWidth; }
    void setPreferredWidth(int width);

    QSize sizeHint() const override;

private:
    int m_preferredWidth;
};

} // namespace corvane
