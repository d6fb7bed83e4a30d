#include "Platform/OrderedJson.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The member names met by a depth-first walk, with "[" and "]" around each array.
QString walkedNames(const QCborValue& value) {
    QString walked;
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            walked += it.key().toString() + u' ' + walkedNames(it.value());
    } else if (value.isArray()) {
        walked += QStringLiteral("[ ");
        for (const QCborValue& element : value.toArray())
            walked += walkedNames(element);
        walked += QStringLiteral("] ");
    }
    return walked;
}

} // namespace

TEST(OrderedJson, MembersComeInTheTextsOrderWithTheValuesQJsonDocumentReads) {
    const struct {
        const char* text;
        const char* walked;
    } cases[] = {
        {R"({"zeta":1,"message":"m","error":"e"})", "zeta message error "},
        {R"({"b":{"z":[{"y":1,"x":2},3,{"w":null}],"a":true},"a":-1.5e3})", "b z [ y x w ] a a "},
        {R"([3,{"b":1,"a":2},"s",[{"d":0,"c":0},[]],{}])", "[ b a [ d c [ ] ] ] "},
        {" { \"q\" :\t[ ] ,\n\"p\" : { } }\r\n", "q [ ] p "},
        {"\xEF\xBB\xBF{\"q\":[],\"p\":{}}", "q [ ] p "},
        // Escapes in names and values, a bracket or a comma inside a string.
        {R"({"z\u00e9":"\"}","a\"b":"[,","\\":"\ud83d\ude00","a,b":{"}":1}})", "zé a\"b \\ a,b } "},
        // A name given twice keeps its first place and its last value (with that value's members).
        {R"({"b":{"x":1,"y":2},"a":2,"b":{"d":1,"c":[{"f":0,"e":0}]}})", "b d c [ f e ] a "},
        {R"({"b":{"x":1},"a":2,"b":3})", "b a "},
        {R"({"a":[{"n":1}],"a":[7,{"m":1,"l":2}]})", "a [ m l ] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ordered = orderedJsonFromText(QByteArray(c.text));
        ASSERT_TRUE(ordered);
        EXPECT_EQ(walkedNames(*ordered), QString::fromUtf8(c.walked));
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray(c.text));
        EXPECT_EQ(ordered->toJsonValue(),
                  document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
    }
}

TEST(OrderedJson, WhatQJsonDocumentRejectsGivesNothing) {
    for (const char* text : {"", "   ", R"("text")", "42", "null", R"({"a":1,})", R"({"a":1)", "[1 2]",
                             "[1,]", R"({"a":tru})", R"({} x)", R"({"a":"\u12"})", R"({a:1})", R"({"a" 1})",
                             "[01]", R"({"a":"unterminated})", "{\"a\":\"\xff\"}"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(QJsonDocument::fromJson(QByteArray(text)).isNull());
        EXPECT_FALSE(orderedJsonFromText(QByteArray(text)));
    }
}

// The value as text, each UTF-16 unit outside ASCII as \uXXXX: each object's members in their order, or
// sorted by name to set it beside QJsonDocument's reading, whose objects keep an order of their own.
QString written(const QCborValue& value, bool sorted) {
    const auto text = [](const QString& string) {
        QString out = QStringLiteral("\"");
        for (const QChar unit : string)
            out += unit.unicode() < 0x80 ? QString(unit) : QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16);
        return out + u'"';
    };
    if (value.isArray()) {
        QStringList elements;
        for (const QCborValue& element : value.toArray())
            elements << written(element, sorted);
        return u'[' + elements.join(u',') + u']';
    }
    if (value.isMap()) {
        QStringList members;
        const QCborMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            members << text(it.key().toString()) + u':' + written(it.value(), sorted);
        if (sorted)
            members.sort();
        return u'{' + members.join(u',') + u'}';
    }
    return value.isString() ? text(value.toString()) : value.toDiagnosticNotation();
}

// A lone surrogate escape is kept as QJsonDocument keeps it, in a value or a name, where UTF-8 has no
// place for one; a pair stays the character it makes.
TEST(OrderedJson, LoneSurrogatesAreKeptAsQJsonDocumentKeepsThem) {
    const struct {
        const char* text;
        const char* written; // in the text's order
    } cases[] = {
        {R"({"a":"x\ud83dy"})", R"({"a":"x\ud83dy"})"},
        {R"({"b":["\udc00",{"c":"\ud83d"}],"a":"\ud83d\ude00\ud83d"})",
         R"({"b":["\udc00",{"c":"\ud83d"}],"a":"\ud83d\ude00\ud83d"})"},
        {R"({"z":1,"\ud83d":2,"\udc00":3,"\ud83d\udc00":4})",
         R"({"z":1,"\ud83d":2,"\udc00":3,"\ud83d\udc00":4})"},
        // QJsonDocument keeps a lone surrogate's name before a character it sorts after.
        {"{\"\xF0\x9F\x98\x80\":1,\"\\udc00\":2}", R"({"\ud83d\ude00":1,"\udc00":2})"},
        // Two names that UTF-8 would make alike stay two members.
        {R"({"\ud83d":{"y":1,"\udc00":[]},"\ud83e":0})", R"({"\ud83d":{"y":1,"\udc00":[]},"\ud83e":0})"},
        // Only what holds one is put in place beside the rest, wherever it stands, a repeated name too.
        {R"({"q":[{"z":0},["\udc00",{"y":"\ud83d","x":1}],"\ud83d",2],"p":{"o":"plain"},"n":"\udc00"})",
         R"({"q":[{"z":0},["\udc00",{"y":"\ud83d","x":1}],"\ud83d",2],"p":{"o":"plain"},"n":"\udc00"})"},
        {R"({"b":"\ud83d","a":{"y":1,"x":"\udc00"},"c":{"\udc00":{"w":"\ud83d","v":[{"u":1,"t":2}]},"s":3},"b":["\udc00"]})",
         R"({"b":["\udc00"],"a":{"y":1,"x":"\udc00"},"c":{"\udc00":{"w":"\ud83d","v":[{"u":1,"t":2}]},"s":3}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QJsonObject read = QJsonDocument::fromJson(QByteArray(c.text)).object();
        ASSERT_FALSE(read.isEmpty());
        const auto ordered = orderedJsonFromText(QByteArray(c.text));
        ASSERT_TRUE(ordered);
        EXPECT_EQ(written(*ordered, false), QString::fromUtf8(c.written));
        EXPECT_EQ(written(*ordered, true), written(QCborValue::fromJsonValue(read), true));
        const auto object = OrderedJsonObject::fromText(QByteArray(c.text));
        ASSERT_TRUE(object);
        EXPECT_EQ(written(object->ordered(), false), QString::fromUtf8(c.written));
    }
}
