/*
 * Keeps the application's own files in one private folder under the user's data home, as text or
 * JSON, and moves old settings values into such files. Reads, writes and migrations resolve their
 * path through filePath, which has appDataDirectory create the folder or tighten its permissions
 * first, so even a read can create it. Writes go through writeFileAtomically with owner-only
 * permissions. Most failures are logged here, and callers see an empty optional, an error or
 * nothing, depending on the function.
 */
#include "Platform/AppDataDirectory.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Logging.h"
#include "Platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace corvane {

namespace {

const QString directoryName = QStringLiteral("Corvane");
const QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::optional<QString> filePath(const QString& fileName) {
    const auto directory = appDataDirectory();
    if (!directory)
        return std::nullopt;
    return *directory + QLatin1Char('/') + fileName;
}

// What the data folder's file holds; none when the folder or the file cannot be had.
std::optional<QByteArray> readAppDataBytes(const QString& fileName) {
    const auto path = filePath(fileName);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The setting is removed only after the file is written, so a failed write leaves the value in
// place and a later call can try again.
void migrate(const QString& key, const QString& fileName, SettingsStore& settings, const QByteArray& bytes,
             const QString& path) {
    if (auto written = writeFileAtomically(path, bytes, privateFile); !written) {
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Migration failed for %1: %2").arg(key, written.error());
        return;
    }
    settings.remove(key);
    qCInfo(lcPersistence).noquote() << QStringLiteral("Migrated %1 → %2").arg(key, fileName);
}

} // namespace

std::optional<QString> appDataDirectory() {
    const QString home = userDataHome();
    if (home.isEmpty()) {
        qCCritical(lcPersistence) << "Application Support directory unavailable";
        return std::nullopt;
    }
    const QString path = home + QLatin1Char('/') + directoryName;
    // It holds conversation transcripts and memory: private to the user, and tightened when an older
    // version left it open.
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // exists() follows symbolic links, so a folder reached through a link is used as it is, its
    // permissions left alone.
    const QFileInfo info(path);
    if (!info.exists()) {
        if (!QDir().mkpath(path)) {
            qCCritical(lcPersistence).noquote() << QStringLiteral("Failed to create app directory: %1")
                                                       .arg(QStringLiteral("cannot create %1").arg(path));
            return std::nullopt;
        }
        // mkpath leaves the mode to the process's umask, so it is narrowed afterwards; parent
        // folders made on the way keep theirs.
        QFile::setPermissions(path, ownerOnly);
    } else if (info.isDir() && !info.isSymLink()) {
        keepToOwner(path);
    }
    return path;
}

std::optional<QString> readAppDataTextFile(const QString& fileName) {
    const auto bytes = readAppDataBytes(fileName);
    if (!bytes)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the file an error instead of input held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(*bytes);
    // The decoder does its work when its result is turned into the QString above, so the error can
    // be asked for only now. Unlike undecodable JSON, the file stays where it is.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::expected<void, QString> writeAppDataTextFile(const QString& text, const QString& fileName) {
    const auto path = filePath(fileName);
    if (!path)
        return std::unexpected(QStringLiteral("the application data folder cannot be created"));
    auto written = writeFileAtomically(*path, text.toUtf8(), privateFile);
    if (!written)
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Failed to write %1: %2").arg(fileName, written.error());
    return written;
}

// An empty result stands for a missing, unopenable or undecodable file alike; only the last is
// reported and moved aside.
std::optional<QJsonValue> readAppDataJSONValue(const QString& fileName) {
    const auto bytes = readAppDataBytes(fileName);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        reportUndecodableAppDataFile(fileName, error.errorString());
        return std::nullopt;
    }
    if (document.isArray())
        return document.array();
    return document.object();
}

// When the folder cannot be had, only the log entry is made.
void reportUndecodableAppDataFile(const QString& fileName, const QString& reason) {
    qCCritical(lcPersistence).noquote() << QStringLiteral("Failed to decode %1: %2").arg(fileName, reason);
    if (const auto path = filePath(fileName))
        moveCorruptFileAside(*path);
}

// Failures reach the log but not the caller, unlike in writeAppDataTextFile.
void writeAppDataJSON(const QJsonValue& value, const QString& fileName) {
    const auto path = filePath(fileName);
    if (!path)
        return;
    // A document's root is an array or an object here; a string, number, bool or null is refused
    // before the existing file is touched.
    QJsonDocument document;
    if (value.isArray())
        document.setArray(value.toArray());
    else if (value.isObject())
        document.setObject(value.toObject());
    else {
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Failed to write %1: %2")
                   .arg(fileName, QStringLiteral("not a JSON object or array"));
        return;
    }
    if (auto written = writeFileAtomically(*path, document.toJson(QJsonDocument::Compact), privateFile);
        !written)
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Failed to write %1: %2").arg(fileName, written.error());
}

// A file already at the destination wins, and the setting then stays unread and unremoved. This
// has to run before anything writes that file, or the old value is never carried over. isSymLink
// catches a link whose target is missing, for which exists() is false.
void migrateDefaultsStringToAppDataFile(const QString& key, const QString& fileName,
                                        SettingsStore& settings) {
    const auto path = filePath(fileName);
    if (!path || QFileInfo::exists(*path) || QFileInfo(*path).isSymLink())
        return;
    const auto text = settings.string(key);
    if (!text)
        return;
    migrate(key, fileName, settings, text->toUtf8(), *path);
}

// Follows the same rules as the string variant, but the stored bytes go into the file as they are,
// with no UTF-8 encoding step.
void migrateDefaultsDataToAppDataFile(const QString& key, const QString& fileName, SettingsStore& settings) {
    const auto path = filePath(fileName);
    if (!path || QFileInfo::exists(*path) || QFileInfo(*path).isSymLink())
        return;
    const auto bytes = settings.data(key);
    if (!bytes)
        return;
    migrate(key, fileName, settings, *bytes, *path);
}

} // namespace corvane
