/*
 * Fills the percent placeholders of a translated text with string arguments, and counts how many
 * arguments a text calls for. Both public functions find a "%" and let readPlaceholder() interpret
 * what follows, so they agree on what a placeholder is. They differ on a "%" it cannot read:
 * formatLocalized() keeps it as plain text, while formatArgumentCount() gives up on the whole
 * text. Numbers arrive as strings too and are written in the given locale's digits.
 */
#include "Localization/LocalizedFormat.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// One "%..." form at the start of `view` (which begins just after the "%").
struct Placeholder {
    qsizetype length = 0;   // characters after the "%"
    bool isPercent = false; // "%%"
    // Counted from 1, as written in the text; empty when the placeholder takes the next argument
    // in turn.
    std::optional<int> position;
    bool isNumber = false; // d or i, with or without l / ll
    bool zeroPadded = false;
    int width = 0;
};

// Reads decimal digits; none when there are none or they overflow an int.
std::optional<int> readNumber(QStringView view, qsizetype& at) {
    const qsizetype start = at;
    qint64 value = 0;
    while (at < view.size() && view[at] >= u'0' && view[at] <= u'9') {
        value = value * 10 + (view[at].unicode() - '0');
        // Checked after every digit, so the 64-bit value cannot overflow either. `at` stays on the
        // digit that went too far, and a caller reading a width then finds no "d" there and
        // refuses the placeholder.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
        ++at;
    }
    if (at == start)
        return std::nullopt;
    return int(value);
}

// Accepts "%%", "%@" and whole numbers, the last two with an optional position: "2$@" gives
// position 2 and length 3. Nothing is returned for any other form, or when the text ends too
// early.
std::optional<Placeholder> readPlaceholder(QStringView view) {
    Placeholder placeholder;
    qsizetype at = 0;
    if (at < view.size() && view[at] == QLatin1Char('%')) {
        placeholder.length = 1;
        placeholder.isPercent = true;
        return placeholder;
    }
    // Digits followed by "$" name the argument; other digits (or a leading zero) are a width.
    if (at < view.size() && view[at] != QLatin1Char('0')) {
        // Reads ahead on a copy: in "5d" no "$" follows, so `at` stays put and the 5 is read again
        // below as a width. As a leading zero is ruled out above, a position is at least 1.
        qsizetype probe = at;
        const auto number = readNumber(view, probe);
        if (number && probe < view.size() && view[probe] == QLatin1Char('$')) {
            placeholder.position = *number;
            at = probe + 1;
        }
    }
    // Tested before padding and width, so "%5@" is not a placeholder.
    if (at < view.size() && view[at] == QLatin1Char('@')) {
        placeholder.length = at + 1;
        return placeholder;
    }
    if (at < view.size() && view[at] == QLatin1Char('0')) {
        placeholder.zeroPadded = true;
        ++at;
    }
    if (const auto width = readNumber(view, at))
        placeholder.width = *width;
    // The length letters are skipped without being kept, since every number is parsed as 64-bit
    // anyway.
    if (view.mid(at).startsWith(QLatin1String("ll")))
        at += 2;
    else if (at < view.size() && view[at] == QLatin1Char('l'))
        ++at;
    if (at < view.size() && (view[at] == QLatin1Char('d') || view[at] == QLatin1Char('i'))) {
        placeholder.isNumber = true;
        placeholder.length = at + 1;
        return placeholder;
    }
    return std::nullopt;
}

QString formattedNumber(const QString& argument, const Placeholder& placeholder, const QLocale& locale) {
    bool ok = false;
    const qlonglong value = argument.trimmed().toLongLong(&ok, 10);
    // An argument that is not a whole number, or does not fit, appears as it is, without padding.
    if (!ok)
        return argument;
    const qulonglong magnitude =
        value < 0 ? qulonglong(-(value + 1)) + 1 : qulonglong(value); // no overflow at the minimum
    QString digits = locale.toString(magnitude);
    const QString sign = value < 0 ? locale.negativeSign() : QString();
    // Sign and any group separators count towards the width. For -7 and width 5, 3 characters are
    // short: zeros go between sign and digit ("-0007"), spaces before the sign ("   -7").
    const qsizetype shortBy = placeholder.width - (sign.size() + digits.size());
    if (shortBy > 0) {
        if (placeholder.zeroPadded)
            digits.prepend(locale.zeroDigit().repeated(shortBy));
        else
            return QString(shortBy, QLatin1Char(' ')) + sign + digits;
    }
    return sign + digits;
}

} // namespace

QString formatLocalized(const QString& format, const QStringList& arguments, const QLocale& locale) {
    QString result;
    result.reserve(format.size());
    int next = 0;
    qsizetype at = 0;
    while (at < format.size()) {
        const qsizetype percent = format.indexOf(QLatin1Char('%'), at);
        if (percent < 0) {
            result += QStringView(format).mid(at);
            break;
        }
        result += QStringView(format).mid(at, percent - at);
        const auto placeholder = readPlaceholder(QStringView(format).mid(percent + 1));
        // Only the "%" itself is consumed, so "50% done" comes out unchanged and the search goes
        // on right behind it.
        if (!placeholder) {
            result += QLatin1Char('%');
            at = percent + 1;
            continue;
        }
        const qsizetype end = percent + 1 + placeholder->length;
        if (placeholder->isPercent) {
            result += QLatin1Char('%');
        } else {
            // A numbered placeholder does not advance the running count: "%2$@ %@" with a and b
            // gives "b a".
            const int index = placeholder->position ? *placeholder->position - 1 : next++;
            // A placeholder without an argument stays in the result as written.
            if (index >= arguments.size())
                result += QStringView(format).mid(percent, end - percent);
            else if (placeholder->isNumber)
                result += formattedNumber(arguments[index], *placeholder, locale);
            else
                result += arguments[index];
        }
        // The search moves on in the format, not in the result, so a "%" inside an argument is
        // never read as a placeholder.
        at = end;
    }
    return result;
}

std::optional<int> formatArgumentCount(const QString& format) {
    int sequential = 0;
    int highest = 0;
    qsizetype at = 0;
    while ((at = format.indexOf(QLatin1Char('%'), at)) >= 0) {
        const auto placeholder = readPlaceholder(QStringView(format).mid(at + 1));
        if (!placeholder)
            return std::nullopt;
        if (!placeholder->isPercent) {
            if (placeholder->position)
                highest = std::max(highest, *placeholder->position);
            else
                ++sequential;
        }
        at += 1 + placeholder->length;
    }
    // The two ways of naming arguments overlap instead of adding up: "%@ %3$@" has one in turn and
    // a highest position of 3, so it needs 3.
    return std::max(sequential, highest);
}

} // namespace corvane
