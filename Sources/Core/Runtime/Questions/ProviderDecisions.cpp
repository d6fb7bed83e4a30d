#include "Runtime/Questions/ProviderDecisions.h"

#include "Runtime/Base/AnsweringConversation.h"

#include "Commands/ButtonData.h"
#include "Process/TruncatedText.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/ReleaseFromEventLoop.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Questions/InputRequestRules.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Vocabulary/Conversation.h"

#include <QPointer>
#include <QUuid>

namespace corvane {

namespace {

const CodexUserDecision cancelDecision{CodexUserDecision::Cancel{}};

QString newRequestKey() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toUpper();
}

QString approvalActionPrefix(const QString& key) {
    return QStringLiteral("ap:") + key + QLatin1Char(':');
}

} // namespace

ProviderDecisions::ProviderDecisions(ChatOutbox& outbox, InteractionHosts& hosts, BridgeLog& log, Hooks hooks,
                                     QObject* parent)
    : QObject(parent), m_outbox(outbox), m_hosts(hosts), m_log(log), m_hooks(std::move(hooks)) {}

ProviderDecisions::~ProviderDecisions() {
    // Resumed from the event loop: a waiting run must not continue while the runtime is half torn down.
    QList<OneShot<CodexUserDecision>> waiting;
    for (const auto& pending : std::as_const(m_requests))
        waiting.append(pending.continuation);
    releaseFromEventLoop(std::move(waiting), cancelDecision);
}

std::optional<CodexUserDecision> ProviderDecisions::autoApprovedDecision(const CodexUserInputRequest& request,
                                                                         bool autoApprove) {
    const auto option = autoApprovalOption(request, autoApprove);
    if (!option)
        return std::nullopt;
    m_log.append(BridgeLogEntry::Kind::system, QStringLiteral("Auto-approved provider request: ") +
                                                   request.title + QStringLiteral(" -> ") + option->title);
    return option->decision;
}

BridgeSurfaceMessage ProviderDecisions::userInputPromptMessage(const QString& key,
                                                               const CodexUserInputRequest& request) {
    QString hint = QStringLiteral("Choose how to continue.");
    if (request.textInputKey)
        hint = request.options.isEmpty() ? QStringLiteral("Send a text reply to continue.")
                                         : QStringLiteral("Choose how to continue, or send a text reply.");
    BridgeSurfaceMessage message;
    message.text = request.title + QStringLiteral("\n\n") + request.message + QStringLiteral("\n\n") + hint;
    BridgeSurfaceKeyboard keyboard;
    for (const auto& option : request.options)
        keyboard.rows.append(
            {BridgeSurfaceButton{option.title, buttonActionID(approvalActionPrefix(key), option.id),
                                 BridgeSurfaceButton::Role::regular, std::nullopt}});
    message.keyboard = keyboard;
    return message;
}

QString ProviderDecisions::registerRequest(const CodexUserInputRequest& request, const QString& chatID,
                                           OneShot<CodexUserDecision> continuation) {
    const QString key = newRequestKey();
    PendingRequest pending{chatID, request, {}, std::move(continuation)};
    // Of options that repeat an id, the first is the one its button means.
    for (const auto& option : request.options)
        if (!pending.optionsByID.contains(option.id))
            pending.optionsByID.insert(option.id, option);
    m_requests.insert(key, std::move(pending));
    if (request.textInputKey)
        m_textRequestKeyByChatID.insert(chatID, key);
    else
        m_textRequestKeyByChatID.remove(chatID);
    return key;
}

