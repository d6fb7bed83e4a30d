/*
 * Turns a script's message and the progress update behind it into one bridge event and hands it to
 * a callback. An optional resolver runs first and can stop the event; after that the exit code may
 * override the kind, and the presence of buttons decides which key the event replaces under.
 */
#include "Runtime/ScriptRuns/ScriptProgressPublishing.h"

#include "Progress/ProgressExamples.h"
#include "Progress/ProviderProgressLocalKNNClassifier.h"
#include "Runtime/Base/InteractionHosts.h"

#include <QUuid>

namespace corvane {

std::optional<QString> ScriptProgressPublishing::publish(const BridgeSurfaceMessage& message,
                                                         const ProviderProgressUpdate& update,
                                                         const std::optional<QString>& replaceKey) const {
    const auto resolved = resolve ? resolve(update) : std::optional<ProviderProgressUpdate>(update);
    if (!resolved)
        return std::nullopt;
    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = BridgeSurfaceEvent::Origin::script;
    event.kind = resolved->eventKind();
    // A finished run is its final answer, or an error when the script failed, whatever its text looks like.
    if (message.processExitCode)
        event.kind = *message.processExitCode == 0 ? BridgeSurfaceEvent::Kind::finalResponse
                                                   : BridgeSurfaceEvent::Kind::error;
    // Compared with the update as reported, not as resolved, so a move by the resolver and an
    // override by the exit code both leave the reported kind here.
    if (event.kind != update.eventKind())
        event.originalKind = update.eventKind();
    event.message = message;
    std::optional<QString> key;
    if (message.keyboard) {
        // Buttons win over a passed `replaceKey`. The titles are stored before the event goes out,
        // so a receiver can look them up at once.
        key = InteractionHosts::newInteractionKey();
        if (hosts)
            hosts->rememberButtonTitles(*key, message);
    } else {
        key = replaceKey ? replaceKey : progressReplaceKey(update);
    }
    event.presentation =
        key ? BridgeSurfaceEvent::Presentation::replace(*key) : BridgeSurfaceEvent::Presentation::append();
    if (emitEvent)
        emitEvent(event);
    return key;
}

std::optional<ProviderProgressUpdate> resolveScriptProgressUpdate(const ProviderProgressUpdate& update,
                                                                  const ProgressExamples& examples) {
    const auto family = ProviderProgressLocalKNNClassifier::classify(update, examples.familyExamples());
    return resolveProgressUpdateWithFamily(update, family);
}

} // namespace corvane
