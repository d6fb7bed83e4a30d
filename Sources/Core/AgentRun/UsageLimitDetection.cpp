#include "AgentRun/UsageLimitDetection.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <array>

namespace corvane {

namespace {

const QRegularExpression& clockTestPattern() {
    static const QRegularExpression pattern(QStringLiteral("(?i)\\b\\d{1,2}:\\d{2}(?:\\s*[ap]m)?\\b"));
    return pattern;
}

const QRegularExpression& clockTimePattern() {
    static const QRegularExpression pattern(QStringLiteral("(?i)\\b(\\d{1,2}):(\\d{2})(?:\\s*([ap]m))?\\b"));
    return pattern;
}

const QRegularExpression& monthDatePattern() {
    static const QRegularExpression pattern(QStringLiteral(
        "(?i)\\b(january|jan|february|feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|september|sep|"
        "sept|october|oct|november|nov|december|dec)\\s+(\\d{1,2})(?:st|nd|rd|th)?(?:,)?\\s+(\\d{4})\\s+(?:"
        "at\\s+)?"
        "(\\d{1,2}):(\\d{2})(?:\\s*([ap]m))?\\b"));
    return pattern;
}

// Every answer shown is asked this, long command replies among them, so each group of phrases is one
// compiled pattern that reads the text once, without a lowered copy of it.
QRegularExpression phrasePattern(std::initializer_list<QStringView> phrases) {
    QStringList escaped;
    for (const QStringView phrase : phrases)
        escaped << QRegularExpression::escape(phrase);
    QRegularExpression pattern(escaped.join(QLatin1Char('|')), QRegularExpression::CaseInsensitiveOption);
    pattern.optimize();
    return pattern;
}

const QRegularExpression& limitPhrases() {
    static const QRegularExpression pattern = phrasePattern(
        {u"rate limit", u"usage limit", u"session limit", u"token limit", u"limit reached", u"quota",
         u"too many requests", u"please wait", u"more credits", u"/settings/usage", u"사용량 제한",
         u"사용 제한", u"요청 제한", u"한도", u"쿼터", u"크레딧", u"대기 시간"});
    return pattern;
}

const QRegularExpression& retryPhrases() {
    static const QRegularExpression pattern =
        phrasePattern({u"try again", u"please wait", u"retry", u"resets", u"wait until", u"다시 시도"});
    return pattern;
}

const QRegularExpression& laterPhrases() {
    static const QRegularExpression pattern =
        phrasePattern({u"later", u"until", u"after", u"잠시", u"후", u"이후"});
    return pattern;
}

// The 24-hour hour of a clock match, or nothing when the hour does not fit its am/pm form.
std::optional<int> twentyFourHour(int hour, const QString& meridiem) {
    if (meridiem.isEmpty())
        return hour >= 0 && hour <= 23 ? std::optional<int>(hour) : std::nullopt;
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const QString lowered = meridiem.toLower();
    if (lowered == u"pm" && hour != 12)
        return hour + 12;
    if (lowered == u"am" && hour == 12)
        return 0;
    return hour;
}

std::optional<int> decimal(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<QDateTime> localInstant(QDate date, int hour, int minute) {
    if (!date.isValid())
        return std::nullopt;
    const QDateTime instant(date, QTime(hour, minute, 0), QTimeZone::systemTimeZone());
    return instant.isValid() ? std::optional<QDateTime>(instant) : std::nullopt;
}

} // namespace

bool isUsageLimitMessage(const QString& text) {
    if (limitPhrases().match(text).hasMatch())
        return true;
    if (!retryPhrases().match(text).hasMatch())
        return false;
    if (clockTestPattern().match(text).hasMatch())
        return true;
    return laterPhrases().match(text).hasMatch();
}

std::optional<int> monthNumberForName(const QString& name) {
    static const std::array<std::pair<const char*, int>, 24> months{{
        {"january", 1},  {"jan", 1},    {"february", 2},  {"feb", 2},       {"march", 3},     {"mar", 3},
        {"april", 4},    {"apr", 4},    {"may", 5},       {"june", 6},      {"jun", 6},       {"july", 7},
        {"jul", 7},      {"august", 8}, {"aug", 8},       {"september", 9}, {"sep", 9},       {"sept", 9},
        {"october", 10}, {"oct", 10},   {"november", 11}, {"nov", 11},      {"december", 12}, {"dec", 12},
    }};
    const QString lowered = name.toLower();
    for (const auto& [monthName, number] : months)
        if (lowered == QLatin1String(monthName))
            return number;
    return std::nullopt;
}

std::pair<bool, std::optional<QDateTime>> parseMonthNameResetDate(const QString& text,
                                                                  const QDateTime& reference) {
    auto matches = monthDatePattern().globalMatch(text);
    if (!matches.hasNext())
        return {false, std::nullopt};
    const QDateTime earliest = reference.addSecs(20);
    const QDateTime latest = reference.addSecs(1209600);
    std::optional<QDateTime> best;
    while (matches.hasNext()) {
        const auto match = matches.next();
        const auto month = monthNumberForName(match.captured(1));
        const auto day = decimal(match.captured(2));
        const auto year = decimal(match.captured(3));
        const auto hour = decimal(match.captured(4));
        const auto minute = decimal(match.captured(5));
        if (!month || !day || !year || !hour || !minute)
            continue;
        if (*day < 1 || *day > 31 || *minute < 0 || *minute > 59)
            continue;
        const auto clockHour = twentyFourHour(*hour, match.captured(6));
        if (!clockHour)
            continue;
        const auto instant = localInstant(QDate(*year, *month, *day), *clockHour, *minute);
        if (!instant || *instant <= earliest || *instant > latest)
            continue;
        if (!best || *instant < *best)
            best = instant;
    }
    return {true, best};
}

std::optional<QDateTime> parseRateLimitResetDate(const QString& text, const QDateTime& reference) {
    if (!isUsageLimitMessage(text))
        return std::nullopt;
    if (const auto [matched, date] = parseMonthNameResetDate(text, reference); matched)
        return date;
    const QDateTime local = reference.toLocalTime();
    const QDateTime earliest = reference.addSecs(20);
    const QDateTime latest = reference.addSecs(129600);
    std::optional<QDateTime> best;
    auto matches = clockTimePattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        const auto hour = decimal(match.captured(1));
        const auto minute = decimal(match.captured(2));
        if (!hour || !minute || *minute < 0 || *minute > 59)
            continue;
        const auto clockHour = twentyFourHour(*hour, match.captured(3));
        if (!clockHour)
            continue;
        auto instant = localInstant(local.date(), *clockHour, *minute);
        if (!instant)
            continue;
        if (*instant <= earliest) {
            instant = localInstant(local.date().addDays(1), *clockHour, *minute);
            if (!instant)
                continue;
        }
        if (*instant > latest)
            continue;
        if (!best || *instant < *best)
            best = instant;
    }
    return best;
}

QString formatRateLimitResetTime(const QDateTime& date, const QDateTime& reference) {
    const QDateTime local = date.toLocalTime();
    if (local.date() == reference.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("MM-dd HH:mm"));
}

} // namespace corvane
