/*
 * Turns the diff text in app-server notifications into one summary per changed file.
 * CodexTurnDiffAccumulator::ingest() takes a whole diff or a piece from the params and keeps the
 * text in bufferedDiff, its only state between calls. That text is cut into blocks at the "diff
 * --git " lines; each block yields a path, shortened for display, and its counts of added and
 * removed lines. The buffer is parsed anew for each piece, so the summaries cover the turn so far
 * and not just the latest piece.
 */
#include "Codex/CodexTurnDiff.h"

#include "Codex/CodexJsonReaders.h"

#include <QDateTime>
#include <QDir>

namespace corvane {

namespace {

// The first key present decides, even when its value is not a string: {"diff": null,
// "unifiedDiff": "x"} gives nothing.
std::optional<QString> firstTextOf(const QJsonObject& params, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString name = QString::fromLatin1(key);
        if (params.contains(name)) {
            const QJsonValue value = params.value(name);
            return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
        }
    }
    return std::nullopt;
}

bool isBlank(const QString& text) {
    for (const QChar c : text)
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    return true;
}

// Adds a line break only where neither side brings one: "a" and "b" become "a\nb", while "a\n" and
// "b" are joined as they are. A "diff --git " header that opens the next piece thus starts a line,
// which the split into blocks needs.
void appendJoined(QString& buffer, const QString& text) {
    if (!buffer.isEmpty() && !buffer.endsWith(u'\n') && !text.startsWith(u'\n'))
        buffer += u'\n';
    buffer += text;
}

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// git writes a path with unusual characters in double quotes with C escapes; octal escapes are the
// path's UTF-8 bytes.
QString unquoteGitPath(const QString& quoted) {
    // Decoded as bytes, since one character may take several octal escapes: \303\244 becomes the
    // bytes C3 A4, and only the conversion at the end reads them together as "ä".
    const QByteArray bytes = quoted.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= bytes.size()) {
            out += c;
            continue;
        }
        const char next = bytes[++i];
        switch (next) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'a':
            out += '\a';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        default:
            if (next >= '0' && next <= '7') {
                int value = next - '0';
                // An octal escape takes at most three digits and ends early at any other
                // character. For \303 the value goes 3, 24, 195, which is the byte C3.
                for (int digits = 1;
                     digits < 3 && i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '7';
                     ++digits)
                    value = value * 8 + (bytes[++i] - '0');
                out += static_cast<char>(value & 0xFF);
            } else {
                out += next; // \" and \\ and anything unknown stand for themselves
            }
        }
    }
    return QString::fromUtf8(out);
}

