/*
 * Makes an arbitrary widget clickable by laying it out inside a button that paints nothing itself.
 * The face lets the mouse through to the button, and a transparent overlay above it draws the
 * focus ring. The button's focus and resize events keep that overlay up to date.
 */
#include "Sidebar/HostingButton.h"

#include "Kit/CorvaneTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvane {
namespace {

// Drawn over the face, which would otherwise cover a ring painted by the button itself.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QAbstractButton* button) : QWidget(button), m_button(button) {
        // The overlay covers the whole button and would otherwise take its clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_button->hasFocus())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(CorvaneTheme::color(CorvaneTheme::Colour::accent, this), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }

private:
    QAbstractButton* m_button;
};

} // namespace

HostingButton::HostingButton(QWidget* face, QWidget* parent)
    : QAbstractButton(parent), m_face(face), m_ring(new FocusRing(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(face);
    // This covers the face's children too, so controls inside it get no clicks.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ring->raise();
    // A button is of fixed height by default; this one is as tall as its face, whose texts may wrap.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(face->hasHeightForWidth());
    setSizePolicy(policy);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Copied once, like the height-for-width flag above, so the face must be fully set up before
    // it is passed in.
    setAccessibleName(face->accessibleName());
    setAccessibleDescription(face->accessibleDescription());
}

// QAbstractButton leaves this pure virtual, so an empty body is needed.
void HostingButton::paintEvent(QPaintEvent*) {}

void HostingButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The ring is in no layout and has to be sized by hand.
    m_ring->setGeometry(rect());
    m_ring->raise();
}

void HostingButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    m_ring->update();
}

void HostingButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_ring->update();
}

} // namespace corvane
