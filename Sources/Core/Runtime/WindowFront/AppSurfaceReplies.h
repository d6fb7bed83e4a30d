#pragma once

#include "Commands/BridgeFeature.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class InteractionHosts;
class LiveResponseMessages;
class OutboundDelivery;
class TelegramBotAPI;

// A dispatch whose handler threw ends as an error like any other failure, so one broken feature cannot
// leave the window's entry without an answer.
QCoro::Task<CommandResult> withThrowsAsErrors(QCoro::Task<CommandResult> dispatch);

// What every reply to the desktop window goes through: the outbound log, the surface events the window
// draws, and the copy in the configured Telegram chat, so that the phone shows what happened at the desk.
// A mirrored reply answers the Telegram copy of the input that caused it. Main thread only.
class AppSurfaceReplies : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        std::function<void(const BridgeSurfaceEvent&)> emitEvent;
    };
    using HostKeys = QList<std::optional<QString>>;

    AppSurfaceReplies(TelegramBotAPI& botAPI, OutboundDelivery& delivery, LiveResponseMessages& live,
                      InteractionHosts& hosts, BridgeLog& log, Hooks hooks, QObject* parent = nullptr);

    // The message plus one plain message per follow-up text.
    static QList<BridgeSurfaceMessage> expandFollowUpMessages(const BridgeSurfaceMessage& message);
    static BridgeSurfaceEvent::Kind inferKind(const BridgeSurfaceMessage& message,
                                              const std::optional<TelegramBridgeCommand>& command);
    // Logged texts are cleaned of terminal controls and capped at 2000 characters; empty texts are skipped.
    void logOutboundMessages(const QList<BridgeSurfaceMessage>& messages);
    void emitMessage(const BridgeSurfaceMessage& message, BridgeSurfaceEvent::Kind kind,
                     BridgeSurfaceEvent::Presentation presentation);
    // One event per message; a message with buttons gets a fresh interaction key and replaces under it.
    // Returns each message's key (none for a message without buttons).
    HostKeys assignInteractionHostKeys(const QList<BridgeSurfaceMessage>& messages,
                                       BridgeSurfaceEvent::Kind kind);

    // The typed input: "📱 app" and the text, sent first so that the replies can answer it.
    QCoro::Task<void> mirrorSubmission(QString text);
    void mirrorInput(const QString& text);
    void mirrorResponses(const QList<BridgeSurfaceMessage>& messages, const HostKeys& hostKeys);
    bool hasTelegramCopy(const QString& hostKey) const;
    // Edits the Telegram copy of a panel that the window replaced, when there is one.
    QCoro::Task<void> syncMirroredMessage(QString hostKey, BridgeSurfaceMessage replacement);

    // "선택: A → B" for the choices made in a panel; forgets them either way.
    std::optional<BridgeSurfaceMessage> takeSelectionSummary(const QString& hostKey);

    std::optional<qint64> pendingMirrorReplyTo() const { return m_pendingMirrorReplyTo; }
    void forgetPendingMirrorReplyTo() { m_pendingMirrorReplyTo.reset(); }

private:
    struct Target {
        QString token;
        QString chatID;
    };
    std::optional<Target> mirrorTarget() const;

    TelegramBotAPI& m_botAPI;
    OutboundDelivery& m_delivery;
    LiveResponseMessages& m_live;
    InteractionHosts& m_hosts;
    BridgeLog& m_log;
    Hooks m_hooks;
    std::optional<qint64> m_pendingMirrorReplyTo;
};

} // namespace corvane
