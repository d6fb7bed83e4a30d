/*
 * Tells whether a text speaks of a usage limit and reads from it the moment the limit ends. One
 * scan of the text collects phrase groups, and their combination decides whether it is a limit
 * message. The reset moment comes from month dates if there are some, else from bare clock times,
 * which are placed on the reference day or the next. Candidates are read in the system time zone,
 * kept only inside a window after the reference, and the earliest one wins. The patterns and the
 * phrase table are built once, on first use, and shared by later calls.
 */
#include "AgentRun/UsageLimitDetection.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

namespace corvane {

namespace {

const QRegularExpression& clockTestPattern() {
    // The same form as clockTimePattern() but without capture groups, as only the presence of a
    // time matters here.
    static const QRegularExpression pattern(QStringLiteral("(?i)\\b\\d{1,2}:\\d{2}(?:\\s*[ap]m)?\\b"));
    return pattern;
}

const QRegularExpression& clockTimePattern() {
    // Group 1 is the hour, 2 the minute, 3 the optional am/pm. The pattern checks digits, not
    // ranges: "99:99" matches too, so whoever reads the groups must check the values.
    static const QRegularExpression pattern(QStringLiteral("(?i)\\b(\\d{1,2}):(\\d{2})(?:\\s*([ap]m))?\\b"));
    return pattern;
}

const QRegularExpression& monthDatePattern() {
    // Groups 1 to 6 are month, day, year, hour, minute and am/pm, as in "Sep 5th, 2025 at 3:00
    // PM". Year and clock time are required; a date without them does not match and is left to the
    // clock pattern.
    static const QRegularExpression pattern(QStringLiteral(
        "(?i)\\b(january|jan|february|feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|september|sep|"
        "sept|october|oct|november|nov|december|dec)\\s+(\\d{1,2})(?:st|nd|rd|th)?(?:,)?\\s+(\\d{4})\\s+(?:"
        "at\\s+)?"
        "(\\d{1,2}):(\\d{2})(?:\\s*([ap]m))?\\b"));
    return pattern;
}

// The groups of phrases a usage-limit message is told by: a limit phrase alone, or a retry phrase with a
// clock time or a word for later.
enum PhraseGroup : unsigned { limitGroup = 1, retryGroup = 2, laterGroup = 4 };

// Every answer shown is asked this, long agent answers and command replies among them, so all groups are
// found in one pass over the text, without a lowered copy of it. The phrases are ASCII or Korean, which
// has no case, so ASCII folding is all the case-insensitivity they need. A position starting in ASCII is
// ruled out by one lookup of its two characters, each with the 0x20 bit set: that maps both cases of a
// letter alike (and a few punctuation marks onto each other, which only costs a closer look).
class PhraseScanner {
public:
    struct Phrase {
        QStringView text;
        unsigned group;
    };

    explicit PhraseScanner(std::initializer_list<Phrase> phrases) {
        for (const Phrase& phrase : phrases) {
            // A phrase starting in ASCII is keyed by its first two characters, so it must have a
            // second one.
            Q_ASSERT(phrase.text.size() >= 2 || phrase.text.front().unicode() >= 0x80);
            const QString lowered = phrase.text.toString().toLower();
            const char16_t first = lowered.front().unicode();
            if (first < 0x80) {
                const unsigned key = pairKey(first, lowered.at(1).unicode());
                m_pairs.set(key);
                m_ascii.push_back({key, lowered, phrase.group});
            } else {
                m_other.push_back({first, lowered, phrase.group});
            }
        }
        // Sorting puts phrases with the same key next to each other, which the binary search in
        // groupsIn() relies on.
        std::sort(m_ascii.begin(), m_ascii.end(),
                  [](const Entry& a, const Entry& b) { return a.key < b.key; });
    }

