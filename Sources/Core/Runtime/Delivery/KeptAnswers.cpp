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
    const auto data = appDataDirectory();
    if (!data)
        return std::nullopt;
    const QString folder = *data + QStringLiteral("/telegram-undelivered");
    if (!ensurePrivateDirectory(folder)) {
        qCWarning(lcPersistence).noquote() << "Cannot create" << folder;
        return std::nullopt;
    }
    const QByteArray digest =
        QCryptographicHash::hash(token.trimmed().toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".json");
}

QList<KeptAnswer> readKept(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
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
        if (!answer.chatID.isEmpty() && !(answer.texts.isEmpty() && answer.liveMessages.isEmpty()))
            answers.append(answer);
    }
    return answers;
}

} // namespace

void KeptAnswers::keep(const QString& token, const QList<KeptAnswer>& answers) {
    if (answers.isEmpty())
        return;
    const auto path = keptFile(token);
    if (!path)
        return;
    QJsonArray array;
    for (const KeptAnswer& answer : readKept(*path) + answers) {
        QJsonArray liveMessages;
        for (const qint64 id : answer.liveMessages)
            liveMessages.append(id);
        array.append(QJsonObject{{QStringLiteral("chatID"), answer.chatID},
                                 {QStringLiteral("texts"), QJsonArray::fromStringList(answer.texts)},
                                 {QStringLiteral("liveMessages"), liveMessages}});
    }
    if (const auto written = writeFileAtomically(*path, QJsonDocument(array).toJson(QJsonDocument::Compact));
        !written)
        qCWarning(lcPersistence).noquote() << "Cannot keep undelivered answers:" << written.error();
}

QList<KeptAnswer> KeptAnswers::take(const QString& token) {
    const auto path = keptFile(token);
    if (!path)
        return {};
    const QList<KeptAnswer> answers = readKept(*path);
    QFile::remove(*path);
    return answers;
}

} // namespace corvane
