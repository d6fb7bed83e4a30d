#pragma once

#include "Vocabulary/BridgeConversationEntry.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/ProviderProgressSurfaceTrace.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// The rows one message becomes: the message itself first, then one text-only row per follow-up text, all
// under the same replacement key. The text is the message's localised text where it resolves, else its
// plain text.
QList<BridgeConversationEntry> makeEntries(const BridgeSurfaceMessage& message,
                                           BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                                           const std::optional<QString>& replacementKey = std::nullopt);

// A run's reply that tells the failure it ended in: a front's error naming the agent that ran. It is the
// run's last word and a row of the conversation, kept with it, never a passing notice; what the agent
// reported on its way (its own errors, origin provider) is not one.
bool tellsRunFailure(BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                     const std::optional<QString>& agentName);

// The message as the page draws it: the resolved text, button titles in the window's language, no
// follow-ups (they are rows of their own) and no exit code.
BridgeSurfaceMessage displaySurfaceMessage(const BridgeSurfaceMessage& message, const QString& resolvedText);
BridgeSurfaceButtonRows localizedKeyboardRows(const BridgeSurfaceButtonRows& rows);

// The category a row's output is shown under: the trace's own prediction or kind, else what the stored
// traces say of the trace id (a user's label first), else the row's kind.
std::optional<ProviderOutputCategory>
resolveOutputCategory(const std::optional<ProviderProgressSurfaceTrace>& trace,
                      const std::optional<QString>& traceID, BridgeSurfaceEvent::Kind kind);

// The trace id and family a row shows: the trace's where it has them, else the message's.
std::optional<QString> derivedTraceID(const std::optional<ProviderProgressSurfaceTrace>& trace,
                                      const std::optional<QString>& fallback);
std::optional<QString> derivedMLFamily(const std::optional<ProviderProgressSurfaceTrace>& trace,
                                       const std::optional<QString>& fallback);

} // namespace corvane
