/*
 * Covers two users of the project memory store: custom provider definitions, kept as JSON text in
 * a record of the global project, and the migration of older encrypted memory files. A migration
 * happens inside load: the key is fetched, the sealed box opened and its topics turned into
 * records. The fixture builds such files itself and captures log output, because a broken file is
 * reported only there. The tests separate failures that are final, which mark the project as done,
 * from an unreachable key, which leaves it to be tried again. The last test checks the separately
 * loaded module that does the decryption.
 */
#include "MemoryTestSupport.h"

#include "Projects/CustomProviderDefinitions.h"
#include "Projects/LegacyMemoryMigration.h"
#include "Projects/LegacyMemoryModule.h"
#include "Projects/MemoryKeyStore.h"
#include "Projects/ProjectMemoryInstructions.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace corvane;
using namespace corvane::ProjectMemoryStore;

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry a fixture with
// it. It has to be cleared before each check that reads it.
QStringList capturedLog;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
    capturedLog.append(message);
}

class CustomProviders : public corvane::test::IsolatedTest {};

class LegacyMigration : public corvane::test::IsolatedTest {
protected:
    void SetUp() override {
        env.unsetVariable("DBUS_SESSION_BUS_ADDRESS"); // the file form of the key store
        capturedLog.clear();
        // Keeps the handler that was in place so that TearDown can restore it; otherwise messages
        // from later tests would go on landing in the list.
        m_previousHandler = qInstallMessageHandler(captureMessages);
    }
    void TearDown() override { qInstallMessageHandler(m_previousHandler); }

    QString project() const { return env.root() + "/legacy"; }

    // Puts 32 random bytes, the key size of AES-256, unencoded into the file where the key store
    // looks. Call it before load if the box is meant to open. The file is flushed and closed when
    // the function returns.
    QByteArray storeKey() {
        QByteArray key(32, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32);
        const QString path = *MemoryKeyStore::keyFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(key);
        return key;
    }

    // The joined box: 12-byte nonce, ciphertext, 16-byte tag.
    static QByteArray seal(const QByteArray& plaintext, const QByteArray& key) {
        QByteArray nonce(12, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), 12);
        QByteArray ciphertext(plaintext.size(), Qt::Uninitialized);
        QByteArray tag(16, Qt::Uninitialized);
        int length = 0;
        // The order matters to OpenSSL: first the cipher, then the nonce length, and only then the
        // key and nonce themselves, since the length tells it how many nonce bytes to read.
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
        EVP_EncryptInit_ex(context, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData()));
        // GCM adds no padding, so the ciphertext is as long as the plaintext. Sealing "{}" gives
        // 12 + 2 + 16 = 30 bytes.
        EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(ciphertext.data()), &length,
                          reinterpret_cast<const unsigned char*>(plaintext.constData()),
                          int(plaintext.size()));
        // Finishing writes no more bytes in this mode, which is why no output buffer is given, but
        // the tag can be fetched only afterwards.
        EVP_EncryptFinal_ex(context, nullptr, &length);
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
        EVP_CIPHER_CTX_free(context);
        return nonce + ciphertext + tag;
    }

    // The folder is not made here, so it must exist once legacyMemoryFileURL has returned the
    // path. A failed assertion leaves only this helper, not the calling test.
    void writeLegacyFile(const QByteArray& outerJson) {
        const auto path = legacyMemoryFileURL(ProjectLocation::of(project()));
        ASSERT_TRUE(path.has_value());
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(outerJson);
    }

    // Wraps a box the way the legacy file holds it, as base64 text beside a version. The
    // additional key must not disturb the reader.
    static QByteArray outer(const QByteArray& box, int version = 1) {
        return QJsonDocument(QJsonObject{{"version", version},
                                         {"combined", QString::fromLatin1(box.toBase64())},
                                         {"extra", "ignored"}})
            .toJson();
    }

    // Compares only the beginning of each message, so a test can leave out details that follow the
    // reason.
    bool logged(const QString& prefix) const {
        for (const QString& line : capturedLog)
            if (line.startsWith(prefix))
                return true;
        return false;
    }

