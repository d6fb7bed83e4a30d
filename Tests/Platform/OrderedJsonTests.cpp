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
