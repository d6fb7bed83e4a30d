// The memory's date texts against the Qt functions that write and read the same database.
#include "MemoryCore/MemoryTime.h"
#include "Projects/MemoryDates.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <random>

using namespace corvane;

namespace {

// Both readers are reduced to an optional number, so two refusals compare equal and a refusal
// never equals a date.
std::optional<qint64> qtMilliseconds(const std::optional<QDateTime>& date) {
    if (!date)
        return std::nullopt;
    return date->toMSecsSinceEpoch();
}

std::optional<qint64> milliseconds(const std::optional<memorycore::Time>& time) {
    if (!time)
        return std::nullopt;
    // The count is taken as milliseconds without conversion, so `Time` must tick in milliseconds.
    return time->time_since_epoch().count();
}

memorycore::Time timeAt(qint64 milliseconds) {
    return memorycore::Time(std::chrono::milliseconds(milliseconds));
}

// Qt reads "9999-12-31T23:59:59Z" as this many milliseconds since 1970, so the random times below
// reach past both ends of the years the database keeps.
constexpr qint64 year1 = -62135596800000;
// The first millisecond after the year 9999, used as an exclusive bound: `year10000 - 1` still
// belongs to 9999-12-31T23:59:59.
constexpr qint64 year10000 = 253402300800000;

// Both readers get each text, the strict ISO one and the one for stored dates. EXPECT rather than
// ASSERT lets one run list every text they disagree on.
void expectSameReading(const std::string& text) {
    const QString qt = QString::fromStdString(text);
    EXPECT_EQ(milliseconds(memorycore::parseMemoryISODate(text)), qtMilliseconds(parseMemoryISODate(qt)))
        << "ISO " << testing::PrintToString(text);
    EXPECT_EQ(milliseconds(memorycore::memoryDateFromText(text)), qtMilliseconds(memoryDateFromText(qt)))
        << "stored " << testing::PrintToString(text);
}

} // namespace

TEST(FoundationTime, DatesReadAsTheQtStoreReadsThem) {
    // No expected values stand here, as only agreement with Qt counts. Some literals are split
    // after a hex escape, which would otherwise swallow the digits that follow.
    const char* texts[] = {
        "2026-01-02T03:04:05Z",
        "2026-01-02T03:04:05+02:00",
        "2026-01-02T03:04:05-0930",
        "2026-01-02T03:04:05+00:00",
        "2026-01-02T03:04:05-00:00",
        "2026-01-02T03:04:05+23:59",
        "2026-01-02T03:04:05+24:00",
        "2026-01-02T03:04:05+05:60",
        "2026-01-02T03:04:05+05-30",
        "2026-01-02T03:04:05.123Z",
        "2026-01-02T03:04:05.1+01:00",
        "2026-01-02T03:04:05z",
        "2026-01-02t03:04:05Z",
        "2026-01-02 03:04:05",
        "2026-01-02 03:04:05Z",
        "2026-01-02T03:04:05",
        "2026-1-02T03:04:05Z",
        "2026-01-02T03:04:5Z",
        "2024-02-29T00:00:00Z",
        "2025-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2000-02-29T12:00:00Z",
        "2026-04-31T00:00:00Z",
        "2026-13-01T00:00:00Z",
        "2026-00-10T00:00:00Z",
        "2026-01-00T00:00:00Z",
        "2026-01-02T24:00:00Z",
        "2026-01-02T23:60:00Z",
        "2026-01-02T23:59:60Z",
        "0000-01-01T00:00:00Z",
        "0001-01-01T00:00:00Z",
        "9999-12-31T23:59:59Z",
        "0001-01-01T00:30:00+01:00",
        "9999-12-31T23:59:59-05:00",
        "+2026-01-02T03:04:05Z",
        " 2026-01-02T03:04:05Z",
        "2026-01-02T03:04:05Z ",
        "2026-01-02T03:04:05 +02:00",
        "2026/01/02T03:04:05Z",
        "2026-01-02T03-04-05Z",
        "-026-01-02T03:04:05Z",
        "2026-01-02T03:04:05+2:00",
        "",
        "2026-01-02",
        "2026-01-02T03:04:05\xc2\xb1"
        "0200",
        "2026-01-02\xc2\xa0"
        "03:04",
        "\xef\xbc\x92"
        "026-01-02T03:04:05Z",
    };
    for (const char* text : texts)
        expectSameReading(text);

    // Every position of a good text replaced by a character of each kind the reader tells apart.
    const std::string good = "2026-07-15T13:45:30+05:30";
    // 25 positions, 11 characters and 4 lengths make 1,100 texts. Putting 'Z' at position 19 and
    // cutting to 20 gives "2026-07-15T13:45:30Z".
    for (std::size_t i = 0; i < good.size(); ++i)
        for (const char c : std::string("09-:+ TZz.\x80"))
            for (const std::size_t length :
                 {std::size_t(19), std::size_t(20), std::size_t(24), good.size()}) {
                std::string text = good;
                text[i] = c;
                // The cut comes after the replacement, because position 24 no longer exists in a
                // text of 19. A replacement beyond the cut just leaves the shortened good text.
                text.resize(length);
                expectSameReading(text);
            }
}

TEST(FoundationTime, DatesAreWrittenAsTheQtStoreWritesThem) {
    std::mt19937_64 random(42);
    // These lie on both sides of a whole second, of 1970 and of the year bounds, where rounding
    // towards zero and rounding down differ.
    std::vector<qint64> moments = {0,     -1,        999,         1000,          -1000,     -1001,
                                   year1, year1 - 1, year1 + 999, year10000 - 1, year10000, 1767322800123};
    // The range starts 400 leap years' worth of days before year 1 and ends 366 days into the year
    // 10000.
    for (int i = 0; i < 20000; ++i)
        moments.push_back(std::uniform_int_distribution<qint64>(year1 - 400LL * 86400000 * 366,
                                                                year10000 + 86400000LL * 366)(random));
    for (const qint64 moment : moments) {
        const QString qt = memoryDateText(QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC));
        const std::string text = memorycore::memoryDateText(timeAt(moment));
        // Moments outside the years 1 to 9999 must also be written alike, though they are not read
        // back below.
        ASSERT_EQ(text, qt.toStdString()) << moment;
        // What is written reads back as the same whole second.
        if (moment >= year1 && moment < year10000) {
            // This rounds down for negative moments too: -1 gives a remainder of 999 and so -1000.
            // A plain `moment % 1000` would give 0, the wrong second.
            ASSERT_EQ(milliseconds(memorycore::memoryDateFromText(text)),
                      moment - ((moment % 1000) + 1000) % 1000)
                << text;
        }
    }
}

// The reading is held between two readings of Qt's clock. Equal values are allowed, since the
// three calls can fall within one millisecond.
TEST(FoundationTime, NowIsTheCurrentMillisecond) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = memorycore::memoryNow().time_since_epoch().count();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}
