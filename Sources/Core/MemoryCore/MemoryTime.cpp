/*
 * Converts between UTC times and the date texts of the memory database and export file. Both
 * parsers rest on dateAndTime, which reads fields at fixed positions and takes the offset off; a
 * text that does not fit gives no value, not a nearest date. memoryDateText goes the other way,
 * and for the years 1 to 9999 parseMemoryISODate reads its result back to the same second.
 */
#include "MemoryCore/MemoryTime.h"

#include <cstdio>

namespace corvane::memorycore {

namespace {

using namespace std::chrono;

// Reads `count` ASCII digits at `position`; -1 when any is not a digit.
int digits(std::string_view text, std::size_t position, int count) {
    // Does not check the length: callers make sure that `position + count` lies within the text.
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "yyyy-MM-dd?HH:mm:ss" with `separator` between date and time, in the years 1 to 9999, at
// `offsetSeconds` east of UTC; the rest of the text is not read.
std::optional<Time> dateAndTime(std::string_view text, char separator, int offsetSeconds) {
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != separator || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // Must come before the casts to unsigned below, which would turn a -1 into a huge number.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                              std::chrono::day(unsigned(day))};
    // ok() refuses days such as 2026-02-30; a leap second, written as 60, is refused too.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // East of UTC is ahead of it, so the offset is subtracted: 12:00:00+02:00 is 10:00:00 UTC.
    return Time(sys_days(date)) + hours(hour) + minutes(minute) + seconds(second) - seconds(offsetSeconds);
}

} // namespace

std::string memoryDateText(Time time) {
    // Floor, not truncation, keeps times before 1970 right: one millisecond before the epoch is
    // 1969-12-31T23:59:59Z.
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss clock(floor<seconds>(time - day));
    // The Qt side's calendar has no year 0: the year before 1 is -1.
    int year = int(date.year());
    if (year >= 1 && year <= 9999) {
        // Written digit by digit: an import writes three dates for every record.
        std::string text = "0000-00-00T00:00:00Z";
        // Fills from the right, so a short value keeps its leading zeros: 7 in width 2 gives "07".
        const auto put = [&text](std::size_t at, long value, int width) {
            for (int i = width - 1; i >= 0; --i, value /= 10)
                text[at + std::size_t(i)] = char('0' + value % 10);
        };
        put(0, year, 4);
        put(5, long(unsigned(date.month())), 2);
        put(8, long(unsigned(date.day())), 2);
        put(11, clock.hours().count(), 2);
        put(14, clock.minutes().count(), 2);
        put(17, clock.seconds().count(), 2);
        return text;
    }
    if (year <= 0)
        --year;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", year, unsigned(date.month()),
                  unsigned(date.day()), int(clock.hours().count()), int(clock.minutes().count()),
                  int(clock.seconds().count()));
    return buffer;
}

std::optional<Time> parseMemoryISODate(std::string_view text) {
    if (text.size() == 20 && text[19] == 'Z')
        return dateAndTime(text, 'T', 0);
    // A numeric offset: +hh:mm or +hhmm.
    if (text.size() != 25 && text.size() != 24)
        return std::nullopt;
    const char sign = text[19];
    if (sign != '+' && sign != '-')
        return std::nullopt;
    const int hours = digits(text, 20, 2);
    // The length alone tells the forms apart: the minutes start at 23 after a colon, else at 22.
    const bool colon = text.size() == 25;
    if (colon && text[22] != ':')
        return std::nullopt;
    const int minutes = digits(text, colon ? 23 : 22, 2);
    if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
        return std::nullopt;
    // "+0530" gives (5 * 60 + 30) * 60 = 19800 seconds, "-0530" the same below zero.
    return dateAndTime(text, 'T', (hours * 60 + minutes) * 60 * (sign == '-' ? -1 : 1));
}

std::optional<Time> memoryDateFromText(std::string_view text) {
    if (auto iso = parseMemoryISODate(text))
        return iso;
    if (text.size() != 19)
        return std::nullopt;
    // No ISO form is 19 characters long, so the two forms cannot be confused.
    return dateAndTime(text, ' ', 0);
}

Time memoryNow() {
    return floor<milliseconds>(system_clock::now());
}

} // namespace corvane::memorycore
