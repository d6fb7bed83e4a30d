#pragma once

#include <QLabel>

namespace corvane {

// Plain text wrapped to the label's width inside its margin (`setMargin`), where a word longer than a line
// (a file name, a path) is broken inside itself instead of running past the label's edges. The whole text
// stays its accessible name. (A label's contents margins are its frame's, which the style resets as the
// label is polished: they hold no margin of the text's.)
class WrappingLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full; }
    // The lines as drawn at the current width.
    QStringList visibleLines() const;
    // Where the lines are drawn: inside the frame and the margin.
    QRect textArea() const;

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList linesFor(int width) const;
    void refresh();
    QString full;
};

} // namespace corvane
