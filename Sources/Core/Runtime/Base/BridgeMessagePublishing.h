#pragma once

#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class InteractionHosts;

// How the window and the terminal learn what the bridge says in a Telegram chat: each delivered message
// and each tapped button's outcome is also published as a surface event.
class BridgeMessagePublishing {
public:
    using Emit = std::function<void(const BridgeSurfaceEvent&)>;

    BridgeMessagePublishing(InteractionHosts& hosts, Emit publish)
        : m_hosts(hosts), m_emit(std::move(publish)) {}

    // Buttons ask for an answer; a usage limit and a failure are told apart from the rest.
    static BridgeSurfaceEvent::Kind inferSurfaceEventKind(const BridgeSurfaceMessage& message);

    // Publishes a message as the caller gave it and returns the host key its buttons are known under: the
    // given one, or a new "interaction:" key for a message with buttons.
    std::optional<QString> publishMessage(const BridgeSurfaceMessage& message,
                                          BridgeSurfaceEvent::Origin origin,
                                          std::optional<QString> hostKey = std::nullopt);

    // Publishes a button's outcome: the replacement under its key, then each appended message; one host key
    // (or none) per appended message, in order.
    QList<std::optional<QString>> publishCommandOutput(const BridgeSurfaceActionOutcome& outcome,
                                                       BridgeSurfaceEvent::Origin origin);

private:
    void emitEvent(const BridgeSurfaceMessage& message, BridgeSurfaceEvent::Origin origin,
                   BridgeSurfaceEvent::Kind kind, const std::optional<QString>& hostKey);

    InteractionHosts& m_hosts;
    Emit m_emit;
};

} // namespace corvane
