#include "Localization/LocalizedFormat.h"
#include "Support/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The keys the window's tables must hold, per table, with the number of arguments each is looked up
// with: the keys the window and the commands use, composed ones spelled out. A key a later view adds
// goes here too, with its argument count, and into every table that translates it.
using Vocabulary = QHash<QString, QHash<QString, int>>; // table → key → argument count

Vocabulary readVocabulary() {
    QFile file(testSourcePath(QStringLiteral("KeyVocabulary.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject tables = QJsonDocument::fromJson(file.readAll()).object();
    Vocabulary vocabulary;
    for (auto table = tables.begin(); table != tables.end(); ++table) {
        const QJsonObject keys = table.value().toObject();
        for (auto key = keys.begin(); key != keys.end(); ++key)
            vocabulary[table.key()].insert(key.key(), key.value().toInt(-1));
    }
    return vocabulary;
}

// Every table the program carries: language → table → key → its texts (the one text, or each plural form
// of a counted text, "other" first).
QHash<QString, QHash<QString, QHash<QString, QStringList>>> shippedTables() {
    QHash<QString, QHash<QString, QHash<QString, QStringList>>> shipped;
    QDirIterator files(QStringLiteral(":/localization"), {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo info(files.next());
        QFile file(info.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << info.filePath().toStdString();
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_TRUE(document.isObject())
            << info.filePath().toStdString() << ": " << error.errorString().toStdString();
        auto& entries = shipped[info.dir().dirName()][info.completeBaseName()];
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.value().isString()) {
                entries.insert(it.key(), {it.value().toString()});
                continue;
            }
            const QJsonObject forms = it.value().toObject();
            const QStringList names = forms.keys();
            EXPECT_TRUE(forms.value("other").isString() && forms.value("one").isString() && names.size() == 2)
                << info.filePath().toStdString() << ": " << it.key().toStdString()
                << " is neither a text nor the plural forms \"one\" and \"other\"";
            entries.insert(it.key(), {forms.value("other").toString(), forms.value("one").toString()});
        }
    }
    return shipped;
}

QString tableOf(const QString& key) {
    return key.startsWith(QLatin1String("command.")) ? QStringLiteral("BridgeCommands")
                                                     : QStringLiteral("App");
}

TEST(KeyVocabularyTest, EnglishHoldsEveryKeyOfTheVocabularyInItsTable) {
    const Vocabulary vocabulary = readVocabulary();
    const auto shipped = shippedTables();
    ASSERT_TRUE(shipped.contains(QStringLiteral("en")));
    ASSERT_EQ(vocabulary.keys().size(), 2);
    for (auto table = vocabulary.begin(); table != vocabulary.end(); ++table)
        for (auto key = table->begin(); key != table->end(); ++key) {
            EXPECT_EQ(tableOf(key.key()), table.key()) << key.key().toStdString();
            EXPECT_TRUE(shipped["en"][table.key()].contains(key.key()))
                << table.key().toStdString() << " lacks " << key.key().toStdString();
        }
}

// A text with more placeholders than its key is looked up with would show a raw "%@" or read past the
// arguments; English must show every argument it is given.
TEST(KeyVocabularyTest, NoTableTextAsksForMoreArgumentsThanItsKeyIsGiven) {
    const Vocabulary vocabulary = readVocabulary();
    const auto shipped = shippedTables();
    for (auto language = shipped.begin(); language != shipped.end(); ++language)
        for (auto table = language->begin(); table != language->end(); ++table)
            for (auto entry = table->begin(); entry != table->end(); ++entry) {
                const std::string where =
                    (language.key() + '/' + table.key() + ": " + entry.key()).toStdString();
                ASSERT_TRUE(vocabulary.value(table.key()).contains(entry.key()))
                    << where
                    << " is not in the vocabulary (KeyVocabulary.json), so its argument count is unknown";
                const int given = vocabulary[table.key()][entry.key()];
                if (given == 0)
                    continue; // shown as written: a "%" is just a character
                for (qsizetype form = 0; form < entry.value().size(); ++form) {
                    const auto asked = formatArgumentCount(entry.value()[form]);
                    ASSERT_TRUE(asked) << where << " holds a \"%\" that is no placeholder (write \"%%\")";
                    EXPECT_LE(*asked, given) << where;
                    // The singular may spell its count out ("a file"); every other text shows them all.
                    if (language.key() == QLatin1String("en") && form == 0) {
                        EXPECT_EQ(*asked, given) << where << " leaves an argument out";
                    }
                }
            }
}

// Literals under Sources/App shaped like a key of a known family, or handed to localizedText: each must
// be in its table. Icon or file names that only look like keys are listed here.
const QSet<QString> notKeys = {"sidebar.right"};
const QStringList fileExtensions = {"json", "jsonl", "txt", "png", "jpg", "jpeg", "svg",  "html",
                                    "js",   "css",   "md",  "log", "sh",  "zsh",  "plist"};

struct KeyLiteral {
    QString file;
    int line;
    QString key;
    QString table;
};

QList<KeyLiteral> keyLiteralsUnder(const QString& folder, const QSet<QString>& families) {
    // Comments, raw strings and character literals are skipped; string literals are read.
    static const QRegularExpression token(
        QStringLiteral(
            R"re(//[^\n]*|/\*.*?\*/|R"([^(\s]*)\((.*?)\)\1"|"((?:\\.|[^"\\\n])*)"|'(?:\\.|[^'\\\n])*')re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression keyShape(QStringLiteral(R"(^[a-z][A-Za-z0-9]*(\.[A-Za-z0-9]+)+$)"));
    static const QRegularExpression lookup(QStringLiteral(
        R"re(localizedText\s*\(\s*(?:QStringLiteral\s*\(\s*|u)?"([^"\\]*)"\s*\)?\s*(?:,\s*(?:QStringLiteral\s*\(\s*|u)?"([^"\\]*)")?)re"));

    QList<KeyLiteral> found;
    QDirIterator files(folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        const auto lineOf = [&](qsizetype offset) { return int(source.left(offset).count('\n')) + 1; };
        QSet<qsizetype> looked;
        for (auto it = lookup.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            const QString table =
                match.captured(2).isEmpty() ? tableOf(match.captured(1)) : match.captured(2);
            found.append({path, lineOf(match.capturedStart(1)), match.captured(1), table});
            looked.insert(match.capturedStart(1) - 1);
        }
        for (auto it = token.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            const QString literal = match.captured(3);
            if (match.capturedStart(3) < 0 || looked.contains(match.capturedStart()) ||
                notKeys.contains(literal))
                continue;
            if (!keyShape.match(literal).hasMatch() || !families.contains(literal.section('.', 0, 0)) ||
                fileExtensions.contains(literal.section('.', -1)))
                continue;
            found.append({path, lineOf(match.capturedStart()), literal, tableOf(literal)});
        }
    }
    return found;
}

TEST(KeyVocabularyTest, EveryKeyLiteralOfTheWindowCodeIsInItsTable) {
    const Vocabulary vocabulary = readVocabulary();
    QSet<QString> families;
    for (const auto& keys : vocabulary)
        for (auto key = keys.begin(); key != keys.end(); ++key)
            families.insert(key.key().section('.', 0, 0));
    const auto english = shippedTables()["en"];

    const QString sources = testSourcePath(QStringLiteral("../../Sources/App"));
    ASSERT_TRUE(QFileInfo(sources).isDir()) << sources.toStdString();
    for (const KeyLiteral& literal : keyLiteralsUnder(sources, families))
        EXPECT_TRUE(english.value(literal.table).contains(literal.key))
            << QDir(sources).relativeFilePath(literal.file).toStdString() << ":" << literal.line << ": \""
            << literal.key.toStdString() << "\" is not in the " << literal.table.toStdString()
            << " table (add it there and to KeyVocabulary.json)";
}

// The scan itself, on a small fixture: what it must find and what it must leave alone.
TEST(KeyVocabularyTest, TheScanFindsLookupsAndKeyShapedLiteralsOnly) {
    const QString folder = testSourcePath(QStringLiteral("KeyScanFixture"));
    QStringList seen;
    for (const KeyLiteral& literal : keyLiteralsUnder(folder, {"sidebar", "command", "web"}))
        seen << literal.table + ':' + literal.key;
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"App:brandNew.title", "App:sidebar.projects.title", "App:web.close",
                                 "BridgeCommands:command.button.add", "BridgeCommands:custom.key"}));
}

} // namespace
} // namespace corvane::test
