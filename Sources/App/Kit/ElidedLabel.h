#pragma once

#include <QWidget>

namespace corvane {

// Text cut to at most `maximumLines` lines, the last one ending in an ellipsis when the text does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, int maximumLines, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // A view that is kept and told its new text stays where it is: one made anew stands nowhere until its
    // layout has run, and loses a press under way.
    void setText(const QString& text);
    void setColour(const QColor& colour);
    // One line cut where `mode` says, for a text whose both ends tell it apart (a path: the folders it
    // starts in and its own name), in place of the lines it would wrap to.
    void setSingleLine(Qt::TextElideMode mode);
    // As many lines as `lines` before the last one is cut at its end.
    void setMaximumLines(int lines);
    // The lines as drawn at the current width (tests read them).
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList linesFor(int width) const;

    QString m_text;
    int m_maximumLines;
    Qt::TextElideMode m_lastLineElision = Qt::ElideRight;
    QColor m_colour;
};

} // namespace corvane
