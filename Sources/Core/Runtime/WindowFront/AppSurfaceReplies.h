#pragma once

#include "Commands/BridgeFeature.h"
#include "Runtime/Base/NumberedWaits.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class BridgeLog;
class ChatOutbox;
class InteractionHosts;
class OutboundDelivery;

// A dispatch whose handler threw ends as an error like any other failure, so one broken feature cannot
// leave the window's entry without an answer.
QCoro::Task<CommandResult> withThrowsAsErrors(QCoro::Task<CommandResult> dispatch);

// What every reply to the desktop window goes through: the outbound log, the surface events the window
// draws, and the copy in the configured Telegram chat, so that the phone shows what happened at the desk.
// A mirrored reply answers the Telegram copy of the input that caused it. The copies go to the chat one
// after another, in the order they were made, and nothing in the window waits for them: a slow chat holds
// up only the chat. What a run started from the window sends the chat by itself (its live message, its
// questions) waits for the copies made before it, so that the chat shows the input first. A chat too slow
// for the window loses copies rather than piling them up: past `queueLimit` sends waiting, a new one is
// dropped, logged, and the chat is told how many it missed. Main thread only.
class AppSurfaceReplies : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        std::function<void(const BridgeSurfaceEvent&)> emitEvent;
    };
    using HostKeys = QList<std::optional<QString>>;
    // The chat's copy of one typed input: its message id once the chat has it.
    struct InputCopy {
        std::optional<qint64> messageID;
    };
    using InputCopyHandle = std::shared_ptr<const InputCopy>;

    // The most sends waiting for the chat.
    static constexpr std::size_t queueLimit = 100;

    AppSurfaceReplies(ChatOutbox& outbox, OutboundDelivery& delivery, InteractionHosts& hosts, BridgeLog& log,
                      Hooks hooks, QObject* parent = nullptr);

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

    // The typed input's copy, "📱 app" and the text, on its way to the chat ahead of what answers it.
    InputCopyHandle mirrorSubmission(const QString& text);
    // `answering`: the input whose copy these answer; without one, the newest input's copy that nothing
    // has answered yet. Empty texts and messages are not sent, and leave that copy to the next answer.
    void mirrorInput(const QString& text, InputCopyHandle answering = {});
    void mirrorResponses(const QList<BridgeSurfaceMessage>& messages, const HostKeys& hostKeys,
                         InputCopyHandle answering = {});
    // An answer to the window's input, whenever it comes: logged, shown as `kind` and copied to the chat.
    void showReply(const BridgeSurfaceMessage& reply, BridgeSurfaceEvent::Kind kind,
                   InputCopyHandle answering = {});
    bool hasTelegramCopy(const QString& hostKey) const;
    // Edits the Telegram copy of a panel that the window replaced, when there is one.
    QCoro::Task<void> syncMirroredMessage(QString hostKey, BridgeSurfaceMessage replacement);

    // "선택: A → B" for the choices made in a panel; forgets them either way.
    std::optional<BridgeSurfaceMessage> takeSelectionSummary(const QString& hostKey);

    // The chat's copy of the newest input that nothing has answered yet, once the chat has it.
    std::optional<qint64> pendingMirrorReplyTo() const;
    // Done once every copy made so far is in the chat (or failed, or was dropped), or `self` is gone.
    static QCoro::Task<void> copiesSent(QPointer<AppSurfaceReplies> self);
    // Whether every copy made so far is in the chat (or failed, or was dropped).
    bool isIdle() const { return !m_sending && m_queue.empty(); }
    // The messages of the copies that wait here for their turn, with the chat each goes to.
    QList<std::pair<QString, BridgeSurfaceMessage>> waitingMessages() const;
    // The program ends: the copies that wait here, behind the one on its way, are let go in the chat's
    // outbox as they are (without the copy each answers), where each waits held from the moment it was
    // made, and from that place, so that they reach the chat whatever becomes of the program and in the
    // order they were made in.
    void handOverToOutbox();
    // `pendingMirrorReplyTo` once the copies made so far are in the chat.
    static QCoro::Task<std::optional<qint64>> pendingMirrorReplyToOnceSent(QPointer<AppSurfaceReplies> self);
    // The input is answered without anything to mirror: what comes next answers no copy of it.
    void forgetPendingMirrorReplyTo(const InputCopyHandle& copy);

private:
    struct Target {
        QString token;
        QString chatID;
    };
    // One send to the chat, in its turn: an input's copy (its id is recorded in `copy`), a plain text, or
    // messages with their host keys; `answering` is the copy it replies to.
    struct QueuedSend {
        Target target{};
        std::shared_ptr<InputCopy> copy{};
        InputCopyHandle answering{};
        QString text{};
        QList<std::pair<BridgeSurfaceMessage, std::optional<QString>>> messages{};
        // For each message, the agent's message it takes the place of, claimed when it was made.
        QList<std::optional<quint64>> claims{};
        quint64 number = 0;
        // Its pieces as they are, held in the chat's outbox until its turn, when they become what it sends:
        // those of its text, then those of each message.
        QList<QList<quint64>> keptCopy{};
    };
    // Queues the send's texts and documents as they are (without the copy it answers), held, by part.
    QList<QList<quint64>> queueAsItIs(const QueuedSend& send);
    void letGoOfKeptCopy(const QList<quint64>& part);
    // The claims of the send's messages from `from` on go back: those messages are not sent.
    void releaseClaims(const QueuedSend& send, qsizetype from = 0);
    std::optional<Target> mirrorTarget() const;
    InputCopyHandle takeAnswered(InputCopyHandle answering);
    void enqueue(QueuedSend send);
    static QCoro::Task<void> sendQueued(QPointer<AppSurfaceReplies> self);
    static QCoro::Task<void> sendOne(QPointer<AppSurfaceReplies> self, QueuedSend send);

    ChatOutbox& m_outbox;
    OutboundDelivery& m_delivery;
    InteractionHosts& m_hosts;
    BridgeLog& m_log;
    Hooks m_hooks;
    InputCopyHandle m_pendingMirror;
    std::deque<QueuedSend> m_queue;
    bool m_sending = false;
    // The number of the newest send queued, and the tasks waiting for the sends up to a number.
    quint64 m_queued = 0;
    NumberedWaits m_sent;
    // Sends dropped since the chat was last told.
    qsizetype m_dropped = 0;
    std::optional<Target> m_droppedTarget;
};

} // namespace corvane
