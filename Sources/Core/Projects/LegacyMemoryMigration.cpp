/*
 * Turns a project's old encrypted memory file into a Document: the file's outer JSON yields a
 * Base64 box, the stored key opens it, and the inner JSON becomes an index and records. A step
 * that fails decides whether a later attempt could succeed, and that mark travels with the error
 * up to migrateEncryptedMemory. There a retryable failure becomes an error for the caller, while a
 * final one is logged and answered like a project without such a file. Storing the Document is
 * left to the caller.
 */
#include "Projects/LegacyMemoryMigration.h"

#include "Platform/Logging.h"
#include "Projects/LegacyMemoryModule.h"
#include "Projects/MemoryCoreBridge.h"
#include "Projects/MemoryKeyStore.h"
#include "Projects/ProjectMemoryIndex.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace corvane::ProjectMemoryStore {

namespace {

using Code = ProjectMemoryError::Code;

constexpr int nonceLength = 12;
constexpr int tagLength = 16;

std::unexpected<ProjectMemoryError> migrationFailure(const QString& text) {
    return memoryFailure(Code::decoding, text);
}

ProjectMemoryError migrationError(const QString& text) {
    return ProjectMemoryError::make(Code::decoding, text);
}

// Why an attempt failed, and whether another attempt could do better: a key store or a cipher that this
// run could not reach, or a file it could not read, may well be there for the next (the window's, where
// an agent's command-line run had no session bus). What the file holds fails every attempt alike.
struct AttemptFailure {
    ProjectMemoryError error;
    // Decides in migrateEncryptedMemory between an error for the caller and an empty success.
    bool worthRetrying = false;
};
using Attempt = std::expected<Document, AttemptFailure>;

std::unexpected<AttemptFailure> finalFailure(ProjectMemoryError error) {
    return std::unexpected(AttemptFailure{std::move(error), false});
}

std::unexpected<AttemptFailure> retryable(ProjectMemoryError error) {
    return std::unexpected(AttemptFailure{std::move(error), true});
}

// JSON numbers arrive as doubles, so 2 and 2.0 both pass while 2.5 and the text "2" do not. The
// bound stays below the largest signed 64-bit integer, about 9.22e18.
bool isWholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && number == std::floor(number) && std::fabs(number) <= 9.2e18;
}

MemoryResult<QJsonObject> jsonObject(const QByteArray& bytes, const QString& what) {
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return migrationFailure(
            QStringLiteral("The %1 is not valid JSON: %2.").arg(what, parseError.errorString()));
    if (!json.isObject())
        return migrationFailure(QStringLiteral("The %1 is not a JSON object.").arg(what));
    return json.object();
}

// AES-256-GCM over the joined box: nonce, ciphertext, tag; no additional data. The cipher lives in the
// module that only a migration loads.
std::expected<QByteArray, AttemptFailure> openSealedBox(const QByteArray& box, const QByteArray& key) {
    // Nonce and tag alone take 28 bytes. A box of exactly that size passes and has an empty
    // ciphertext.
    if (box.size() < nonceLength + tagLength)
        return finalFailure(migrationError(QStringLiteral("The sealed memory is too short.")));
    if (key.size() != 32)
        return finalFailure(migrationError(QStringLiteral("The memory key has the wrong size.")));
    const QByteArray nonce = box.left(nonceLength);
    // A box of 100 bytes splits into 12 of nonce, 72 of ciphertext and 16 of tag.
    const QByteArray ciphertext = box.mid(nonceLength, box.size() - nonceLength - tagLength);
    const QByteArray tag = box.right(tagLength);

    const auto unavailable = migrationError(QStringLiteral("The cipher could not be set up."));
    const LegacyMemoryModule* module = LegacyMemoryModule::load();
    if (!module)
        return retryable(unavailable);
    QByteArray plaintext;
    // An int crosses the module's C interface and is read back as the enum. `cipherUnavailable`
    // leaves the switch and ends as retryable, since it says nothing about the file.
    switch (SealedBoxAnswer(module->openSealedBox(&nonce, &ciphertext, &tag, &key, &plaintext))) {
    case SealedBoxAnswer::opened:
        return plaintext;
    case SealedBoxAnswer::notAuthenticated:
        return finalFailure(migrationError(QStringLiteral("The sealed memory could not be authenticated.")));
    case SealedBoxAnswer::cipherUnavailable:
        break;
    }
    return retryable(unavailable);
}

