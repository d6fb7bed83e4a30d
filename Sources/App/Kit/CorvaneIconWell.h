#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A 38 × 38 rounded square holding one symbol: the wells of status tiles and command rows.
class CorvaneIconWell : public QWidget {
    Q_OBJECT
public:
    CorvaneIconWell(const QString& systemImage, QWidget* parent = nullptr);

    void setColours(const QColor& fill, const QColor& symbol);
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    QColor m_fill;
    QColor m_symbol;
};

} // namespace corvane
