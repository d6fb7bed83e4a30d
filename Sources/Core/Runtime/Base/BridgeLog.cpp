/*
 * Turns each line into an entry, writes it to the logging category, keeps it in a bounded list and
 * signals it. Both ways of appending meet in one private method, so redaction, the hiding of
 * message texts and the size limit hold for either.
 */
#include "Runtime/Base/BridgeLog.h"

#include "Platform/EnumTexts.h"
#include "Platform/GraphemeText.h"

#include <QLoggingCategory>
#include <algorithm>

namespace corvane {

namespace {

// Debug output of this category carries message texts, so it is off unless the logging rules turn it on.
Q_LOGGING_CATEGORY(lcBridge, "bridge", QtInfoMsg)

bool carriesMessageText(BridgeLogEntry::Kind kind) {
    return kind == BridgeLogEntry::Kind::inbound || kind == BridgeLogEntry::Kind::outbound;
}

} // namespace

constexpr EnumTexts<BridgeLogEntry::Kind, 4> kindTexts{{{
    {BridgeLogEntry::Kind::system, "system"},
    {BridgeLogEntry::Kind::inbound, "inbound"},
    {BridgeLogEntry::Kind::outbound, "outbound"},
    {BridgeLogEntry::Kind::error, "error"},
}}};

QString toString(BridgeLogEntry::Kind kind) {
    return kindTexts.text(kind);
}

std::optional<BridgeLogEntry::Kind> parseBridgeLogEntryKind(const QString& raw) {
    return kindTexts.parse(raw);
}

void BridgeLog::append(BridgeLogEntry::Kind kind, const QString& text) {
    // With no chat and a start of 0, the log line names no chat and the whole text counts as
    // content.
    keep(kind, text, QString(), 0);
}

void BridgeLog::appendChatMessage(BridgeLogEntry::Kind kind, const QString& chatID, const QString& content,
                                  const QString& shownPrefix) {
    keep(kind, shownPrefix + content, chatID, shownPrefix.size());
}

void BridgeLog::keep(BridgeLogEntry::Kind kind, const QString& text, const QString& chatID,
                     qsizetype contentStart) {
    // Redacted before anything else happens, so the category, the kept list and the signal all get
    // the same cleaned text.
    BridgeLogEntry entry{QUuid::createUuid(), kind, QDateTime::currentDateTime(), redacted(text)};
    if (kind == BridgeLogEntry::Kind::error) {
        qCWarning(lcBridge).noquote() << entry.text;
    } else if (!carriesMessageText(kind)) {
        qCInfo(lcBridge).noquote() << toString(kind) << entry.text;
    } else {
        // Redaction can leave the text shorter than the prefix was; the start is then held at the
        // end of the text and the content is empty.
        const QString content = entry.text.mid(std::min(contentStart, entry.text.size()));
        const QString chat = chatID.isEmpty() ? QString() : QStringLiteral(" in chat ") + chatID;
        qCInfo(lcBridge).noquote() << QStringLiteral("%1 message%2, %3 characters")
                                          .arg(toString(kind), chat)
                                          .arg(graphemeCount(content));
        if (lcBridge().isDebugEnabled()) {
            // Looking one past the limit is enough to decide: 200 characters go out whole, 201 are
            // cut to 200 and get the ellipsis.
            const bool cut = graphemeCountUpTo(content, debugTextLimit + 1) > debugTextLimit;
            qCDebug(lcBridge).noquote()
                << toString(kind) + chat + QStringLiteral(": ") +
                       (cut ? firstGraphemes(content, debugTextLimit) + QStringLiteral("…") : content);
        }
    }
    m_entries.append(entry);
    // Entry 301 pushes out the oldest one. The signal follows the trimming, so a listener that
    // reads the entries sees the final list.
    if (m_entries.size() > capacity)
        m_entries.remove(0, m_entries.size() - capacity);
    emit appended(entry);
}

void BridgeLog::clear() {
    m_entries.clear();
    emit cleared();
}

} // namespace corvane
