#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A labelled value on a tinted capsule: the title in secondary ink, the value in the tint, cut in the
// middle when the pane is too narrow for it. A badge is the same capsule around a count, drawn grey
// below 1 so a zero stays visible without drawing the eye.
class BridgeGitInfoPill : public QWidget {
    Q_OBJECT
public:
    enum class Kind { info, metric };

    BridgeGitInfoPill(Kind kind, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setValue(const QString& value);
    void setCount(qint64 count);
    void setTint(const QColor& tint);

    QString title() const { return m_title; }
    QString value() const { return m_value; }
    // The colour the texts are drawn in: the tint, or secondary ink for a badge under 1.
    QColor drawnColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    QString m_title;
    QString m_value;
    qint64 m_count = 0;
    QColor m_tint;
};

} // namespace corvane
