/*
 * Keeps button data within the limit by replacing a long value with "#" and 16 hex digits of its
 * SHA-256. A digest cannot be reversed, so resolving hashes the candidate values again until one
 * matches.
 */
#include "Commands/ButtonData.h"

#include <QCryptographicHash>

namespace corvane {

namespace {

constexpr qsizetype callbackDataLimit = 64;

QString digest(const QString& value) {
    return QString::fromLatin1(
        QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

QString buttonActionID(const QString& prefix, const QString& value) {
    const QString full = prefix + value;
    // Measured in UTF-8 bytes, not characters. A 10-byte prefix with a 60-byte value exceeds 64
    // and becomes 10 + 17 = 27 bytes.
    if (full.toUtf8().size() <= callbackDataLimit)
        return full;
    return prefix + QLatin1Char('#') + digest(value);
}

std::optional<QString> resolveButtonValue(const QString& carried, const QStringList& values) {
    // Exact matches go first, so a value that itself starts with "#" is still found.
    for (const QString& value : values)
        if (value == carried)
            return value;
    if (carried.startsWith(QLatin1Char('#')))
        for (const QString& value : values)
            if (QLatin1Char('#') + digest(value) == carried)
                return value;
    return std::nullopt;
}

} // namespace corvane
