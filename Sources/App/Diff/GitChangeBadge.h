#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace corvane {

// "?" for an untracked path, else the first of A, D, R, C, U the status holds, else "M".
QString gitStatusBadgeLetter(const QString& status);
// Green for A and ?, red for D, orange for U, the theme's accent for the others.
QColor gitStatusBadgeColor(const QString& status, const QWidget* themed);

// A file change's status letter in a small tinted capsule.
class GitChangeBadge : public QWidget {
    Q_OBJECT
public:
    explicit GitChangeBadge(const QString& status, QWidget* parent = nullptr);

    QString letter() const { return gitStatusBadgeLetter(status); }
    QSize sizeHint() const override;
    // The capsule at `topRight`'s left, for views that paint their rows; returns its width.
    static int paint(QPainter& painter, const QPoint& rightCentre, const QString& status,
                     const QWidget* themed);
    static QSize capsuleSize(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString status;
};

// The number of changed entries below a folder, in a capsule on the surface colour; returns its width.
int paintChangeCount(QPainter& painter, const QPoint& rightCentre, int count, const QWidget* themed);

} // namespace corvane
