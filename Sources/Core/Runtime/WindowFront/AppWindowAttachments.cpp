#include "Runtime/WindowFront/AppWindowAttachments.h"

#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Delivery/MemoryExportImport.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Vocabulary/Conversation.h"

#include <QFile>
#include <QStringList>

namespace corvane {

namespace {

BridgeSurfaceActionOutcome appending(const QString& text) {
    BridgeSurfaceActionOutcome outcome;
    outcome.appended = {BridgeSurfaceMessage{.text = text}};
    return outcome;
}

std::optional<QByteArray> bytesOf(const BridgeAttachmentImportItem& item) {
    if (const auto* data = std::get_if<BridgeAttachmentImportItem::Data>(&item.value))
        return data->data;
    QFile file(std::get<BridgeAttachmentImportItem::File>(item.value).url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Never more than an attachment may hold: a huge file with the right name is not read whole.
    QByteArray bytes = file.read(AttachmentIngester::maxBytes + 1);
    if (bytes.size() > AttachmentIngester::maxBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

AppWindowAttachments::AppWindowAttachments(RemoteProjectStore& projects, AppSurfaceReplies& replies,
                                           BridgeLog& log, QObject* parent)
    : QObject(parent), m_projects(projects), m_replies(replies), m_log(log) {}

QString AppWindowAttachments::itemName(const BridgeAttachmentImportItem& item) {
    if (const auto* data = std::get_if<BridgeAttachmentImportItem::Data>(&item.value))
        return data->fileName;
    return std::get<BridgeAttachmentImportItem::File>(item.value).url.fileName();
}

QCoro::Task<BridgeSurfaceActionOutcome>
AppWindowAttachments::importAttachments(QList<BridgeAttachmentImportItem> items) {
    if (items.isEmpty())
        co_return appending(QStringLiteral("No attachment found."));
    if (auto imported = importMemoryExport(items))
        co_return *imported;

    QStringList failures;
    bool saved = false;
    for (const BridgeAttachmentImportItem& item : items) {
        const auto staged = m_staging ? m_staging->stage(Conversation::window().id(), item)
                                      : std::expected<void, QString>(std::unexpected(
                                            QStringLiteral("attachments are not available in this build")));
        if (staged)
            saved = true;
        else
            failures.append(QStringLiteral("Failed to save ") + itemName(item) + QStringLiteral(": ") +
                            staged.error());
    }
    if (!failures.isEmpty())
        m_log.append(BridgeLogEntry::Kind::error, failures.join(QLatin1Char('\n')));
    if (saved)
        co_return BridgeSurfaceActionOutcome();
    co_return appending(failures.join(QLatin1Char('\n')));
}

std::optional<BridgeSurfaceActionOutcome>
AppWindowAttachments::importMemoryExport(const QList<BridgeAttachmentImportItem>& items) {
    // Only the first valid export counts; anything else that merely looks like one is attached instead.
    std::optional<std::pair<QString, QByteArray>> candidate;
    for (const BridgeAttachmentImportItem& item : items) {
        const QString name = itemName(item);
        if (!MemoryExportImport::hasExportName(name))
            continue;
        const auto bytes = bytesOf(item);
        if (bytes && MemoryExportImport::isImportableExport(*bytes)) {
            candidate.emplace(name, *bytes);
            break;
        }
    }
    if (!candidate)
        return std::nullopt;
    const auto& [name, bytes] = *candidate;

    const auto project = m_projects.selectedProject();
    if (!project)
        return appending(MemoryExportImport::selectProjectText());
    const auto replaced = MemoryExportImport::replaceProjectMemory(*project, name, bytes);
    // A failure is the window's own business: it is neither logged nor copied to Telegram.
    if (!replaced)
        return appending(replaced.error());
    const auto messages = AppSurfaceReplies::expandFollowUpMessages(BridgeSurfaceMessage{.text = *replaced});
    m_replies.logOutboundMessages(messages);
    m_replies.mirrorResponses(messages, {});
    BridgeSurfaceActionOutcome outcome;
    outcome.appended = messages;
    return outcome;
}

} // namespace corvane
