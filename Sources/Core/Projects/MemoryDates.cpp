#include "Projects/MemoryDates.h"

#include <QTimeZone>
#include <cstdio>

namespace corvane {

namespace {

// Reads `count` ASCII digits at `position`; -1 when any is not a digit.
int digits(QStringView text, qsizetype position, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[position + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-MM-dd?HH:mm:ss" with `separator` between date and time; the rest of the text is not read.
std::optional<QDateTime> dateAndTime(QStringView text, char16_t separator, int offsetSeconds) {
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' || text[10] != separator || text[13] != u':' ||
        text[16] != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    if (offsetSeconds == 0)
        return QDateTime(date, time, Qt::UTC);
    return QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toUTC();
}

} // namespace

QString memoryDateText(const QDateTime& date) {
    const QDateTime utc = date.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(),
                  t.hour(), t.minute(), t.second());
    return QString::fromLatin1(buffer);
}

std::optional<QDateTime> parseMemoryISODate(const QString& text) {
    const QStringView view(text);
    if (view.size() == 20 && view[19] == u'Z')
        return dateAndTime(view, u'T', 0);
    // A numeric offset: +hh:mm or +hhmm.
    if (view.size() != 25 && view.size() != 24)
        return std::nullopt;
    const char16_t sign = view[19].unicode();
    if (sign != u'+' && sign != u'-')
        return std::nullopt;
    const int hours = digits(view, 20, 2);
    const bool colon = view.size() == 25;
    if (colon && view[22] != u':')
        return std::nullopt;
    const int minutes = digits(view, colon ? 23 : 22, 2);
    if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
        return std::nullopt;
    const int offset = (hours * 60 + minutes) * 60 * (sign == u'-' ? -1 : 1);
    if (offset == 0)
        return dateAndTime(view, u'T', 0);
    return dateAndTime(view, u'T', offset);
}

std::optional<QDateTime> memoryDateFromText(const QString& text) {
    if (auto iso = parseMemoryISODate(text))
        return iso;
    if (text.size() != 19)
        return std::nullopt;
    return dateAndTime(QStringView(text), u' ', 0);
}

QDateTime memoryNow() {
    return QDateTime::currentDateTimeUtc();
}

} // namespace corvane
