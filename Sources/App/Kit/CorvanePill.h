#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A short label on a capsule: white on the tint when emphasised, else the tint on a pale tint.
class CorvanePill : public QWidget {
    Q_OBJECT
public:
    CorvanePill(const QString& title, const QColor& tint, bool emphasis, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // Views whose text follows a value change it in place.
    void setTitle(const QString& title);
    void setTint(const QColor& tint);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QColor m_tint;
    bool m_emphasis;
};

} // namespace corvane
