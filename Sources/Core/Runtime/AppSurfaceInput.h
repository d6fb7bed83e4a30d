#pragma once

#include "Commands/CommandContext.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceAttachment.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppSurfaceReplies;
class BridgeLog;
class CommandRegistry;
class PendingInputs;
class SideEffectApplier;
struct TelegramMessage;

// A line typed into the desktop window's composer. It takes the road of a Telegram message (the
// window's pending question first, then the command registry, where plain text is a prompt) under the
// window's own conversation id; each reply is logged, drawn in the window and mirrored to Telegram.
// What answers a question for a secret (the bot token, an endpoint key) is never logged or mirrored in
// clear. Main thread only.
class AppSurfaceInput : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        std::function<CommandContext(const QString& chatID, const BridgeConfig& config,
                                     std::shared_ptr<const TelegramMessage> inbound,
                                     std::optional<PendingInput> pending)>
            makeContext;
        // The window's pending attachments, shown with the echo of a prompt; none while staging is absent.
        std::function<QList<BridgeSurfaceAttachment>()> pendingAttachments;
        // Whether a script or an agent waits for the window's next text; such texts start no run.
        std::function<bool()> hasWaitingQuestion;
        // Resumes the window's waiting script questions with a cancel answer.
        std::function<void()> cancelPendingScriptInputs;
        std::function<BridgeSurfaceMessage()> logsPanelMessage;
    };

    AppSurfaceInput(const CommandRegistry& registry, SideEffectApplier& sideEffects,
                    PendingInputs& pendingInputs, AppSurfaceReplies& replies, BridgeLog& log, Hooks hooks,
                    QObject* parent = nullptr);

    QCoro::Task<BridgeSurfaceActionOutcome> submit(QString text, std::optional<QString> quotedText);

    // The text as the log and the Telegram copy may show it while `pending` waits for an answer.
    static QString shownInput(const QString& text, const std::optional<PendingInput>& pending);

private:
    const CommandRegistry& m_registry;
    SideEffectApplier& m_sideEffects;
    PendingInputs& m_pendingInputs;
    AppSurfaceReplies& m_replies;
    BridgeLog& m_log;
    Hooks m_hooks;
};

} // namespace corvane
