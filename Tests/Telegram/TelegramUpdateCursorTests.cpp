/*
 * Exercises a cursor over Telegram update ids: which ids it accepts, how it words a refusal, and
 * how its position survives being stored as JSON. The offset is one past the last taken id, so an
 * id is accepted only when it is not negative, is greater than the last one taken and is below the
 * greatest 64-bit value. One case table drives the live path, judge() and then take(); another
 * drives restored(), where an unusable stored value leaves the cursor without a position.
 */
#include "Telegram/TelegramUpdateCursor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

using Verdict = TelegramUpdateCursor::Verdict;

constexpr qint64 top = std::numeric_limits<qint64>::max();

// The starting state is made through take() itself, so a seed that take() refuses would give a
// cursor with no position instead of the one asked for.
TelegramUpdateCursor after(std::optional<qint64> lastTaken) {
    TelegramUpdateCursor cursor;
    if (lastTaken)
        cursor.take(*lastTaken);
    return cursor;
}

// Ids come from the network: none of them may overflow the offset or move it backwards.
TEST(TelegramUpdateCursorTest, TakesOnlyIdsThatMoveTheOffsetForward) {
    struct Case {
        std::optional<qint64> lastTaken;
        qint64 id;
        Verdict verdict;
        std::optional<qint64> offset; // afterwards
    };
    // The greatest id that can be taken is top - 1, whose offset is top; taking top would need top
    // + 1, which overflows. After 40 the offset is 41, and a refused top leaves it at 41.
    const Case cases[] = {
        {std::nullopt, 0, Verdict::taken, 1},
        {std::nullopt, 12, Verdict::taken, 13},
        {11, 12, Verdict::taken, 13},
        {std::nullopt, top - 1, Verdict::taken, top},
        {std::nullopt, top, Verdict::atTopOfRange, std::nullopt},
        {40, top, Verdict::atTopOfRange, 41},
        {std::nullopt, -7, Verdict::negative, std::nullopt},
        {std::nullopt, std::numeric_limits<qint64>::min(), Verdict::negative, std::nullopt},
        {940000, 5, Verdict::notNewer, 940001},
        {940000, 940000, Verdict::notNewer, 940001},
        {top - 1, top - 1, Verdict::notNewer, top},
    };
    for (const Case& c : cases) {
        TelegramUpdateCursor cursor = after(c.lastTaken);
        // judge() must not change the cursor: if it recorded the id, take() on the next line would
        // answer notNewer where the table says taken.
        EXPECT_EQ(cursor.judge(c.id), c.verdict) << c.id;
        EXPECT_EQ(cursor.take(c.id), c.verdict) << c.id;
        EXPECT_EQ(cursor.offset(), c.offset) << c.id;
        // A refusal keeps the seeded id, even when that is none at all.
        EXPECT_EQ(cursor.lastTaken(), c.verdict == Verdict::taken ? std::optional(c.id) : c.lastTaken)
            << c.id;
    }
}

TEST(TelegramUpdateCursorTest, SkipTextsNameTheIdAndWhy) {
    const TelegramUpdateCursor cursor = after(940000);
    EXPECT_EQ(cursor.skipText(5, Verdict::notNewer),
              "Skipped Telegram update 5: not newer than update 940000, taken before.");
    EXPECT_EQ(cursor.skipText(-7, Verdict::negative),
              "Skipped Telegram update -7: update ids are never negative.");
    EXPECT_EQ(cursor.skipText(top, Verdict::atTopOfRange),
              "Skipped Telegram update 9223372036854775807: no offset can follow the greatest update id.");
}

// The stored position as the settings file holds it: JSON text, read back by Qt's parser.
std::optional<QJsonValue> storedAs(const char* json) {
    // The value is wrapped in an object because the parser expects an object or array at the top
    // of a document.
    return QJsonDocument::fromJson(QByteArray("{\"id\":") + json + "}").object().value("id");
}

TEST(TelegramUpdateCursorTest, StoredPositionIsAWhole64BitNumberAndOldFloatingPointValuesStillRead) {
    struct Case {
        const char* stored;
        std::optional<qint64> lastTaken;
    };
    const Case cases[] = {
        {"41", 41},
        {"41.0", 41},                                 // written as a floating-point number by older versions
        {"9007199254740993", 9007199254740993},       // past 2^53: a double would make it ...992
        {"9223372036854775806", 9223372036854775806}, // its offset is the greatest id
        {"9223372036854775807", std::nullopt},        // no offset can follow it
        {"9223372036854775808", std::nullopt},        // 2^63 does not fit
        {"1e300", std::nullopt},
        {"41.5", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"\"41\"", std::nullopt},
        {"null", std::nullopt},
    };
    // A stored 0 restores to no position, although a live cursor can take id 0.
    for (const Case& c : cases) {
        const auto cursor = TelegramUpdateCursor::restored(storedAs(c.stored));
        EXPECT_EQ(cursor.lastTaken(), c.lastTaken) << c.stored;
    }
    EXPECT_EQ(TelegramUpdateCursor::restored(std::nullopt).offset(), std::nullopt);

    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the value has to stay an
    // integer while it is written, printed and restored for the offset to come out as ...994.
    const QJsonValue written = TelegramUpdateCursor::storedValue(9007199254740993);
    EXPECT_EQ(QJsonDocument(QJsonObject{{"id", written}}).toJson(QJsonDocument::Compact),
              "{\"id\":9007199254740993}");
    EXPECT_EQ(TelegramUpdateCursor::restored(written).offset(), 9007199254740994);
}

} // namespace
