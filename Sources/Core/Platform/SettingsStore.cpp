/*
 * Builds typed reads and the raw-byte format on the virtual value() and setValue(). Each read
 * fetches the value once and checks its type first, because QJsonValue's conversions return a
 * default on a mismatch, which would look like a stored value. Bytes travel as a tagged object
 * that encodeData writes and decodeData checks.
 */
#include "Platform/SettingsStore.h"

#include <QJsonObject>

namespace corvane {

namespace {
const QString dataTag = QStringLiteral("$data");
}

SettingsStore::~SettingsStore() = default;

std::optional<QString> SettingsStore::string(const QString& key) const {
    const auto stored = value(key);
    if (!stored || !stored->isString())
        return std::nullopt;
    return stored->toString();
}

std::optional<double> SettingsStore::number(const QString& key) const {
    const auto stored = value(key);
    if (!stored || !stored->isDouble())
        return std::nullopt;
    return stored->toDouble();
}

std::optional<bool> SettingsStore::boolean(const QString& key) const {
    const auto stored = value(key);
    if (!stored || !stored->isBool())
        return std::nullopt;
    return stored->toBool();
}

std::optional<QByteArray> SettingsStore::data(const QString& key) const {
    const auto stored = value(key);
    if (!stored)
        return std::nullopt;
    return decodeData(*stored);
}

SettingsStore::WriteResult SettingsStore::setData(const QString& key, const QByteArray& bytes) {
    return setValue(key, encodeData(bytes));
}

QJsonValue SettingsStore::encodeData(const QByteArray& bytes) {
    // The bytes "Hi" become {"$data": "SGk="}.
    return QJsonObject{{dataTag, QString::fromLatin1(bytes.toBase64())}};
}

std::optional<QByteArray> SettingsStore::decodeData(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // An object with further members beside the tag is ordinary JSON, not bytes.
    if (object.size() != 1 || !object.value(dataTag).isString())
        return std::nullopt;
    // Without the abort flag Qt skips invalid characters, and damaged text would decode to wrong
    // bytes instead of nothing.
    auto decoded = QByteArray::fromBase64Encoding(object.value(dataTag).toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace corvane
