/*
 * Recovers a changed file's path, its counts and its diff from free text.
 * `extractFileChangeSummary` splits the trimmed text into lines and takes the path and the counter
 * from them separately, while the diff is sought in the unsplit text because it spans lines. A
 * counter that is not zero wins over counting the diff. Without a path, or with neither such a
 * counter nor a diff, the result is nothing.
 */
#include "Progress/FileChangeExtraction.h"

#include "Codex/CodexJsonReaders.h"

#include <QRegularExpression>

namespace corvane {

namespace {

const QString fence = QStringLiteral("```");

// Matches "+12 / -3" and "+12/-3" anywhere in a line. Each thread compiles its own copy on first
// use and keeps it.
const QRegularExpression& counterPattern() {
    thread_local const QRegularExpression pattern(QStringLiteral(R"(\+\d+\s*/\s*-\d+)"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Every break character ends a line, so "\r\n" leaves an empty line between its two halves.
QStringList splitAtEveryBreak(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i].unicode())) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last break is added even when empty, so the list has at least one
    // element.
    lines.append(text.mid(start));
    return lines;
}

// Strips both ends, not the middle: "- src/my-file.cpp" becomes "src/my-file.cpp".
QString stripBulletCharacters(const QString& text) {
    const auto isBullet = [](QChar c) { return c == u'\u2022' || c == u'-' || c == u'*' || c == u' '; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBullet(text[start]))
        ++start;
    while (end > start && isBullet(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Blanks and tabs only: a counter sits within one line.
QString trimSpaces(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isSpace = [](QChar c) { return c.isSpace() && !isLineBreak(c.unicode()); };
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Digits too large for 64 bits give nothing, which makes `changeCountsFromLines` go on to a later
// line.
std::optional<qint64> parseCount(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// Expects the text after an opening fence. When the closing fence is missing, everything up to the
// end counts as the body, so a report cut short still yields its diff.
QString codeFenceBody(const QString& text) {
    const qsizetype end = text.indexOf(fence);
    return (end < 0 ? text : text.left(end)).trimmed();
}

std::optional<QString> changedFilePathLine(const QStringList& lines) {
    for (const QString& line : lines) {
        QString candidate = stripBulletCharacters(line.trimmed());
        // Bullets are gone by now, so "• Changed files" is recognised as a heading too.
        if (candidate.isEmpty() || candidate.toLower().startsWith(QStringLiteral("changed files")) ||
            candidate.startsWith(fence) || candidate.startsWith(QStringLiteral("@@")) ||
            candidate.startsWith(u'+'))
            continue;
        const QRegularExpressionMatch counter = counterPattern().match(candidate);
        if (counter.hasMatch()) {
            // "src/a.cpp +12 / -3" is cut at the plus sign and leaves "src/a.cpp".
            candidate = candidate.left(counter.capturedStart()).trimmed();
            if (candidate.isEmpty())
                continue;
        }
        return candidate;
    }
    return std::nullopt;
}

std::optional<std::pair<qint64, qint64>> changeCountsFromLines(const QStringList& lines) {
    for (const QString& line : lines) {
        const QRegularExpressionMatch counter = counterPattern().match(line);
        if (!counter.hasMatch())
            continue;
        // "+12 / -3" splits into "+12 " and " -3"; without signs and blanks they parse as 12 and
        // 3.
        const QStringList parts = counter.captured().split(u'/', Qt::SkipEmptyParts);
        if (parts.size() != 2)
            continue;
        const auto additions = parseCount(trimSpaces(QString(parts[0]).remove(u'+')));
        const auto deletions = parseCount(trimSpaces(QString(parts[1]).remove(u'-')));
        if (additions && deletions)
            return std::pair{*additions, *deletions};
    }
    return std::nullopt;
}

std::optional<BridgeFileChangeSummary> extractFileChangeSummary(const QString& text) {
    const QString s = text.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    const QStringList lines = splitAtEveryBreak(s);
    const auto path = changedFilePathLine(lines);
    if (!path)
        return std::nullopt;

    QString diff;
    const QString diffFence = fence + QStringLiteral("diff");
    // A fence marked as diff is preferred even when a plain fence stands before it; the plain one
    // is the fallback.
    if (const qsizetype at = s.indexOf(diffFence, 0, Qt::CaseInsensitive); at >= 0)
        diff = codeFenceBody(s.mid(at + diffFence.size()));
    else if (const qsizetype plain = s.indexOf(fence); plain >= 0)
        diff = codeFenceBody(s.mid(plain + fence.size()));

    const auto given = changeCountsFromLines(lines);
    // "+0 / -0" is treated as no counter, so the diff decides the counts.
    const bool givenNonZero = given && (given->first != 0 || given->second != 0);
    std::pair<qint64, qint64> counts;
    if (givenNonZero)
        counts = *given;
    else if (!diff.isEmpty())
        counts = countDiffLineChanges(diff);
    else
        return std::nullopt;
    return BridgeFileChangeSummary::reported(*path, *path, counts.first, counts.second, diff);
}

} // namespace corvane
