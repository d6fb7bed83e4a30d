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

// How many ended requests are kept for the taps on their old buttons.
constexpr qsizetype endedRequestsKept = 64;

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
        shown->terminal = true;
        askOnTerminal(key, request);
        if (mirrors)
            sendToTelegram(key, request, shown, config.chatID.trimmed(), false);
    } else {
        sendToTelegram(key, request, shown, chatID, true);
    }
    // The run's end closes its question at once, so every front shows it closed before what the run
    // answered; the agent's handler hears the cancel from the event loop, once whoever ended the run has
    // gone on with its own work.
    QPointer<ProviderDecisions> self(this);
    const CancellationFlag::Registration ending = runEnded.onCancel([self, key] {
        if (self)
            self->closeUnanswered(key, true);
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
    // A question too long for one message is sent whole all the same: its first parts as messages of
    // their own, then its last part with the buttons, so that all that is approved is in the chat above
    // them. Refused as too long, the run would end without anyone having been asked.
    QStringList texts = chatQuestionParts(request);
    texts.last() = chatButtonsText(message.text, request);
    const auto markup = telegramInlineKeyboard(message.keyboard);
    // An outage delays the question rather than ends the run.
    shown->telegramChatSending = chatID;
    ChatOutbox::SendResult sent;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const bool withButtons = i + 1 == texts.size();
        auto sending = m_outbox.sendMessage(token, chatID, texts[i], i == 0 ? replyTo : std::nullopt,
                                            withButtons ? markup : std::nullopt);
        sent = co_await std::move(sending);
        if (!self)
            co_return;
        if (!sent)
            break;
    }
    shown->telegramChatSending.reset();
    if (!sent) {
        const QString reason = sent.error().description();
        m_log.append(BridgeLogEntry::Kind::error,
                     QStringLiteral("Failed to send Codex approval request: ") + reason);
        if (cancelOnFailure) {
            // The run ends without the answer it waited for, by the road every ending takes; the chat
            // hears why, not only the log.
            const QString told = approvalNotSentText.arg(reason);
            finish(key, cancelDecision, Ending{told, std::nullopt});
            auto telling = m_outbox.sendMessage(token, chatID, told);
            co_await std::move(telling);
        }
        co_return;
    }
    if (*sent) {
        const InteractionHosts::TelegramCopy copy{chatID, (*sent)->messageID};
        shown->telegram = copy;
        // Ended while its copy was on its way: the copy shows the end now that it is there.
        if (shown->ended) {
            auto closing = closeTelegramCopy(token, copy, chatButtonsText(shown->ended->text, request));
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
    for (const QString& each : texts)
        m_log.append(BridgeLogEntry::Kind::outbound, each);
}

QStringList ProviderDecisions::chatQuestionParts(const CodexUserInputRequest& request) {
    // Room in the last part for the line under the question: its hint, or how it ended.
    constexpr qsizetype lineRoom = 300;
    return splitTextIntoChunks(request.title + QStringLiteral("\n\n") + request.message,
                               telegramChunkCharacters - lineRoom, telegramMessageUTF16Limit - lineRoom);
}

QString ProviderDecisions::chatButtonsText(const QString& text, const CodexUserInputRequest& request) {
    // Both the question and its ended form are its title and message, then their own line.
    const qsizetype lineStart = request.title.size() + 2 + request.message.size();
    return telegramMessageText(chatQuestionParts(request).last() + text.mid(lineStart));
}

BridgeSurfaceMessage ProviderDecisions::endedMessage(const CodexUserInputRequest& request,
                                                     const QString& line) {
    BridgeSurfaceMessage message;
    message.text = request.title + QStringLiteral("\n\n") + request.message + QStringLiteral("\n\n") + line;
    return message;
}

void ProviderDecisions::closeUnanswered(const QString& key, bool resumeLater, const QString& line) {
    finish(key, cancelDecision, Ending{line, std::nullopt}, resumeLater);
}

bool ProviderDecisions::finish(const QString& key, const CodexUserDecision& decision, const Ending& ending,
                               bool resumeLater) {
    auto pending = take(key);
    if (!pending)
        return false; // ended meanwhile
    m_ended.insert(key, Ended{pending->shown, ending.chosen});
    m_endedOrder.append(key);
    while (m_endedOrder.size() > endedRequestsKept)
        m_ended.remove(m_endedOrder.takeFirst());
    // Shown ended before the run goes on: what the agent does next comes after it on every front.
    showEnded(*pending, ending);
    if (!resumeLater) {
        pending->continuation.fulfil(decision);
        return true;
    }
    QMetaObject::invokeMethod(
        this, [continuation = pending->continuation, decision] { continuation.fulfil(decision); },
        Qt::QueuedConnection);
    return true;
}

void ProviderDecisions::showEnded(const PendingRequest& pending, const Ending& ending) {
    Shown& shown = *pending.shown;
    BridgeSurfaceMessage ended = endedMessage(pending.request, ending.line);
    // The card keeps its place and its agent, without the buttons that could no longer act.
    if (!shown.agentName.isEmpty())
        ended.agentName = shown.agentName;
    shown.ended = ended;
    if (shown.windowHostKey) {
        m_hosts.rememberButtonTitles(*shown.windowHostKey, ended);
        m_hosts.forgetTelegramMirrorMessage(*shown.windowHostKey);
        if (m_hooks.emitSurfaceEvent)
            m_hooks.emitSurfaceEvent(BridgeSurfaceEvent{
                QUuid::createUuid(), BridgeSurfaceEvent::Origin::provider,
                BridgeSurfaceEvent::Kind::userActionRequired, std::nullopt, ended,
                BridgeSurfaceEvent::Presentation::replace(*shown.windowHostKey), std::nullopt});
    }
    if (shown.telegram)
        closeTelegramCopy(shown.token, *shown.telegram, chatButtonsText(ended.text, pending.request));
    if (shown.terminal && m_hooks.tellTerminal)
        m_hooks.tellTerminal(ending.line);
    if (!ending.chosen)
        m_log.append(BridgeLogEntry::Kind::system,
                     QStringLiteral("Closed unanswered: ") + pending.request.title);
}

ProviderDecisions::Ending ProviderDecisions::chosenEnding(const CodexUserDecisionOption& option) {
    return Ending{QStringLiteral("Selected: ") + option.title, option.title};
}

bool ProviderDecisions::showsAt(const Shown& shown, const QString& hostKey) const {
    if (shown.windowHostKey && *shown.windowHostKey == hostKey)
        return true;
    if (shown.telegram)
        return InteractionHosts::telegramKey(shown.telegram->chatID, shown.telegram->messageID) == hostKey;
    // Telegram may hand over a tap on the copy before the answer that names it is read: any message of
    // the chat it goes to ("telegram:<chat>:" and a message id) may be it.
    return shown.telegramChatSending &&
           hostKey.startsWith(InteractionHosts::telegramKey(*shown.telegramChatSending, 0).chopped(1));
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
    m_terminalQuestions.insert(key, asked.answeredElsewhere);
    const CLIDecisionAnswer answer = co_await m_hooks.askTerminal(asked);
    if (!self)
        co_return;
    m_terminalQuestions.remove(key);
    // Only what the person at the terminal did ends the request from here, each told as itself: a prompt
    // that gave up (its question ended elsewhere) leaves the ending to whoever ended it, and one that had
    // nobody to ask, or where no line came, closes it unanswered.
    switch (answer.kind) {
    case CLIDecisionAnswer::Kind::ended:
        closeUnanswered(key); // nothing when it ended meanwhile
        co_return;
    case CLIDecisionAnswer::Kind::option:
        if (answer.optionIndex >= 0 && answer.optionIndex < request.options.size()) {
            const CodexUserDecisionOption& option = request.options[answer.optionIndex];
            finish(key, option.decision, chosenEnding(option));
            co_return;
        }
        break;
    case CLIDecisionAnswer::Kind::text:
        if (const auto typed = request.answersForTextReply(answer.text)) {
            finish(key, *typed, Ending{questionTextAnsweredText, QStringLiteral("a text reply")});
            co_return;
        }
        break;
    case CLIDecisionAnswer::Kind::cancel:
        break;
    }
    // What is sent is the cancel decision, and that is what every front is told.
    finish(key, cancelDecision, Ending{noMatchCancelledText, QStringLiteral("cancelled at the terminal")});
}

std::optional<ProviderDecisions::PendingRequest> ProviderDecisions::take(const QString& key) {
    const auto found = m_requests.find(key);
    if (found == m_requests.end())
        return std::nullopt;
    PendingRequest pending = std::move(*found);
    m_requests.erase(found);
    m_textRequestKeyByChatID.removeIf([&key](const auto& entry) { return entry.value() == key; });
    // Last, with the tables settled: the terminal's prompt ends from here.
    if (const auto asked = m_terminalQuestions.find(key); asked != m_terminalQuestions.end()) {
        const CancellationFlag answeredElsewhere = *asked;
        m_terminalQuestions.erase(asked);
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
                                           const QString& optionID, const QString& configuredChatID,
                                           const std::optional<QString>& tappedHostKey) {
    using Status = ApprovalAnswer::Status;
    ApprovalAnswer answer;
    const QString tapped = tappedHostKey ? m_hosts.canonicalKey(*tappedHostKey) : QString();
    const auto isTapped = [&](const Shown& shown) { return tappedHostKey && showsAt(shown, tapped); };
    if (const auto ended = m_ended.constFind(key); ended != m_ended.cend()) {
        answer.status = isTapped(*ended->shown) ? Status::ended : Status::notItsMessage;
        answer.selectedTitle = ended->chosen.value_or(QString());
        return answer;
    }
    const auto found = m_requests.constFind(key);
    if (found == m_requests.cend())
        return answer;
    // A refused tap leaves the request waiting, with its buttons, for an answer that counts.
    if (!isTapped(*found->shown)) {
        answer.status = Status::notItsMessage;
        return answer;
    }
    const auto id = optionIDFor(*found, optionID);
    if (!id) {
        answer.status = Status::unknownOption;
        return answer;
    }
    if (!mayAnswerFrom(Conversation::fromID(conversationID), Conversation::fromID(found->chatID),
                       configuredChatID)) {
        answer.status = Status::notAllowed;
        return answer;
    }
    const CodexUserDecisionOption option = found->optionsByID.value(*id);
    finish(key, option.decision, chosenEnding(option));
    answer.status = Status::resolved;
    answer.selectedTitle = option.title;
    return answer;
}

bool ProviderDecisions::answerTextReply(const QString& chatID, const QString& text) {
    const auto slot = m_textRequestKeyByChatID.constFind(chatID);
    if (slot == m_textRequestKeyByChatID.cend())
        return false;
    const QString key = *slot;
    m_textRequestKeyByChatID.erase(slot);
    const auto found = m_requests.constFind(key);
    if (found == m_requests.cend())
        return true;
    if (const auto decision = found->request.answersForTextReply(text)) {
        m_log.append(BridgeLogEntry::Kind::inbound,
                     QStringLiteral("User input text response -> ") + truncatedText(text, 200));
        finish(key, *decision, Ending{questionTextAnsweredText, QStringLiteral("a text reply")});
    } else {
        finish(key, cancelDecision, Ending{questionCancelledText, std::nullopt});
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
        closeUnanswered(key, false, questionRunCancelledText);
}

void ProviderDecisions::close() {
    m_closed = true;
    // Each answer resumes its run at once, and what the run does next may ask again: the keys are taken
    // first, and a request made meanwhile is refused by the flag.
    const QStringList keys = m_requests.keys();
    for (const QString& key : keys)
        closeUnanswered(key, false, questionQuitText);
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
