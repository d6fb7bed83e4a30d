/*
 * Feeds literal messages to the usage-limit functions and checks three results: whether a text
 * reports a limit, which reset instant it names, and how that instant is displayed. Each parse and
 * format call receives an explicit reference time, so the outcome does not depend on when the
 * tests run.
 */
#include "AgentRun/UsageLimitDetection.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Uses the system time zone because the messages give wall-clock times without a zone.
QDateTime local(int year, int month, int day, int hour, int minute) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::systemTimeZone());
}

} // namespace

TEST(UsageLimitDetection, LimitPhrasesRetryWordsClockTimesAndLaterWords) {
    struct Case {
        QString text;
        bool isLimit;
    };
    // The word "retry" alone is not enough; it needs a word such as "later" or a time beside it. A
    // time without limit wording, as in the build message, does not count either. The last case is
    // a long near miss: its final "r" plus "ate limi" stops one letter short of "rate limit".
    const Case cases[] = {
        {"Rate limit reached", true},
        {QString::fromUtf8("요청 제한에 걸렸습니다"), true},
        {"Please retry.", false},
        {"Please retry later.", true},
        {"Retry at 3:05 PM", true},
        {QString::fromUtf8("retry 10분 후"), true},
        {"Build finished at 10:30", false},
        {"TOO MANY REQUESTS", true},
        {"RETRY After the window", true},
        // Phrases at either end of the text, cut off by it, or across its case.
        {"Over QUOTA", true},
        {"Over quot", false},
        {"see https://example.com/Settings/Usage", true},
        {QString::fromUtf8("크레딧이 부족합니다"), true},
        {"retr", false},
        {QString(4000, u'r') + "ate limi", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUsageLimitMessage(c.text), c.isLimit) << c.text.toStdString();
}

TEST(UsageLimitDetection, ClockTimesResolveToTheEarliestUsableInstant) {
    const QDateTime two = local(2026, 3, 10, 14, 0);
    struct Case {
        QString text;
        QDateTime reference;
        std::optional<QDateTime> reset;
    };
    // The reset must lie strictly after the reference: at 14:00, "2:00 PM" means tomorrow, while
    // "2:01 PM" is still today. 12:30 am is 0:30. Hours outside 1 to 12 with am or pm, hour 24 and
    // minute 60 are rejected. Of several times the earliest instant wins, not the first one
    // written, so 1:00 PM beats 3:00 PM.
    const Case cases[] = {
        {"Usage limit reached, try again at 2:00 PM", two, local(2026, 3, 11, 14, 0)},
        {"Usage limit reached, try again at 2:01 PM", two, local(2026, 3, 10, 14, 1)},
        {"Usage limit reached, try again at 12:30 am", two, local(2026, 3, 11, 0, 30)},
        {"Usage limit reached, try again at 12:10 pm", local(2026, 3, 10, 9, 0), local(2026, 3, 10, 12, 10)},
        {"Usage limit: 0:15 am, 13:00 pm, 24:00 or 7:60", two, std::nullopt},
        {"Limit reached; try again at 3:00 PM or 1:00 PM", local(2026, 3, 10, 9, 0),
         local(2026, 3, 10, 13, 0)},
        {"Build finished at 10:30", two, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseRateLimitResetDate(c.text, c.reference), c.reset) << c.text.toStdString();
}

TEST(UsageLimitDetection, MonthDatesWinOverClockTimesAndMustLieWithinTwoWeeks) {
    const QDateTime reference = local(2026, 1, 3, 12, 0);
    EXPECT_EQ(parseRateLimitResetDate("Your limit resets January 5, 2026 at 3:00 pm", reference),
              local(2026, 1, 5, 15, 0));
    // Without am or pm the hour is read on the 24-hour clock, so 3:00 is 03:00.
    EXPECT_EQ(parseRateLimitResetDate("Your limit resets Jan 5th 2026 3:00", reference),
              local(2026, 1, 5, 3, 0));
    // February 5 is 33 days ahead and January 1 is already past. Neither may fall back to the bare
    // clock time, which would give January 3 at 15:00.
    EXPECT_EQ(parseRateLimitResetDate("Your limit resets February 5, 2026 at 3:00 pm", reference),
              std::nullopt);
    EXPECT_EQ(parseRateLimitResetDate("Your limit resets January 1, 2026 at 3:00 pm", reference),
              std::nullopt);
    EXPECT_EQ(monthNumberForName("Sept"), 9);
    EXPECT_EQ(monthNumberForName("Dec"), 12);
    // Sharing the first letters with a month is not enough: "Juno" begins like June but names no
    // month.
    EXPECT_EQ(monthNumberForName("Juno"), std::nullopt);
}

TEST(UsageLimitDetection, ResetTimesShowTheDayOnlyWhenItDiffers) {
    const QDateTime reference = local(2026, 1, 5, 9, 0);
    EXPECT_EQ(formatRateLimitResetTime(local(2026, 1, 5, 15, 5), reference), "15:05");
    EXPECT_EQ(formatRateLimitResetTime(local(2026, 1, 6, 15, 5), reference), "01-06 15:05");
}
