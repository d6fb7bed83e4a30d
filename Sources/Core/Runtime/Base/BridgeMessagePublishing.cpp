#include "Runtime/Base/BridgeMessagePublishing.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Runtime/Base/InteractionHosts.h"

#include <QUuid>

namespace corvane {

BridgeSurfaceEvent::Kind BridgeMessagePublishing::inferSurfaceEventKind(const BridgeSurfaceMessage& message) {
    if (message.keyboard)
        return BridgeSurfaceEvent::Kind::userActionRequired;
    if (isUsageLimitMessage(message.text))
        return BridgeSurfaceEvent::Kind::usageLimit;
    if (message.text.contains(QLatin1String("failed:"), Qt::CaseInsensitive) ||
        message.text.contains(QLatin1String("error:"), Qt::CaseInsensitive))
        return BridgeSurfaceEvent::Kind::error;
    return BridgeSurfaceEvent::Kind::generic;
}

void BridgeMessagePublishing::emitEvent(const BridgeSurfaceMessage& message,
                                        BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                                        const std::optional<QString>& hostKey) {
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
    for (const BridgeSurfaceMessage& message : outcome.appended)
        keys.append(publishMessage(message, origin));
    return keys;
}

} // namespace corvane
