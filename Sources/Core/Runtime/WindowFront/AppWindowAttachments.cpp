/*
 * Takes the files given to the desktop window and either imports one as project memory or stages
 * them as attachments. The import is tried first: an outcome from it ends the call, while an empty
 * optional means that staging goes ahead. The checks of file contents and the database work run on
 * the memory queue, and the coroutine picks up their results afterwards. The owner is checked
 * after each wait, since it may be gone by then.
 */
#include "Runtime/WindowFront/AppWindowAttachments.h"

#include "Projects/ProjectMemoryQueue.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Delivery/MemoryExportImport.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Vocabulary/Conversation.h"

#include <QPointer>
#include <QStringList>

namespace corvane {

namespace {

BridgeSurfaceActionOutcome appending(const QString& text) {
    BridgeSurfaceActionOutcome outcome;
    outcome.appended = {BridgeSurfaceMessage{.text = text}};
    return outcome;
}

// A file is named, not read: whether it is an export is for the memory queue to find out.
MemoryExportImport::ExportSource sourceOf(const BridgeAttachmentImportItem& item) {
    // Just one half of the pair is filled: the bytes for an item held in memory, or the local path
    // for a file.
    if (const auto* data = std::get_if<BridgeAttachmentImportItem::Data>(&item.value))
        return {data->data, {}};
    return {{}, std::get<BridgeAttachmentImportItem::File>(item.value).url.toLocalFile()};
}

} // namespace

AppWindowAttachments::AppWindowAttachments(RemoteProjectStore& projects, ProjectMemoryQueue& memory,
                                           AppSurfaceReplies& replies, BridgeLog& log, QObject* parent)
    : QObject(parent), m_projects(projects), m_memory(memory), m_replies(replies), m_log(log) {}

QString AppWindowAttachments::itemName(const BridgeAttachmentImportItem& item) {
    // An item that is not data is taken to be a file; `std::get` would throw for a third
    // alternative, so a new one needs a branch here and in `sourceOf`.
    if (const auto* data = std::get_if<BridgeAttachmentImportItem::Data>(&item.value))
        return data->fileName;
    return std::get<BridgeAttachmentImportItem::File>(item.value).url.fileName();
}

QCoro::Task<BridgeSurfaceActionOutcome>
AppWindowAttachments::importAttachments(QList<BridgeAttachmentImportItem> items) {
    if (items.isEmpty())
        co_return appending(QStringLiteral("No attachment found."));
    QPointer<AppWindowAttachments> self(this);
    auto importing = importMemoryExport(items);
    auto imported = co_await std::move(importing);
    if (!self)
        co_return BridgeSurfaceActionOutcome();
    // Covers the refusals too, such as no project being selected: they are an answer, and no item
    // is staged after them.
    if (imported)
        co_return *imported;

    QStringList failures;
    bool saved = false;
    for (const BridgeAttachmentImportItem& item : items) {
        // Without a staging object each item fails with the same text, so the loop below needs no
        // separate case for it.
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
    // One saved item is enough for an empty outcome. If one of three items fails, its text goes to
    // the log alone; if all three fail, the joined text is also returned for the window.
    if (saved)
        co_return BridgeSurfaceActionOutcome();
    co_return appending(failures.join(QLatin1Char('\n')));
}

QCoro::Task<std::optional<BridgeSurfaceActionOutcome>>
AppWindowAttachments::importMemoryExport(QList<BridgeAttachmentImportItem> items) {
    using MemoryExportImport::ExportSource;
    QList<std::pair<QString, ExportSource>> candidates;
    for (const BridgeAttachmentImportItem& item : items) {
        const QString name = itemName(item);
        // The name is the cheap test and is made here, so that contents are looked at on the
        // memory queue only for likely files.
        if (MemoryExportImport::hasExportName(name))
            candidates.append({name, sourceOf(item)});
    }
    if (candidates.isEmpty())
        co_return std::nullopt;
    // Only the first valid export counts; anything else that merely looks like one is attached instead.
    QPointer<AppWindowAttachments> self(this);
    // The list is captured by value, so the queued work does not depend on this coroutine still
    // existing. It yields the index of the first valid export: if the second and third of three
    // candidates are valid, the result is 1, and -1 stands for none.
    auto checking = m_memory.run<qsizetype>([candidates]() -> MemoryResult<qsizetype> {
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            if (MemoryExportImport::isImportableExport(candidates[i].second))
                return i;
        }
        return qsizetype(-1);
    });
    const auto found = co_await std::move(checking);
    // A failed queue run counts as finding no export, so the caller goes on to stage the files.
    if (!self || !found || *found < 0)
        co_return std::nullopt;
    const auto [name, source] = candidates[*found];

    // Read after the check, so the project selected at this point is the one replaced. The work
    // below holds its own copy, and a later change of selection does not redirect it.
    const auto project = m_projects.selectedProject();
    if (!project)
        co_return appending(MemoryExportImport::selectProjectText());
    using Replaced = std::expected<QString, QString>;
    auto replacing = m_memory.run<Replaced>([project = *project, name, source]() -> MemoryResult<Replaced> {
        return MemoryExportImport::replaceProjectMemory(project, name, source);
    });
    // There are two layers of failure. The outer one means the queued work itself failed, and the
    // files are then staged as ordinary attachments; the inner one is the import's own refusal,
    // whose text is returned to the window.
    const auto replaced = co_await std::move(replacing);
    if (!self || !replaced)
        co_return std::nullopt;
    // A failure is the window's own business: it is neither logged nor copied to Telegram.
    if (!*replaced)
        co_return appending(replaced->error());
    // Expanded once, so that the log, the chat and the window get the same list. The messages are
    // plain text without buttons, which is why no host keys go with them.
    const auto messages = AppSurfaceReplies::expandFollowUpMessages(BridgeSurfaceMessage{.text = **replaced});
    m_replies.logOutboundMessages(messages);
    m_replies.mirrorResponses(messages, {});
    BridgeSurfaceActionOutcome outcome;
    outcome.appended = messages;
    co_return outcome;
}

} // namespace corvane
