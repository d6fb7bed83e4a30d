#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
class QTimer;

namespace corvane {

// The place in a column of controls of a banner that comes and goes (a command's feedback, a recovery
// notice, an error line), held so that the banner's coming, going or change of height neither moves
// nor hides what the user points at. The slot stands in the layout; the banner is a child of `host`, an
// ancestor of the slot, drawn in the slot's place, never over anything else.
//
// While the pointer is over the panel (the scroll area around the slot, else its window), a banner that
// comes or grows takes its room only where that moves nothing the pointer is on or on its way to: with
// the pointer below it, at once, the panel scrolling by as much as the banner took, so that what lies
// under the pointer, and all that follows the banner, stays where it was and what lies above moves up,
// with room made at the column's end where the column was too short to scroll. With the pointer above it
// (on the button that ran a command, and about to go on to what follows), room made would push what
// follows from under the pointer as it arrives: the banner waits in the room it has until the pointer
// rests below it or leaves the panel. A column that did not scroll before the banner came shows no scroll
// bar meanwhile, wherever the pointer is: one that came would narrow what the pointer is on. A banner that
// goes or shrinks there leaves its room empty. Once the pointer has left the panel, or the panel is
// hidden, the slot takes the banner's height and gives back any room it made. `gap` is the space above the
// banner while there is one: the layout puts no spacing of its own before the slot, which a banner that is
// not there would leave behind.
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
    // Whether the pointer is below the slot's lower edge, on what follows it.
    bool pointerBelow() const;
    int bannerHeight() const;
    // Takes the banner's height as the pointer allows, and puts the banner in place.
    void settle();
    void settleLater();
    void placeBanner();
    // Takes `height` while the pointer is over the panel; with the pointer below the slot, the panel
    // scrolls so that the slot's lower edge, and all that follows it, stays where it is on the screen.
    void growAbovePointer(int height);
    void takeHeight(int height);
    void giveBackRoom();

    QWidget* m_banner;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_panel;
    int m_gap;
    int m_kept = 0;
    bool m_settling = false;
    bool m_settleQueued = false;
    // Runs while a banner waits for the pointer to come below it or to leave: a pointer moving inside the
    // panel sends the slot no event.
    QTimer* m_pointerWatch;
};

} // namespace corvane
