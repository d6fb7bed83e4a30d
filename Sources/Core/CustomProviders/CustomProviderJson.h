#pragma once

#include "CustomProviders/CustomProviderModes.h"
#include "Platform/JsonDecoding.h"
#include "Platform/ReferenceDate.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>

// Member decoders shared by the custom provider records: lists of texts, the three mode enumerations and
// dates as seconds since 2001. Each answers nothing for a value of the wrong shape, so a record fails whole.
namespace corvane::customProviderJson {

inline std::optional<QStringList> decodeStringList(const QJsonValue& value) {
    auto list = json::decodeList<QString>(value, json::decodeString);
    if (!list)
        return std::nullopt;
    return QStringList(std::move(*list));
}

inline std::optional<CustomProviderPreset> decodePreset(const QJsonValue& value) {
    return value.isString() ? parseCustomProviderPreset(value.toString()) : std::nullopt;
}

inline std::optional<CustomProviderOutputFormat> decodeOutputFormat(const QJsonValue& value) {
    return value.isString() ? parseCustomProviderOutputFormat(value.toString()) : std::nullopt;
}

inline std::optional<CustomProviderProgressProtocol> decodeProgressProtocol(const QJsonValue& value) {
    return value.isString() ? parseCustomProviderProgressProtocol(value.toString()) : std::nullopt;
}

inline std::optional<QDateTime> decodeDate(const QJsonValue& value) {
    const auto seconds = json::decodeDouble(value);
    return seconds ? dateFromSecondsSinceReferenceDate(*seconds) : std::nullopt;
}

inline QJsonValue encodeDate(const QDateTime& date) {
    return secondsSinceReferenceDate(date);
}

template <typename T> QJsonArray encodeRecords(const QList<T>& records) {
    QJsonArray array;
    for (const T& record : records)
        array.append(record.toJson());
    return array;
}

} // namespace corvane::customProviderJson
