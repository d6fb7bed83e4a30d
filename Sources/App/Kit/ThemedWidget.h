#pragma once

#include <QWidget>

namespace corvane {

// A widget whose colours come from the theme: `applyTheme` runs once built and again whenever the
// palette changes (the desktop switched between light and dark), so every themed view follows at once.
class ThemedWidget : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    virtual void applyTheme(bool dark) = 0;
    // Call at the end of the subclass's constructor.
    void themeReady();
    void changeEvent(QEvent* event) override;
};

} // namespace corvane
