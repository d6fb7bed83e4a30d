#pragma once

#include "Vocabulary/BridgeConversationEntry.h"
#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"
#include "Vocabulary/PersistedBridgeAttachment.h"
#include "Vocabulary/ProviderProgressSurfaceTrace.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// A transcript entry as the conversation file keeps it: what is needed to redraw it, without what only
// matters while the bridge runs (what its buttons act on, localised texts, replacement keys).
struct PersistedBridgeConversationEntry {
    QUuid id{};
    std::optional<QString> origin{}; // kept as text so an unknown origin falls back instead of failing
    std::optional<QString> kind{};
    QDateTime createdAt{};
    QString text{};
    std::optional<QString> replyContext{};
    QList<PersistedBridgeAttachment> attachments{};
    std::optional<BridgeFileChangeSummary> fileChange{};
    std::optional<ProviderProgressSurfaceTrace> providerTrace{};
    std::optional<QString> providerTraceID{};
    std::optional<QString> mlFamily{};
    std::optional<QString> workProfileID{};
    // Absent in rows written before rows kept it: they show the agent selected when they are drawn.
    std::optional<QString> agentName{};
    std::optional<ProviderProgressTrainingFamily> trainingFamily{};
    std::optional<ProviderOutputCategory> outputCategory{};
    // The titles and roles of the row's buttons, without their actions: what a button acts on lives with
    // the run that offered it, so a restored row shows its buttons as expired (buttons without an action).
    BridgeSurfaceButtonRows buttons{};
    // Only in entries written by older versions, which had roles instead of kinds.
    std::optional<QString> legacyRole{};

    bool operator==(const PersistedBridgeConversationEntry&) const = default;

    static PersistedBridgeConversationEntry fromEntry(const BridgeConversationEntry& entry);
    // Attachments whose file has gone are dropped.
    BridgeConversationEntry transcriptEntry() const;

    // "createdAt" is seconds since 2001-01-01, like every other date in the data files.
    static std::optional<PersistedBridgeConversationEntry> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
