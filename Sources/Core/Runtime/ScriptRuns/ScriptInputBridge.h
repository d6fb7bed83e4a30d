#pragma once

#include "Platform/CancellationFlag.h"
#include "Platform/OneShot.h"
#include "Process/InteractiveScriptRequest.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Questions/CLIDecisionPrompt.h"
#include "Runtime/ScriptRuns/ScriptProgressPublishing.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppScriptRuns;
class ScriptInputs;

// Brings a running script's questions to the person it runs for and their answers back: an app script
// asks in the window (its input field, option buttons); every other run asks in its chat, with buttons
// for a choice; the terminal asks it as it asks an agent's, numbered, while the script's line runs. Every
// question is answered exactly once, with `cancel` when it cannot be asked or is abandoned. Main thread only.
class ScriptInputBridge : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        std::function<void(BridgeLogEntry::Kind kind, const QString& text)> appendLog;
        ScriptProgressPublishing publishing;
        // Sends a question to a Telegram chat under the interaction key its event was published with;
        // the error's description when it could not be sent.
        std::function<QCoro::Task<std::optional<QString>>(BridgeSurfaceMessage message, QString token,
                                                          QString chatID, std::optional<QString> hostKey)>
            send;
        // Asks the person at the terminal, while the line that runs the script waits; without one the
        // terminal's question is answered `cancel`.
        std::function<QCoro::Task<CLIDecisionAnswer>(CLIDecisionRequest)> askTerminal;
        // Tells the terminal how a question it asked ended.
        std::function<void(const QString&)> tellTerminal;
        // The chat's question, published under `hostKey`, ended: its message becomes `ended`, without
        // buttons, wherever it is shown.
        std::function<void(QString hostKey, QString token, BridgeSurfaceMessage ended)> closeChatQuestion;
    };

    ScriptInputBridge(ScriptInputs& scripts, AppScriptRuns& appRuns, Hooks hooks, QObject* parent = nullptr);

    // The input handler of a script run for `chatID`; `executionID` names an app script of the window.
    // `stopped` is raised when the script's run is stopped (a /cancel from any front, the quit): its
    // question then ends with `cancel`, wherever it is asked.
    QCoro::Task<InteractiveScriptResponse> route(InteractiveScriptRequest request, QString chatID,
                                                 std::optional<QUuid> executionID,
                                                 CancellationFlag stopped = {});
    // A script's question as the terminal asks it: its options numbered, a typed text when it takes one.
    static CLIDecisionRequest terminalQuestion(const InteractiveScriptRequest& request);
    static InteractiveScriptResponse terminalResponse(const InteractiveScriptRequest& request,
                                                      const CLIDecisionAnswer& answer);
    // How the terminal is told that its question ended with `response`; `stopped` when the script's run
    // was stopped before anything was typed.
    static QString terminalEnding(const InteractiveScriptResponse& response, bool stopped);

    // A text question, or a choice answered by typing: title, message, the example and the options.
    static BridgeSurfaceMessage textRequestMessage(const InteractiveScriptRequest& request);
    // A choice with one button per option ("sir:<key>:<option id>") and a Cancel row.
    static BridgeSurfaceMessage choiceButtonsMessage(const InteractiveScriptRequest& request,
                                                     const QString& key);
    // An app script's choice: its option buttons carry the execution id; no Cancel row, as the window's
    // stop control ends the script.
    static BridgeSurfaceMessage appScriptChoiceMessage(const InteractiveScriptRequest& request,
                                                       const QUuid& executionID);
    // Option ids name the answer, so a repeated one keeps its first option; the ids dropped are returned.
    static QStringList dropRepeatedOptionIDs(InteractiveScriptRequest& request);

private:
    enum class Wait { text, choice };
    // A question asked in a chat or the window: the key its table keeps it under (none for an app
    // script's), its wait, and where it is shown.
    struct ChatQuestion {
        QString key;
        OneShot<InteractiveScriptResponse> wait;
        std::optional<QString> hostKey;
        BridgeSurfaceMessage message;
        QString token;
        // How it ended, once it has: a chat's copy still on its way is closed when it is in.
        std::shared_ptr<std::optional<BridgeSurfaceMessage>> ended =
            std::make_shared<std::optional<BridgeSurfaceMessage>>();
    };
    ChatQuestion askInChat(const InteractiveScriptRequest& request, const QString& chatID,
                           const BridgeConfig& config);
    // Its message once it ended with `response`: the question without its buttons, and how it ended.
    void closeInChat(const ChatQuestion& question, const InteractiveScriptRequest& request,
                     const InteractiveScriptResponse& response, bool stopped);
    ChatQuestion askApp(const InteractiveScriptRequest& request, const QUuid& executionID);
    void startSend(BridgeSurfaceMessage message, QString token, QString chatID,
                   std::optional<QString> hostKey, QString key, OneShot<InteractiveScriptResponse> wait,
                   Wait kind, std::shared_ptr<std::optional<BridgeSurfaceMessage>> ended);

    ScriptInputs& m_scripts;
    AppScriptRuns& m_appRuns;
    Hooks m_hooks;
};

} // namespace corvane
