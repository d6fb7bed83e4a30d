#include "Process/TruncatedText.h"

#include "Process/TerminalOutput.h"

#include <QTextBoundaryFinder>

namespace corvane {

QString truncatedText(const QString& text, int limit) {
    const QString cleaned = normalizeTerminalOutput(text);
    if (limit < 0)
        limit = 0;
    if (cleaned.size() <= limit)
        return cleaned; // fewer code units than the limit means fewer characters too
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cleaned);
    int count = 0;
    qsizetype cut = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        cut = next;
        ++count;
    }
    if (cut >= cleaned.size())
        return cleaned;
    return cleaned.left(cut) + QStringLiteral("\n...(truncated)");
}

} // namespace corvane
