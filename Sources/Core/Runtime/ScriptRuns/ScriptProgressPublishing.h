#pragma once

#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <functional>
#include <optional>

namespace corvane {

class InteractionHosts;
class ProgressExamples;

// How a script run's messages reach the surfaces: its live output, its questions and its reply. Each is
// one event of origin script; the progress classifiers may drop it first.
struct ScriptProgressPublishing {
    // The update as published; none drops it. Published as reported when unset.
    std::function<std::optional<ProviderProgressUpdate>(const ProviderProgressUpdate&)> resolve;
    std::function<void(const BridgeSurfaceEvent&)> emitEvent;
    // Where the titles of a message's buttons are remembered under its interaction key; may be null.
    InteractionHosts* hosts = nullptr;

    // The key the event replaces under: a fresh interaction key for a message with buttons, else
    // `replaceKey`, else the update's own key. None when the event was dropped or is appended.
    std::optional<QString> publish(const BridgeSurfaceMessage& message, const ProviderProgressUpdate& update,
                                   const std::optional<QString>& replaceKey = std::nullopt) const;
};

// What a script's update becomes: the training family may move it or drop it. Its output category is not
// applied, as a script's text is not an agent's.
std::optional<ProviderProgressUpdate> resolveScriptProgressUpdate(const ProviderProgressUpdate& update,
                                                                  const ProgressExamples& examples);

} // namespace corvane
