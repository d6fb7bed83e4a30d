/*
 * Takes in files for a chat's next prompt, from Telegram messages and from the window, and holds
 * them until that prompt is prepared. Either way the bytes pass a size limit, get a sanitised name
 * and are written under the media folder by storeBytes, whose URL goes into the entry. Entries
 * join m_pendingByChatID only through attachmentsSavedMessage, so a failed download or import
 * leaves the lists as they were. prepareAttachments hands a chat's list to stageAttachments and
 * clears it. Each change to the map must be followed by pendingChanged.
 */
#include "Runtime/Delivery/AttachmentIngester.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Runtime/Delivery/AttachmentStaging.h"
#include "Runtime/Delivery/MediaPruning.h"
#include "Telegram/TelegramBotAPI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace corvane {

namespace {

constexpr qint64 mebibyte = 1'048'576;
// Stored names are "<UUID>-<name>"; most file systems stop at 255 bytes per name.
constexpr qsizetype maximumStoredNameBytes = 255;
// A UUID without braces has 36 ASCII characters and the joining hyphen makes 37, so 255 - 37 = 218
// bytes remain for the name.
constexpr qsizetype uuidPrefixBytes = 37;

const QString mediaFolderName = QStringLiteral("bridge-media");
const QString pendingFolderName = QStringLiteral("pending");

// Works on the text alone: links are not followed and the file need not exist. Both sides of a
// path comparison must go through here.
QString cleanAbsolutePath(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString storedNameFor(const QString& sanitisedName) {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') + sanitisedName;
}

// The chat ID serves as the folder name, so one that is not a plain path component fails before
// anything is written. The name must already be sanitised; the fresh UUID keeps files of the same
// name apart.
std::expected<QUrl, AttachmentIngesterError> storeBytes(const QString& chatID, const QString& name,
                                                        const QByteArray& bytes) {
    const auto folder = ensureBridgeMediaPendingDirectory(chatID);
    if (!folder)
        return std::unexpected(AttachmentIngesterError::fileSystem(folder.error()));
    const QString path = *folder + QLatin1Char('/') + storedNameFor(name);
    if (auto written = writeFileAtomically(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written)
        return std::unexpected(AttachmentIngesterError::fileSystem(written.error()));
    return QUrl::fromLocalFile(path);
}

// Cuts a name to `limit` UTF-8 bytes, keeping a short extension, and never in the middle of a character.
QString fittedName(const QString& name, qsizetype limit) {
    if (name.toUtf8().size() <= limit)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 starts no extension, and an ending of more than 16 UTF-16 units, dot
    // included, counts as part of the stem and may be cut.
    const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
    QString stem = name.left(name.size() - extension.size());
    // Measured again after each cut, since characters differ in their UTF-8 length. With a limit
    // of 218, a stem of 300 ASCII letters before ".pdf" shrinks to 214.
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > limit) {
        stem.chop(1);
        // chop removes one UTF-16 unit, which may be the low half of a surrogate pair; the high
        // half left behind must go too.
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    return stem + extension;
}

} // namespace

QString AttachmentIngesterError::description() const {
    switch (m_kind) {
    case Kind::tooLarge:
        // Integer division: 52,428,800 / 1,048,576 gives "50MB.".
        return QStringLiteral("Attachment is too large. Max size is ") +
               QString::number(m_maxBytes / mebibyte) + QStringLiteral("MB.");
    case Kind::notRegularFile:
        return QStringLiteral("Only regular files can be attached.");
    case Kind::missingTelegramPath:
        return QStringLiteral("Telegram attachment path is missing.");
    case Kind::telegram:
    case Kind::fileSystem:
        return m_detail;
    }
    return m_detail;
}

std::expected<QString, QString> bridgeMediaDirectory() {
    const auto data = appDataDirectory();
    if (!data)
        return std::unexpected(QStringLiteral("No such file or directory: the application data folder"));
    const QString folder = *data + QLatin1Char('/') + mediaFolderName;
    if (auto made = makePrivateFolder(folder); !made)
        return std::unexpected(made.error());
    return folder;
}

std::expected<QString, QString> ensureBridgeMediaPendingDirectory(const QString& name) {
    // The name becomes part of a path, so one that could lead to another folder is refused before
    // any folder is made.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return std::unexpected(QStringLiteral("Not a folder name: ") + name);
    const auto media = bridgeMediaDirectory();
    if (!media)
        return media;
    const QString pending = *media + QLatin1Char('/') + pendingFolderName;
    const QString folder = pending + QLatin1Char('/') + name;
    for (const QString& each : {pending, folder})
        if (auto made = makePrivateFolder(each); !made)
            return std::unexpected(made.error());
    return folder;
}

// Replaces single characters first, then pairs of dots, then a leading dot, and cuts to length
// last. "../a.txt" becomes ".._a.txt" and then "___a.txt"; ".env" becomes "_env"; a name of blanks
// only is trimmed to nothing and becomes "attachment".
QString sanitizeAttachmentFileName(const QString& name) {
    QString result;
    result.reserve(name.size());
    for (const QChar c : name.trimmed()) {
        static const QString refused = QStringLiteral("/\\:*?\"<>|");
        const bool control = c.unicode() < 0x20 || c.unicode() == 0x7f;
        result.append(control || refused.contains(c) ? QLatin1Char('_') : c);
    }
    // A name may not climb out of its folder nor hide from the pruning that keeps the folder small.
    while (result.contains(QLatin1String("..")))
        result.replace(QLatin1String(".."), QLatin1String("__"));
    if (result.startsWith(QLatin1Char('.')))
        result[0] = QLatin1Char('_');
    if (result.isEmpty())
        result = QStringLiteral("attachment");
    return fittedName(result, maximumStoredNameBytes - uuidPrefixBytes);
}

QString attachmentSaveFailureMessage(const TelegramMessage& message, const AttachmentIngesterError& error) {
    QString subject = QStringLiteral("attachment");
    // The document wins when a message has both, and its name is shown as sent, not sanitised.
    if (message.document)
        subject = message.document->fileName.value_or(QStringLiteral("attached file"));
    else if (message.photo)
        subject = QStringLiteral("attached image");
    return QStringLiteral("Failed to save ") + subject + QStringLiteral(".\nreason: ") + error.description();
}

AttachmentIngester::AttachmentIngester(TelegramBotAPI& botAPI, QObject* parent)
    : QObject(parent), m_botAPI(botAPI) {}

AttachmentIngester::~AttachmentIngester() = default;

// Asks getFile for the remote path, fetches the bytes with downloadFile and stores them,
// registering nothing. Parameters are taken by value so that they live in the coroutine frame
// while it is suspended. The caller fills in kind and MIME type.
QCoro::Task<std::expected<PendingTelegramAttachment, AttachmentIngesterError>>
AttachmentIngester::downloadTelegramFile(QString botToken, QString fileID, std::optional<qint64> declaredSize,
                                         QString name, QString chatID) {
    using Result = std::expected<PendingTelegramAttachment, AttachmentIngesterError>;
    // The size is tested as declared in the message, as reported by getFile and as received. The
    // first two may be absent and then stop nothing, so the last test is the one that always
    // applies. Exactly 52,428,800 bytes still pass.
    if (declaredSize && *declaredSize > maxBytes)
        co_return Result(std::unexpected(AttachmentIngesterError::tooLarge(maxBytes)));
    auto asking = m_botAPI.getFile(botToken, fileID);
    const auto remote = co_await std::move(asking);
    // Bot API request addresses contain the token, and this error text can end up in a chat, hence
    // the redaction here and after the download.
    if (!remote)
        co_return Result(std::unexpected(AttachmentIngesterError::telegram(
            TelegramBotAPI::redactToken(remote.error().description(), botToken))));
    if (remote->fileSize && *remote->fileSize > maxBytes)
        co_return Result(std::unexpected(AttachmentIngesterError::tooLarge(maxBytes)));
    if (!remote->filePath || remote->filePath->trimmed().isEmpty())
        co_return Result(std::unexpected(AttachmentIngesterError::missingTelegramPath()));
    auto downloading = m_botAPI.downloadFile(botToken, *remote->filePath);
    const auto body = co_await std::move(downloading);
    if (!body)
        co_return Result(std::unexpected(AttachmentIngesterError::telegram(
            TelegramBotAPI::redactToken(body.error().description(), botToken))));
    if (body->bytes.size() > maxBytes)
        co_return Result(std::unexpected(AttachmentIngesterError::tooLarge(maxBytes)));
    const QString sanitised = sanitizeAttachmentFileName(name);
    const auto stored = storeBytes(chatID, sanitised, body->bytes);
    if (!stored)
        co_return Result(std::unexpected(stored.error()));
    PendingTelegramAttachment entry;
    entry.id = QUuid::createUuid();
    entry.sourceURL = *stored;
    entry.displayName = sanitised;
    entry.byteCount = body->bytes.size();
    co_return entry;
}

QCoro::Task<std::expected<QList<PendingTelegramAttachment>, AttachmentIngesterError>>
AttachmentIngester::downloadTelegramAttachments(TelegramMessage message, QString botToken, QString chatID) {
    using Result = std::expected<QList<PendingTelegramAttachment>, AttachmentIngesterError>;
    // The object may be destroyed while a download is suspended; the pointer then reads null. The
    // method answers that with a successful empty list, which both callers turn into no notice and
    // no stored files.
    QPointer<AttachmentIngester> self(this);
    QList<PendingTelegramAttachment> collected;

    if (message.photo && !message.photo->isEmpty()) {
        // The largest size; the first of equal ones. A size Telegram did not state counts as none.
        const TelegramPhotoSize* chosen = &message.photo->first();
        // Starting from the first size means a photo with no stated sizes still yields one. Of
        // 1,000, 90,000 and an unstated size, the second is chosen.
        for (const TelegramPhotoSize& size : *message.photo)
            if (size.fileSize.value_or(0) > chosen->fileSize.value_or(0))
                chosen = &size;
        auto storing = downloadTelegramFile(botToken, chosen->fileID, chosen->fileSize,
                                            QStringLiteral("telegram-photo-") +
                                                QString::number(message.messageID) + QStringLiteral(".jpg"),
                                            chatID);
        auto stored = co_await std::move(storing);
        if (!self)
            co_return Result();
        if (!stored)
            co_return Result(std::unexpected(stored.error()));
        stored->kind = PendingAttachmentKind::image;
        stored->mimeType = QStringLiteral("image/jpeg");
        collected.append(*stored);
    }

    if (message.document) {
        const TelegramDocument& document = *message.document;
        // Lower-cased first, so "IMAGE/PNG" counts too. Without a MIME type the document is kept
        // as a plain file, whatever its name ends in.
        const bool image =
            document.mimeType && document.mimeType->toLower().startsWith(QLatin1String("image/"));
        const QString name =
            document.fileName.value_or(QStringLiteral("telegram-file-") + QString::number(message.messageID));
        auto storing = downloadTelegramFile(botToken, document.fileID, document.fileSize, name, chatID);
        auto stored = co_await std::move(storing);
        if (!self)
            co_return Result();
        if (!stored)
            co_return Result(std::unexpected(stored.error()));
        stored->kind = image ? PendingAttachmentKind::image : PendingAttachmentKind::file;
        stored->mimeType = document.mimeType;
        collected.append(*stored);
    }

    co_return collected;
}

QCoro::Task<std::expected<std::optional<QString>, AttachmentIngesterError>>
AttachmentIngester::ingestTelegramAttachments(TelegramMessage message, QString botToken, QString chatID) {
    using Result = std::expected<std::optional<QString>, AttachmentIngesterError>;
    QPointer<AttachmentIngester> self(this);
    auto downloading = downloadTelegramAttachments(std::move(message), std::move(botToken), chatID);
    const auto collected = co_await std::move(downloading);
    if (!collected)
        co_return Result(std::unexpected(collected.error()));
    // No notice covers both a message without files and an object destroyed meanwhile. self must
    // be tested before the call below, which changes members.
    if (!self || collected->isEmpty())
        co_return Result(std::nullopt);
    // Building the text also registers the files: without this call they would be stored but never
    // reach a prompt.
    co_return Result(attachmentsSavedMessage(*collected, chatID));
}

// Unlike ingestTelegramAttachments, this turns a failure into finished chat text and lists the
// stored URLs. The shared pointer keeps the message alive across the download, because the failure
// text reads it afterwards.
QCoro::Task<std::expected<AttachmentIntake, QString>>
AttachmentIngester::intakeForChat(std::shared_ptr<const TelegramMessage> message, QString botToken,
                                  QString chatID) {
    QPointer<AttachmentIngester> self(this);
    auto downloading = downloadTelegramAttachments(*message, botToken, chatID);
    const auto collected = co_await std::move(downloading);
    // This branch uses no member, so it may run before self is tested.
    if (!collected)
        co_return std::unexpected(
            TelegramBotAPI::redactToken(attachmentSaveFailureMessage(*message, collected.error()), botToken));
    AttachmentIntake intake;
    if (!self || collected->isEmpty())
        co_return intake;
    intake.notice = attachmentsSavedMessage(*collected, chatID);
    for (const PendingTelegramAttachment& attachment : *collected)
        intake.stored.append(attachment.sourceURL);
    co_return intake;
}

// Reduces both forms of item, bytes with a name or a local file, to the same values and stores
// them alike. It changes no list; stage registers the result.
std::expected<PendingTelegramAttachment, AttachmentIngesterError>
AttachmentIngester::importAppAttachment(const BridgeAttachmentImportItem& item, const QString& chatID) {
    PendingTelegramAttachment entry;
    entry.id = QUuid::createUuid();
    QByteArray bytes;
    QString name;
    if (const auto* data = std::get_if<BridgeAttachmentImportItem::Data>(&item.value)) {
        if (data->data.size() > maxBytes)
            return std::unexpected(AttachmentIngesterError::tooLarge(maxBytes));
        bytes = data->data;
        name = data->fileName;
        entry.kind = data->kind == BridgeAttachmentImportKind::image ? PendingAttachmentKind::image
                                                                     : PendingAttachmentKind::file;
        entry.mimeType = data->mimeType;
    } else {
        const QString path = std::get<BridgeAttachmentImportItem::File>(item.value).url.toLocalFile();
        const QFileInfo info(path);
        // QFileInfo::exists follows links and is false when the target is gone. Such a link is let
        // through here and then fails the next test, so it is reported as not a regular file
        // rather than as missing.
        if (!info.exists() && !info.isSymLink())
            return std::unexpected(
                AttachmentIngesterError::fileSystem(QStringLiteral("No such file: ") + path));
        // A link is read through to what it names, as the user meant that file.
        if (!info.isFile())
            return std::unexpected(AttachmentIngesterError::notRegularFile());
        if (info.size() > maxBytes)
            return std::unexpected(AttachmentIngesterError::tooLarge(maxBytes));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::unexpected(AttachmentIngesterError::fileSystem(file.errorString()));
        // The file may have grown since it was measured.
        bytes = file.read(maxBytes + 1);
        // One byte more than the limit is requested, so 52,428,801 bytes reveal a file that is too
        // large without reading the rest of it.
        if (bytes.size() > maxBytes)
            return std::unexpected(AttachmentIngesterError::tooLarge(maxBytes));
        // The helper's result is used as the attachment kind, though its name reads like a
        // yes-or-no question.
        entry.kind = isImageFileExtension(path);
        entry.mimeType = mimeTypeForFileURL(path);
        name = info.fileName();
    }
    entry.displayName = sanitizeAttachmentFileName(name);
    const auto stored = storeBytes(chatID, entry.displayName, bytes);
    if (!stored)
        return std::unexpected(stored.error());
    entry.sourceURL = *stored;
    entry.byteCount = bytes.size();
    return entry;
}

// Registers the batch as well as describing it, so a second call with the same batch would list
// its files twice. An empty batch touches neither map nor manifest, which keeps operator[] from
// creating an empty list for the chat.
QString AttachmentIngester::attachmentsSavedMessage(const QList<PendingTelegramAttachment>& attachments,
                                                    const QString& chatID, const QStringList& warnings) {
    if (!attachments.isEmpty()) {
        m_pendingByChatID[chatID].append(attachments);
        pendingChanged();
    }
    QStringList lines;
    for (const PendingTelegramAttachment& attachment : attachments)
        lines.append(QStringLiteral("- ") + toString(attachment.kind) + QStringLiteral(": ") +
                     attachment.displayName);
    QString text = QStringLiteral("Saved ") + QString::number(attachments.size()) +
                   QStringLiteral(" attachment") +
                   (attachments.size() == 1 ? QString() : QStringLiteral("s")) +
                   QStringLiteral(".\nIt will be included with your next prompt, then cleared.\n\n") +
                   lines.join(QLatin1Char('\n'));
    if (!warnings.isEmpty())
        text += QStringLiteral("\n\n") + warnings.join(QLatin1Char('\n'));
    return text;
}

// An unknown chat gives an empty list and gains no key. The result is a value, unaffected by later
// changes to the map.
QList<PendingTelegramAttachment> AttachmentIngester::pendingAttachments(const QString& chatID) const {
    return m_pendingByChatID.value(chatID);
}

QSet<QString> AttachmentIngester::pendingSourcePaths() const {
    QSet<QString> paths;
    for (const auto& list : m_pendingByChatID)
        for (const PendingTelegramAttachment& attachment : list)
            paths.insert(cleanAbsolutePath(attachment.sourceURL.toLocalFile()));
    return paths;
}

void AttachmentIngester::removePendingAttachment(const QString& chatID, const QString& path) {
    const auto found = m_pendingByChatID.find(chatID);
    if (found == m_pendingByChatID.end())
        return;
    const QString target = cleanAbsolutePath(path);
    // The entry goes even when its file cannot be deleted, for instance because it is already
    // gone.
    const qsizetype removed = found->removeIf([&](const PendingTelegramAttachment& attachment) {
        const QString source = cleanAbsolutePath(attachment.sourceURL.toLocalFile());
        if (source != target)
            return false;
        QFile::remove(source);
        return true;
    });
    // Erasing invalidates the iterator, so this must follow its last use; the count was saved for
    // the test below.
    if (found->isEmpty())
        m_pendingByChatID.erase(found);
    if (removed > 0)
        pendingChanged();
}

// Walks a copy of the list, because each call below shrinks the real one and the last may erase
// the chat's key. The manifest is updated after every removal, not once at the end.
void AttachmentIngester::removePendingAttachments(const QString& chatID) {
    for (const PendingTelegramAttachment& attachment : pendingAttachments(chatID))
        removePendingAttachment(chatID, attachment.sourceURL.toLocalFile());
}

std::expected<QList<PreparedTelegramAttachment>, QString>
AttachmentIngester::prepareAttachments(const QString& chatID, const RemoteProject& project) {
    const auto found = m_pendingByChatID.constFind(chatID);
    if (found == m_pendingByChatID.cend() || found->isEmpty())
        return QList<PreparedTelegramAttachment>();
    auto staged = stageAttachments(*found, project);
    // Only a failure that left the list unconsumed returns here, so the files stay pending and a
    // later prompt can try again.
    if (!staged && !staged.error().pendingListConsumed)
        return std::unexpected(staged.error().description);
    // Reached on success and after a failed copy alike, so the entries are dropped before the
    // error is looked at below. The stored originals are not deleted here; they merely leave the
    // pending paths. The iterator is invalid from here on.
    m_pendingByChatID.remove(chatID);
    pendingChanged();
    if (!staged)
        return std::unexpected(staged.error().description);
    return *staged;
}

std::expected<void, QString> AttachmentIngester::stage(const QString& chatID,
                                                       const BridgeAttachmentImportItem& item) {
    auto imported = importAppAttachment(item, chatID);
    if (!imported)
        return std::unexpected(imported.error().description());
    // Called for its registering effect; the window gets no confirmation text.
    attachmentsSavedMessage({*imported}, chatID);
    return {};
}

QList<BridgeSurfaceAttachment> AttachmentIngester::pending(const QString& chatID) const {
    QList<BridgeSurfaceAttachment> attachments;
    for (const PendingTelegramAttachment& attachment : pendingAttachments(chatID))
        attachments.append(
            BridgeSurfaceAttachment{.fileURL = attachment.sourceURL, .fileName = attachment.displayName});
    return attachments;
}

// Hands over the full set for all chats rather than a difference, so it must run after the map has
// changed, not before.
void AttachmentIngester::pendingChanged() {
    // The other program may prune the shared media folder; it must see what this one still waits to send.
    m_manifest.record(pendingSourcePaths());
}

} // namespace corvane
