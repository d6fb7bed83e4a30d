/*
 * Turns messages and button outcomes into surface events. A host key ties a message to its
 * buttons: it is settled first, the button titles are stored under it, and only then does the
 * event go out, so a receiver that reacts at once finds them.
 */
#include "Runtime/Base/BridgeMessagePublishing.h"

#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/SurfacePublishing.h"

#include <QUuid>

namespace corvane {

BridgeSurfaceEvent::Kind BridgeMessagePublishing::inferSurfaceEventKind(const BridgeSurfaceMessage& message) {
    // The namespace must be written out: the bare name would find this method again and call
    // itself without end.
    return corvane::inferSurfaceEventKind(message);
}

void BridgeMessagePublishing::emitEvent(const BridgeSurfaceMessage& message,
                                        BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                                        const std::optional<QString>& hostKey) {
    // Without a receiver no event goes out, yet callers still get their keys and the titles are
    // still remembered.
    if (!m_emit)
        return;
    m_emit(BridgeSurfaceEvent{QUuid::createUuid(), origin, kind, std::nullopt, message,
                              hostKey ? BridgeSurfaceEvent::Presentation::replace(*hostKey)
                                      : BridgeSurfaceEvent::Presentation::append(),
                              std::nullopt});
}

std::optional<QString> BridgeMessagePublishing::publishMessage(const BridgeSurfaceMessage& message,
                                                               BridgeSurfaceEvent::Origin origin,
                                                               std::optional<QString> hostKey) {
    // A given key is kept even for a message without buttons, which then replaces what stands
    // under that key instead of being appended.
    if (!hostKey && message.keyboard)
        hostKey = InteractionHosts::newInteractionKey();
    if (hostKey)
        m_hosts.rememberButtonTitles(*hostKey, message);
    emitEvent(message, origin, inferSurfaceEventKind(message), hostKey);
    return hostKey;
}

QList<std::optional<QString>>
BridgeMessagePublishing::publishCommandOutput(const BridgeSurfaceActionOutcome& outcome,
                                              BridgeSurfaceEvent::Origin origin) {
    if (outcome.replacement) {
        std::optional<QString> key = outcome.replacementKey;
        if (!key && outcome.replacement->keyboard)
            key = InteractionHosts::newInteractionKey();
        if (key)
            m_hosts.rememberButtonTitles(*key, *outcome.replacement);
        emitEvent(*outcome.replacement, origin, inferSurfaceEventKind(*outcome.replacement), key);
    }
    QList<std::optional<QString>> keys;
    // No key is passed on, so each message with buttons gets a new one. The replacement's key is
    // not part of the returned list.
    for (const BridgeSurfaceMessage& message : outcome.appended)
        keys.append(publishMessage(message, origin));
    return keys;
}

} // namespace corvane