// The path of one side of the "diff --git" header. With blanks in the path the header cannot be split
// at blanks; the usual form "a/<p> b/<p>" names the same path twice, which finds the middle.
std::optional<QString> headerPath(const QString& line) {
    QString rest = line.mid(QStringLiteral("diff --git ").size()).trimmed();
    if (rest.startsWith(u'"')) {
        // Quoted sides: "a/..." "b/..." (either may be unquoted).
        const qsizetype close = rest.indexOf(QStringLiteral("\" "), 1);
        if (close > 0) {
            // In "a/x" b/y with the first side quoted, close is 4, the closing quote; close + 2
            // steps over the quote and the blank to the new side, and close + 1 below keeps the
            // quote for cleanDiffPath.
            const QString newSide = rest.mid(close + 2).trimmed();
            const QString cleaned = cleanDiffPath(newSide);
            if (cleaned != u"/dev/null" && !cleaned.isEmpty())
                return cleaned;
            return cleanDiffPath(rest.left(close + 1));
        }
        return std::nullopt;
    }
    // Only the new side is quoted here. The cut keeps its opening quote, without which
    // cleanDiffPath would not decode the escapes.
    if (rest.endsWith(u'"')) {
        const qsizetype open = rest.lastIndexOf(QStringLiteral(" \""));
        if (open > 0)
            return cleanDiffPath(rest.mid(open + 1));
    }
    // Two sides of equal length and one blank make an odd length: "a/my file b/my file" has 19
    // characters, with the blank at index 9. This must come before the search for " b/", which
    // would cut "a/x b/y b/x b/y" at its last " b/" and give "y" instead of "x b/y".
    if (rest.size() % 2 == 1) {
        const qsizetype half = rest.size() / 2;
        const QString oldSide = rest.left(half);
        const QString newSide = rest.mid(half + 1);
        if (rest[half] == u' ' && oldSide.startsWith(QStringLiteral("a/")) &&
            newSide.startsWith(QStringLiteral("b/")) && oldSide.mid(2) == newSide.mid(2))
            return newSide.mid(2);
    }
    // A rename with blanks: the new side starts at the last " b/".
    const qsizetype split = rest.lastIndexOf(QStringLiteral(" b/"));
    if (split > 0) {
        const QString newSide = cleanDiffPath(rest.mid(split + 1));
        if (newSide != u"/dev/null")
            return newSide;
        return cleanDiffPath(rest.left(split));
    }
    // Reached when no " b/" marks the new side, as in "x.txt x.txt" or "a/x /dev/null"; the latter
    // falls back to the old side.
    const QStringList pieces = rest.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() >= 2) {
        const QString newSide = cleanDiffPath(pieces[1]);
        if (newSide != u"/dev/null")
            return newSide;
        const QString oldSide = cleanDiffPath(pieces[0]);
        if (oldSide != u"/dev/null")
            return oldSide;
    }
    return std::nullopt;
}

// The first line with the prefix decides. A /dev/null there counts as no path, so that the caller
// turns to the other side.
std::optional<QString> fileLinePath(const QStringList& block, const QString& prefix) {
    for (const QString& line : block) {
        if (!line.startsWith(prefix))
            continue;
        QString token = line.mid(prefix.size());
        // git ends a file line holding a blank with a tab, after which a timestamp may follow.
        const qsizetype tab = token.indexOf(u'\t');
        // A quoted token is left whole, as cleanDiffPath trims a tab that follows the closing
        // quote.
        if (tab >= 0 && !token.startsWith(u'"'))
            token = token.left(tab);
        const QString path = cleanDiffPath(token);
        if (path.isEmpty() || path == u"/dev/null")
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> turnDiffText(const QJsonObject& params) {
    return firstTextOf(params, {"diff", "unifiedDiff", "unified_diff"});
}

std::optional<QString> turnDiffDeltaText(const QJsonObject& params) {
    return firstTextOf(params, {"delta", "chunk", "fragment", "text", "diffDelta", "diff_delta"});
}

// A whole diff that names a changed file replaces the buffer, so repeated whole diffs do not add
// up. A blank one leaves the buffer alone and lets the delta keys be tried.
QList<BridgeFileChangeSummary> CodexTurnDiffAccumulator::ingest(const QJsonObject& params) {
    if (const auto full = turnDiffText(params); full && !isBlank(*full)) {
        auto summaries = changedFileSummaries(*full);
        if (!summaries.isEmpty()) {
            bufferedDiff = *full;
            return summaries;
        }
        // Text that yields no changed file by itself, such as hunk lines without a header, is
        // treated as a piece and gets its path from the block already in the buffer.
        appendJoined(bufferedDiff, *full);
        return changedFileSummaries(bufferedDiff);
    }
    const auto piece = turnDiffDeltaText(params);
    // Only an empty piece is passed over. One made of blanks is kept, since it can be a context
    // line of the diff.
    if (!piece || piece->isEmpty())
        return {};
    appendJoined(bufferedDiff, *piece);
    return changedFileSummaries(bufferedDiff);
}

QList<QStringList> splitUnifiedDiffByFile(const QString& diff) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < diff.size(); ++i) {
        if (isLineBreak(diff[i].unicode())) {
            lines << diff.mid(start, i - start);
            start = i + 1;
        }
    }
    // The text after the last break is a line too, so an empty diff gives one block with one empty
    // line. It has no path, and fileChangeSummaries drops it.
    lines << diff.mid(start);

    QList<QStringList> blocks;
    QStringList current;
    for (const QString& line : std::as_const(lines)) {
        // Lines inside a hunk begin with a blank, "+" or "-", so a quoted header in a file's
        // content does not match. Text before the first header forms a block of its own.
        if (line.startsWith(QStringLiteral("diff --git ")) && !current.isEmpty()) {
            blocks << current;
            current.clear();
        }
        current << line;
    }
    if (!current.isEmpty())
        blocks << current;
    return blocks;
}

