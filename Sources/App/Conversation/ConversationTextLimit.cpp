/*
 * Brings a conversation row within the text limit. An over-long quoted reply is simply cut, while
 * an over-long main text is first written whole to a file, then cut, and the file is attached to
 * the row. Every way out before that cut leaves the main text whole.
 */
#include "Conversation/ConversationTextLimit.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/Logging.h"

#include <QDir>

#include <algorithm>

namespace corvane::ConversationTextLimit {

namespace {

const QString cutMark = QStringLiteral("\n…");

// Within the limit with its mark: a text cut once is never cut again.
QString cut(const QString& text) {
    // The mark is two units long, so 99,998 units of text stay and the result has exactly 100,000,
    // or 99,999 when the last one kept would be half of a surrogate pair. The text must be longer
    // than the limit, as both callers check.
    qsizetype end = rowTextLimit - cutMark.size();
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + cutMark;
}

} // namespace

bool bound(BridgeConversationEntry& entry) {
    bool changed = false;
    if (entry.replyContext && entry.replyContext->size() > rowTextLimit) {
        entry.replyContext = cut(*entry.replyContext);
        changed = true;
    }
    if (entry.text.size() <= rowTextLimit)
        return changed;
    const auto directory = appDataDirectory();
    // The quoted reply may already be cut here, so the answer is `changed` and not plain false.
    if (!directory)
        return changed;
    // Inside the media folder, so the file goes with the last row that shows it.
    const QString folder = *directory + QStringLiteral("/bridge-media/conversation");
    const QString path = folder + QLatin1Char('/') + entry.id.toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".txt");
    if (!ensurePrivateDirectory(folder))
        return changed;
    if (const auto written =
            writeFileAtomically(path, entry.text.toUtf8(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        !written) {
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Failed to write %1: %2").arg(path, written.error());
        return changed;
    }
    entry.text = cut(entry.text);
    if (!entry.surface)
        entry.surface = BridgeSurfaceMessage{};
    if (entry.surface->text.size() > rowTextLimit)
        entry.surface->text = entry.text;
    const QUrl url = QUrl::fromLocalFile(path);
    auto& attachments = entry.surface->attachments;
    // The path depends only on the row's id, so a row that grows past the limit again overwrites
    // its file and must not list it twice.
    if (std::none_of(attachments.begin(), attachments.end(),
                     [&](const BridgeSurfaceAttachment& each) { return each.fileURL == url; }))
        attachments.append({url, QString::fromLatin1(fullTextFileName)});
    return true;
}

} // namespace corvane::ConversationTextLimit
