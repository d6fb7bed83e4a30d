#pragma once

#include <QJsonValue>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class SettingsStore;

// The per-user folder both programs keep their larger state in ($XDG_DATA_HOME/Corvane), and the plain
// text and JSON operations on files directly inside it. Failures are logged under "persistence" and not
// reported; writes replace files atomically. All functions may be called from any thread.

// The folder, created when missing (checked on every call), or nothing when it cannot be had.
std::optional<QString> appDataDirectory();

std::optional<QString> readAppDataTextFile(const QString& fileName);
// Also says why a write failed, for the callers that must tell the user.
std::expected<void, QString> writeAppDataTextFile(const QString& text, const QString& fileName);

// The file's JSON, or nothing when it is missing. A file that exists but is not JSON is logged and moved
// aside as "<name>.corrupt-<timestamp>" so that the owner's next write cannot destroy it.
std::optional<QJsonValue> readAppDataJSONValue(const QString& fileName);
// Logs that a file's JSON does not have the shape its owner expects and moves it aside.
void reportUndecodableAppDataFile(const QString& fileName, const QString& reason);

// Reads the file and decodes it with `decode`; a decoder that gives nothing counts as a corrupt file.
template <typename T>
std::optional<T> readAppDataJSON(const QString& fileName,
                                 const std::function<std::optional<T>(const QJsonValue&)>& decode) {
    const auto json = readAppDataJSONValue(fileName);
    if (!json)
        return std::nullopt;
    auto decoded = decode(*json);
    if (!decoded)
        reportUndecodableAppDataFile(fileName, QStringLiteral("unexpected content"));
    return decoded;
}

// Writes compact JSON (object or array) atomically.
void writeAppDataJSON(const QJsonValue& value, const QString& fileName);

// One-time moves of values that older versions kept in the settings store: when no file of that name
// exists yet, the value under `key` (a text, or raw data) becomes the file and the key is removed.
void migrateDefaultsStringToAppDataFile(const QString& key, const QString& fileName, SettingsStore& settings);
void migrateDefaultsDataToAppDataFile(const QString& key, const QString& fileName, SettingsStore& settings);

} // namespace corvane
