#pragma once

#include <QObject>
#include <QPalette>

namespace corvane {

// What a field needs to be read, whatever the desktop's theme gives: a placeholder at 4.5:1 against the
// field (Qt's own theme for a dark desktop sets none, and the light default, black at half strength,
// nearly vanishes on a dark field) and a border at 3:1 against the field and what lies around it (the
// running style draws one from the window colour, which on a dark desktop hardly differs from either).
// While it lives, the application's palette gets its placeholder colour from its own text and base
// colours, again at every change of palette; the style draws every line edit's border in a readable
// shade, and the keyboard's focus rectangle on the controls it draws as an accent outline at 3:1. The
// style stays once installed: it draws nothing else differently.
class ReadableFields : public QObject {
public:
    ReadableFields();
    ~ReadableFields() override;

    static QColor placeholderColour(const QPalette& palette, QPalette::ColorGroup group);
    static QColor borderColour(const QPalette& palette, QPalette::ColorGroup group);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPlaceholders();
};

} // namespace corvane
