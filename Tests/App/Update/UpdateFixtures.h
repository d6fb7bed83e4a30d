#pragma once

#include "Support/FakeUpdateServer.h"
#include "Support/SignalDispositions.h"
#include "Update/CorvaneUpdateController.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

namespace corvane::test {

inline constexpr const char* runningBuild = "2609111328";

// An Ed25519 key pair of the test's own, in place of the release key.
class TestSigningKey {
public:
    TestSigningKey() {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
    }
    ~TestSigningKey() { EVP_PKEY_free(m_key); }
    TestSigningKey(const TestSigningKey&) = delete;
    TestSigningKey& operator=(const TestSigningKey&) = delete;

    QByteArray publicPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, int(length));
        BIO_free(bio);
        return pem;
    }

    QByteArray sign(const QByteArray& message) const {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        size_t length = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(message.constData());
        EVP_DigestSign(context, nullptr, &length, bytes, size_t(message.size()));
        QByteArray signature(qsizetype(length), '\0');
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                       size_t(message.size()));
        EVP_MD_CTX_free(context);
        return signature;
    }

private:
    EVP_PKEY* m_key = nullptr;
};

// A tar member for archives the tar tool would refuse to write.
struct TarMember {
    QByteArray name;
    char type = '0';
    QByteArray content{};
    QByteArray linkName{};
    int mode = 0644;
};

inline QByteArray tarBytes(const QList<TarMember>& members) {
    QByteArray out;
    for (const TarMember& member : members) {
        QByteArray header(512, '\0');
        auto put = [&](int offset, const QByteArray& value) { header.replace(offset, value.size(), value); };
        put(0, member.name.left(100));
        put(100, QByteArray::number(member.mode, 8).rightJustified(7, '0'));
        put(108, "0000000");
        put(116, "0000000");
        put(124, QByteArray::number(member.content.size(), 8).rightJustified(11, '0'));
        put(136, "00000000000");
        put(148, "        ");
        header[156] = member.type;
        put(157, member.linkName.left(100));
        put(257, QByteArray("ustar\0"
                            "00",
                            8));
        int sum = 0;
        for (char c : header)
            sum += static_cast<unsigned char>(c);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        out += header + member.content;
        out += QByteArray((512 - member.content.size() % 512) % 512, '\0');
    }
    return out + QByteArray(1024, '\0');
}

inline QByteArray gzipped(const QByteArray& bytes, const QString& scratch) {
    gzFile file = gzopen(QFile::encodeName(scratch).constData(), "wb");
    gzwrite(file, bytes.constData(), unsigned(bytes.size()));
    gzclose(file);
    QFile read(scratch);
    read.open(QIODevice::ReadOnly);
    return read.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes,
                      QFileDevice::Permissions permissions = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline constexpr auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A stand-in program that notes each start in `marker` with its own name, and the signals it got in
// `marker`.signals. A start inherits CORVANE_TEST_MARKER from whoever started it, so a test can tell one
// installer's start of the program from a start that a killed installer left running in the background.
inline QByteArray fakeProgram(const QByteArray& name, const QString& marker) {
    const QByteArray file = "\"${CORVANE_TEST_MARKER:-" + QFile::encodeName(marker) + "}\"";
    return "#!/bin/sh\n" + kPrintShellSignals.toUtf8() + " > " + file + ".signals\necho " + name + " >> " +
           file + "\n";
}

// An installed layout under `prefix` whose program is the fake `name`.
inline void installFakeLayout(const QString& prefix, const QByteArray& name, const QString& marker) {
    writeFile(prefix + QStringLiteral("/bin/Corvane"), fakeProgram(name, marker), executable);
    writeFile(prefix + QStringLiteral("/share/applications/corvane.desktop"),
              "[Desktop Entry]\nName=Corvane\n");
}

// A .tar.gz of the folder `tree`, made by the tar tool as the release script does.
inline QByteArray archiveOf(const QString& tree, const QString& scratch) {
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-czf"), scratch, QStringLiteral("-C"), tree, QStringLiteral(".")});
    tar.waitForFinished();
    return readFile(scratch);
}

inline QByteArray manifestJson(const QJsonObject& members) {
    return QJsonDocument(members).toJson(QJsonDocument::Compact);
}

} // namespace corvane::test
