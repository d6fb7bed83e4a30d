#include "Projects/MemoryKeyStore.h"

#include "Platform/AppDataDirectory.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace corvane::MemoryKeyStore {

namespace {

enum class SecretServiceAnswer { found, notFound, unavailable };

// Asks the Secret Service through qtkeychain; "unavailable" sends the caller to the file form.
SecretServiceAnswer readFromSecretService(QByteArray& key, std::int32_t& status) {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return SecretServiceAnswer::unavailable;
    QKeychain::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(account);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&finished, &loop]() {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
    if (!finished)
        return SecretServiceAnswer::unavailable;
    switch (job.error()) {
    case QKeychain::NoError:
        key = job.binaryData();
        return SecretServiceAnswer::found;
    case QKeychain::EntryNotFound:
        return SecretServiceAnswer::notFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        status = std::int32_t(job.error());
        return SecretServiceAnswer::found;
    default:
        return SecretServiceAnswer::unavailable;
    }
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
    if (!file.exists())
        return std::optional<QByteArray>();
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ProjectMemoryError::keychain(std::int32_t(file.error())));
    return std::optional<QByteArray>(file.readAll());
}

} // namespace corvane::MemoryKeyStore