QCoro::Task<CodexUserDecision> ProviderDecisions::requestDecision(CodexUserInputRequest request,
                                                                  BridgeConfig config, QString chatID,
                                                                  QString agentName,
                                                                  CancellationFlag runEnded) {
    if (m_closed)
        co_return cancelDecision;
    OneShot<CodexUserDecision> continuation;
    const QString key = registerRequest(request, chatID, continuation);
    const std::shared_ptr<Shown> shown = m_requests.value(key).shown;
    shown->token = config.botToken;
    shown->agentName = agentName;
    const bool mirrors = config.hasChatID() && config.hasBotToken();

    const Conversation conversation = Conversation::fromID(chatID);
    if (conversation.isWindow()) {
        BridgeSurfaceMessage message = userInputPromptMessage(key, request);
        if (!agentName.isEmpty())
            message.agentName = agentName;
        const QString hostKey = InteractionHosts::newInteractionKey();
        shown->windowHostKey = hostKey;
        m_hosts.rememberButtonTitles(hostKey, message);
        if (m_hooks.emitSurfaceEvent)
            m_hooks.emitSurfaceEvent(
                BridgeSurfaceEvent{QUuid::createUuid(), BridgeSurfaceEvent::Origin::provider,
                                   BridgeSurfaceEvent::Kind::userActionRequired, std::nullopt, message,
                                   BridgeSurfaceEvent::Presentation::replace(hostKey), std::nullopt});
        m_log.append(BridgeLogEntry::Kind::outbound, truncatedText(message.text, 2000));
        if (mirrors)
            sendToTelegram(key, request, shown, config.chatID.trimmed(), false);
    } else if (conversation.isTerminal()) {
        askOnTerminal(key, request);
        if (mirrors)
            sendToTelegram(key, request, shown, config.chatID.trimmed(), false);
    } else {
        sendToTelegram(key, request, shown, chatID, true);
    }
    // The run's end closes its question, from the event loop: whoever ends the run goes on with its own
    // work before the agent's handler hears the cancel.
    QPointer<ProviderDecisions> self(this);
    const CancellationFlag::Registration ending = runEnded.onCancel([self, key] {
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, key] {
                    if (self)
                        self->closeUnanswered(key);
                },
                Qt::QueuedConnection);
    });
    const auto decision = co_await std::move(continuation);
    co_return decision.value_or(cancelDecision);
}

QCoro::Task<void> ProviderDecisions::sendToTelegram(QString key, CodexUserInputRequest request,
                                                    std::shared_ptr<Shown> shown, QString chatID,
                                                    bool cancelOnFailure) {
    QPointer<ProviderDecisions> self(this);
    const QString token = shown->token;
    const std::optional<QString> windowHostKey = shown->windowHostKey;
    std::optional<qint64> replyTo;
    if (windowHostKey && m_hooks.appMirrorReplyTo) {
        auto copied = m_hooks.appMirrorReplyTo();
        replyTo = co_await std::move(copied);
        // Answered or closed in the window while the copies were on their way: there is nothing left to
        // ask.
        if (!self || !m_requests.contains(key))
            co_return;
    }
    const BridgeSurfaceMessage message = userInputPromptMessage(key, request);
    // A long question is cut for Telegram (its buttons stay): refused as too long, the run would end
    // without anyone having been asked. The window and the terminal show it whole.
    const QString text = telegramMessageText(message.text);
    const auto markup = telegramInlineKeyboard(message.keyboard);
    // An outage delays the question rather than ends the run.
    auto sending = m_outbox.sendMessage(token, chatID, text, replyTo, markup);
    auto sent = co_await std::move(sending);
    if (!self)
        co_return;
    if (!sent) {
        const QString reason = sent.error().description();
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Failed to send Codex approval request: ") + reason);
        if (cancelOnFailure) {
            if (auto pending = take(key))
                pending->continuation.fulfil(cancelDecision);
            // The run ends without the answer it waited for: the chat hears why, not only the log.
            const QString told = approvalNotSentText.arg(reason);
            auto telling = m_outbox.sendMessage(token, chatID, told);
            co_await std::move(telling);
        }
        co_return;
    }
    if (*sent) {
        const InteractionHosts::TelegramCopy copy{chatID, (*sent)->messageID};
        shown->telegram = copy;
        // Closed while its copy was on its way: the copy is closed now that it is there.
        if (shown->closed) {
            auto closing = closeTelegramCopy(token, copy, telegramMessageText(closedMessage(request).text));
            co_await std::move(closing);
            co_return;
        }
        const QString telegramKey = InteractionHosts::telegramKey(chatID, (*sent)->messageID);
        m_hosts.rememberButtonTitles(telegramKey, message);
        if (windowHostKey) {
            m_hosts.linkAlias(telegramKey, *windowHostKey);
            m_hosts.rememberButtonTitles(*windowHostKey, message);
            m_hosts.recordTelegramMirrorMessage(chatID, (*sent)->messageID, *windowHostKey);
        }
    }
    m_log.append(BridgeLogEntry::Kind::outbound, text);
}

