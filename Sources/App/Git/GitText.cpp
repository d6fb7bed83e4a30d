#include "Git/GitText.h"

#include <cmath>

namespace corvane {

namespace {

bool isNewlineCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Skips a run of ASCII digits from `at`; returns how many there were.
qsizetype skipDigits(const QString& text, qsizetype& at) {
    const qsizetype start = at;
    while (at < text.size() && isAsciiDigit(text[at]))
        ++at;
    return at - start;
}

bool isSign(QChar c) {
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

// [+-] digits [. digits] [e [+-] digits], with a digit somewhere before the exponent.
bool isDecimalNumber(const QString& text) {
    qsizetype at = 0;
    if (at < text.size() && isSign(text[at]))
        ++at;
    qsizetype digits = skipDigits(text, at);
    if (at < text.size() && text[at] == QLatin1Char('.')) {
        ++at;
        digits += skipDigits(text, at);
    }
    if (digits == 0)
        return false;
    if (at < text.size() && (text[at] == QLatin1Char('e') || text[at] == QLatin1Char('E'))) {
        ++at;
        if (at < text.size() && isSign(text[at]))
            ++at;
        if (skipDigits(text, at) == 0)
            return false;
    }
    return at == text.size();
}

} // namespace

QString trimmedOfNewlines(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isNewlineCharacter(text[start]))
        ++start;
    while (end > start && isNewlineCharacter(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QStringList splitAtWhitespace(const QString& text) {
    QStringList pieces;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text[i].isSpace();
        if (space && start >= 0) {
            pieces.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return pieces;
}

QStringList splitAtNewlineCharacters(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewlineCharacter(text[i])) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    lines.append(text.mid(start));
    return lines;
}

std::optional<QDateTime> parseGitTime(const QString& field) {
    if (!isDecimalNumber(field))
        return std::nullopt;
    bool ok = false;
    const double seconds = field.toDouble(&ok);
    // Far beyond any date git can print; keeps the conversion to milliseconds defined.
    if (!ok || !std::isfinite(seconds) || std::abs(seconds) > 1.0e13)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
}

std::optional<qint64> parseGitInteger(const QString& field) {
    qsizetype at = field.isEmpty() || !isSign(field[0]) ? 0 : 1;
    if (skipDigits(field, at) == 0 || at != field.size())
        return std::nullopt;
    bool ok = false;
    const qint64 value = field.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QString changeFileName(const QString& path) {
    QString withoutTrailing = path;
    while (withoutTrailing.endsWith(u'/'))
        withoutTrailing.chop(1);
    return withoutTrailing.mid(withoutTrailing.lastIndexOf(u'/') + 1);
}

bool isUnreadableGitPath(const QString& path) {
    return path.contains(QChar::ReplacementCharacter);
}

bool isUnreadableFolderPath(const QString& path) {
    if (path.endsWith(QLatin1Char('/')))
        return isUnreadableGitPath(path);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 && !isUnreadableGitPath(path.mid(slash + 1)) && isUnreadableGitPath(path.left(slash));
}

} // namespace corvane
