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
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    StringTables tables() const { return StringTables(env.root() + QStringLiteral("/tables")); }
};

TEST_F(StringTablesTest, AnotherLanguageFallsBackToEnglishKeyByKey) {
    write("en/App.json", R"({"greeting": "Hello", "farewell": "Goodbye"})");
    write("en/BridgeCommands.json", R"({"greeting": "Hi from a command"})");
    write("de/App.json", R"({"greeting": "Hallo"})");
    write("fr/App.json", R"({"greeting": "Bonjour", )"); // cut short
    write("it/App.json", R"({"greeting": 7, "farewell": "Arrivederci"})");
    const StringTables lookup = tables();

    const QLocale austrian(QLocale::German, QLocale::Austria); // no de_AT folder: German, then English
    EXPECT_EQ(lookup.text("greeting", "App", austrian), "Hallo");
    EXPECT_EQ(lookup.text("farewell", "App", austrian), "Goodbye");
    EXPECT_EQ(lookup.text("greeting", "BridgeCommands", austrian), "Hi from a command");
    EXPECT_EQ(lookup.text("missing", "App", austrian), std::nullopt);

    // A damaged table, or a value that is no text, costs only what it would have said.
    EXPECT_EQ(lookup.text("greeting", "App", QLocale(QLocale::French)), "Hello");
    EXPECT_EQ(lookup.text("greeting", "App", QLocale(QLocale::Italian)), "Hello");
    EXPECT_EQ(lookup.text("farewell", "App", QLocale(QLocale::Italian)), "Arrivederci");

    EXPECT_EQ(lookup.text("greeting", "Nowhere", austrian), std::nullopt);
    EXPECT_EQ(lookup.text("greeting", "../en/App", austrian), std::nullopt);
}

} // namespace
} // namespace corvane::test
