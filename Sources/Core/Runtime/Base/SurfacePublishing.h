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
struct TelegramBridgeCommand;
struct TelegramMessage;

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

// How a user's Telegram message shows on the other fronts: its text, a line per file it carries, and the
// chat's files that wait for the next prompt; none when there is nothing to show.
std::optional<BridgeSurfaceMessage>
inboundEchoMessage(const TelegramMessage& message, const std::optional<QString>& text,
                   const QList<BridgeSurfaceAttachment>& pendingAttachments);

// Whether a submitted input will start work rather than answer what the chat waits for: a plain text
// unless the chat waits for one; a slash command only when it names no stored script of the selected
// project (such a script runs instead of a prompt).
struct InputWaits {
    std::function<bool()> chatWaitsForText;
    std::function<bool(const QString& commandName)> namesStoredScript;
};
bool inputStartsRun(BridgeSurfaceEvent::Kind kind, const std::optional<TelegramBridgeCommand>& command,
                    const InputWaits& waits);

} // namespace corvane
