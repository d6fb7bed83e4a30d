#pragma once

#include "Commands/BridgeCommandOutput.h"
#include "Commands/CommandContext.h"
#include "Runtime/Base/RuntimeRecords.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/Input/InboundInput.h"
#include "Vocabulary/BridgeCommandSurface.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class CommandRegistry;
class PendingInputs;
class ProviderDecisions;
class ScriptInputs;
class SideEffectApplier;

// The one road of a typed input, whichever front it came from: parsed once; a text that is no command
// answers what the conversation waits for (a script's question, then an agent's question that takes
// text, then a command's follow-up question); anything else is a command for the features. The answer's
// side effects are applied, and where the front shows its questions as messages of its own (Telegram),
// an answer that continues the question takes its place. What each front does around it (its echo, its
// log line, how it shows the answer) stays with the front. Main thread only.
class InputPipeline : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The context of one dispatch for the input's conversation.
        std::function<CommandContext(const InboundInput& input, const BridgeConfig& config,
                                     std::optional<PendingInput> pending)>
            makeContext;
        // Puts `answer` in place of the Telegram message `messageID` that asked the chat's question; the
        // refusal's description on failure.
        std::function<QCoro::Task<std::expected<void, QString>>(
            QString chatID, qint64 messageID, BridgeSurfaceMessage answer, BridgeConfig config)>
            editTelegramQuestion;
        // Whether a slash word names a stored script of the selected project (it runs, so it starts work).
        std::function<bool(const QString& commandName)> namesStoredScript;
        // How many cancels there have been.
        std::function<quint64()> cancellationRevision;
        // What the fronts call the selected agent (a registered CLI by its own name).
        std::function<QString()> agentName;
        // Removes stored files from what waits for the conversation's next prompt.
        std::function<void(const QString& conversationID, const QList<QUrl>& files)> dropAttachments;
    };

    // Where an input went.
    enum class Route { scriptQuestion, agentQuestion, pendingInput, command };

    struct Outcome {
        Route route = Route::command;
        TelegramBridgeCommand command = TelegramBridgeCommand::Ask{};
        // The answer to show; none when there is nothing to show (an answered question, an answer that
        // took the question's place). A failure is the answer "Failed to process message: ...", logged.
        std::optional<BridgeSurfaceMessage> reply;
        bool failed = false;
        // The feature's answer, its side effects applied (a pending input's or a command's).
        std::optional<BridgeCommandOutput> output;
        // Where the question this input answered was shown, and whether the answer continues it in its
        // place (an edit, or new buttons where the question stood).
        std::optional<PendingInputHost> questionHost;
        bool replacesQuestion = false;
    };

    InputPipeline(const CommandRegistry& registry, SideEffectApplier& sideEffects,
                  PendingInputs& pendingInputs, ScriptInputs& scriptInputs, ProviderDecisions& decisions,
                  BridgeLog& log, Hooks hooks, QObject* parent = nullptr);

    // A feature that throws lets the exception through: each front reports it its own way.
    QCoro::Task<Outcome> submit(InboundInput input, BridgeConfig config);

    // A command's name holds no further slash: "/usr/local/bin/tool" typed for a waiting question is an
    // answer (a path or a command line), not a command.
    static bool isCommandText(const QString& text);
    // Whether the conversation's next text answers a question rather than starting work.
    bool waitsForText(const Conversation& conversation) const;
    // What decides whether an input of the conversation starts work (`inputStartsRun`).
    InputWaits waits(const Conversation& conversation) const;
    // The text sent for a command no feature answered.
    static QString notHandledText(const TelegramBridgeCommand& command, BridgeCommandSurface surface);
    // What a front stamps an input with when it takes it (`InboundInput::cancellationRevision`).
    quint64 cancellationRevision() const;

private:
    // Whether a plain text answered a script's question or an agent's; `outcome` says which.
    bool answerQuestion(const QString& conversationID, const QString& text, Outcome& outcome);
    // The failure logged and made the answer "Failed to process message: ...".
    Outcome failedOutcome(Outcome outcome, const QString& description);
    // A feature's answer: its side effects applied, then shown in the question's place where it continues
    // a question the chat showed.
    QCoro::Task<Outcome> answer(Outcome outcome, BridgeCommandOutput featureOutput, Conversation conversation,
                                bool answersPendingInput, BridgeConfig config);

    const CommandRegistry& m_registry;
    SideEffectApplier& m_sideEffects;
    PendingInputs& m_pendingInputs;
    ScriptInputs& m_scriptInputs;
    ProviderDecisions& m_decisions;
    BridgeLog& m_log;
    Hooks m_hooks;
};

} // namespace corvane
