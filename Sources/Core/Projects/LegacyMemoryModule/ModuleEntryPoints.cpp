/*
 * Offers key reading, key writing and box opening as C functions that the program finds by name in
 * this library. Both key functions run a QtKeychain job in a local event loop, which makes it
 * blocking, and reduce its error code to one of three answers. Opening a box is one pass through
 * OpenSSL and shares no state with them. Results come back through the pointers, all of which must
 * be valid.
 */
#include "Projects/LegacyMemoryModule.h"

#include <QEventLoop>
#include <QTimer>
#include <openssl/evp.h>
#include <qt6keychain/keychain.h>

namespace {

using corvane::SealedBoxAnswer;
using corvane::SecretServiceAnswer;

// Runs `job` to its end, five seconds at most; false when it did not end.
bool finishes(QKeychain::Job& job) {
    // The callers keep their jobs on the stack and read them after the end, so the job must not
    // delete itself.
    job.setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&finished, &loop]() {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    job.start();
    // An end inside start() has already called quit(), with no loop running to stop; exec() would
    // then wait out the five seconds.
    if (!finished)
        loop.exec();
    return finished;
}

// Runs `job` and reads its answer: a refusal is an answer too (its code in `status`); a missing entry is
// one only where the job may find none.
SecretServiceAnswer answerOf(QKeychain::Job& job, bool mayFindNone, std::int32_t& status) {
    if (!finishes(job))
        return SecretServiceAnswer::unavailable;
    switch (job.error()) {
    case QKeychain::NoError:
        return SecretServiceAnswer::found;
    case QKeychain::EntryNotFound:
        // For a write this code counts as a store that cannot be used.
        return mayFindNone ? SecretServiceAnswer::notFound : SecretServiceAnswer::unavailable;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        // The only write to `status`: callers set it to 0 beforehand to tell a stored or read key
        // from a refusal.
        status = std::int32_t(job.error());
        return SecretServiceAnswer::found;
    default:
        return SecretServiceAnswer::unavailable;
    }
}

SecretServiceAnswer writeKey(const QString& service, const QString& account, const QByteArray& key,
                             std::int32_t& status) {
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(key);
    return answerOf(job, false, status);
}

SecretServiceAnswer readKey(const QString& service, const QString& account, QByteArray& key,
                            std::int32_t& status) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    const SecretServiceAnswer answer = answerOf(job, true, status);
    // A refusal is answered as `found` too, so the job's own error decides whether there is data
    // to take.
    if (answer == SecretServiceAnswer::found && job.error() == QKeychain::NoError)
        key = job.binaryData();
    return answer;
}

// AES-256-GCM with no additional data; the caller has checked the sizes.
SealedBoxAnswer open(const QByteArray& nonce, const QByteArray& ciphertext, QByteArray tag,
                     const QByteArray& key, QByteArray& plaintext) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (!context)
        return SealedBoxAnswer::cipherUnavailable;
    plaintext = QByteArray(ciphertext.size(), Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
    // The order matters to OpenSSL: cipher first, then the nonce length, then key and nonce, and
    // the tag before the final step, which checks it. The chain stops at the first call that
    // fails.
    const bool opened =
        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1 &&
        EVP_DecryptInit_ex(context, nullptr, nullptr, keyBytes, nonceBytes) == 1 &&
        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                          reinterpret_cast<const unsigned char*>(ciphertext.constData()),
                          int(ciphertext.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(tag.size()), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plaintext.data()) + length,
                            &finalLength) == 1;
    EVP_CIPHER_CTX_free(context);
    // The buffer may already hold decrypted bytes that the tag did not confirm, so `plaintext`
    // counts only with `opened`.
    if (!opened)
        return SealedBoxAnswer::notAuthenticated;
    plaintext.truncate(length + finalLength);
    return SealedBoxAnswer::opened;
}

} // namespace

// C linkage keeps the name unmangled, as the loader resolves it by that exact text.
extern "C" Q_DECL_EXPORT int corvaneOpenSealedBox(const QByteArray* nonce, const QByteArray* ciphertext,
                                                  const QByteArray* tag, const QByteArray* key,
                                                  QByteArray* plaintext) {
    return int(open(*nonce, *ciphertext, *tag, *key, *plaintext));
}

extern "C" Q_DECL_EXPORT int corvaneReadSecretServiceKey(const QString* service, const QString* account,
                                                         QByteArray* key, std::int32_t* status) {
    return int(readKey(*service, *account, *key, *status));
}

extern "C" Q_DECL_EXPORT int corvaneWriteSecretServiceKey(const QString* service, const QString* account,
                                                          const QByteArray* key, std::int32_t* status) {
    return int(writeKey(*service, *account, *key, *status));
}