private:
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(CustomProviders, DefinitionsAreSharedAcrossWorkingFolders) {
    QDir().mkpath(env.root() + "/one");
    QDir().mkpath(env.root() + "/two");
    // The working folder is changed between saving and reading to show that the global project
    // path does not depend on it.
    QDir::setCurrent(env.root() + "/one");
    // A store that has never held definitions gives an empty list, not an error.
    auto empty = loadCustomProviderDefinitions(globalMemoryProjectPath);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());

    // One time has a fraction and the other is whole, so the comparison after reading covers both
    // forms of number.
    const QJsonArray definitions{QJsonObject{{"id", "A1B2C3D4-0000-4000-8000-000000000001"},
                                             {"name", "My tool"},
                                             {"command", "/opt/tools/bin/my-tool"},
                                             {"argumentTemplate", QJsonArray{"--prompt", "{prompt}"}},
                                             {"createdAt", 793432123.5},
                                             {"updatedAt", 793432124}}};
    ASSERT_TRUE(saveCustomProviderDefinitions(definitions, globalMemoryProjectPath).has_value());

    QDir::setCurrent(env.root() + "/two");
    const auto read = loadCustomProviderDefinitions(globalMemoryProjectPath);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, definitions);

    const auto document = load(globalMemoryProjectPath);
    ASSERT_EQ(document->records.size(), 1);
    const QString stored = document->records.first().content;
    // The stored layout is fixed as well: a space on both sides of the colon, two spaces per
    // level, and keys in sorted order, which puts argumentTemplate ahead of command and id.
    EXPECT_TRUE(stored.contains("\"command\" : \"/opt/tools/bin/my-tool\""));
    EXPECT_TRUE(stored.startsWith("[\n  {\n    \"argumentTemplate\" : [\n      \"--prompt\","));

    // A second write replaces the text in place; an empty list is an empty array.
    const QString id = document->records.first().id;
    ASSERT_TRUE(saveCustomProviderDefinitions(QJsonArray(), globalMemoryProjectPath).has_value());
    EXPECT_EQ(load(globalMemoryProjectPath)->records.first().id, id);
    EXPECT_EQ(load(globalMemoryProjectPath)->records.first().content, "[]");
    EXPECT_TRUE(loadCustomProviderDefinitions(globalMemoryProjectPath)->isEmpty());
}

TEST_F(CustomProviders, CompactedAndBrokenRecords) {
    const QJsonArray definitions{QJsonObject{{"name", "x"}}};
    ASSERT_TRUE(saveCustomProviderDefinitions(definitions, globalMemoryProjectPath).has_value());
    // Imitates a compacted record, where the content is a summary and the full text has moved to
    // the archive. The summary is not JSON, so the definitions can be read only from
    // archivedContent.
    ASSERT_TRUE(update(globalMemoryProjectPath, [](Document& document) -> MemoryResult<void> {
                    Record& record = document.records.first();
                    record.archivedContent = record.content;
                    record.content = "summary only";
                    record.isCompacted = true;
                    return {};
                }).has_value());
    EXPECT_EQ(*loadCustomProviderDefinitions(globalMemoryProjectPath), definitions);

    // The record was compacted a moment ago, so the decoding error also shows that the new text is
    // read and not the old archive. Broken text must be an error, because an empty list would look
    // as if the user had no providers.
    ASSERT_TRUE(update(globalMemoryProjectPath, [](Document& document) -> MemoryResult<void> {
                    writeRecord(document, customProvidersPath, "not json");
                    return {};
                }).has_value());
    EXPECT_EQ(loadCustomProviderDefinitions(globalMemoryProjectPath).error().code,
              ProjectMemoryError::Code::decoding);
}

TEST_F(LegacyMigration, AnEncryptedFileMigratesOnceAndStaysInPlace) {
    const QByteArray key = storeKey();
    // Each part tests one rule: the empty index is replaced by the default text, "notes/a.md"
    // loses its ending, " alpha " is trimmed and the unknown key is ignored.
    const QByteArray inner =
        QJsonDocument(QJsonObject{{"version", 1},
                                  {"index", ""},
                                  {"topics", QJsonObject{{"notes/a.md", " alpha "}, {"b", "beta"}}},
                                  {"unknown", true}})
            .toJson();
    writeLegacyFile(outer(seal(inner, key)));
    const QString legacyPath = *legacyMemoryFileURL(ProjectLocation::of(project()));
    const QByteArray fileBefore = [&] {
        QFile f(legacyPath);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // This first load performs the migration; nothing else has to be called.
    const auto document = load(project());
    ASSERT_TRUE(document.has_value()) << document.error().description().toStdString();
    EXPECT_EQ(document->index, defaultIndexText());
    ASSERT_EQ(document->records.size(), 2);
    // Records come in path order, so "b" stands before "notes/a".
    EXPECT_EQ(document->records[0].path, "b");
    EXPECT_EQ(document->records[1].path, "notes/a");
    EXPECT_EQ(document->records[1].content, "alpha");
    EXPECT_TRUE(capturedLog.filter("Failed to migrate").isEmpty());

    // The file stays as it was and is not read again: a second load keeps the migrated ids.
    QFile after(legacyPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), fileBefore);
    // With the key gone the file could no longer be opened, so the records below can come only
    // from the store.
    QFile::remove(*MemoryKeyStore::keyFilePath());
    EXPECT_EQ(load(project())->records, load(project())->records);
    EXPECT_EQ(load(project())->records.first().id, document->records.first().id);
}

