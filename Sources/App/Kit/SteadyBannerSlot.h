#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;

namespace corvane {

// The place in a column of controls of a banner that comes and goes (a command's feedback, a recovery
// notice, an error line), held so that the banner's coming, going or change of height neither moves
// nor takes a click from what the user points at. The slot stands in the layout; the banner is a child of
// `host`, an ancestor of the slot, drawn in the slot's place.
//
// While the pointer is over the panel (the scroll area around the slot, else its window), the user may be
// about to click anything in it, above the banner (the command bar, after staging from the list below) as
// well as below it (the next row, after a button above): a banner that comes or grows there shows at
// once, whole, drawn over what lies below the room the slot has, on the panel's ground, and takes the
// clicks where it is drawn, its close button's among them, as what the user sees there; its room waits
// until the pointer leaves the panel. One that goes or shrinks leaves its room empty, so the next one
// shows there. Once the pointer has left the panel, or the panel is hidden, the slot takes the banner's
// height. `gap` is the space above the banner while there is one: the layout puts no spacing of its own
// before the slot, which a banner that is not there would leave behind.
class SteadyBannerSlot : public QWidget {
    Q_OBJECT
public:
    SteadyBannerSlot(QWidget* banner, QWidget* host, int gap, QWidget* parent = nullptr);

    QWidget* banner() const { return m_banner; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* panel();
    bool pointerOverPanel();
    int bannerHeight() const;
    // Fills the banner's rectangle with the panel's ground before the banner paints while it overhangs
    // its room: drawn over rows, it stays legible.
    void paintGround();
    // Takes the banner's height as the pointer allows, and puts the banner in place.
    void settle();
    void settleLater();
    void placeBanner();
    void takeHeight(int height);

    QWidget* m_banner;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_panel;
    int m_gap;
    int m_kept = 0;
    bool m_settling = false;
    bool m_settleQueued = false;
    // Runs while a banner waits for the pointer to leave: a pointer that leaves the panel for a popup or
    // another window sends the panel no leave event.
    QTimer* m_pointerWatch;
};

} // namespace corvane
