#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <optional>

namespace corvane::json {

// Typed member reads for record decoders. Each returns false when the member has the wrong type (or, for
// a required member, is missing); optional members accept absence and null.

inline bool isAbsent(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

inline bool readText(const QJsonObject& object, QLatin1String key, QString& out) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

inline bool readOptionalText(const QJsonObject& object, QLatin1String key, std::optional<QString>& out) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

inline bool readDouble(const QJsonObject& object, QLatin1String key, double& out) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

inline bool readOptionalDouble(const QJsonObject& object, QLatin1String key, std::optional<double>& out) {
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return true;
    if (!value.isDouble())
        return false;
    out = value.toDouble();
    return true;
}

// A whole number that a JSON double holds exactly.
inline bool readInt64(const QJsonObject& object, QLatin1String key, qint64& out) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9.0e15)
        return false;
    out = qint64(number);
    return true;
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