    // The groups with a phrase in the text; it stops early once every group in `enough` is found.
    unsigned groupsIn(QStringView text, unsigned enough) const {
        const char16_t* const begin = reinterpret_cast<const char16_t*>(text.utf16());
        const char16_t* const end = begin + text.size();
        unsigned found = 0;
        for (const char16_t* at = begin; at != end; ++at) {
            const char16_t first = *at;
            if (first < 0x80) {
                // The last character cannot begin a two-character key. The second character must
                // be known to be ASCII before the lookup, since a larger one would give an index
                // beyond the bitset.
                if (at + 1 == end || at[1] >= 0x80 || !m_pairs[pairKey(first, at[1])])
                    continue;
                const unsigned key = pairKey(first, at[1]);
                auto entry = std::lower_bound(m_ascii.begin(), m_ascii.end(), key,
                                              [](const Entry& e, unsigned k) { return e.key < k; });
                // Several phrases can share a key, as "retry" and "resets" do, so the whole run is
                // tried. A phrase whose group is already found is not compared again.
                for (; entry != m_ascii.end() && entry->key == key; ++entry)
                    if (!(found & entry->group) && startsAt(at, end, entry->lowered))
                        found |= entry->group;
            } else {
                // Phrases that start outside ASCII are few, so they are tried one by one, keyed by
                // their first character alone.
                for (const Entry& entry : m_other)
                    if (entry.key == first && !(found & entry.group) && startsAt(at, end, entry.lowered))
                        found |= entry.group;
            }
            // After an early stop the other groups' bits may be incomplete; they can be relied on
            // only when the scan ran to the end of the text.
            if ((found & enough) == enough)
                break;
        }
        return found;
    }

private:
    // `key` is a pair key in m_ascii but the plain first character in m_other; the two must not be
    // mixed.
    struct Entry {
        unsigned key;
        QString lowered;
        unsigned group;
    };

    // Seven bits for each character, so the largest key is 16383, the last bit of m_pairs. "ra"
    // and "RA" both give 114 * 128 + 97 = 14689.
    static unsigned pairKey(char16_t first, char16_t second) {
        return (first | 0x20u) << 7 | (second | 0x20u);
    }

    static bool startsAt(const char16_t* at, const char16_t* end, const QString& lowered) {
        // Checked first, so that the loop never reads past the end of the text.
        if (end - at < lowered.size())
            return false;
        for (const QChar expected : lowered) {
            const char16_t c = *at++;
            // Only capital letters are folded here, so characters that merely share a key, such as
            // "@" and "`", are told apart at this point.
            if ((c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c) != expected.unicode())
                return false;
        }
        return true;
    }

