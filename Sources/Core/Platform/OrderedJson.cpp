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
    // Marked only for a text that holds a lone surrogate (see `markLoneSurrogates`).
    bool loneSurrogateWithin = false;  // in a name or a string anywhere inside
    bool loneSurrogateInNames = false; // in one of this object's own names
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

// The object's member values in the shape's order. A parsed object keeps a name with a lone surrogate in
// another place than its own search by name looks for it, so such an object's members are taken one by
// one instead.
std::vector<QJsonValue> memberValues(const QJsonObject& object, const Shape& shape) {
    std::vector<QJsonValue> values;
    values.reserve(shape.members.size());
    if (!shape.loneSurrogateInNames) {
        for (const auto& member : shape.members)
            values.push_back(object.value(member.first));
        return values;
    }
    QHash<QString, QJsonValue> byName;
    byName.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        byName.insert(it.key(), it.value());
    for (const auto& member : shape.members)
        values.push_back(byName.value(member.first));
    return values;
}

// Marks, once over the whole value, where lone surrogates are; whether `value` holds one.
bool markLoneSurrogates(const QJsonValue& value, Shape* shape) {
    if (value.isObject() && shape) {
        for (const auto& member : shape->members)
            shape->loneSurrogateInNames = shape->loneSurrogateInNames || hasLoneSurrogate(member.first);
        const std::vector<QJsonValue> values = memberValues(value.toObject(), *shape);
        bool within = shape->loneSurrogateInNames;
        for (std::size_t i = 0; i < values.size(); ++i)
            within = markLoneSurrogates(values[i], shape->members[i].second.get()) || within;
        return shape->loneSurrogateWithin = within;
    }
    if (value.isArray() && shape) {
        const QJsonArray array = value.toArray();
        bool within = false;
        for (std::size_t i = 0; i < shape->elements.size(); ++i)
            within = markLoneSurrogates(array.at(qsizetype(i)), shape->elements[i].get()) || within;
        return shape->loneSurrogateWithin = within;
    }
    return value.isString() && hasLoneSurrogate(value.toString());
}

// What a lone surrogate makes the stream leave out: a CBOR text is UTF-8, which has no place for one.
bool needsPlaceInMemory(const QJsonValue& value, const Shape* shape) {
    return shape ? shape->loneSurrogateWithin : value.isString() && hasLoneSurrogate(value.toString());
}

// Written as a stream, which keeps each object's size and takes every member in one step. False, with
// the stream unfinished, at the first name or string with a lone surrogate, unless the surrogates are
// marked: then each member or element that holds one is written as null, to be put in place in memory.
bool writeOrdered(QCborStreamWriter& writer, const QJsonValue& value, const Shape* shape, bool marked) {
    const auto writeChild = [&](const QJsonValue& child, const Shape* childShape) {
        if (marked && needsPlaceInMemory(child, childShape)) {
            writer.append(nullptr);
            return true;
        }
        return writeOrdered(writer, child, childShape, marked);
    };
    if (value.isObject() && shape) {
        const std::vector<QJsonValue> values = memberValues(value.toObject(), *shape);
        writer.startMap(shape->members.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& [name, member] = shape->members[i];
            if (hasLoneSurrogate(name))
                return false;
            writer.append(name);
            if (!writeChild(values[i], member.get()))
                return false;
        }
        writer.endMap();
    } else if (value.isArray() && shape) {
        const QJsonArray array = value.toArray();
        writer.startArray(shape->elements.size());
        for (std::size_t i = 0; i < shape->elements.size(); ++i)
            if (!writeChild(array.at(qsizetype(i)), shape->elements[i].get()))
                return false;
        writer.endArray();
    } else {
        if (value.isString() && hasLoneSurrogate(value.toString()))
            return false;
        QCborValue::fromJsonValue(value).toCbor(writer);
    }
    return true;
}

// Nothing when the stream stopped at a lone surrogate.
std::optional<QByteArray> streamed(const QJsonValue& value, const Shape* shape, bool marked) {
    QByteArray cbor;
    QCborStreamWriter writer(&cbor);
    if (!writeOrdered(writer, value, shape, marked))
        return std::nullopt;
    return cbor;
}

// A value that holds a lone surrogate, marked, built so that each container is read from a stream once and
// only what holds a lone surrogate is put in place in memory, where a text keeps whatever QString holds:
// linear in the value. Only an object with such a name is built member by member, each added searching
// the ones before it, as a map decoded from a stream cannot carry the name.
QCborValue orderedWithLoneSurrogates(const QJsonValue& value, const Shape* shape) {
    if (!shape)
        return QCborValue::fromJsonValue(value);
    if (value.isObject() && shape->loneSurrogateInNames) {
        const std::vector<QJsonValue> values = memberValues(value.toObject(), *shape);
        QCborMap map;
        for (std::size_t i = 0; i < values.size(); ++i)
            map.insert(shape->members[i].first,
                       orderedWithLoneSurrogates(values[i], shape->members[i].second.get()));
        return map;
    }
    // Marked, the stream leaves out whatever it cannot carry.
    const QByteArray cbor = streamed(value, shape, true).value_or(QByteArray());
    if (value.isObject()) {
        const std::vector<QJsonValue> values = memberValues(value.toObject(), *shape);
        // Read straight into a map of its own, so that putting a member in place copies nothing.
        QCborMap map = QCborValue::fromCbor(cbor).toMap();
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Shape* member = shape->members[i].second.get();
            if (needsPlaceInMemory(values[i], member))
                (map.begin() + qsizetype(i)).value() = orderedWithLoneSurrogates(values[i], member);
        }
        return map;
    }
    const QJsonArray elements = value.toArray();
    QCborArray array = QCborValue::fromCbor(cbor).toArray();
    for (std::size_t i = 0; i < shape->elements.size(); ++i) {
        const QJsonValue element = elements.at(qsizetype(i));
        const Shape* elementShape = shape->elements[i].get();
        if (needsPlaceInMemory(element, elementShape))
            array[qsizetype(i)] = orderedWithLoneSurrogates(element, elementShape);
    }
    return array;
}

// The parsed value with the order `text` gives its members; `text` must be what `parsed` was read from.
QCborValue orderedFrom(const QJsonValue& parsed, QByteArrayView text) {
    const std::unique_ptr<Shape> shape = scanShape(text);
    if (const auto cbor = streamed(parsed, shape.get(), false))
        return QCborValue::fromCbor(*cbor);
    markLoneSurrogates(parsed, shape.get());
    return orderedWithLoneSurrogates(parsed, shape.get());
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
