#pragma once

#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class InteractionHosts;
struct CodexUserInputRequest;

// The one exit of every surface event: each goes to every front at once and the newest 60 are kept for
// a front that opens later. Also the working indicator of each front and the publication of button
// messages under their interaction host keys. Main thread only.
class SurfacePublishing : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype keptEventCount = 60;

    // `deliver` hands an event to the fronts (the window's signal, the terminal's streams).
    SurfacePublishing(InteractionHosts& hosts, std::function<void(const BridgeSurfaceEvent&)> deliver,
                      QObject* parent = nullptr);

    void emitSurfaceEvent(const BridgeSurfaceEvent& event);
    const QList<BridgeSurfaceEvent>& surfaceEvents() const { return m_events; }

    bool appSurfaceIsWorking() const { return m_appSurfaceIsWorking; }
    void setSurfaceWorking(bool working, BridgeSurfaceEvent::Origin origin);

    // Publishes a tapped button's outcome: the replacement in place of the tapped message, then each
    // appended message; returns the host key of each appended message (none without buttons).
    QList<std::optional<QString>> publishCommandOutput(const BridgeSurfaceActionOutcome& outcome,
                                                       BridgeSurfaceEvent::Origin origin);
    // Publishes messages under the caller's kind; a message with buttons gets a new host key.
    QList<std::optional<QString>> assignInteractionHostKeys(const QList<BridgeSurfaceMessage>& messages,
                                                            BridgeSurfaceEvent::Origin origin,
                                                            BridgeSurfaceEvent::Kind kind);

signals:
    void appSurfaceIsWorkingChanged(bool working);

private:
    void publish(BridgeSurfaceEvent::Origin origin, BridgeSurfaceEvent::Kind kind,
                 const BridgeSurfaceMessage& message, const std::optional<QString>& hostKey);

    InteractionHosts& m_hosts;
    std::function<void(const BridgeSurfaceEvent&)> m_deliver;
    QList<BridgeSurfaceEvent> m_events;
    bool m_appSurfaceIsWorking = false;
};

// Buttons ask the user; then a usage limit, a failure, or nothing in particular.
BridgeSurfaceEvent::Kind inferSurfaceEventKind(const BridgeSurfaceMessage& message);
// The plain rendering of an agent's question: title, message and the options' titles.
QString userInputRequestText(const CodexUserInputRequest& request);

} // namespace corvane
