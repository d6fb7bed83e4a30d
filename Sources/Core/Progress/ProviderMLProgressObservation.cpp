/*
 * Turns one observed piece of agent output into a progress update by fixed rules, tried in order:
 * a structured file change, then the source event, then the item type in the metadata. The first
 * rule that matches decides, and an observation that matches none gives nothing.
 */
#include "Progress/ProviderMLProgressObservation.h"

namespace corvane {

std::optional<ProviderProgressUpdate> ProviderMLProgressObservation::progressUpdate() const {
    using U = ProviderProgressUpdate;
    if (structuredPayload)
        if (const auto* change =
                std::get_if<ProviderMLProgressStructuredPayload::FileChange>(&structuredPayload->value))
            return U{U::FileChange{change->summary}};
    // An event not named below does not end the search: it falls through to the metadata rules.
    if (sourceEvent) {
        const QString& event = *sourceEvent;
        if (event == u"turn/started" || event == u"thread/status/changed")
            return U{U::StatusUpdate{text}};
        if (event == u"account/rateLimits/updated")
            return U{U::UsageLimit{text}};
        if (event == u"item/commandExecution/terminalInteraction")
            return U{U::StatusUpdate{text}};
        if (event == u"item/agentMessage/delta")
            return U{U::StreamingResponse{text}};
    }
    if (metadata.isEmpty())
        return std::nullopt;
    const auto itemType = metadata.constFind(QStringLiteral("itemType"));
    if (itemType == metadata.cend())
        return std::nullopt;
    // A message without a phase counts as an ordinary one. One with the phase "final_answer"
    // matches no later rule and so gives nothing.
    if (*itemType == u"agentMessage" && sourceEvent == QStringLiteral("item/completed")) {
        // The executor delivers the final answer itself.
        const auto phase = metadata.constFind(QStringLiteral("phase"));
        if (phase == metadata.cend() || *phase != u"final_answer")
            return U{U::AssistantMessage{text}};
    }
    if (*itemType == u"commandExecution") {
        // A command's output is the command's, whatever it says of limits.
        if (text.startsWith(QStringLiteral("Codex command failed")))
            return U{U::Error{text}};
        return U{U::WorkInfo{text}};
    }
    return std::nullopt;
}

} // namespace corvane
