#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

namespace corvane {

// Three dots that pulse one after the other while the conversation is busy. The pulse starts when the
// view is shown; each dot lags the one before it by 0.12 s.
class BridgeTypingDotsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double pulseSeconds = 0.55;
    static constexpr double staggerSeconds = 0.12;

    explicit BridgeTypingDotsView(QWidget* parent = nullptr);

    bool animate() const { return m_animate; }
    // The scale and opacity of dot `index` `seconds` after the pulse began: 0.58 and 0.4 at rest, 1.0 at
    // the top of the pulse.
    static std::pair<double, double> dotAppearance(int index, double seconds, bool animate);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_animate = false;
    QElapsedTimer m_clock;
    QTimer* m_frames;
};

} // namespace corvane
