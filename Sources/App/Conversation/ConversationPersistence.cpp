#include "Conversation/ConversationPersistence.h"

#include "Conversation/ConversationSettings.h"
#include "Platform/AppDataDirectory.h"
#include "Vocabulary/PersistedBridgeConversationEntry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace corvane::ConversationPersistence {

namespace {

using Kind = BridgeSurfaceEvent::Kind;

bool isNoticeKind(Kind kind) {
    return kind == Kind::workInfo || kind == Kind::statusUpdate || kind == Kind::error;
}

std::optional<QList<PersistedBridgeConversationEntry>> decodeRows(const QJsonValue& json) {
    if (!json.isArray())
        return std::nullopt;
    QList<PersistedBridgeConversationEntry> rows;
    for (const QJsonValue& each : json.toArray()) {
        // One bad row makes the whole file suspect: it goes aside whole rather than being half rewritten.
        auto row =
            each.isObject() ? PersistedBridgeConversationEntry::fromJson(each.toObject()) : std::nullopt;
        if (!row)
            return std::nullopt;
        rows.append(std::move(*row));
    }
    return rows;
}

// Rows that a newer window shows as notices, or as nothing.
bool isDropped(const BridgeConversationEntry& entry) {
    if (entry.fileChange || entry.kind == Kind::userActionRequired)
        return false;
    if (entry.surface && entry.surface->keyboard)
        return false;
    if (entry.providerTrace)
        if (const auto traced = parseBridgeSurfaceEventKind(entry.providerTrace->originalKind))
            if (isNoticeKind(*traced))
                return true;
    return isLegacyProviderStatusEntry(entry) || isNoticeKind(entry.kind);
}

} // namespace

void store(const QList<BridgeConversationEntry>& entries) {
    QJsonArray rows;
    QList<const BridgeConversationEntry*> permanent;
    for (const auto& entry : entries)
        if (!entry.eventReplacementKey)
            permanent.append(&entry);
    const qsizetype first = qMax<qsizetype>(0, permanent.size() - storedRowLimit);
    for (qsizetype i = first; i < permanent.size(); ++i)
        rows.append(PersistedBridgeConversationEntry::fromEntry(*permanent[i]).toJson());

    const QString name = QString::fromLatin1(fileName);
    if (rows.isEmpty()) {
        if (const auto directory = appDataDirectory())
            QFile::remove(QDir(*directory).filePath(name));
        return;
    }
    writeAppDataJSON(rows, name);
}

std::optional<QList<BridgeConversationEntry>> restore(SettingsStore& settings) {
    const QString name = QString::fromLatin1(fileName);
    migrateDefaultsStringToAppDataFile(ConversationSettings::legacyConversation.name(), name, settings);
    const auto rows = readAppDataJSON<QList<PersistedBridgeConversationEntry>>(name, decodeRows);
    if (!rows)
        return std::nullopt;
    QList<BridgeConversationEntry> entries;
    for (const auto& row : *rows) {
        BridgeConversationEntry entry = row.transcriptEntry();
        if (!isDropped(entry))
            entries.append(std::move(entry));
    }
    return entries;
}

QSet<QString> attachmentPaths(const QList<BridgeConversationEntry>& entries) {
    QSet<QString> paths;
    for (const auto& entry : entries)
        if (entry.surface)
            for (const auto& attachment : entry.surface->attachments)
                paths.insert(QDir::cleanPath(attachment.fileURL.isLocalFile()
                                                 ? attachment.fileURL.toLocalFile()
                                                 : attachment.fileURL.path()));
    return paths;
}

bool isLegacyProviderStatusEntry(const BridgeConversationEntry& entry) {
    if (entry.origin != BridgeSurfaceEvent::Origin::provider || entry.kind != Kind::assistantMessage)
        return false;
    if (entry.fileChange || (entry.surface && entry.surface->keyboard))
        return false;
    QString firstLine;
    for (const QString& line : entry.text.split(QLatin1Char('\n')))
        if (!line.isEmpty()) {
            firstLine = line;
            break;
        }
    static const QStringList starts{QStringLiteral("Codex is running "), QStringLiteral("Codex finished: "),
                                    QStringLiteral("Codex completed: "),
                                    QStringLiteral("Codex command failed")};
    static const QStringList whole{QStringLiteral("Codex completed a command."),
                                   QStringLiteral("Codex is interacting with the terminal."),
                                   QStringLiteral("Codex is preparing file changes."),
                                   QStringLiteral("Codex is working..."),
                                   QStringLiteral("Claude is working..."),
                                   QStringLiteral("Antigravity is working...")};
    for (const QString& start : starts)
        if (firstLine.startsWith(start))
            return true;
    return whole.contains(firstLine);
}

} // namespace corvane::ConversationPersistence
