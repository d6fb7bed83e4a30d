/*
 * Carries a running script's question to the terminal, a chat or the window, and turns the reply
 * into the response the script resumes with. The coroutine route is the entry: it drops repeated
 * option ids, then either awaits the terminal prompt or registers the question with ScriptInputs,
 * publishes it and awaits a OneShot. Once that wait ends, closeInChat writes the ending under the
 * question. Sending to a chat runs beside the wait, so the two share a pointer to the ending and
 * whichever finishes last sees it. After a suspension the bridge may be gone, which is why
 * QPointer checks precede member use.
 */
#include "Runtime/ScriptRuns/ScriptInputBridge.h"

#include "Process/TerminalOutput.h"
#include "Process/TruncatedText.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/ScriptRuns/AppScriptRuns.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"
#include "Vocabulary/Conversation.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

namespace corvane {

namespace {

// Limits the copy written to the log; the question that is shown or sent is not cut.
constexpr int loggedQuestionCharacters = 2000;
const QString cancelAction = QStringLiteral("execution:cancel");

QString questionText(const InteractiveScriptRequest& request) {
    return request.title + QStringLiteral("\n\n") + request.message;
}

// Puts each option on a row of its own. With key AB12 and option id yes the action is
// "sir:AB12:yes". Neither kind of key passed here contains a colon, so what follows the second
// colon is the option id, even if the id has colons itself.
BridgeSurfaceButtonRows optionRows(const InteractiveScriptRequest& request, const QString& key) {
    BridgeSurfaceButtonRows rows;
    for (const auto& option : request.options) {
        BridgeSurfaceButton button;
        button.title = option.label;
        button.actionID = QStringLiteral("sir:") + key + QLatin1Char(':') + option.id;
        rows.append({button});
    }
    return rows;
}

// A fresh key for a question's buttons; it means nothing after a restart, so such a tap has expired.
QString newButtonKey() {
    // Without braces a UUID has 36 characters; removing the four hyphens leaves 32 hexadecimal
    // digits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toUpper();
}

// Sends the question; `sent` is called once it is in the chat, `failed` when it could not be sent.
QCoro::Task<void>
sendQuestion(QPointer<ScriptInputBridge> bridge,
             std::function<QCoro::Task<std::optional<QString>>(BridgeSurfaceMessage, QString, QString,
                                                               std::optional<QString>)>
                 send,
             BridgeSurfaceMessage message, QString token, QString chatID, std::optional<QString> hostKey,
             std::function<void(const QString&)> failed, std::function<void()> sent) {
    auto sending = send(std::move(message), std::move(token), std::move(chatID), std::move(hostKey));
    const std::optional<QString> failure = co_await sending;
    // Both callbacks capture the bridge as a plain pointer, so neither may run if it was destroyed
    // while the message was being sent.
    if (!bridge)
        co_return;
    if (failure)
        failed(*failure);
    else
        sent();
}

} // namespace

// The two references are kept, so both objects must outlive the bridge.
ScriptInputBridge::ScriptInputBridge(ScriptInputs& scripts, AppScriptRuns& appRuns, Hooks hooks,
                                     QObject* parent)
    : QObject(parent), m_scripts(scripts), m_appRuns(appRuns), m_hooks(std::move(hooks)) {}

// Visits the options in order and edits the request in place. Ids a, b, a, a leave a, b and return
// a, a: an id is listed once for every option dropped, not once per name.
QStringList ScriptInputBridge::dropRepeatedOptionIDs(InteractiveScriptRequest& request) {
    QSet<QString> seen;
    QStringList repeated;
    request.options.removeIf([&](const InteractiveScriptOption& option) {
        if (seen.contains(option.id)) {
            repeated << option.id;
            return true;
        }
        seen.insert(option.id);
        return false;
    });
    return repeated;
}

namespace {

// The terminal's prompt for a script's question, which ends without an answer once the script is stopped.
QCoro::Task<InteractiveScriptResponse>
askOnTerminal(std::function<QCoro::Task<CLIDecisionAnswer>(CLIDecisionRequest)> ask,
              std::function<void(const QString&)> tell, InteractiveScriptRequest request,
              CancellationFlag stopped) {
    // With no prompt to ask, or a run already stopped, the script gets its cancel at once and the
    // terminal is told nothing.
    if (!ask || stopped.isCancelled())
        co_return InteractiveScriptCancel{};
    const CLIDecisionRequest asked = ScriptInputBridge::terminalQuestion(request);
    // From the event loop, as every other end of a terminal question: whoever stops the script goes on
    // with its own work before the prompt ends.
    QPointer<QObject> guard(QCoreApplication::instance());
    const CancellationFlag::Registration ending = stopped.onCancel([asked, guard] {
        if (guard)
            QMetaObject::invokeMethod(
                guard.data(), [asked] { asked.answeredElsewhere.cancel(); }, Qt::QueuedConnection);
    });
    auto asking = ask(asked);
    const CLIDecisionAnswer answer = co_await std::move(asking);
    InteractiveScriptResponse response = ScriptInputBridge::terminalResponse(request, answer);
    // The question counts as closed by the stop only if the run was stopped and the prompt ended
    // without an answer. An answer given just before the stop is still reported as that answer.
    if (tell)
        tell(ScriptInputBridge::terminalEnding(response, stopped.isCancelled() &&
                                                             answer.kind == CLIDecisionAnswer::Kind::ended));
    co_return response;
}

} // namespace

// A message "Which port?" with placeholder "8080" becomes "Which port?", a blank line and
// "Example: 8080". The final trim removes the leading blank lines that an empty message would
// leave.
CLIDecisionRequest ScriptInputBridge::terminalQuestion(const InteractiveScriptRequest& request) {
    QStringList message{request.message};
    if (request.placeholder && !request.placeholder->trimmed().isEmpty())
        message << QString() << QStringLiteral("Example: ") + *request.placeholder;
    CLIDecisionRequest asked{request.title, message.join(QLatin1Char('\n')).trimmed(), {}, std::nullopt};
    // Options keep the order of the request, because terminalResponse uses the answer's index to
    // look them up there again.
    for (const auto& option : request.options)
        asked.options.append({option.id, option.detail && !option.detail->isEmpty()
                                             ? option.label + QStringLiteral(" — ") + *option.detail
                                             : option.label});
    if (request.kind == InteractiveScriptInputKind::text)
        asked.textInputKey = request.id;
    return asked;
}

// The response is looked at before the stop, so a question that was answered is never described as
// closed. The text a person typed is not repeated in the ending.
QString ScriptInputBridge::terminalEnding(const InteractiveScriptResponse& response, bool stopped) {
    if (const auto* choice = std::get_if<InteractiveScriptChoice>(&response))
        return QStringLiteral("Selected: ") + choice->label;
    if (std::holds_alternative<InteractiveScriptText>(response))
        return questionTextAnsweredText;
    return stopped ? questionClosedText : scriptQuestionCancelledText;
}

InteractiveScriptResponse ScriptInputBridge::terminalResponse(const InteractiveScriptRequest& request,
                                                              const CLIDecisionAnswer& answer) {
    // The index counts from zero: with three options 0 to 2 are accepted, and anything outside
    // falls through to cancel instead of reading past the list.
    if (answer.kind == CLIDecisionAnswer::Kind::option && answer.optionIndex >= 0 &&
        answer.optionIndex < request.options.size()) {
        const auto& option = request.options[answer.optionIndex];
        return InteractiveScriptChoice{option.id, option.label};
    }
    if (answer.kind == CLIDecisionAnswer::Kind::text)
        return InteractiveScriptText{answer.text};
    return InteractiveScriptCancel{};
}

// The parameters are taken by value because the coroutine outlives the call that starts it, and
// because the request is edited before it is asked.
QCoro::Task<InteractiveScriptResponse> ScriptInputBridge::route(InteractiveScriptRequest request,
                                                                QString chatID,
                                                                std::optional<QUuid> executionID,
                                                                CancellationFlag stopped) {
    // The dropping happens in the initialiser, so it takes place even when there is no log to
    // report it to. It must come before the question is asked, since answers and the choice table
    // go by option id.
    if (const QStringList repeated = dropRepeatedOptionIDs(request); !repeated.isEmpty() && m_hooks.appendLog)
        m_hooks.appendLog(
            BridgeLogEntry::Kind::error,
            QStringLiteral("Script question %1 repeats option ids (%2); the first of each is kept.")
                .arg(request.id, repeated.join(QStringLiteral(", "))));
    // The terminal reads nothing while the script's line runs but the answer to its question.
    if (!executionID && Conversation::fromID(chatID).isTerminal()) {
        if (m_hooks.appendLog)
            m_hooks.appendLog(
                BridgeLogEntry::Kind::outbound,
                truncatedText(normalizeTerminalOutput(questionText(request)), loggedQuestionCharacters));
        auto asking =
            askOnTerminal(m_hooks.askTerminal, m_hooks.tellTerminal, std::move(request), std::move(stopped));
        co_return co_await std::move(asking);
    }
    ChatQuestion asked;
    if (executionID)
        asked = askApp(request, *executionID);
    else
        asked = askInChat(request, chatID, m_hooks.loadConfig ? m_hooks.loadConfig() : BridgeConfig());
    // Key and wait are copied out here because asked.wait is moved from when it is awaited below,
    // while the stop handler still needs both.
    const QString key = asked.key;
    const OneShot<InteractiveScriptResponse> wait = asked.wait;
    // Stopped while it waits (the script's process is gone): nobody's answer could reach the script.
    QPointer<ScriptInputBridge> self(this);
    // An app script's question has an empty key, so this handler does nothing for it. For the
    // others the wait is passed with the key, because a text question's key is just the chat id
    // and a later question in the same chat would have the same one.
    const CancellationFlag::Registration ending = stopped.onCancel([self, key, wait] {
        if (self && !key.isEmpty())
            QMetaObject::invokeMethod(
                self.data(),
                [self, key, wait] {
                    // The call is queued, so the bridge is checked again when it finally runs.
                    if (self)
                        self->m_scripts.cancelIfWaiting(key, wait);
                },
                Qt::QueuedConnection);
    });
    // A question nobody can answer any more (its table went) ends as a cancel.
    const auto answer = co_await std::move(asked.wait);
    const InteractiveScriptResponse response = answer.value_or(InteractiveScriptCancel{});
    // The bridge may have been destroyed during the wait; the script still gets its response, only
    // the closing of the message is left out.
    if (self)
        closeInChat(asked, request, response, stopped.isCancelled());
    co_return response;
}

void ScriptInputBridge::closeInChat(const ChatQuestion& question, const InteractiveScriptRequest& request,
                                    const InteractiveScriptResponse& response, bool stopped) {
    // The words the terminal tells the same ending with.
    BridgeSurfaceMessage ended;
    ended.text = question.message.text + QStringLiteral("\n\n") + terminalEnding(response, stopped);
    // Only choices that have a table key are remembered. Text questions and app script questions
    // are left out.
    if (request.kind != InteractiveScriptInputKind::text && !question.key.isEmpty())
        m_scripts.rememberEndedChoice(question.key, ended.text);
    *question.ended = ended;
    // The ending is stored in the shared pointer before this call, so a send still under way finds
    // it on completion and closes the message then. A question that was never published has no
    // host key and nothing to close.
    if (question.hostKey && m_hooks.closeChatQuestion)
        m_hooks.closeChatQuestion(*question.hostKey, question.token, std::move(ended));
}

ScriptInputBridge::ChatQuestion ScriptInputBridge::askApp(const InteractiveScriptRequest& request,
                                                          const QUuid& executionID) {
    ChatQuestion asked;
    // Without a runtime for this execution the wait is fulfilled beforehand, so route passes
    // straight through its await with a cancel. No host key is set, so closeInChat has no message
    // to change.
    if (!m_scripts.appScriptRuntime(executionID)) {
        asked.wait.fulfil(InteractiveScriptCancel{});
        return asked;
    }
    // The question becomes the newest part of the script's live output.
    QStringList lines{request.title, request.message};
    // Options go on one line, such as "Debug / Release".
    if (!request.options.isEmpty())
        lines << optionLabels(request).join(QStringLiteral(" / "));
    for (const QString& line : std::as_const(lines))
        if (!line.isEmpty())
            m_appRuns.appendOutput({line}, 0, executionID);
    // Flushed before the question is registered, so its words are out before the wait starts.
    m_appRuns.flushLiveOutput(executionID);

    asked.wait = m_scripts.askAppScript(executionID, request);
    // The wait can come back already fulfilled, and then no buttons are published for a question
    // that is over. Text questions publish no message here either, so their host key stays empty.
    if (!asked.wait.isFulfilled() && request.kind != InteractiveScriptInputKind::text) {
        asked.message = appScriptChoiceMessage(request, executionID);
        asked.hostKey = m_hooks.publishing.publish(
            asked.message,
            ProviderProgressUpdate{ProviderProgressUpdate::UserActionRequired{asked.message.text}});
    }
    return asked;
}

// Registers the question first, then publishes it, then starts the send, so that a quick answer
// already finds its entry. The same wait goes into the table and into the returned question, which
// is how an answer reaches route.
ScriptInputBridge::ChatQuestion ScriptInputBridge::askInChat(const InteractiveScriptRequest& request,
                                                             const QString& chatID,
                                                             const BridgeConfig& config) {
    OneShot<InteractiveScriptResponse> wait;
    // A text question is kept under the chat itself, as a typed reply carries no key; a choice
    // replaces this with a fresh key that its buttons carry.
    QString key = chatID;
    BridgeSurfaceMessage message;
    Wait kind = Wait::choice;
    if (request.kind == InteractiveScriptInputKind::text) {
        kind = Wait::text;
        m_scripts.addText(key, {chatID, request, wait});
        message = textRequestMessage(request);
    } else {
        // The map by id relies on route having removed repeated ids; otherwise a later option
        // would replace an earlier one.
        PendingScriptChoiceInput choice{chatID, request, {}, wait};
        for (const auto& option : request.options)
            choice.optionsByID.insert(option.id, option);
        key = newButtonKey();
        message = choiceButtonsMessage(request, key);
        m_scripts.addChoice(key, std::move(choice));
    }
    const auto hostKey = m_hooks.publishing.publish(
        message, ProviderProgressUpdate{ProviderProgressUpdate::UserActionRequired{message.text}});
    const Conversation conversation = Conversation::fromID(chatID);
    if (conversation.isWindow()) {
        // The window shows the published event; the log keeps a plain copy.
        if (m_hooks.appendLog)
            m_hooks.appendLog(BridgeLogEntry::Kind::outbound,
                              truncatedText(normalizeTerminalOutput(message.text), loggedQuestionCharacters));
    }
    // Built before the send starts, because startSend needs the shared ending that this object
    // creates.
    ChatQuestion asked{key, wait, hostKey, message, config.botToken};
    if (!conversation.isWindow())
        startSend(message, config.botToken, chatID, hostKey, key, wait, kind, asked.ended);
    return asked;
}

void ScriptInputBridge::startSend(BridgeSurfaceMessage message, QString token, QString chatID,
                                  std::optional<QString> hostKey, QString key,
                                  OneShot<InteractiveScriptResponse> wait, Wait kind,
                                  std::shared_ptr<std::optional<BridgeSurfaceMessage>> ended) {
    if (!m_hooks.send)
        return;
    // A question the chat never sees would hold the script for ever: it is withdrawn with `cancel`.
    auto failed = [this, key, wait, kind](const QString& description) {
        // Cancelling the wait lets route resume, so the script receives its cancel and the
        // published question is closed as well.
        m_scripts.cancelIfWaiting(key, wait);
        if (m_hooks.appendLog)
            m_hooks.appendLog(BridgeLogEntry::Kind::error,
                              (kind == Wait::text
                                   ? QStringLiteral("Failed to send script text request: ")
                                   : QStringLiteral("Failed to send script choice request: ")) +
                                  description);
    };
    // Ended while it was on its way: it is closed now that the chat has it.
    auto sent = [this, hostKey, token, ended] {
        // An empty ending means the question is still open, and the message keeps its buttons.
        if (*ended && hostKey && m_hooks.closeChatQuestion)
            m_hooks.closeChatQuestion(*hostKey, token, **ended);
    };
    // The returned task is dropped on purpose: a QCoro coroutine runs on without it, and its
    // arguments are held by value. The callbacks took their own copies of the token and host key
    // before these are moved away.
    sendQuestion(QPointer<ScriptInputBridge>(this), m_hooks.send, std::move(message), std::move(token),
                 std::move(chatID), std::move(hostKey), std::move(failed), std::move(sent));
}

BridgeSurfaceMessage ScriptInputBridge::textRequestMessage(const InteractiveScriptRequest& request) {
    QStringList lines{request.title, QString(), request.message};
    if (request.placeholder && !request.placeholder->trimmed().isEmpty())
        lines << QString() << QStringLiteral("Example: ") + *request.placeholder;
    if (!request.options.isEmpty()) {
        lines << QString() << QStringLiteral("Options:");
        // An option with a detail reads "- Debug: with symbols"; one without reads "- Debug".
        for (const auto& option : request.options)
            lines << (option.detail && !option.detail->isEmpty()
                          ? QStringLiteral("- %1: %2").arg(option.label, *option.detail)
                          : QStringLiteral("- ") + option.label);
    }
    BridgeSurfaceMessage message;
    message.text = lines.join(QLatin1Char('\n'));
    // No option rows are passed, so Cancel is the only button and the listed options are answered
    // by typing.
    message.keyboard =
        BridgeSurfaceKeyboard{appendCancelButtonRow({}, cancelAction, QStringLiteral("Cancel"))};
    return message;
}

BridgeSurfaceMessage ScriptInputBridge::choiceButtonsMessage(const InteractiveScriptRequest& request,
                                                             const QString& key) {
    BridgeSurfaceMessage message;
    message.text = questionText(request);
    message.keyboard = BridgeSurfaceKeyboard{
        appendCancelButtonRow(optionRows(request, key), cancelAction, QStringLiteral("Cancel"))};
    return message;
}

BridgeSurfaceMessage ScriptInputBridge::appScriptChoiceMessage(const InteractiveScriptRequest& request,
                                                               const QUuid& executionID) {
    BridgeSurfaceMessage message;
    message.text = questionText(request);
    // The execution id keeps its hyphens, giving 36 characters, whereas a chat choice's key has 32
    // without them, so the two kinds of button can't be confused.
    message.keyboard =
        BridgeSurfaceKeyboard{optionRows(request, executionID.toString(QUuid::WithoutBraces).toUpper())};
    return message;
}

} // namespace corvane
