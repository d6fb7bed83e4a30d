#include "Support/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QSet>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

bool isHangul(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

// Every Hangul letter in the program's own texts (the choice summaries, the limit and recovery texts), as
// the sources and resources spell them.
QList<char32_t> hangulLettersUnder(const QStringList& folders) {
    QSet<char32_t> letters;
    for (const QString& folder : folders) {
        QDirIterator files(folder,
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.json"),
                            QStringLiteral("*.jsonl"), QStringLiteral("*.js"), QStringLiteral("*.html")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const char32_t c : QString::fromUtf8(file.readAll()).toUcs4())
                if (isHangul(c))
                    letters.insert(c);
        }
    }
    QList<char32_t> sorted(letters.begin(), letters.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// The letters among `letters` that no installed font draws: laid out in `font`, with the fallback the
// window and the pages both get from fontconfig, they come out as glyph 0, the empty box.
QString lettersDrawnAsBoxes(const QList<char32_t>& letters, const QFont& font) {
    QString missing;
    for (const char32_t letter : letters) {
        const QString text = QString::fromUcs4(&letter, 1);
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        bool drawn = false;
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                drawn = drawn || glyph != 0;
        if (!drawn)
            missing += text;
    }
    return missing;
}

TEST(HangulGlyphTest, EveryKoreanTextTheProgramShowsHasItsLetters) {
    const QString sources = testSourcePath(QStringLiteral("../../../Sources"));
    const QString resources = testSourcePath(QStringLiteral("../../../Resources"));
    ASSERT_TRUE(QFileInfo(sources).isDir()) << sources.toStdString();
    const QList<char32_t> letters = hangulLettersUnder({sources, resources});
    // The choice summary's "선택" at least; an empty list would pass whatever the fonts.
    ASSERT_TRUE(letters.contains(U'선') && letters.contains(U'택'));
    for (const QFont& font : {QGuiApplication::font(), QFontDatabase::systemFont(QFontDatabase::GeneralFont),
                              QFont(QStringLiteral("sans-serif")), QFont(QStringLiteral("monospace"))})
        EXPECT_EQ(lettersDrawnAsBoxes(letters, font).toStdString(), "")
            << "no installed font draws these letters in " << font.family().toStdString()
            << ": the setup step installs a font with Hangul";
}

} // namespace
} // namespace corvane::test
