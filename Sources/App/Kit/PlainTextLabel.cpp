/*
 * Turns outside text into labels, tooltips and menu names that show it literally. A tooltip's text
 * is split at its own line breaks, each line is wrapped by linesWithin, which passes a word too
 * wide for a line to piecesOf, and the joined result is escaped into HTML. Widths are in pixels,
 * measured in the tooltip's or the menu's own font.
 */
#include "Kit/PlainTextLabel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>

namespace corvane {

namespace {

// Well inside the narrowest screen the window is made for, in the font each is drawn in.
constexpr int kToolTipLineWidth = 640;
constexpr int kMenuNameWidth = 360;

// `word` cut between graphemes into pieces no wider than `width` each.
QStringList piecesOf(const QString& word, const QFontMetrics& metrics, int width) {
    QStringList pieces;
    QString piece;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    qsizetype from = 0;
    for (qsizetype to = finder.toNextBoundary(); to != -1; to = finder.toNextBoundary()) {
        const QString grapheme = word.mid(from, to - from);
        // The empty check lets a grapheme wider than `width` stand as a piece of its own, and
        // keeps an empty piece out of the list.
        if (!piece.isEmpty() && metrics.horizontalAdvance(piece + grapheme) > width) {
            pieces.append(piece);
            piece.clear();
        }
        piece += grapheme;
        from = to;
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    return pieces;
}

// One line of text as lines no wider than `width`: broken between words where it can be.
QStringList linesWithin(const QString& line, const QFontMetrics& metrics, int width) {
    // A line that fits keeps its spacing, and an empty one stays as a blank line. A longer one is
    // rebuilt from its words with single spaces, so its indentation and runs of blanks go.
    if (metrics.horizontalAdvance(line) <= width)
        return {line};
    static const QRegularExpression word(QStringLiteral("\\S+"));
    QStringList lines;
    QString current;
    for (QRegularExpressionMatchIterator words = word.globalMatch(line); words.hasNext();) {
        const QRegularExpressionMatch match = words.next();
        const QString next = current.isEmpty() ? match.captured() : current + u' ' + match.captured();
        if (metrics.horizontalAdvance(next) <= width) {
            current = next;
            continue;
        }
        if (!current.isEmpty())
            lines.append(current);
        current.clear();
        // A word that fits comes back as one piece and starts the next line. A wider one, cut into
        // three, gives two finished lines, and its third piece stays open for the words after it.
        QStringList pieces = piecesOf(match.captured(), metrics, width);
        if (!pieces.isEmpty())
            current = pieces.takeLast();
        lines.append(pieces);
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

} // namespace

QLabel* plainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel* plainTextLabel(QWidget* parent) {
    return plainTextLabel(QString(), parent);
}

QString plainTextToolTip(const QString& text) {
    if (text.isEmpty())
        return text;
    const QFontMetrics metrics(QToolTip::font());
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        lines.append(linesWithin(line, metrics, kToolTipLineWidth));
    return Qt::convertFromPlainText(lines.join(u'\n'), Qt::WhiteSpaceNoWrap);
}

QString plainTextMenuName(const QString& name) {
    const QFontMetrics metrics(QApplication::font("QMenu"));
    // Elided before the ampersands are doubled, so the width measured is that of the name as shown
    // and no doubled pair is cut apart.
    return metrics.elidedText(name, Qt::ElideMiddle, kMenuNameWidth).replace(u'&', QStringLiteral("&&"));
}

} // namespace corvane