TEST_F(LegacyMigration, BrokenFilesAreLoggedAndSkipped) {
    struct Case {
        const char* name;
        // A function and not finished bytes, because the key to seal with is made afresh for each
        // case inside the loop.
        std::function<QByteArray(const QByteArray& key)> file;
        const char* reason; // the start of the logged description
    };
    // Returns a builder that seals the given document correctly, so those cases get past
    // decryption and fail on the contents. The document is captured by value because the builder
    // outlives this call.
    auto sealed = [](const QJsonObject& inner) {
        return [inner](const QByteArray& key) { return outer(seal(QJsonDocument(inner).toJson(), key)); };
    };
    // The cases follow the stages of reading: base64, box, then document. The wrong-key box is
    // sealed with 32 letters k while a random key is stored. The short box has 27 bytes, one fewer
    // than nonce and tag need together, 12 + 16 = 28.
    const Case cases[] = {
        {"line break in base64",
         [](const QByteArray& key) {
             // The box itself is sound, so a decoder that skipped line breaks would open it. The
             // case passes only if the base64 is read strictly.
             QByteArray box = seal("{}", key).toBase64();
             box.insert(8, '\n');
             return QJsonDocument(QJsonObject{{"version", 1}, {"combined", QString::fromLatin1(box)}})
                 .toJson();
         },
         "Project memory storage is invalid."},
        {"wrong key", [](const QByteArray&) { return outer(seal("{}", QByteArray(32, 'k'))); },
         "The sealed memory could not be authenticated."},
        {"short box", [](const QByteArray&) { return outer(QByteArray(27, 'x')); },
         "The sealed memory is too short."},
        {"bad topic name",
         sealed(QJsonObject{{"version", 1}, {"index", "i"}, {"topics", QJsonObject{{"notes/.md", "x"}}}}),
         "Memory paths must contain"},
        {"numeric topic",
         sealed(QJsonObject{{"version", 1}, {"index", "i"}, {"topics", QJsonObject{{"a", 5}}}}),
         "A legacy memory topic is not text."},
        {"no index", sealed(QJsonObject{{"version", 1}, {"topics", QJsonObject{}}}),
         "The legacy memory document lacks"},
    };
    for (const Case& c : cases) {
        corvane::test::IsolatedEnvironment isolated; // a fresh data folder per case
        // The new environment must use the key file too, or storeKey and load would not meet at
        // the same key.
        isolated.unsetVariable("DBUS_SESSION_BUS_ADDRESS");
        // Without this, a message from an earlier case could satisfy the check for the current
        // one.
        capturedLog.clear();
        const QByteArray key = storeKey();
        writeLegacyFile(c.file(key));
        // A file that can never be read does not block the project: load succeeds with no records
        // and the reason goes to the log.
        const auto document = load(project());
        ASSERT_TRUE(document.has_value()) << c.name;
        EXPECT_TRUE(document->records.isEmpty()) << c.name;
        EXPECT_TRUE(logged(QStringLiteral("Failed to migrate encrypted project memory: ") +
                           QString::fromUtf8(c.reason)))
            << c.name << ": " << capturedLog.join(" | ").toStdString();
        // The index row now exists, so the file is never tried again.
        EXPECT_EQ(corvane::test::queryProject(project(), "SELECT key FROM memory_meta;"),
                  (QList<QStringList>{{"index"}}));
    }
}

