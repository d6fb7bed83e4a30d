#pragma once

#include "Runtime/Delivery/AppAttachmentStaging.h"
#include "Runtime/Delivery/MediaPruning.h"
#include "Vocabulary/AttachmentFileTypes.h"
#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <memory>
#include <optional>

namespace corvane {

class TelegramBotAPI;
struct RemoteProject;
struct TelegramMessage;

// One stored file that waits for the next prompt of its chat.
struct PendingTelegramAttachment {
    QUuid id{};
    PendingAttachmentKind kind = PendingAttachmentKind::file;
    QUrl sourceURL{};      // the stored copy in the media folder
    QString displayName{}; // sanitised; what the user and the agent see
    std::optional<QString> mimeType{};
    qint64 byteCount = 0;

    bool operator==(const PendingTelegramAttachment&) const = default;
};

// Why a file could not be taken in. The texts of the first three are shown to the user as they are; the
// others carry the Bot API's or the file system's own text (the Bot API's never holds the token).
class AttachmentIngesterError {
public:
    enum class Kind { tooLarge, notRegularFile, missingTelegramPath, telegram, fileSystem };

    static AttachmentIngesterError tooLarge(qint64 maxBytes) { return {Kind::tooLarge, maxBytes, {}}; }
    static AttachmentIngesterError notRegularFile() { return {Kind::notRegularFile, 0, {}}; }
    static AttachmentIngesterError missingTelegramPath() { return {Kind::missingTelegramPath, 0, {}}; }
    static AttachmentIngesterError telegram(QString text) { return {Kind::telegram, 0, std::move(text)}; }
    static AttachmentIngesterError fileSystem(QString text) { return {Kind::fileSystem, 0, std::move(text)}; }

    Kind kind() const { return m_kind; }
    QString description() const;
    bool operator==(const AttachmentIngesterError&) const = default;

private:
    AttachmentIngesterError(Kind kind, qint64 maxBytes, QString detail)
        : m_kind(kind), m_maxBytes(maxBytes), m_detail(std::move(detail)) {}

    Kind m_kind;
    qint64 m_maxBytes;
    QString m_detail;
};

// What a message's files came to: the notice for the chat, and the stored files now waiting for its next
// prompt.
struct AttachmentIntake {
    std::optional<QString> notice;
    QList<QUrl> stored;
};

// Files handed to the next prompt of a chat: photos and documents sent to the bot, and files chosen,
// dropped or pasted in the window. Each is stored in the chat's folder under the media folder and kept
// on the chat's pending list until that chat's next prompt stages it into the project. The lists live
// in memory only; the stored files outlive them until media pruning. Main thread only.
class AttachmentIngester : public QObject, public AppAttachmentStaging {
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 52'428'800;

    explicit AttachmentIngester(TelegramBotAPI& botAPI, QObject* parent = nullptr);
    ~AttachmentIngester() override;

    // Stores the message's photo (largest size) and then its document; the confirmation to send, or
    // nothing when the message carries neither. A failure registers nothing, so a prompt never sees half
    // of a message's files. Sizes are checked before anything is downloaded.
    QCoro::Task<std::expected<std::optional<QString>, AttachmentIngesterError>>
    ingestTelegramAttachments(TelegramMessage message, QString botToken, QString chatID);
    // The same for the update path, or the chat's failure text.
    QCoro::Task<std::expected<AttachmentIntake, QString>>
    intakeForChat(std::shared_ptr<const TelegramMessage> message, QString botToken, QString chatID);
    // Stores one item from the window; the caller registers what it collected.
    std::expected<PendingTelegramAttachment, AttachmentIngesterError>
    importAppAttachment(const BridgeAttachmentImportItem& item, const QString& chatID);
    // Appends the attachments to the chat's list and says so.
    QString attachmentsSavedMessage(const QList<PendingTelegramAttachment>& attachments,
                                    const QString& chatID, const QStringList& warnings = {});

    QList<PendingTelegramAttachment> pendingAttachments(const QString& chatID) const;
    // The stored file of every pending attachment of every chat, as clean absolute paths.
    QSet<QString> pendingSourcePaths() const;
    // Drops the chat's entries stored at `path` and deletes their files.
    void removePendingAttachment(const QString& chatID, const QString& path);
    // The same for every file waiting for the chat's next prompt.
    void removePendingAttachments(const QString& chatID);

    // Copies the chat's pending files into the project for one run and empties the list: every attachment
    // goes to exactly one prompt. A failed copy drops the list too (the copies made are removed); a
    // staging folder that cannot be made keeps it.
    std::expected<QList<PreparedTelegramAttachment>, QString>
    prepareAttachments(const QString& chatID, const RemoteProject& project);

    // The window's staging, over the same lists and folders.
    std::expected<void, QString> stage(const QString& chatID,
                                       const BridgeAttachmentImportItem& item) override;
    QList<BridgeSurfaceAttachment> pending(const QString& chatID) const override;

private:
    // Downloads and stores the message's files, registering none of them.
    QCoro::Task<std::expected<QList<PendingTelegramAttachment>, AttachmentIngesterError>>
    downloadTelegramAttachments(TelegramMessage message, QString botToken, QString chatID);
    QCoro::Task<std::expected<PendingTelegramAttachment, AttachmentIngesterError>>
    downloadTelegramFile(QString botToken, QString fileID, std::optional<qint64> declaredSize, QString name,
                         QString chatID);
    void pendingChanged();

    TelegramBotAPI& m_botAPI;
    QHash<QString, QList<PendingTelegramAttachment>> m_pendingByChatID;
    PendingMediaManifest m_manifest;
};

// Shown in the chat when a message's files could not be stored.
QString attachmentSaveFailureMessage(const TelegramMessage& message, const AttachmentIngesterError& error);

// The media folder ("bridge-media" in the application data folder) and the folder `name` inside its
// "pending" folder, each private to the user; made when missing. `name` must be one plain path component.
std::expected<QString, QString> bridgeMediaDirectory();
std::expected<QString, QString> ensureBridgeMediaPendingDirectory(const QString& name);

// A file name from outside made safe to put after "<UUID>-" in a folder of ours: trimmed, never empty,
// path separators, control characters and the characters other systems refuse replaced by "_", no ".."
// and no leading dot (no hidden file the pruning would pass over), and short enough for the file system.
QString sanitizeAttachmentFileName(const QString& name);

} // namespace corvane
