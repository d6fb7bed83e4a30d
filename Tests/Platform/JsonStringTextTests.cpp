#include "Platform/JsonStringText.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <string>

using namespace corvane;

namespace {

// What the writers lay out reads back as the same text in Qt's own parser, whatever bytes it holds.
TEST(JsonStringText, QuotesATextSoThatAParserReadsItBack) {
    const struct {
        std::string_view text;
        const char* json;
    } cases[] = {
        {"", R"("")"},
        {"plain words", R"("plain words")"},
        {"say \"hi\" \\ back", R"("say \"hi\" \\ back")"},
        {"line\nnext\r\ttab\b\f", R"("line\nnext\r\ttab\b\f")"},
        {std::string_view("nul\0bell\x07\x1f", 10), R"("nul\u0000bell\u0007\u001f")"},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x91\x8D", "\"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x91\x8D\""},
    };
    for (const auto& c : cases) {
        std::string standard;
        appendJsonString(standard, c.text);
        EXPECT_EQ(standard, c.json);
        QByteArray qt("{\"k\":");
        appendJsonString(qt, c.text);
        qt += '}';
        const QJsonObject read = QJsonDocument::fromJson(qt).object();
        EXPECT_EQ(read.value("k").toString().toUtf8(), QByteArray(c.text.data(), qsizetype(c.text.size())))
            << c.json;
    }
}

// A UTF-16 text is written in the bytes Qt's writer gives, wherever in it a character that needs more than
// narrowing stands: first, last, on either side of every eight-character block, or in a run of them.
TEST(JsonStringText, AUtf16TextIsWrittenInTheBytesQtWrites) {
    const QString specials[] = {QStringLiteral("\""),   QStringLiteral("\\"),   QStringLiteral("\n"),
                                QString(QChar(0x01)),   QString(QChar(0x1f)),   QString(QChar(0x7f)),
                                QStringLiteral("é"),    QStringLiteral("€"),    QStringLiteral("😀"),
                                QString(QChar(0xd800)), QString(QChar(0xdc00)), QStringLiteral("\"\"\\")};
    const QString plain = QStringLiteral("abcdefghijklmnopqrstuvwxyz/ ~0123");
    for (const QString& special : specials) {
        for (qsizetype length :
             {qsizetype(0), qsizetype(7), qsizetype(8), qsizetype(9), qsizetype(17), plain.size()}) {
            for (qsizetype at = 0; at <= length; ++at) {
                const QString text = plain.left(at) + special + plain.mid(at, length - at);
                QByteArray written("{\"k\":");
                appendJsonString(written,
                                 std::u16string_view(QStringView(text).utf16(), std::size_t(text.size())));
                written += '}';
                EXPECT_EQ(written, QJsonDocument(QJsonObject{{"k", text}}).toJson(QJsonDocument::Compact))
                    << "length " << length << ", at " << at;
            }
        }
    }
}

} // namespace
