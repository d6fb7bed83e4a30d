#pragma once

#include <QAbstractButton>

namespace corvane {

// A plain button whose face is another view (a command row, a status tile, a card): the whole face takes
// the click, the face itself never sees the mouse, and keyboard focus shows as a ring around it.
class HostingButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HostingButton(QWidget* face, QWidget* parent = nullptr);

    QWidget* face() const { return m_face; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QWidget* m_face;
    QWidget* m_ring;
};

} // namespace corvane
