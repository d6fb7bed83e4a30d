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

} // namespace
