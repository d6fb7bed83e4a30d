/*
 * Checks a file in two independent ways: a digest for the caller to compare, and a signature
 * tested against a public key. Failures to open or read come back as text from the first and as
 * plain false from the second.
 */
#include "Update/ArchiveVerification.h"

#include <QCryptographicHash>
#include <QFile>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace corvane {

std::expected<QString, QString> sha256HexOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::unexpected(file.errorString());
    return QString::fromLatin1(hash.result().toHex());
}

bool verifyEd25519File(const QString& path, const QByteArray& signature, const QByteArray& publicKeyPem) {
    if (signature.isEmpty() || publicKeyPem.isEmpty())
        return false;
    // The BIO reads the key text in place, so `publicKeyPem` must outlive it.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())), &BIO_free);
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519)
        return false;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // An empty file cannot be mapped, so a real byte with length 0 stands in for it.
    static const unsigned char empty = 0;
    const unsigned char* message = &empty;
    if (size > 0) {
        message = file.map(0, size);
        if (!message)
            return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must be null.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means valid; 0 and negative errors both become false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), message, size_t(size)) == 1;
}

} // namespace corvane