// The new side goes first, so a renamed file gets its new name; a deleted file has /dev/null there
// and gets its name from the "--- " line.
std::optional<QString> diffBlockPath(const QStringList& block) {
    // The file lines carry each side's path whole; the header is read only when they name none (a
    // rename, a mode change, a binary file).
    if (auto path = fileLinePath(block, QStringLiteral("+++ ")))
        return path;
    if (auto path = fileLinePath(block, QStringLiteral("--- ")))
        return path;
    for (const QString& line : block)
        if (line.startsWith(QStringLiteral("diff --git ")))
            return headerPath(line);
    return std::nullopt;
}

QString cleanDiffPath(const QString& token) {
    QString path = token.trimmed();
    // Quotes come off before the side prefix, which stands inside them. The size test keeps a lone
    // quote from counting as both ends.
    if (path.size() > 1 && path.startsWith(u'"') && path.endsWith(u'"'))
        path = unquoteGitPath(path.mid(1, path.size() - 2));
    // Removes one prefix only: "a/b/x" becomes "b/x", with the real folder b kept.
    if (path.startsWith(QStringLiteral("a/")) || path.startsWith(QStringLiteral("b/")))
        path = path.mid(2);
    return path;
}

QString abbreviatedDisplayPath(const QString& path, const QString& homeDirectory) {
    QString result = path;
    QString home = homeDirectory;
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    // Only a leading home folder is shortened, and only where a component ends: /home/devx stays whole.
    if (!home.isEmpty() && home != u"/" && result.startsWith(home) &&
        (result.size() == home.size() || result[home.size()] == u'/'))
        result = QStringLiteral("~") + result.mid(home.size());
    // Length and depth are measured after the home folder is shortened, and "~" counts as a
    // component. A path of 65 or more characters with fewer than five components stays whole, as
    // dropping folders needs more than the four that are kept.
    if (result.size() >= 65) {
        const QStringList pieces = result.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() >= 5)
            return QStringLiteral(".../") + pieces.mid(pieces.size() - 4).join(u'/');
    }
    return result;
}

QString abbreviatedDisplayPath(const QString& path) {
    return abbreviatedDisplayPath(path, QDir::homePath());
}

QList<BridgeFileChangeSummary> fileChangeSummaries(const QString& diff, const QString& homeDirectory) {
    QList<BridgeFileChangeSummary> summaries;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QStringList& block : splitUnifiedDiffByFile(diff)) {
        const auto path = diffBlockPath(block);
        if (!path)
            continue;
        // The counts below are taken from this same trimmed text, so they agree with the diff
        // stored in the summary.
        const QString text = block.join(u'\n').trimmed();
        if (text.isEmpty())
            continue;
        const auto [additions, deletions] = countDiffLineChanges(text);
        summaries << BridgeFileChangeSummary::reported(*path, abbreviatedDisplayPath(*path, homeDirectory),
                                                       additions, deletions, text, now);
    }
    return summaries;
}

QList<BridgeFileChangeSummary> fileChangeSummaries(const QString& diff) {
    return fileChangeSummaries(diff, QDir::homePath());
}

// A pure rename or mode change has no added or removed lines and is left out. ingest() also relies
// on an empty result here to tell a piece from a whole diff.
QList<BridgeFileChangeSummary> changedFileSummaries(const QString& diff) {
    QList<BridgeFileChangeSummary> changed;
    for (auto& summary : fileChangeSummaries(diff))
        if (summary.additions != 0 || summary.deletions != 0)
            changed << std::move(summary);
    return changed;
}

} // namespace corvane
