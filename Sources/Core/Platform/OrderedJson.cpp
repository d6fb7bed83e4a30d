#include "Platform/OrderedJson.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <vector>

namespace corvane {

namespace {

// The shape of the text: each object's member names in the text's order (a repeated name once, where it
// first came, with the shape of its last value) and each array's elements. QJsonDocument has read the
// values; this gives back only the order it drops.
struct Shape {
    std::vector<std::pair<QString, std::unique_ptr<Shape>>> members;
    QHash<QString, std::size_t> memberIndex;
    std::vector<std::unique_ptr<Shape>> elements;
};

// A member name as QJsonDocument decodes it: the quoted text read as the one element of an array.
QString decodedName(QByteArrayView quoted) {
    QByteArray array;
    array.reserve(quoted.size() + 2);
    array.append('[').append(quoted.data(), quoted.size()).append(']');
    return QJsonDocument::fromJson(array).array().at(0).toString();
}

// One pass over a text QJsonDocument accepted, so only its structure is looked at: strings are skipped
// whole (a name is kept), everything outside them but brackets, colons and commas is a scalar.
std::unique_ptr<Shape> scanShape(QByteArrayView text) {
    struct Level {
        Shape* shape;
        bool isObject;
        std::unique_ptr<Shape>* pendingValue; // where the next value's shape goes
    };
    auto root = std::make_unique<Shape>();
    std::vector<Level> stack;
    std::unique_ptr<Shape> scratch;
    const auto valueSlot = [&]() -> std::unique_ptr<Shape>* {
        if (stack.empty())
            return &root;
        Level& level = stack.back();
        if (level.isObject)
            return level.pendingValue ? level.pendingValue : &scratch;
        return &level.shape->elements.back();
    };
    // An array's element gets its slot where it starts, whether it is a scalar or not.
    const auto openElementIfAny = [&](qsizetype next) {
        while (next < text.size() &&
               (text[next] == ' ' || text[next] == '\t' || text[next] == '\n' || text[next] == '\r'))
            ++next;
        if (next < text.size() && text[next] != ']')
            stack.back().shape->elements.push_back(nullptr);
    };
    bool expectingName = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i;
            for (++i; text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            if (expectingName) {
                Level& level = stack.back();
                QString name = decodedName(text.sliced(start, i - start + 1));
                Shape& object = *level.shape;
                std::size_t index = object.members.size();
                if (const auto known = object.memberIndex.constFind(name);
                    known != object.memberIndex.cend()) {
                    index = known.value();
                } else {
                    object.memberIndex.insert(name, index);
                    object.members.emplace_back(std::move(name), nullptr);
                }
                // A repeated name's later value replaces the earlier one's shape.
                object.members[index].second.reset();
                level.pendingValue = &object.members[index].second;
                expectingName = false;
            }
        } else if (c == '{' || c == '[') {
            std::unique_ptr<Shape>* slot = valueSlot();
            *slot = std::make_unique<Shape>();
            stack.push_back(Level{slot->get(), c == '{', nullptr});
            expectingName = c == '{';
            if (c == '[')
                openElementIfAny(i + 1);
        } else if (c == '}' || c == ']') {
            stack.pop_back();
            expectingName = false;
        } else if (c == ',') {
            expectingName = stack.back().isObject;
            if (!expectingName)
                stack.back().shape->elements.push_back(nullptr);
        }
    }
    return root;
}

// Whether `text` holds a surrogate without its other half: QJsonDocument keeps one that an escape gave.
bool hasLoneSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// Written as a stream, which keeps each object's size and takes every member in one step. False, with
// the stream unfinished, at the first name or string with a lone surrogate: a CBOR text is UTF-8, which
// has no place for one.
bool writeOrdered(QCborStreamWriter& writer, const QJsonValue& value, const Shape* shape) {
    if (value.isObject() && shape) {
        const QJsonObject object = value.toObject();
        writer.startMap(shape->members.size());
        for (const auto& [name, member] : shape->members) {
            if (hasLoneSurrogate(name))
                return false;
            writer.append(name);
            if (!writeOrdered(writer, object.value(name), member.get()))
                return false;
        }
        writer.endMap();
    } else if (value.isArray() && shape) {
        const QJsonArray array = value.toArray();
        writer.startArray(shape->elements.size());
        for (std::size_t i = 0; i < shape->elements.size(); ++i)
            if (!writeOrdered(writer, array.at(qsizetype(i)), shape->elements[i].get()))
                return false;
        writer.endArray();
    } else {
        if (value.isString() && hasLoneSurrogate(value.toString()))
            return false;
        QCborValue::fromJsonValue(value).toCbor(writer);
    }
    return true;
}

// Built in memory, where a text keeps whatever QString holds; each member added searches the ones before
// it, so this is only for the texts the stream cannot carry.
QCborValue orderedInMemory(const QJsonValue& value, const Shape* shape) {
    if (value.isObject() && shape) {
        // Taken member by member, not looked up: a parsed object keeps a name with a lone surrogate in
        // another place than its own search by name looks for it.
        const QJsonObject object = value.toObject();
        QHash<QString, QJsonValue> members;
        for (auto it = object.begin(); it != object.end(); ++it)
            members.insert(it.key(), it.value());
        QCborMap map;
        for (const auto& [name, member] : shape->members)
            map.insert(name, orderedInMemory(members.value(name), member.get()));
        return map;
    }
    if (value.isArray() && shape) {
        const QJsonArray array = value.toArray();
        QCborArray ordered;
        for (std::size_t i = 0; i < shape->elements.size(); ++i)
            ordered.append(orderedInMemory(array.at(qsizetype(i)), shape->elements[i].get()));
        return ordered;
    }
    return QCborValue::fromJsonValue(value);
}

// The parsed value with the order `text` gives its members; `text` must be what `parsed` was read from.
QCborValue orderedFrom(const QJsonValue& parsed, QByteArrayView text) {
    const std::unique_ptr<Shape> shape = scanShape(text);
    QByteArray cbor;
    QCborStreamWriter writer(&cbor);
    if (!writeOrdered(writer, parsed, shape.get()))
        return orderedInMemory(parsed, shape.get());
    return QCborValue::fromCbor(cbor);
}

} // namespace