BridgeSurfaceMessage ProviderDecisions::closedMessage(const CodexUserInputRequest& request) {
    BridgeSurfaceMessage message;
    message.text = request.title + QStringLiteral("\n\n") + request.message + QStringLiteral("\n\n") +
                   questionClosedText;
    return message;
}

void ProviderDecisions::closeUnanswered(const QString& key) {
    auto pending = take(key, true);
    if (!pending)
        return; // answered meanwhile
    pending->continuation.fulfil(cancelDecision);
    showClosed(*pending);
}

void ProviderDecisions::showClosed(const PendingRequest& pending) {
    Shown& shown = *pending.shown;
    shown.closed = true;
    BridgeSurfaceMessage closed = closedMessage(pending.request);
    if (shown.windowHostKey) {
        // The card keeps its place and its agent, without the buttons that could no longer act.
        if (!shown.agentName.isEmpty())
            closed.agentName = shown.agentName;
        m_hosts.rememberButtonTitles(*shown.windowHostKey, closed);
        m_hosts.forgetTelegramMirrorMessage(*shown.windowHostKey);
        if (m_hooks.emitSurfaceEvent)
            m_hooks.emitSurfaceEvent(BridgeSurfaceEvent{
                QUuid::createUuid(), BridgeSurfaceEvent::Origin::provider,
                BridgeSurfaceEvent::Kind::userActionRequired, std::nullopt, closed,
                BridgeSurfaceEvent::Presentation::replace(*shown.windowHostKey), std::nullopt});
    }
    if (shown.telegram)
        closeTelegramCopy(shown.token, *shown.telegram, telegramMessageText(closed.text));
    m_log.append(BridgeLogEntry::Kind::system, QStringLiteral("Closed unanswered: ") + pending.request.title);
}

QCoro::Task<void> ProviderDecisions::closeTelegramCopy(QString token, InteractionHosts::TelegramCopy copy,
                                                       QString text) {
    QPointer<ProviderDecisions> self(this);
    m_hosts.rememberButtonTitles(InteractionHosts::telegramKey(copy.chatID, copy.messageID),
                                 BridgeSurfaceMessage());
    // In the chat's order, after the question itself; without buttons, a tap on a stale one finds nothing.
    auto editing = m_outbox.editMessageText(token, copy.chatID, copy.messageID, text);
    const auto edited = co_await std::move(editing);
    if (self && !edited)
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Failed to close the agent's question in the chat: ") +
                         edited.error().description());
}

QCoro::Task<void> ProviderDecisions::askOnTerminal(QString key, CodexUserInputRequest request) {
    if (!m_hooks.askTerminal)
        co_return;
    QPointer<ProviderDecisions> self(this);
    CLIDecisionRequest asked{request.title, request.message, {}, request.textInputKey};
    for (const auto& option : request.options)
        asked.options.append({option.id, option.title});
    m_terminalQuestions.insert(key, {asked.answeredElsewhere, asked.closedUnanswered});
    const CLIDecisionAnswer answer = co_await m_hooks.askTerminal(asked);
    if (!self)
        co_return;
    m_terminalQuestions.remove(key);
    auto pending = take(key);
    if (!pending)
        co_return; // answered elsewhere meanwhile
    CodexUserDecision decision = cancelDecision;
    if (answer.kind == CLIDecisionAnswer::Kind::option && answer.optionIndex >= 0 &&
        answer.optionIndex < request.options.size())
        decision = request.options[answer.optionIndex].decision;
    else if (answer.kind == CLIDecisionAnswer::Kind::text)
        decision = request.answersForTextReply(answer.text).value_or(cancelDecision);
    pending->continuation.fulfil(decision);
}

std::optional<ProviderDecisions::PendingRequest> ProviderDecisions::take(const QString& key, bool closing) {
    const auto found = m_requests.find(key);
    if (found == m_requests.end())
        return std::nullopt;
    PendingRequest pending = std::move(*found);
    m_requests.erase(found);
    m_textRequestKeyByChatID.removeIf([&key](const auto& entry) { return entry.value() == key; });
    // Last, with the tables settled: the terminal's prompt ends from here.
    if (const auto asked = m_terminalQuestions.find(key); asked != m_terminalQuestions.end()) {
        const auto [answeredElsewhere, closedUnanswered] = *asked;
        m_terminalQuestions.erase(asked);
        if (closing)
            closedUnanswered.cancel();
        answeredElsewhere.cancel();
    }
    return pending;
}

