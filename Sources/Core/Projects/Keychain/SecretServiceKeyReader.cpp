/*
 * Reads one key from the Secret Service through QtKeychain and turns its asynchronous job into a
 * blocking call of about five seconds at most, with the outcome as an int.
 */
#include "Projects/SecretServiceKeyReader.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

using corvane::SecretServiceAnswer;

SecretServiceAnswer readKey(const QString& service, const QString& account, QByteArray& key,
                            std::int32_t& status) {
    QKeychain::ReadPasswordJob job(service);
    // The job lives on the stack, so it must not delete itself when it finishes.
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
    // If the job finished inside start(), quit() came before the loop ran and exec() would wait
    // for the timer.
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
        // A refusal leaves `key` untouched and is told by `status` alone.
        status = std::int32_t(job.error());
        return SecretServiceAnswer::found;
    default:
        return SecretServiceAnswer::unavailable;
    }
}

} // namespace

extern "C" Q_DECL_EXPORT int corvaneReadSecretServiceKey(const QString* service, const QString* account,
                                                         QByteArray* key, std::int32_t* status) {
    return int(readKey(*service, *account, *key, *status));
}
