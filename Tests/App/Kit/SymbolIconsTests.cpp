#include "Kit/SymbolIcons.h"
#include "Support/TestPaths.h"
#include "Vocabulary/BridgeSlashCommand.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

struct SymbolUse {
    QString file;
    int line;
    QString name;
};

QSet<QString> tableKeys() {
    QSet<QString> keys;
    QDirIterator files(QStringLiteral(":/localization"), {QStringLiteral("*.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly))
            for (const QString& key : QJsonDocument::fromJson(file.readAll()).object().keys())
                keys.insert(key);
    }
    return keys;
}

// The symbol names the window's code spells out: every literal handed straight to a symbol lookup, and
// every literal shaped like a dotted symbol name ("archivebox.fill") that is no other kind of name, so a
// name passed on through a variable or a table is found as well. Settings headers, string-table keys,
// file names, reverse-domain ids and version numbers are other kinds of names.
QList<SymbolUse> symbolNamesUnder(const QString& folder) {
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z0-9]+(?:\.[a-z0-9]+)+)")re"));
    static const QRegularExpression direct(QStringLiteral(
        R"re((?:SymbolIcons::(?:icon|pixmap|has)|setSymbol)\s*\((?:\s*\w+\s*,)?\s*QStringLiteral\s*\(\s*"([a-z][a-z0-9.]*)")re"));
    static const QRegularExpression otherName(QStringLiteral(
        R"re(^(?:com|org|dev|co)\.|\.(?:json|jsonl|txt|png|svg|log|desktop|gz)$|^[0-9.]+$)re"));
    const QSet<QString> keys = tableKeys();
    QList<SymbolUse> uses;
    QDirIterator files(folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String("Settings.h")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        const auto lineOf = [&](qsizetype offset) { return int(source.left(offset).count('\n')) + 1; };
        for (auto it = direct.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            uses.append({path, lineOf(match.capturedStart(1)), match.captured(1)});
        }
        for (auto it = literal.globalMatch(source); it.hasNext();) {
            const auto match = it.next();
            const QString name = match.captured(1);
            if (!keys.contains(name) && !otherName.match(name).hasMatch())
                uses.append({path, lineOf(match.capturedStart(1)), name});
        }
    }
    return uses;
}

// A symbol without its file draws a question mark where the view meant something else.
TEST(SymbolIconsTest, EverySymbolTheWindowNamesIsBundled) {
    const QString sources = testSourcePath(QStringLiteral("../../../Sources/App"));
    ASSERT_TRUE(QFileInfo(sources).isDir()) << sources.toStdString();
    const QList<SymbolUse> uses = symbolNamesUnder(sources);
    ASSERT_GT(uses.size(), 50);
    for (const SymbolUse& use : uses)
        EXPECT_TRUE(SymbolIcons::has(use.name))
            << QDir(sources).relativeFilePath(use.file).toStdString() << ":" << use.line << ": \""
            << use.name.toStdString() << "\" has no file in Resources/icons";
    for (const BridgeSlashCommand command : allBridgeSlashCommands())
        EXPECT_TRUE(SymbolIcons::has(systemImage(command))) << systemImage(command).toStdString();
}

} // namespace
} // namespace corvane::test
