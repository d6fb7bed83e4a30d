/*
 * Serialises a QJsonValue by recursion, with the helpers appending to one shared buffer, so a
 * nested value is written straight into its place in the document. Keys and string values go
 * through the same escaper and numbers through one formatter, so a piece written on its own at a
 * given depth matches the same piece inside a whole document.
 */
#include "Projects/SortedJsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvane {

namespace {

// Judges single UTF-16 units. Surrogates lie far above 0x20, so characters outside the basic plane
// pass through unescaped.
bool needsEscaping(char16_t u) {
    return u < 0x20 || u == u'"' || u == u'\\';
}

// Copies the stretches between escapes in one go. Both halves of a surrogate pair stay in the same
// run, which the UTF-8 conversion needs. For a"b the run a is written, then \", then the tail b
// after the loop.
void writeString(QByteArray& out, const QString& text) {
    out += '"';
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (!needsEscaping(u))
            continue;
        out += QStringView(text).mid(runStart, i - runStart).toUtf8();
        runStart = i + 1;
        switch (u) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        default: {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(u));
            out += buffer;
        }
        }
    }
    out += QStringView(text).mid(runStart).toUtf8();
    out += '"';
}

void writeNumber(QByteArray& out, double number) {
    // Whole numbers print without fraction or exponent, so 3.0 becomes 3. The 1e15 bound keeps the
    // cast within qint64 and below the range where doubles skip integers.
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15)
        out += QByteArray::number(qint64(number));
    else
        out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
}

// The opening bracket gets no indentation, because the caller has already written what precedes it
// on the line. At depth 1 the members are indented by four spaces and the closing bracket by two.
void write(QByteArray& out, const QJsonValue& value, int depth) {
    const QByteArray indent(2 * (depth + 1), ' ');
    const QByteArray closing(2 * depth, ' ');
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        writeNumber(out, value.toDouble());
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        if (array.isEmpty()) {
            out += "[]";
            break;
        }
        out += "[\n";
        for (qsizetype i = 0; i < array.size(); ++i) {
            out += indent;
            write(out, array.at(i), depth + 1);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += closing + ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            break;
        }
        QList<QJsonObject::const_iterator> members;
        members.reserve(object.size());
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            members.append(it);
        // Sorts iterators, not copies of the members; they stay valid because the object is const
        // and outlives the loop. QString compares by code unit, so "B" comes before "a".
        std::sort(members.begin(), members.end(),
                  [](const QJsonObject::const_iterator& a, const QJsonObject::const_iterator& b) {
                      return a.key() < b.key();
                  });
        out += "{\n";
        for (qsizetype i = 0; i < members.size(); ++i) {
            out += indent;
            writeString(out, members.at(i).key());
            out += " : ";
            write(out, members.at(i).value(), depth + 1);
            out += i + 1 < members.size() ? ",\n" : "\n";
        }
        out += closing + '}';
        break;
    }
    }
}

} // namespace

void appendJsonString(QByteArray& out, const QString& text) {
    writeString(out, text);
}

void appendSortedPrettyJson(QByteArray& out, const QJsonValue& value, int depth) {
    write(out, value, depth);
}

QByteArray sortedPrettyJson(const QJsonValue& value) {
    QByteArray out;
    write(out, value, 0);
    return out;
}

} // namespace corvane
