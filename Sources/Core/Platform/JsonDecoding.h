#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QUuid>
#include <cmath>
#include <optional>

// Strict member readers for record decoders, all in one style: a required member must be present, not null
// and of the right JSON type; an optional member may be missing or null (and its output is then empty) but,
// when present, must still have the right type. Every reader returns false when the member fails, so the
// enclosing record fails whole rather than turning into a guess.
namespace corvane::json {

inline bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

inline std::optional<QString> decodeString(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Any JSON number; callers that need a finite one check it.
inline std::optional<double> decodeDouble(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

inline std::optional<bool> decodeBool(const QJsonValue& value) {
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

// A JSON number with a whole value inside the signed 64-bit range.
inline std::optional<qint64> decodeInteger(const QJsonValue& value) {
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    // toInteger gives its default for fractions and out-of-range values; two defaults tell those apart
    // from a genuine 0 or 1.
    const qint64 first = value.toInteger(0);
    const qint64 second = value.toInteger(1);
    if (first != second)
        return std::nullopt;
    return first;
}

// A UUID in its text form; the nil UUID is a value, any other text QUuid cannot read is not.
inline std::optional<QUuid> decodeUuid(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull() && value.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

template <typename T> std::optional<T> decodeObject(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    return T::fromJson(value.toObject());
}

template <typename T, typename Decode>
std::optional<QList<T>> decodeList(const QJsonValue& value, Decode decode) {
    if (!value.isArray())
        return std::nullopt;
    QList<T> items;
    const QJsonArray array = value.toArray();
    items.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto item = decode(element);
        if (!item)
            return std::nullopt;
        items.append(std::move(*item));
    }
    return items;
}

// The two member readers; every reader below is one of them with a decoder filled in. A key is a QString
// or a QLatin1String.
//
// A required member that is missing, null or undecodable fails and leaves `out` as it was.
template <typename Key, typename Decode, typename T>
bool readRequired(const QJsonObject& object, const Key& key, Decode&& decode, T& out) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return false;
    auto decoded = decode(value);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

// An optional member that is missing or null empties `out`, so `out` always says what the object holds;
// one that is present but undecodable fails and leaves `out` as it was.
template <typename Key, typename Decode, typename T>
bool readOptional(const QJsonObject& object, const Key& key, Decode&& decode, std::optional<T>& out) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value)) {
        out.reset();
        return true;
    }
    auto decoded = decode(value);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

// Shorthands for the common member kinds.

template <typename Key> bool readText(const QJsonObject& object, const Key& key, QString& out) {
    return readRequired(object, key, decodeString, out);
}

template <typename Key>
bool readOptionalText(const QJsonObject& object, const Key& key, std::optional<QString>& out) {
    return readOptional(object, key, decodeString, out);
}

template <typename Key> bool readDouble(const QJsonObject& object, const Key& key, double& out) {
    return readRequired(object, key, decodeDouble, out);
}

template <typename Key>
bool readOptionalDouble(const QJsonObject& object, const Key& key, std::optional<double>& out) {
    return readOptional(object, key, decodeDouble, out);
}

template <typename Key> bool readInt64(const QJsonObject& object, const Key& key, qint64& out) {
    return readRequired(object, key, decodeInteger, out);
}

inline void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value) {
    if (value)
        object.insert(key, *value);
}

inline void insertOptional(QJsonObject& object, const QString& key, const std::optional<double>& value) {
    if (value)
        object.insert(key, *value);
}

} // namespace corvane::json
