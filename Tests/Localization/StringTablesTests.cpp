/*
 * Writes small JSON tables into the test's own folder and checks which text a lookup by key,
 * table, locale and optional count returns. Tables lie in one folder per language, with the
 * table's name as the file name. Each test writes its files first and only then creates the
 * lookup, so the results do not depend on when the files are read.
 */
#include "Localization/StringTables.h"

#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class StringTablesTest : public IsolatedTest {
protected:
    void write(const QString& relative, const QByteArray& content) {
        const QString path = env.root() + QStringLiteral("/tables/") + relative;
        // Opening a file for writing does not create its folder, so the language folder has to
        // exist first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    StringTables tables() const { return StringTables(env.root() + QStringLiteral("/tables")); }
};

TEST_F(StringTablesTest, AnotherLanguageFallsBackToEnglishKeyByKey) {
    write("en/App.json", R"({"greeting": "Hello", "farewell": "Goodbye"})");
    // The same key has another text in the App table, so a lookup that mixed up the tables would
    // show.
    write("en/BridgeCommands.json", R"({"greeting": "Hi from a command"})");
    write("de/App.json", R"({"greeting": "Hallo"})");
    write("fr/App.json", R"({"greeting": "Bonjour", )"); // cut short
    // The number 7 is valid JSON but no text, so only this key should fall back to English; its
    // neighbour stays usable.
    write("it/App.json", R"({"greeting": 7, "farewell": "Arrivederci"})");
    const StringTables lookup = tables();

    const QLocale austrian(QLocale::German, QLocale::Austria); // no de_AT folder: German, then English
    EXPECT_EQ(lookup.text("greeting", "App", austrian), "Hallo");
    EXPECT_EQ(lookup.text("farewell", "App", austrian), "Goodbye");
    EXPECT_EQ(lookup.text("greeting", "BridgeCommands", austrian), "Hi from a command");
    // Neither German nor English has this key, so the lookup ends with no value instead of an
    // empty text or the key itself.
    EXPECT_EQ(lookup.text("missing", "App", austrian), std::nullopt);

    // A damaged table, or a value that is no text, costs only what it would have said.
    EXPECT_EQ(lookup.text("greeting", "App", QLocale(QLocale::French)), "Hello");
    EXPECT_EQ(lookup.text("greeting", "App", QLocale(QLocale::Italian)), "Hello");
    EXPECT_EQ(lookup.text("farewell", "App", QLocale(QLocale::Italian)), "Arrivederci");

    EXPECT_EQ(lookup.text("greeting", "Nowhere", austrian), std::nullopt);
    // Taken as a path from a language folder, this name would lead to en/App.json, which does hold
    // "greeting"; it must find nothing all the same.
    EXPECT_EQ(lookup.text("greeting", "../en/App", austrian), std::nullopt);
}

// A counted text picks its form by the count; a language's forms replace English's whole, and a plain
// text or an object without an "other" form behaves as it would without counts.
TEST_F(StringTablesTest, ACountPicksThePluralFormOfTheFirstLanguageThatHasTheKey) {
    // "broken" has only a "one" form, so it yields nothing even for a count of 1, where that form
    // would seem to fit.
    write("en/App.json", R"({"files": {"one": "%d file", "other": "%d files"},
                            "plain": "%d things", "onlyOther": {"other": "%d rows"},
                            "broken": {"one": "%d row"}})");
    write("de/App.json", R"({"files": {"one": "%d Datei", "other": "%d Dateien"}})");
    const StringTables lookup = tables();
    const QLocale english(QLocale::English);
    const QLocale german(QLocale::German);
    // Only a count of exactly 1 picks "one" here; 0, 2, -1 and no count at all pick "other".
    // German 21 guards against choosing by the last digit.
    const struct {
        const char* key;
        const QLocale& locale;
        std::optional<qint64> count;
        std::optional<QString> expected;
    } cases[] = {
        {"files", english, 1, "%d file"},
        {"files", english, 0, "%d files"},
        {"files", english, 2, "%d files"},
        {"files", english, -1, "%d files"},
        {"files", english, std::nullopt, "%d files"},
        {"files", german, 1, "%d Datei"},
        {"files", german, 21, "%d Dateien"},
        {"plain", english, 1, "%d things"},
        {"onlyOther", english, 1, "%d rows"},
        {"broken", english, 1, std::nullopt},
    };
    // The -99 only marks a case without a count in the failure output; it differs from the -1 that
    // one case really passes.
    for (const auto& c : cases)
        EXPECT_EQ(lookup.text(c.key, "App", c.locale, c.count), c.expected)
            << c.key << " " << c.locale.name().toStdString() << " " << c.count.value_or(-99);
}

} // namespace
} // namespace corvane::test