    std::bitset<128 * 128> m_pairs;
    std::vector<Entry> m_ascii;
    std::vector<Entry> m_other;
};

const PhraseScanner& usageLimitPhrases() {
    // Phrases are found inside longer words too: "quota" matches "quotas" and "retry" matches
    // "retrying". "please wait" stands in two groups as two entries; its limit entry alone settles
    // the answer.
    static const PhraseScanner scanner{
        {u"rate limit", limitGroup},
        {u"usage limit", limitGroup},
        {u"session limit", limitGroup},
        {u"token limit", limitGroup},
        {u"limit reached", limitGroup},
        {u"quota", limitGroup},
        {u"too many requests", limitGroup},
        {u"please wait", limitGroup},
        {u"more credits", limitGroup},
        {u"/settings/usage", limitGroup},
        {u"사용량 제한", limitGroup},
        {u"사용 제한", limitGroup},
        {u"요청 제한", limitGroup},
        {u"한도", limitGroup},
        {u"쿼터", limitGroup},
        {u"크레딧", limitGroup},
        {u"대기 시간", limitGroup},
        {u"try again", retryGroup},
        {u"please wait", retryGroup},
        {u"retry", retryGroup},
        {u"resets", retryGroup},
        {u"wait until", retryGroup},
        {u"다시 시도", retryGroup},
        {u"later", laterGroup},
        {u"until", laterGroup},
        {u"after", laterGroup},
        {u"잠시", laterGroup},
        {u"후", laterGroup},
        {u"이후", laterGroup},
    };
    return scanner;
}

// The 24-hour hour of a clock match, or nothing when the hour does not fit its am/pm form.
std::optional<int> twentyFourHour(int hour, const QString& meridiem) {
    // Without am/pm the hour is read as 24-hour time, so 0 to 23 fit and "24:00" is refused.
    if (meridiem.isEmpty())
        return hour >= 0 && hour <= 23 ? std::optional<int>(hour) : std::nullopt;
    if (hour < 1 || hour > 12)
        return std::nullopt;
    const QString lowered = meridiem.toLower();
    // Twelve is the exception in both halves: 3 pm becomes 15, 12 pm stays 12, and 12 am becomes
    // 0.
    if (lowered == u"pm" && hour != 12)
        return hour + 12;
    if (lowered == u"am" && hour == 12)
        return 0;
    return hour;
}

std::optional<int> decimal(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // An empty text or a number too large for int gives nothing instead of 0.
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<QDateTime> localInstant(QDate date, int hour, int minute) {
    // Catches days that pass a plain 1 to 31 check but do not exist, such as February 30.
    if (!date.isValid())
        return std::nullopt;
    const QDateTime instant(date, QTime(hour, minute, 0), QTimeZone::systemTimeZone());
    return instant.isValid() ? std::optional<QDateTime>(instant) : std::nullopt;
}

} // namespace

bool isUsageLimitMessage(const QString& text) {
    // A limit phrase settles it; so do a retry phrase and a word for later, before any clock time.
    const unsigned found = usageLimitPhrases().groupsIn(text, limitGroup);
    // Only the limit group was asked for as enough. When it is missing, the scan has read the
    // whole text, so the retry and later bits tested below are complete.
    if (found & limitGroup)
        return true;
    // A word for later or a clock time means nothing by itself: "see you later" is no limit
    // message, while "try again later" is.
    if (!(found & retryGroup))
        return false;
    if (found & laterGroup)
        return true;
    return clockTestPattern().match(text).hasMatch();
}

std::optional<int> monthNumberForName(const QString& name) {
    static const std::array<std::pair<const char*, int>, 24> months{{
        {"january", 1},  {"jan", 1},    {"february", 2},  {"feb", 2},       {"march", 3},     {"mar", 3},
        {"april", 4},    {"apr", 4},    {"may", 5},       {"june", 6},      {"jun", 6},       {"july", 7},
        {"jul", 7},      {"august", 8}, {"aug", 8},       {"september", 9}, {"sep", 9},       {"sept", 9},
        {"october", 10}, {"oct", 10},   {"november", 11}, {"nov", 11},      {"december", 12}, {"dec", 12},
    }};
    // The month pattern ignores case but captures the name as written, so it is lowered before the
    // comparison.
    const QString lowered = name.toLower();
    for (const auto& [monthName, number] : months)
        if (lowered == QLatin1String(monthName))
            return number;
    return std::nullopt;
}

std::pair<bool, std::optional<QDateTime>> parseMonthNameResetDate(const QString& text,
                                                                  const QDateTime& reference) {
    auto matches = monthDatePattern().globalMatch(text);
    // True in the first part of the result means the pattern matched, even if every date found is
    // then refused. limitResetDate() needs that difference.
    if (!matches.hasNext())
        return {false, std::nullopt};
    // A date at most 20 seconds ahead counts as already over. The upper bound is 1,209,600
    // seconds, which is 14 days, and a date exactly on it is still accepted.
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
        // A candidate that cannot be used is skipped, not fatal, so a later date in the same text
        // still gets its chance.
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
        // With several usable dates the order in the text does not matter; the soonest is kept.
        if (!best || *instant < *best)
            best = instant;
    }
    return {true, best};
}

std::optional<QDateTime> parseRateLimitResetDate(const QString& text, const QDateTime& reference) {
    // The wording is checked first, so a time in an ordinary text is not taken for a reset. A
    // caller that already knows of the limit uses limitResetDate() directly.
    if (!isUsageLimitMessage(text))
        return std::nullopt;
    return limitResetDate(text, reference);
}

std::optional<QDateTime> limitResetDate(const QString& text, const QDateTime& reference) {
    // A month date settles the result even when none is usable. Falling through would read the
    // clock part of an expired "March 3, 2024 at 5:00 PM" as 5 PM today or tomorrow.
    if (const auto [matched, date] = parseMonthNameResetDate(text, reference); matched)
        return date;
    const QDateTime local = reference.toLocalTime();
    const QDateTime earliest = reference.addSecs(20);
    // 129,600 seconds, which is 36 hours.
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
        // A clock time without a date means its next occurrence. With a reference of 22:00, "1:30
        // AM" is already over today and becomes tomorrow's 01:30, three and a half hours ahead.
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
    // The days are compared in local time, because two moments of one UTC day can fall on
    // different local days.
    if (local.date() == reference.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm"));
    return local.toString(QStringLiteral("MM-dd HH:mm"));
}

} // namespace corvane
