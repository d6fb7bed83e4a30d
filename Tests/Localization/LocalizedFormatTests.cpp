/*
 * Pins down, with two tables of cases, how format texts are filled with arguments and how many
 * arguments such a text asks for. The two belong together: filling leaves a "%" that starts no
 * known form as it stands, while counting gives no number for such a text.
 */
#include "Localization/LocalizedFormat.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Arguments are passed as strings. An integer form reads its argument as a whole number, ignoring
// spaces around it, and groups the digits by locale: "1234" becomes "1,234" in English and "1.234"
// in German. Positions count from one, so "%2$@" takes the second argument.
TEST(LocalizedFormatTest, FillsEachFormInOnePassWithNumbersInTheLocale) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const char* format;
        QStringList arguments;
        QLocale locale;
        const char* expected;
    } cases[] = {
        {"%@ and %@", {"a", "b"}, english, "a and b"},
        {"%2$@ before %1$@", {"a", "b"}, english, "b before a"},
        {"%d files", {"1234"}, english, "1,234 files"},
        {"%d files", {"1234"}, german, "1.234 files"},
        {"%lld and %ld", {"-1234567", " 42 "}, english, "-1,234,567 and 42"},
        {"%2$lld of %1$d", {"1", "9"}, english, "9 of 1"},
        {"%d:%02d", {"3", "5"}, english, "3:05"},
        {"%d seconds", {"soon"}, english, "soon seconds"}, // no whole number: shown as given
        {"100%% of %@", {"x"}, english, "100% of x"},
        // What an argument holds is never read again as a placeholder.
        {"%@ / %@", {"%@ 50%", "%1$@"}, english, "%@ 50% / %1$@"},
        {"%@", {"a", "b"}, english, "a"},          // extra arguments are left out
        {"%@ and %@", {"a"}, english, "a and %@"}, // a placeholder without one stays
        {"%3$@", {"a"}, english, "%3$@"},
        {"50% done, %@", {"x"}, english, "50% done, x"}, // a "%" that starts no form stays
        {"%s and %@", {"x"}, english, "%s and x"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the printed format tells which case
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(formatLocalized(QString::fromUtf8(c.format), c.arguments, c.locale),
                  QString::fromUtf8(c.expected))
            << c.format;
}

// The count is the highest argument position a text reaches, not its number of placeholders: "%1$@
// %1$@" needs 1, while "%2$@ only" needs 2 and "%@ %3$@" needs 3.
TEST(LocalizedFormatTest, CountsTheArgumentsATextAsksFor) {
    const struct {
        const char* format;
        std::optional<int> count;
    } cases[] = {
        {"no placeholders", 0}, {"100%%", 0},
        {"%@ %d %lld", 3},      {"%2$@ only", 2},
        {"%1$@ %1$@", 1},       {"%@ %3$@", 3},
        {"%02d:%02d", 2},       {"50% done", std::nullopt},
        {"%s", std::nullopt},   {"ends with %", std::nullopt},
    };
    // The optionals are compared whole, so an unreadable format, which has no count, is kept apart
    // from a text that asks for 0 arguments.
    for (const auto& c : cases)
        EXPECT_EQ(formatArgumentCount(QString::fromUtf8(c.format)), c.count) << c.format;
}

} // namespace
} // namespace corvane::test
