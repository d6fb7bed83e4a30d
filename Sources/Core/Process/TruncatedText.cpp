/*
 * Cleans terminal output first, then cuts it to a number of user-perceived characters from either
 * end, adding a marker only when something was dropped.
 */
#include "Process/TruncatedText.h"

#include "Platform/GraphemeText.h"
#include "Process/TerminalOutput.h"

namespace corvane {

QString truncatedText(const QString& text, int limit) {
    const QString cleaned = normalizeTerminalOutput(text);
    if (limit < 0)
        limit = 0;
    if (cleaned.size() <= limit)
        return cleaned; // fewer code units than the limit means fewer characters too
    const QString kept = firstGraphemes(cleaned, limit);
    // Code units can exceed the limit when characters do not: five letters each with a combining
    // accent are ten units, yet fit a limit of 5.
    if (kept.size() >= cleaned.size())
        return cleaned;
    return kept + QStringLiteral("\n...(truncated)");
}

QString truncatedTail(const QString& text, int limit) {
    const QString cleaned = normalizeTerminalOutput(text);
    if (limit < 0)
        limit = 0;
    if (cleaned.size() <= limit)
        return cleaned;
    const QString kept = lastGraphemes(cleaned, limit);
    if (kept.size() >= cleaned.size())
        return cleaned;
    return QStringLiteral("...(omitted earlier output)\n") + kept;
}

} // namespace corvane
