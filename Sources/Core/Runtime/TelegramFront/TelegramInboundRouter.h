#pragma once

#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/TelegramFront/UnfinishedRequests.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceAttachment.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class BridgeLog;
class CallbackQueries;
class InputPipeline;
class OutboundDelivery;
class PendingInputs;
class StatusPanel;
class ChatOutbox;
struct PendingInput;
struct TelegramBridgeCommand;
struct TelegramMessage;
struct TelegramUpdate;

// Where each Telegram update goes: a tapped button to the callback path; a message (an edited one and a
// channel post alike) through the access policy, its files to the chat's next prompt, then its text down
// the input pipeline, and its answer back to the chat. Main thread only; one call
// per update, several may overlap.
class TelegramInboundRouter : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Stores the message's photo and document for the chat's next prompt: the notice to send and the
        // files stored, or the failure to send instead of going on.
        std::function<QCoro::Task<std::expected<AttachmentIntake, QString>>(
            std::shared_ptr<const TelegramMessage> message, QString token, QString chatID)>
            ingestAttachments;
        // Imports a memory export waiting among the chat's files; the reply, when one was found.
        std::function<QCoro::Task<std::optional<BridgeSurfaceMessage>>(QString chatID)> importMemoryExport;
        // The files waiting for the chat's next prompt.
        std::function<QList<BridgeSurfaceAttachment>(const QString& chatID)> pendingAttachments;
        // Removes secrets from a text before it is shown or logged.
        std::function<QString(QString)> redacted;
        // Shows an answer to the window and the terminal too; the host key its buttons are known under.
        std::function<std::optional<QString>(const BridgeSurfaceMessage&)> publish;
        // Runs once a command's answer reached the chat (the Codex update offer after a prompt).
        std::function<QCoro::Task<void>(QString token, QString chatID, TelegramBridgeCommand command)>
            afterAnswer;
        std::function<void(const BridgeSurfaceEvent&)> emitSurfaceEvent;
    };
    // Why handling stopped; the update task logs it.
    using Result = std::expected<void, QString>;

    TelegramInboundRouter(ChatOutbox& outbox, InputPipeline& pipeline, CallbackQueries& callbacks,
                          OutboundDelivery& delivery, PendingInputs& pendingInputs, StatusPanel& statusPanel,
                          BridgeLog& log, Hooks hooks, QObject* parent = nullptr);

    QCoro::Task<Result> route(TelegramUpdate update, BridgeConfig config);
    // Starts the update's task and returns at once: several updates may be under way together. A failure
    // (a refused request, a feature that throws) is logged and, for a message, answered "Failed to process
    // message: ..." in its chat; the bot token never shows.
    void handleUpdate(TelegramUpdate update, BridgeConfig config);
    // The request the update makes, on disk before the poller moves its position past the update, so that
    // a kill at any instant after leaves a trace the next start tells; its handling takes it up. Nothing is
    // kept for an update that makes no request.
    void recordUpdate(const TelegramUpdate& update, const BridgeConfig& config);

    // Once this many characters of message text have been routed, the allocator is asked to give freed
    // memory back to the system when no update is in progress any more.
    static constexpr qsizetype releaseAfterCharacters = 1 << 20;

    // An answer to this question is a credential: it is masked in the log and never shown back.
    static bool isSecret(const PendingInput& input);
    // The prompts whose files are still being stored: a cancel now ends them before their runs.
    int promptsOnTheirWay() const { return m_promptsOnTheirWay; }

private:
    QCoro::Task<Result> processMessage(std::shared_ptr<const TelegramMessage> message, BridgeConfig config,
                                       qint64 updateID);
    // What the journal of unfinished requests keeps of a message, when it is a request.
    std::optional<UnfinishedRequests::Request> requestOf(const TelegramMessage& message,
                                                         const BridgeConfig& config, qint64 updateID) const;
    // Whether the text answers a question that asks for a secret (a command is no answer).
    bool answersSecret(const QString& chatID, const QString& text) const;
    // A chat allowed nothing but to ask who it is.
    QCoro::Task<Result> answerChatInfo(QString chatID, BridgeConfig config,
                                       std::shared_ptr<const TelegramMessage> message);
    // The message's files stored (with those waiting for the chat's next prompt, what goes with its text)
    // and a memory export it carries imported, each answered; or how the message's handling ends, when
    // it goes no further.
    QCoro::Task<std::expected<QList<QUrl>, Result>>
    receiveFiles(std::shared_ptr<const TelegramMessage> message, BridgeConfig config,
                 std::optional<QString> rawText, std::optional<TelegramBridgeCommand> command,
                 bool textIsEmpty);
    // The answer to the chat, the request then finished; told in a short text when Telegram refuses it.
    QCoro::Task<Result> deliverAnswer(std::shared_ptr<const TelegramMessage> message, BridgeConfig config,
                                      BridgeSurfaceMessage answer,
                                      std::optional<TelegramBridgeCommand> command,
                                      UnfinishedRequests::Ticket unfinished);
    void echoToSurfaces(const TelegramMessage& message, const std::optional<QString>& rawText,
                        const QString& chatID, const std::optional<TelegramBridgeCommand>& command,
                        const QList<BridgeSurfaceAttachment>& pending);
    QCoro::Task<Result> sendDirect(QString token, QString chatID, QString text, qint64 replyTo);
    QCoro::Task<void> runUpdateTask(TelegramUpdate update, BridgeConfig config);

    // `takenAt`: the pipeline's cancellation revision when the message came, before its files were stored;
    // `files`: what goes with its prompt (`InboundInput::attachments`).
    QCoro::Task<std::optional<BridgeSurfaceMessage>> submit(const QString& chatID, const QString& text,
                                                            const BridgeConfig& config,
                                                            std::shared_ptr<const TelegramMessage> message,
                                                            std::optional<quint64> takenAt = std::nullopt,
                                                            QList<QUrl> files = {});

    int m_promptsOnTheirWay = 0;
    ChatOutbox& m_outbox;
    InputPipeline& m_pipeline;
    CallbackQueries& m_callbacks;
    OutboundDelivery& m_delivery;
    PendingInputs& m_pendingInputs;
    StatusPanel& m_statusPanel;
    BridgeLog& m_log;
    Hooks m_hooks;
    // Accepted texts until their handling ends, so that a bridge that dies meanwhile is followed by a notice.
    std::shared_ptr<UnfinishedRequests> m_unfinished;
    // Requests recorded as their updates were taken, until their handling takes them up, by update id.
    std::map<qint64, UnfinishedRequests::Ticket> m_recorded;
    // Updates being routed, and the text routed since memory was last released: one very large answer
    // (a hostile peer's, say) would otherwise leave the bridge at its peak size for good.
    int m_inProgress = 0;
    qsizetype m_charactersSinceRelease = 0;
    void routeEnded();
};

} // namespace corvane
