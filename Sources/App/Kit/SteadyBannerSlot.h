#pragma once

#include <QPointer>
#include <QWidget>

namespace corvane {

// The place in a column of controls of a banner that comes and goes (a command's feedback, a recovery
// notice, an error line), held so that the banner's coming, going or change of height moves nothing the
// user is about to click. The slot stands in the layout; the banner is a child of `host`, an ancestor of the
// slot that also holds what follows it, drawn over the slot's place. While the pointer is over the panel
// (the scroll area around the slot, else its window) the slot keeps its height: a banner that goes leaves
// its space empty, one that comes or grows is drawn over what follows it, on a ground that hides whole
// every row and line it lies over, so nothing shows cut at its edges. Once the pointer has left the
// panel, or the panel is hidden, the slot takes the banner's height. `gap` is the space above the banner
// while there is one: the layout puts no spacing of its own before the slot, which a banner that is not
// there would leave behind.
class SteadyBannerSlot : public QWidget {
    Q_OBJECT
public:
    SteadyBannerSlot(QWidget* banner, QWidget* host, int gap, QWidget* parent = nullptr);

    QWidget* banner() const { return m_banner; }
    // What the banner is drawn on while it lies over what follows it: the colour of the panel behind.
    // The ground is named after the banner, with "Cover" added.
    void setCoverColour(const QColor& colour);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* panel();
    bool pointerOverPanel();
    int bannerHeight() const;
    QRect coverArea(int bannerHeight) const;
    // Takes the banner's height when the pointer allows it, and puts the banner in place.
    void settle();
    void settleLater();

    QWidget* m_banner;
    QWidget* m_cover;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_panel;
    int m_gap;
    int m_kept = 0;
    bool m_settling = false;
    bool m_settleQueued = false;
};

} // namespace corvane
