#pragma once

#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/ProviderProgressSurfaceTrace.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// One entry of the desktop window's live transcript.
struct BridgeConversationEntry {
    QUuid id{};
    BridgeSurfaceEvent::Origin origin = BridgeSurfaceEvent::Origin::app;
    BridgeSurfaceEvent::Kind kind = BridgeSurfaceEvent::Kind::generic;
    QDateTime createdAt{};
    QString text{};
    std::optional<QString> replyContext{};
    std::optional<BridgeSurfaceMessage> surface{};
    // The presentation key of a temporary entry that a later event replaces.
    std::optional<QString> eventReplacementKey{};
    std::optional<BridgeFileChangeSummary> fileChange{};
    std::optional<ProviderProgressSurfaceTrace> providerTrace{};
    std::optional<QString> providerTraceID{};
    std::optional<QString> mlFamily{};
    std::optional<QString> workProfileID{};
    // The agent that ran what the row says: a later switch of agent does not rename the rows before it.
    std::optional<QString> agentName{};
    std::optional<ProviderProgressTrainingFamily> trainingFamily{}; // assigned by the user in trace review
    std::optional<ProviderOutputCategory> outputCategory{};         // likewise

    bool operator==(const BridgeConversationEntry&) const = default;
};

} // namespace corvane
