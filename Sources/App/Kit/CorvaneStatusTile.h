#pragma once

#include "Kit/CorvaneCard.h"

#include <optional>

class QLabel;

namespace corvane {

class CorvaneIconWell;

// A symbol in a tinted well, a title over a value, and an optional detail below; it takes the full width.
class CorvaneStatusTile : public CorvaneCard {
    Q_OBJECT
public:
    CorvaneStatusTile(const QString& title, const QString& value, const std::optional<QString>& detail,
                      const QColor& tint, const QString& systemImage, QWidget* parent = nullptr);

    // Tells the tile a new state in place: a tile made anew stands nowhere until its layout has run, and
    // a press on the button around it would lose its release.
    void setState(const QString& value, const std::optional<QString>& detail, const QColor& tint);

protected:
    void applyTheme(bool dark) override;
    QColor cardFill(bool dark) const override;
    QColor cardBorder(bool dark) const override;

private:
    QColor m_tint;
    CorvaneIconWell* m_well;
    QLabel* m_title;
    QLabel* m_value;
    QLabel* m_detail;
};

} // namespace corvane
