/*
 * Turns a unified diff into display rows with line numbers, and cuts the same diff's bytes into
 * one patch per hunk. Rows come from the decoded text, split at every newline character; patches
 * come from the bytes, split at line feeds alone, so a file's own encoding survives. The two are
 * joined by the order of their "@@" lines, keyed by each line's offset in the text. The row parser
 * then walks the lines once, carrying the current patch, range and line counters from each hunk
 * header to the rows below it.
 */
#include "Diff/DiffRowParser.h"

#include <QHash>

namespace corvane {
namespace {

// The range 0x0A to 0x0D covers line feed, vertical tab, form feed and carriage return; the others
// are next line, line separator and paragraph separator.
bool isDisplayLineEnd(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The text is a view into the diff, so the diff string must outlive the line. The offset counts
// UTF-16 units, as the keys of indexByHeaderOffset do.
struct Line {
    qsizetype offset;
    QStringView text;
};

// Every character of the newline set ends a line, a CR LF pair ends one line, and the end after the
// last line starts none: git ends every line it prints, and a row for that end would stand for a line
// the diff does not have.
QList<Line> displayLines(const QString& text) {
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isDisplayLineEnd(text.at(i))) {
            lines.append({start, QStringView(text).mid(start, i - start)});
            if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    // "a\r\nb\n" gives "a" at 0 and "b" at 3, and nothing for the end at 5. An empty text still
    // gives one empty line, and so one row.
    if (start < text.size() || lines.isEmpty())
        lines.append({start, QStringView(text).mid(start)});
    return lines;
}

// Where each line cut at line feeds starts, the end after a final line feed starting one more.
template <typename Text> QList<qsizetype> lineFeedStarts(const Text& text) {
    // "a\nb\n" gives 0, 2 and 4.
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n')
            starts.append(i + 1);
    }
    return starts;
}

const QLatin1String kDiffGit("diff --git ");
const QLatin1String kHunk("@@");

struct Patches {
    QList<QByteArray> texts;
    QHash<qsizetype, int> indexByHeaderOffset; // where each hunk's "@@" line starts in the text
};

// Each patch repeats the header lines of its file, so it can be applied without the other hunks: a
// file with two hunks gives two patches that start alike. Lines before the first "diff --git" line
// belong to no header and are dropped, unless they are part of a hunk.
QList<QByteArray> cutPatches(const QByteArray& diff) {
    QList<QByteArray> result;
    if (diff.isEmpty())
        return result;
    QList<QByteArrayView> lines;
    const QList<qsizetype> starts = lineFeedStarts(diff);
    for (qsizetype k = 0; k < starts.size(); ++k) {
        // A line ends just before the line feed that starts the next one; the last line runs to
        // the end of the bytes.
        const qsizetype end = k + 1 < starts.size() ? starts[k + 1] - 1 : diff.size();
        lines.append(QByteArrayView(diff).sliced(starts[k], end - starts[k]));
    }
    const QByteArrayView diffGit(kDiffGit.data(), kDiffGit.size());
    const QByteArrayView hunk(kHunk.data(), kHunk.size());
    QList<QByteArrayView> header;
    qsizetype i = 0;
    while (i < lines.size()) {
        const QByteArrayView line = lines[i];
        if (line.startsWith(diffGit)) {
            // A new file replaces the collected header. It is not cleared after a hunk, because
            // the file's later hunks need it again.
            header = {line};
            ++i;
        } else if (!line.startsWith(hunk)) {
            if (!header.isEmpty())
                header.append(line);
            ++i;
        } else {
            QByteArray patch;
            for (const QByteArrayView h : header) {
                patch += h;
                patch += '\n';
            }
            patch += line;
            patch += '\n';
            ++i;
            // Lines of file content carry a "+", "-" or space in front, so content that itself
            // begins with "@@" does not end the hunk.
            while (i < lines.size() && !lines[i].startsWith(hunk) && !lines[i].startsWith(diffGit)) {
                patch += lines[i];
                patch += '\n';
                ++i;
            }
            result.append(patch);
        }
    }
    return result;
}

// The hunks of the bytes, each found by where its "@@" line starts in the text. Every line that starts
// with "@@" starts a hunk, so the n-th such line of the text is the n-th hunk of the bytes; a text that
// holds another count of them is not these bytes, and none of its rows may hand a patch on.
Patches cutPatches(const QString& diff, const QByteArray& bytes) {
    Patches result;
    QList<qsizetype> headers;
    // Cut at line feeds like the bytes, not like the rows. A lone carriage return before "@@"
    // inside a file's line would otherwise count as a header here but not there, and the counts
    // would differ.
    const QList<qsizetype> starts = lineFeedStarts(diff);
    for (const qsizetype start : starts) {
        if (QStringView(diff).sliced(start).startsWith(kHunk))
            headers.append(start);
    }
    QList<QByteArray> texts = cutPatches(bytes);
    // With an empty index each later lookup misses, so the rows are still shown but carry no
    // patch.
    if (texts.size() != headers.size())
        return result;
    for (qsizetype k = 0; k < headers.size(); ++k)
        result.indexByHeaderOffset.insert(headers[k], int(k));
    result.texts = std::move(texts);
    return result;
}

// Takes an optional sign and then digits alone; an empty text or a bare sign gives nothing.
std::optional<qint64> decimalInteger(QStringView text) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    // The largest qint64 has 19 digits, and a sign counts towards the limit too. A 19-digit number
    // may still be too large, which toLongLong reports through ok.
    if (i == text.size() || text.size() > 19)
        return std::nullopt;
    // Checked by hand because toLongLong would also accept whitespace around the number.
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

struct RangeTokens {
    std::optional<QStringView> oldToken;
    std::optional<QStringView> newToken;
};

// The first piece with each sign wins, so in "@@ -12,3 +14,5 @@ f(x) -1" the trailing "-1" is
// ignored. The tokens are views and last no longer than the line.
RangeTokens rangeTokens(QStringView line) {
    RangeTokens tokens;
    for (const QStringView piece : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (!tokens.oldToken && piece.startsWith(QLatin1Char('-')))
            tokens.oldToken = piece;
        else if (!tokens.newToken && piece.startsWith(QLatin1Char('+')))
            tokens.newToken = piece;
    }
    return tokens;
}

// The token without its sign character, cut at the first comma with empty pieces dropped.
QList<QStringView> tokenPieces(QStringView token) {
    // "-12,3" gives "12" and "3", "-12" gives "12", and a bare "-" gives no piece.
    const QStringView rest = token.mid(1);
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    QList<QStringView> pieces;
    for (const QStringView piece :
         comma < 0 ? QList<QStringView>{rest} : QList<QStringView>{rest.left(comma), rest.mid(comma + 1)}) {
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces;
}

std::optional<qint64> tokenStart(const std::optional<QStringView>& token) {
    if (!token)
        return std::nullopt;
    const QList<QStringView> pieces = tokenPieces(*token);
    return pieces.isEmpty() ? std::nullopt : decimalInteger(pieces.first());
}

// An unreadable start makes the whole part absent, while an unreadable count merely leaves the
// start standing alone.
std::optional<QString> rangePart(const std::optional<QStringView>& token) {
    if (!token)
        return std::nullopt;
    const QList<QStringView> pieces = tokenPieces(*token);
    if (pieces.isEmpty())
        return std::nullopt;
    const std::optional<qint64> start = decimalInteger(pieces.first());
    if (!start)
        return std::nullopt;
    if (pieces.size() > 1) {
        const std::optional<qint64> count = decimalInteger(pieces[1]);
        // The end is inclusive: "-12,3" becomes "12-14". A count of 0 or 1 shows the start alone,
        // so "+7,1" becomes "7".
        if (count && *count >= 2)
            return QString::number(*start) + QLatin1Char('-') + QString::number(*start + *count - 1);
    }
    return QString::number(*start);
}

// "diff --git a/src/x.cpp b/src/x.cpp" gives "src/x.cpp", the path on the new side.
QString fileHeaderPath(QStringView line) {
    const QList<QStringView> pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringView last = pieces.isEmpty() ? QStringView() : pieces.last();
    return (last.startsWith(QLatin1String("b/")) ? last.mid(2) : last).toString();
}

} // namespace

QList<QByteArray> splitHunkPatches(const QByteArray& diff) {
    return cutPatches(diff);
}

HunkHeaderStarts parseHunkHeader(const QString& line) {
    const RangeTokens tokens = rangeTokens(line);
    return {tokenStart(tokens.oldToken), tokenStart(tokens.newToken)};
}

// "@@ -12,3 +14 @@" gives "-12-14 / +14". A side that cannot be read is left out, and with neither
// side there is no range.
std::optional<QString> hunkRangeText(const QString& line) {
    const RangeTokens tokens = rangeTokens(line);
    const std::optional<QString> oldPart = rangePart(tokens.oldToken);
    const std::optional<QString> newPart = rangePart(tokens.newToken);
    if (oldPart && newPart)
        return QLatin1Char('-') + *oldPart + QLatin1String(" / +") + *newPart;
    if (oldPart)
        return QLatin1Char('-') + *oldPart;
    if (newPart)
        return QLatin1Char('+') + *newPart;
    return std::nullopt;
}

// Patches here come from the text encoded again as UTF-8. For a file in another encoding they
// would not match its bytes; the overload below takes those.
QList<BridgeNativeDiffRow> parseNativeDiffRows(const QString& diff) {
    return parseNativeDiffRows(diff, diff.toUtf8());
}

QList<BridgeNativeDiffRow> parseNativeDiffRows(const QString& diff, const QByteArray& bytes) {
    using Kind = BridgeNativeDiffRow::Kind;
    const Patches patches = cutPatches(diff, bytes);
    const QList<Line> lines = displayLines(diff);
    QList<BridgeNativeDiffRow> rows;
    rows.reserve(lines.size());
    // Both belong to the latest hunk header and are copied into each row under it, so any row of a
    // hunk can hand on the whole hunk. QByteArray shares its data, so these copies are cheap.
    std::optional<QByteArray> patch;
    std::optional<QString> range;
    // Plain members rather than optionals: GCC 12 takes an optional counter stepped in a loop for one
    // read uninitialised.
    struct LineCounter {
        // While unknown, the counter does not advance and its rows show no number, so an
        // unreadable header never leads to invented line numbers.
        bool known = false;
        qint64 value = 0;
        void set(std::optional<qint64> start) {
            known = start.has_value();
            value = start.value_or(0);
        }
        void advance() {
            if (known)
                ++value;
        }
    };
    LineCounter oldCounter;
    LineCounter newCounter;
    const auto number = [](const LineCounter& counter) {
        return counter.known ? std::optional<QString>(QString::number(counter.value)) : std::nullopt;
    };
    for (const Line& line : lines) {
        const QStringView text = line.text;
        BridgeNativeDiffRow row;
        if (text.startsWith(kDiffGit)) {
            // Ends the previous file's last hunk. Without this, the header lines of the next file
            // would carry that hunk's patch and range.
            patch.reset();
            range.reset();
            oldCounter.set(std::nullopt);
            newCounter.set(std::nullopt);
            rows.append({Kind::fileHeader, QString(), {}, {}, fileHeaderPath(text), {}, {}});
            continue;
        }
        if (text.startsWith(kHunk)) {
            const QString whole = text.toString();
            // The index is -1 when the counts did not match, or when this line follows a break
            // other than a line feed; the hunk then has no patch.
            const int index = patches.indexByHeaderOffset.value(line.offset, -1);
            patch = index >= 0 ? std::optional<QByteArray>(patches.texts[index]) : std::nullopt;
            range = hunkRangeText(whole);
            const HunkHeaderStarts starts = parseHunkHeader(whole);
            // Rows take the current value before it advances. After "@@ -10,2 +20,2 @@", the lines
            // " a", "-b" and "+c" get 10 and 20, then old 11, then new 21.
            oldCounter.set(starts.oldStart);
            newCounter.set(starts.newStart);
            rows.append({Kind::hunk, QStringLiteral("@"), {}, {}, whole, patch, range});
            continue;
        }
        if (text.startsWith(QLatin1Char('+')) && !text.startsWith(QLatin1String("+++"))) {
            row = {Kind::added, QStringLiteral("+"), {}, number(newCounter), text.mid(1).toString(), patch,
                   range};
            newCounter.advance();
        } else if (text.startsWith(QLatin1Char('-')) && !text.startsWith(QLatin1String("---"))) {
            row = {Kind::removed, QStringLiteral("-"), number(oldCounter), {}, text.mid(1).toString(), patch,
                   range};
            oldCounter.advance();
        } else if (text.startsWith(QLatin1Char(' '))) {
            row = {Kind::context,
                   QStringLiteral(" "),
                   number(oldCounter),
                   number(newCounter),
                   text.mid(1).toString(),
                   patch,
                   range};
            oldCounter.advance();
            newCounter.advance();
        } else {
            row = {Kind::meta, QStringLiteral(" "), {}, {}, text.toString(), patch, range};
        }
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace corvane
