#pragma once

#include "Kit/CorvaneCard.h"

namespace corvane {

class CorvaneIconWell;
class ElidedLabel;

// A command in a list: symbol, a one-line title, a subtitle of up to two lines and an arrow; the active
// row is drawn in the accent. The row has no action of its own: a caller wraps it in its button.
class CorvaneCommandRow : public CorvaneCard {
    Q_OBJECT
public:
    CorvaneCommandRow(const QString& title, const QString& subtitle, const QString& systemImage,
                      bool isActive, QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }

protected:
    void applyTheme(bool dark) override;
    QColor cardFill(bool dark) const override;
    QColor cardBorder(bool dark) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active;
    CorvaneIconWell* m_well;
    ElidedLabel* m_title;
    ElidedLabel* m_subtitle;
};

} // namespace corvane
