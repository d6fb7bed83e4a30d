#pragma once

#include "Runtime/Input/InputPipeline.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceAttachment.h"
#include "Vocabulary/PendingInput.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class PendingInputs;

// A line typed into the desktop window's composer: shown and mirrored, then handed to the input pipeline
// under the window's conversation at once (its copy follows it to the chat, never holding it up); each answer
// is logged, drawn in the window (in place of the question it answers, where the window showed one) and
// mirrored to Telegram. What answers a question for a secret (the bot token, an endpoint key) is never logged
// or mirrored in clear. Main thread only.
class AppSurfaceInput : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        // The window's pending attachments, shown with the echo of a prompt; none while staging is absent.
        std::function<QList<BridgeSurfaceAttachment>()> pendingAttachments;
        // The window's own answers to "/logs" and "/status": its panels with their buttons.
        std::function<BridgeSurfaceMessage()> logsPanelMessage;
        std::function<QCoro::Task<BridgeSurfaceMessage>(BridgeConfig)> statusMessage;
    };

    AppSurfaceInput(InputPipeline& pipeline, PendingInputs& pendingInputs, AppSurfaceReplies& replies,
                    BridgeLog& log, Hooks hooks, QObject* parent = nullptr);

    QCoro::Task<BridgeSurfaceActionOutcome> submit(QString text, std::optional<QString> quotedText);

    // The text as the log and the Telegram copy may show it while `pending` waits for an answer.
    static QString shownInput(const QString& text, const std::optional<PendingInput>& pending);

private:
    void showFailure(const QString& failure, const AppSurfaceReplies::InputCopyHandle& copy);
    // The window shows what it was sent, with the prompt's pending attachments.
    void echoInput(const QString& text, const std::optional<QString>& quote, BridgeSurfaceEvent::Kind kind);
    // The answer to a command's question: in the question's place where it continues it, else below it,
    // the tapped panel collapsed to the choices made in it.
    BridgeSurfaceActionOutcome showPendingInputAnswer(const InputPipeline::Outcome& outcome,
                                                      const AppSurfaceReplies::InputCopyHandle& copy);

    InputPipeline& m_pipeline;
    PendingInputs& m_pendingInputs;
    AppSurfaceReplies& m_replies;
    BridgeLog& m_log;
    Hooks m_hooks;
};

} // namespace corvane
