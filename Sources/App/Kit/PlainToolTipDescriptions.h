#pragma once

#include <QObject>

namespace corvane {

// A screen reader reads a control's tooltip as its description where it has none of its own, and the
// window's tooltips are rich text (so that they wrap): it would read "<p>main</p>". While this lives,
// every widget whose tooltip changes gets the tooltip's plain text as its accessible description, unless
// the widget was given a description of its own.
class PlainToolTipDescriptions : public QObject {
public:
    PlainToolTipDescriptions();
    ~PlainToolTipDescriptions() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace corvane