Attempt migrateFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return retryable(
            migrationError(QStringLiteral("The file could not be read: %1.").arg(file.errorString())));
    const auto outer = jsonObject(file.readAll(), QStringLiteral("encrypted memory file"));
    if (!outer)
        return finalFailure(outer.error());
    const QJsonValue combined = outer->value(QStringLiteral("combined"));
    if (!isWholeNumber(outer->value(QStringLiteral("version"))) || !combined.isString())
        return finalFailure(
            migrationError(QStringLiteral("The encrypted memory file lacks \"version\" or \"combined\".")));
    const auto box = QByteArray::fromBase64Encoding(combined.toString().toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    // Qt's decoder accepts Base64 without its closing padding, so the length test turns that away:
    // "QUI" would decode to two bytes but has 3 characters.
    if (!box || combined.toString().size() % 4 != 0)
        return finalFailure(ProjectMemoryError::make(Code::invalidStorage));

    // Where no key is stored, one is made and kept, as the store that sealed the files did: the box then
    // fails to open, which is final.
    const auto key = MemoryKeyStore::loadOrCreateMemoryKey();
    // A key that cannot be had now says nothing about the file, so this failure stays retryable.
    if (!key)
        return retryable(key.error());

    const auto plaintext = openSealedBox(box.decoded, *key);
    if (!plaintext)
        return std::unexpected(plaintext.error());
    auto document = documentFromLegacyJSON(*plaintext);
    if (!document)
        return finalFailure(document.error());
    return std::move(*document);
}

} // namespace

// The path is worked out by the memory core; this only converts its text or error to the Qt side.
MemoryResult<QString> legacyMemoryFileURL(const ProjectLocation& location) {
    return bridge::qtResult(bridge::coreLocation(location).legacyMemoryFile(),
                            [](const std::string& path) { return bridge::qtText(path); });
}

MemoryResult<Document> documentFromLegacyJSON(const QByteArray& plaintext) {
    const auto object = jsonObject(plaintext, QStringLiteral("legacy memory document"));
    if (!object)
        return std::unexpected(object.error());
    const QJsonValue index = object->value(QStringLiteral("index"));
    const QJsonValue topics = object->value(QStringLiteral("topics"));
    // The version must be a whole number, but its value is not compared with anything; the result
    // carries 2 whatever it says.
    if (!isWholeNumber(object->value(QStringLiteral("version"))) || !index.isString() || !topics.isObject())
        return migrationFailure(
            QStringLiteral("The legacy memory document lacks \"version\", \"index\" or \"topics\"."));
    QMap<QString, QString> texts;
    const QJsonObject topicObject = topics.toObject();
    for (auto it = topicObject.begin(); it != topicObject.end(); ++it) {
        // One topic that is not text fails the whole document, so no such topic is dropped
        // unnoticed.
        if (!it.value().isString())
            return migrationFailure(QStringLiteral("A legacy memory topic is not text."));
        texts.insert(it.key(), it.value().toString());
    }
    auto records = recordsFromTopics(texts);
    if (!records)
        return std::unexpected(records.error());
    return Document{2, normalizeIndex(index.toString()), std::move(*records)};
}

MemoryResult<std::optional<Document>> migrateEncryptedMemory(const ProjectLocation& location) {
    const auto path = legacyMemoryFileURL(location);
    if (!path)
        return std::unexpected(path.error());
    // A missing file is a success without a document, not a failure.
    if (!QFileInfo::exists(*path))
        return std::optional<Document>();
    auto document = migrateFile(*path);
    if (!document) {
        const QString told = QStringLiteral("Failed to migrate encrypted project memory: %1")
                                 .arg(document.error().error.description());
        // Nothing is written then, so the next read tries again; this one fails with the reason, which its
        // caller tells.
        if (document.error().worthRetrying)
            return migrationFailure(told + QStringLiteral(" It is tried again at the next read."));
        // Another attempt would fail alike, so the reason goes to the log and the caller gets the
        // same empty success as for a missing file.
        qCCritical(lcPersistence).noquote() << told;
        return std::optional<Document>();
    }
    return std::optional<Document>(std::move(*document));
}

} // namespace corvane::ProjectMemoryStore