// Where no key is stored, one is made and kept, as the store that sealed the files did: the box then
// fails to open, which is logged once and final, and later migrations find the same key.
TEST_F(LegacyMigration, WithoutAStoredKeyOneIsMadeAndKept) {
    // Forty bytes are more than the minimum of 28, so the box is not refused for its length and a
    // key is needed to judge it. The remaining 12 count as ciphertext, and authentication fails.
    writeLegacyFile(outer(QByteArray(40, 'x')));
    const auto document = load(project());
    ASSERT_TRUE(document.has_value()) << document.error().description().toStdString();
    EXPECT_TRUE(logged("Failed to migrate encrypted project memory: The sealed memory could not be "
                       "authenticated."))
        << capturedLog.join(" | ").toStdString();
    const QString keyFile = *MemoryKeyStore::keyFilePath();
    QFile made(keyFile);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly)) << "no key was made";
    const QByteArray key = made.readAll();
    EXPECT_EQ(key.size(), 32);
    // The new key file must give neither group nor others read access.
    EXPECT_EQ(made.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(MemoryKeyStore::loadOrCreateMemoryKey(), key) << "the key made is the one kept";
    EXPECT_EQ(corvane::test::queryProject(project(), "SELECT key FROM memory_meta;"),
              (QList<QStringList>{{"index"}}));

    // A project without a legacy file still gets the folder and its index row.
    ASSERT_TRUE(load(env.root() + "/fresh").has_value());
    EXPECT_TRUE(QFileInfo(env.dataDirectory() + "/ProjectMemory").isDir());
}

// An attempt that cannot reach the key store leaves the memory unmarked and fails the read with the
// reason; the next read, with the key store back, brings the memory in.
TEST_F(LegacyMigration, AnAttemptThatCannotReachTheKeyIsTriedAgainAtTheNextRead) {
    // The key is fixed and not stored yet, so the very same bytes can be written to the key file
    // later on.
    QByteArray key(32, 'q');
    const QByteArray inner =
        QJsonDocument(
            QJsonObject{{"version", 1}, {"index", ""}, {"topics", QJsonObject{{"notes/a", "alpha"}}}})
            .toJson();
    writeLegacyFile(outer(seal(inner, key)));
    const QString keyFile = *MemoryKeyStore::keyFilePath();
    // Reading a folder as a file fails even for root, and it differs from a missing key, for which
    // a new one would be made.
    ASSERT_TRUE(QDir().mkpath(keyFile)); // a folder where the key should be: the store cannot be read

    // In contrast to a broken file, this failure may pass. An empty document here would pass for a
    // finished migration, so the caller gets the error instead.
    const auto refused = load(project());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().description().startsWith(
        "Failed to migrate encrypted project memory: Project memory keychain access failed: "))
        << refused.error().description().toStdString();
    EXPECT_TRUE(refused.error().description().endsWith(" It is tried again at the next read."));

    // The folder has to be removed first, since a file of the same name cannot be opened for
    // writing while it exists.
    ASSERT_TRUE(QDir(keyFile).removeRecursively());
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(key);
    file.close();
    // Success here proves that the refused attempt left no index row behind, since that row would
    // have kept the file from being tried again.
    const auto document = load(project());
    ASSERT_TRUE(document.has_value()) << document.error().description().toStdString();
    ASSERT_EQ(document->records.size(), 1);
    EXPECT_EQ(document->records[0].content, "alpha");
}

// The Secret Service reader and the cipher are a module that only a migration loads; it is built beside
// the programs and exports the entry points the loader resolves.
TEST(LegacyMemoryModuleTest, IsBuiltBesideTheProgramsWithItsEntryPoints) {
    // On Linux this link names the running program, so the folder is found whatever the working
    // folder is; another test in this program changes it.
    const QString folder = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath();
    QLibrary module(folder + "/" + QLatin1String(legacyMemoryModuleName));
    ASSERT_TRUE(module.load()) << module.errorString().toStdString();
    // Entry points are looked up by name at run time, so a renamed or unexported function would
    // still build and would show up only as a null result here.
    EXPECT_NE(module.resolve(readSecretServiceKeySymbol), nullptr);
    EXPECT_NE(module.resolve(writeSecretServiceKeySymbol), nullptr);
    EXPECT_NE(module.resolve(openSealedBoxSymbol), nullptr);
    // Finding the symbols by hand is not the whole check; the program's own loader has to find and
    // accept the module as well.
    EXPECT_NE(LegacyMemoryModule::load(), nullptr);
}
