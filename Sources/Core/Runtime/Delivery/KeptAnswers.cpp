/*
 * Stores what each bot still has to send or delete as a JSON array in a file of its own. Nothing
 * is cached between calls: adding and forgetting both read the whole file, change the list and
 * write it back. Reading removes nothing, so a caller delivers a piece first and forgets it
 * afterwards; a stop between the two leaves the piece kept.
 */
#include "Runtime/Delivery/KeptAnswers.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/Logging.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// The bot's file, named by its token's digest: the token itself is never written down here.
std::optional<QString> keptFile(const QString& token) {
    // Also creates the folder, even when the caller only wants to read. No path means that nothing
    // can be kept or read.
    const auto data = appDataDirectory();
    if (!data)
        return std::nullopt;
    const QString folder = *data + QStringLiteral("/telegram-undelivered");
    if (!ensurePrivateDirectory(folder)) {
        qCWarning(lcPersistence).noquote() << "Cannot create" << folder;
        return std::nullopt;
    }
    // Trimmed first, so that a token pasted with spaces around it leads to the same file. The name
    // takes 32 hex digits, which is half of the SHA-256 digest.
    const QByteArray digest =
        QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".json");
}

// A file that cannot be opened, a missing one included, counts as nothing kept.
QList<KeptAnswer> readKept(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    // An empty file lands here too, since it does not parse as an array. It is moved aside first
    // because the next write goes to the same path.
    if (!document.isArray()) {
        moveCorruptFileAside(path);
        return {};
    }
    QList<KeptAnswer> answers;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        KeptAnswer answer;
        answer.chatID = object.value(QStringLiteral("chatID")).toString();
        for (const QJsonValue& text : object.value(QStringLiteral("texts")).toArray())
            if (text.isString())
                answer.texts.append(text.toString());
        for (const QJsonValue& id : object.value(QStringLiteral("liveMessages")).toArray())
            if (id.isDouble())
                answer.liveMessages.append(id.toInteger());
        // An entry without a chat, or with nothing to send or delete, is skipped, and so
        // disappears from the file at the next rewrite.
        if (!answer.chatID.isEmpty() && !(answer.texts.isEmpty() && answer.liveMessages.isEmpty()))
            answers.append(answer);
    }
    return answers;
}

void writeKept(const QString& path, const QList<KeptAnswer>& answers) {
    if (answers.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QJsonArray array;
    for (const KeptAnswer& answer : answers) {
        QJsonArray liveMessages;
        for (const qint64 id : answer.liveMessages)
            liveMessages.append(id);
        array.append(QJsonObject{{QStringLiteral("chatID"), answer.chatID},
                                 {QStringLiteral("texts"), QJsonArray::fromStringList(answer.texts)},
                                 {QStringLiteral("liveMessages"), liveMessages}});
    }
    // A failure is only logged; the callers are not told that the list was not stored.
    if (const auto written = writeFileAtomically(path, QJsonDocument(array).toJson(QJsonDocument::Compact));
        !written)
        qCWarning(lcPersistence).noquote() << "Cannot keep undelivered answers:" << written.error();
}

} // namespace

void KeptAnswers::keep(const QString& token, const QList<KeptAnswer>& answers) {
    if (answers.isEmpty())
        return;
    // Appended at the end, which keeps the oldest first. Entries of the same chat stay separate
    // rather than being merged.
    if (const auto path = keptFile(token))
        writeKept(*path, readKept(*path) + answers);
}

QList<KeptAnswer> KeptAnswers::read(const QString& token) {
    const auto path = keptFile(token);
    return path ? readKept(*path) : QList<KeptAnswer>();
}

void KeptAnswers::forget(const QString& token, const KeptAnswer& done) {
    const auto path = keptFile(token);
    if (!path || !QFile::exists(*path))
        return;
    // Each item of `done` cancels one kept copy at most. With texts A, A, B done and entries [A,
    // C] and [A, B] kept for the chat, the first entry uses up one A and becomes [C]; the second
    // uses up the other A and B and is dropped as empty.
    QList<KeptAnswer> answers = readKept(*path);
    QStringList texts = done.texts;
    QList<qint64> liveMessages = done.liveMessages;
    for (KeptAnswer& answer : answers) {
        if (answer.chatID != done.chatID)
            continue;
        // An id found in this entry leaves the working list, so it cannot remove a second copy
        // from a later entry; one not found is tried there again.
        for (auto id = liveMessages.begin(); id != liveMessages.end();)
            id = answer.liveMessages.removeOne(*id) ? liveMessages.erase(id) : id + 1;
        for (auto text = texts.begin(); text != texts.end();)
            text = answer.texts.removeOne(*text) ? texts.erase(text) : text + 1;
    }
    answers.removeIf(
        [](const KeptAnswer& answer) { return answer.texts.isEmpty() && answer.liveMessages.isEmpty(); });
    // With no entries left, this deletes the file instead of writing an empty array.
    writeKept(*path, answers);
}

} // namespace corvane