std::optional<QCborValue> orderedJsonFromText(QByteArrayView text) {
    const QByteArray bytes = text.toByteArray();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return orderedFrom(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()),
                       bytes);
}

struct OrderedJsonObject::Text {
    QByteArray bytes;
    QJsonObject top;
    std::optional<QCborMap> ordered; // made when first asked
};

OrderedJsonObject::OrderedJsonObject(QJsonObject object) : m_object(std::move(object)) {}

std::optional<OrderedJsonObject> OrderedJsonObject::fromText(QByteArray text, QJsonParseError* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (error)
        *error = parseError;
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    OrderedJsonObject read(document.object());
    read.m_text = std::make_shared<Text>(Text{std::move(text), read.m_object, std::nullopt});
    return read;
}

std::optional<OrderedJsonObject> OrderedJsonObject::objectMember(const QString& name) const {
    const QJsonValue member = m_object.value(name);
    if (!member.isObject())
        return std::nullopt;
    OrderedJsonObject view(member.toObject());
    view.m_text = m_text;
    view.m_path = m_path;
    view.m_path.append(name);
    return view;
}

QCborMap OrderedJsonObject::ordered() const {
    if (!m_text)
        return QCborMap::fromJsonObject(m_object);
    if (!m_text->ordered)
        m_text->ordered = orderedFrom(m_text->top, m_text->bytes).toMap();
    QCborMap map = *m_text->ordered;
    for (const QString& name : m_path)
        map = map.value(name).toMap();
    return map;
}

} // namespace corvane
