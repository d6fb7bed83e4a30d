/*
 * Finds, stores and creates the memory key in one of two places: the Secret Service, reached
 * through an optional module, or a file in the application data directory. Reading and writing
 * both ask the service first and turn to the file when it is unavailable; reading does so too when
 * the service has no key. loadOrCreateMemoryKey joins the two, making a key only after a read has
 * succeeded and found none.
 */
#include "Projects/MemoryKeyStore.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Projects/LegacyMemoryModule.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace corvane::MemoryKeyStore {

namespace {

// Asks the Secret Service; "unavailable" (also when the module is missing) sends the caller to the
// file form.
SecretServiceAnswer readFromSecretService(QByteArray& key, std::int32_t& status) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return SecretServiceAnswer::unavailable;
    const LegacyMemoryModule* module = LegacyMemoryModule::load();
    if (!module)
        return SecretServiceAnswer::unavailable;
    const int answer = module->readSecretServiceKey(&service, &account, &key, &status);
    // The module answers with a plain number, so only the two known values are cast; another
    // number counts as unavailable.
    return answer == int(SecretServiceAnswer::found) || answer == int(SecretServiceAnswer::notFound)
               ? SecretServiceAnswer(answer)
               : SecretServiceAnswer::unavailable;
}

// Stores the key in the Secret Service; "unavailable" (also when the module is missing) sends the
// caller to the file form.
SecretServiceAnswer writeToSecretService(const QByteArray& key, std::int32_t& status) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return SecretServiceAnswer::unavailable;
    const LegacyMemoryModule* module = LegacyMemoryModule::load();
    if (!module)
        return SecretServiceAnswer::unavailable;
    const int answer = module->writeSecretServiceKey(&service, &account, &key, &status);
    return answer == int(SecretServiceAnswer::found) ? SecretServiceAnswer::found
                                                     : SecretServiceAnswer::unavailable;
}

} // namespace

MemoryResult<QString> keyFilePath() {
    const auto base = appDataDirectory();
    if (!base)
        return memoryFailure(ProjectMemoryError::Code::storageUnavailable);
    return *base + QStringLiteral("/Keychain/") + service + QLatin1Char('/') + account;
}

MemoryResult<std::optional<QByteArray>> readMemoryKey() {
    QByteArray key;
    std::int32_t status = 0;
    switch (readFromSecretService(key, status)) {
    case SecretServiceAnswer::found:
        // The service answered, but with a failure. That is reported instead of trying the file,
        // so a refused read is not mistaken for a missing key and followed by a new one.
        if (status != 0)
            return std::unexpected(ProjectMemoryError::keychain(status));
        return std::optional<QByteArray>(key);
    case SecretServiceAnswer::notFound:
    case SecretServiceAnswer::unavailable:
        break;
    }

    const auto path = keyFilePath();
    if (!path)
        return std::unexpected(path.error());
    QFile file(*path);
    // A missing file means no key and is not an error; a file that exists but cannot be opened is
    // one, which stops loadOrCreateMemoryKey from writing a new key over it.
    if (!file.exists())
        return std::optional<QByteArray>();
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ProjectMemoryError::keychain(std::int32_t(file.error())));
    return std::optional<QByteArray>(file.readAll());
}

} // namespace corvane::MemoryKeyStore

namespace corvane::MemoryKeyStore {

MemoryResult<void> storeMemoryKey(const QByteArray& key) {
    std::int32_t status = 0;
    if (writeToSecretService(key, status) == SecretServiceAnswer::found) {
        if (status != 0)
            return std::unexpected(ProjectMemoryError::keychain(status));
        return {};
    }
    const auto path = keyFilePath();
    if (!path)
        return std::unexpected(path.error());
    const QString folder = QFileInfo(*path).absolutePath();
    // For a base of /data the folder is /data/Keychain/corvane.project-memory; its parent
    // /data/Keychain has to be there first.
    if (!ensurePrivateDirectory(QFileInfo(folder).absolutePath()) || !makePrivateFolder(folder))
        return std::unexpected(ProjectMemoryError::keychain(std::int32_t(QFileDevice::WriteError)));
    if (!writeFileAtomically(*path, key, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return std::unexpected(ProjectMemoryError::keychain(std::int32_t(QFileDevice::WriteError)));
    return {};
}

MemoryResult<QByteArray> loadOrCreateMemoryKey() {
    const auto stored = readMemoryKey();
    if (!stored)
        return std::unexpected(stored.error());
    if (*stored)
        return **stored;
    // Left uninitialised because the next call fills all 32 bytes, as eight 32-bit numbers.
    QByteArray key(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(key.data()),
                                         reinterpret_cast<quint32*>(key.data() + key.size()));
    // Stored before it is returned: data sealed with a key that was not kept could not be opened
    // again.
    if (auto kept = storeMemoryKey(key); !kept)
        return std::unexpected(kept.error());
    return key;
}

} // namespace corvane::MemoryKeyStore