std::optional<QString> ProviderDecisions::optionIDFor(const PendingRequest& pending,
                                                      const QString& carried) const {
    return resolveButtonValue(carried, pending.optionsByID.keys());
}

ProviderDecisions::ApprovalAnswer
ProviderDecisions::resolveUserInputRequest(const QString& conversationID, const QString& key,
                                           const QString& optionID, const QString& configuredChatID) {
    ApprovalAnswer answer;
    const auto found = m_requests.constFind(key);
    if (found == m_requests.cend())
        return answer;
    // A refused tap leaves the request waiting, with its buttons, for an answer that counts.
    const auto id = optionIDFor(*found, optionID);
    if (!mayAnswerFrom(Conversation::fromID(conversationID), Conversation::fromID(found->chatID),
                       configuredChatID) ||
        !id) {
        answer.status = id ? ApprovalAnswer::Status::notAllowed : ApprovalAnswer::Status::unknownOption;
        answer.question = userInputPromptMessage(key, found->request);
        return answer;
    }
    PendingRequest pending = *take(key);
    const CodexUserDecisionOption option = pending.optionsByID.value(*id);
    pending.continuation.fulfil(option.decision);
    answer.status = ApprovalAnswer::Status::resolved;
    answer.title = pending.request.title;
    answer.message = pending.request.message;
    answer.selectedTitle = option.title;
    return answer;
}

bool ProviderDecisions::answerTextReply(const QString& chatID, const QString& text) {
    const auto slot = m_textRequestKeyByChatID.constFind(chatID);
    if (slot == m_textRequestKeyByChatID.cend())
        return false;
    const QString key = *slot;
    m_textRequestKeyByChatID.erase(slot);
    auto pending = take(key);
    if (!pending)
        return true;
    if (const auto decision = pending->request.answersForTextReply(text)) {
        pending->continuation.fulfil(*decision);
        m_log.append(BridgeLogEntry::Kind::inbound,
                     QStringLiteral("User input text response -> ") + truncatedText(text, 200));
    } else {
        pending->continuation.fulfil(cancelDecision);
    }
    return true;
}

std::optional<QString> ProviderDecisions::textRequestTitle(const QString& chatID) const {
    const auto slot = m_textRequestKeyByChatID.constFind(chatID);
    if (slot == m_textRequestKeyByChatID.cend())
        return std::nullopt;
    const auto found = m_requests.constFind(*slot);
    if (found == m_requests.cend())
        return std::nullopt;
    return found->request.title;
}

void ProviderDecisions::cancelPendingUserInputRequests(const QString& chatID) {
    QStringList keys;
    for (auto it = m_requests.cbegin(); it != m_requests.cend(); ++it)
        if (it->chatID == chatID)
            keys.append(it.key());
    for (const QString& key : keys)
        closeUnanswered(key);
}

void ProviderDecisions::close() {
    m_closed = true;
    // Each answer resumes its run at once, and what the run does next may ask again: the keys are taken
    // first, and a request made meanwhile is refused by the flag.
    const QStringList keys = m_requests.keys();
    for (const QString& key : keys)
        closeUnanswered(key);
}

QString ProviderDecisions::offerProviderProgressInput(PendingProviderProgressInput input) {
    const QString key = newRequestKey();
    m_progressInputs.insert(key, std::move(input));
    return key;
}

std::optional<ProviderDecisions::ProgressAnswer>
ProviderDecisions::consumeProviderProgressInput(const QString& key, const QString& optionID) {
    const auto found = m_progressInputs.find(key);
    if (found == m_progressInputs.end())
        return std::nullopt;
    const PendingProviderProgressInput input = std::move(*found);
    m_progressInputs.erase(found);
    const auto id = resolveButtonValue(optionID, input.optionsByID.keys());
    if (!id)
        return std::nullopt;
    return ProgressAnswer{input.promptText, input.optionsByID.value(*id)};
}

} // namespace corvane
