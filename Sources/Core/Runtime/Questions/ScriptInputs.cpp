/*
 * Keeps the unanswered questions of running scripts and hands each answer back through a one-shot
 * continuation. Questions of chats wait in two lists, choices and texts; an app script has a
 * single slot for its question, mirrored in a list of input targets for the window. Typed replies,
 * button taps and cancellations find the question, take it out of its place and only then fulfil
 * the continuation, because the script resumes inside that call and may come back here. After
 * `close` a new question is cancelled at once. Signals report changes to the input targets and to
 * the running app scripts.
 */
#include "Runtime/Questions/ScriptInputs.h"

#include "Process/InteractiveScriptRunner.h"
#include "Runtime/Base/AnsweringConversation.h"
#include "Runtime/Base/ReleaseFromEventLoop.h"
#include "Vocabulary/Conversation.h"

#include <QRegularExpression>
#include <algorithm>

namespace corvane {

namespace {

const QString expiredText = QStringLiteral("Input request expired.");
const QString notAllowedText = QStringLiteral("Not allowed: this request was asked in another conversation.");

BridgeSurfaceMessage textMessage(const QString& text) {
    BridgeSurfaceMessage message;
    message.text = text;
    return message;
}

// Gives the first match in list order, or `end()` when the chat has none. As a template it serves
// both lists, whose entries share the key and input layout.
template <typename Entries> auto findChat(Entries& entries, const QString& chatID) {
    return std::find_if(entries.begin(), entries.end(),
                        [&chatID](const auto& entry) { return entry.second.chatID == chatID; });
}

// Only one question waits under a key; the one it replaces must not leave its script waiting for ever.
template <typename Entries, typename Input>
void replaceUnderKey(Entries& entries, const QString& key, Input input) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&key](const auto& entry) { return entry.first == key; });
    if (found == entries.end()) {
        entries.append({key, std::move(input)});
        return;
    }
    // The old continuation is copied before its entry is overwritten, and fulfilled last: the
    // resumed script may change the list, after which `found` can no longer be used. The new
    // question keeps the old one's place in the list instead of moving to the end.
    const auto replaced = found->second.continuation;
    found->second = std::move(input);
    replaced.fulfil(InteractiveScriptCancel{});
}

// Empty parts are skipped so that no blank lines appear: the title "Deploy", an empty message and
// the options Yes and No give "Deploy", then "Yes / No" on the next line.
QString inputTargetPrompt(const InteractiveScriptRequest& request) {
    QStringList parts;
    for (const QString& part : {request.title, request.message})
        if (!part.isEmpty())
            parts << part;
    if (!request.options.isEmpty())
        parts << optionLabels(request).join(QStringLiteral(" / "));
    return parts.join(QLatin1Char('\n'));
}

} // namespace

std::optional<InteractiveScriptOption> matchUserInputOption(const QString& reply,
                                                            const QList<InteractiveScriptOption>& options) {
    const QString trimmed = reply.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A place in the list wins over an id or a label that happens to read as the same number.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    bool isNumber = false;
    const qlonglong number = decimal.match(trimmed).hasMatch() ? trimmed.toLongLong(&isNumber) : 0;
    // With three options, "2" and "+2" both pick `options[1]`. "0" and "7" are outside the list
    // and go on to the comparison with ids and labels, as does a number too long for 64 bits, for
    // which `toLongLong` leaves `isNumber` false.
    if (isNumber && number >= 1 && number <= options.size())
        return options[number - 1];
    // Id and label are compared option by option, so an earlier option matching by label wins over
    // a later one matching by id.
    for (const auto& option : options)
        if (option.id.compare(trimmed, Qt::CaseInsensitive) == 0 ||
            option.label.compare(trimmed, Qt::CaseInsensitive) == 0)
            return option;
    return std::nullopt;
}

QStringList optionLabels(const InteractiveScriptRequest& request) {
    QStringList labels;
    for (const auto& option : request.options)
        labels << option.label;
    return labels;
}

QString acceptedChoiceText(const InteractiveScriptRequest& request, const QString& label) {
    return request.title + QStringLiteral("\n\n") + request.message + QStringLiteral("\n\nSelected: ") +
           label;
}

ScriptInputs::~ScriptInputs() {
    // Answered from the event loop: a waiting script must not go on while the runtime is half torn down.
    QList<OneShot<InteractiveScriptResponse>> waiting;
    for (const auto& entry : std::as_const(m_choices))
        waiting.append(entry.second.continuation);
    for (const auto& entry : std::as_const(m_texts))
        waiting.append(entry.second.continuation);
    for (const auto& runtime : std::as_const(m_appScripts))
        if (runtime->pendingInput)
            waiting.append(runtime->pendingInput->continuation);
    // Copies of a OneShot share one state, so these copies still reach the waiting scripts after
    // the tables they were taken from are destroyed.
    releaseFromEventLoop(std::move(waiting), InteractiveScriptResponse{InteractiveScriptCancel{}});
}

void ScriptInputs::addChoice(const QString& key, PendingScriptChoiceInput input) {
    if (m_closed) {
        input.continuation.fulfil(InteractiveScriptCancel{});
        return;
    }
    replaceUnderKey(m_choices, key, std::move(input));
}

void ScriptInputs::addText(const QString& key, PendingScriptTextInput input) {
    if (m_closed) {
        input.continuation.fulfil(InteractiveScriptCancel{});
        return;
    }
    replaceUnderKey(m_texts, key, std::move(input));
}

// The key alone is not enough: after a replacement the same key holds another script's wait, so
// the shared state is compared as well. Choices are searched first, and texts only when no choice
// matched. False means that nothing was removed or answered.
bool ScriptInputs::cancelIfWaiting(const QString& key, const OneShot<InteractiveScriptResponse>& wait) {
    const auto sameWait = [&](auto& entries) {
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.first == key && entry.second.continuation.sharesStateWith(wait);
        });
        if (found == entries.end())
            return false;
        entries.erase(found);
        wait.fulfil(InteractiveScriptCancel{});
        return true;
    };
    return sameWait(m_choices) || sameWait(m_texts);
}

// Choices go before text questions, whichever was asked first. A reply that matches no option
// leaves the choice waiting and is still consumed, so it does not fall through to a text question
// of the same chat.
ScriptInputs::TypedReply ScriptInputs::answerTypedReply(const QString& chatID, const QString& text) {
    if (const auto choice = findChat(m_choices, chatID); choice != m_choices.end()) {
        // Copied because it is read on both paths below, and `option` is likewise a copy of its
        // own, so erasing the entry does not touch either.
        const InteractiveScriptRequest request = choice->second.request;
        const auto option = matchUserInputOption(text, request.options);
        if (!option)
            return {true, textMessage(request.title + QStringLiteral("\n\n") + request.message +
                                      QStringLiteral("\n\nSend one of: ") +
                                      optionLabels(request).join(QStringLiteral(", ")))};
        const auto continuation = choice->second.continuation;
        m_choices.erase(choice);
        continuation.fulfil(InteractiveScriptChoice{option->id, option->label});
        return {true, std::nullopt};
    }
    if (const auto question = findChat(m_texts, chatID); question != m_texts.end()) {
        const auto continuation = question->second.continuation;
        m_texts.erase(question);
        // The reply is passed on as typed, without trimming, unlike the text sent to an app
        // script.
        continuation.fulfil(InteractiveScriptText{text});
        return {true, std::nullopt};
    }
    return {};
}

bool ScriptInputs::waitsForInput(const QString& chatID) const {
    // This tests whether a title was found, not what it says: a question with an empty title still
    // counts as waiting.
    return firstChoiceTitle(chatID) || firstTextTitle(chatID);
}

std::optional<QString> ScriptInputs::firstChoiceTitle(const QString& chatID) const {
    for (const auto& [key, input] : m_choices)
        if (input.chatID == chatID)
            return input.request.title;
    return std::nullopt;
}

std::optional<QString> ScriptInputs::firstTextTitle(const QString& chatID) const {
    for (const auto& [key, input] : m_texts)
        if (input.chatID == chatID)
            return input.request.title;
    return std::nullopt;
}

void ScriptInputs::rememberEndedChoice(const QString& key, const QString& endedText) {
    // As many as a chat could still show buttons of.
    constexpr qsizetype kept = 64;
    // A key that ends again keeps its old place in the order and only its text is updated.
    // Appending it twice would let the trimming below drop the text while the key is still listed.
    if (!m_endedChoices.contains(key))
        m_endedChoiceOrder.append(key);
    m_endedChoices.insert(key, endedText);
    // The order list and the hash hold the same keys, so the 65th distinct key pushes out the
    // oldest from both.
    while (m_endedChoiceOrder.size() > kept)
        m_endedChoices.remove(m_endedChoiceOrder.takeFirst());
}

// The key is tried as a chat choice, then as the id of an app script, then among the ended
// choices. Each open question checks the conversation the tap came from before it looks at the
// option, so a refused tap learns nothing about which options exist.
BridgeSurfaceMessage ScriptInputs::answerChoice(const QString& key, const QString& optionID,
                                                const QString& fromChatID, const QString& configuredChatID) {
    const auto choice = std::find_if(m_choices.begin(), m_choices.end(),
                                     [&key](const auto& entry) { return entry.first == key; });
    if (choice != m_choices.end()) {
        if (!mayAnswerFrom(Conversation::fromID(fromChatID), Conversation::fromID(choice->second.chatID),
                           configuredChatID))
            return textMessage(notAllowedText);
        // The whole input is copied because `option` points into its `optionsByID` and is still
        // read after the list entry has been erased.
        const PendingScriptChoiceInput input = choice->second;
        const auto option = input.optionsByID.constFind(optionID);
        // An option it never offered answers nothing: the question keeps waiting for a real one.
        if (option == input.optionsByID.cend())
            return textMessage(expiredText);
        m_choices.erase(choice);
        input.continuation.fulfil(InteractiveScriptChoice{option->id, option->label});
        return textMessage(acceptedChoiceText(input.request, option->label));
    }
    // An app script's buttons carry its UUID as the key. Text that does not parse gives a null id,
    // which skips the lookup.
    const QUuid id = QUuid::fromString(key);
    AppScriptRuntime* runtime = id.isNull() ? nullptr : appScriptRuntime(id);
    if (runtime && runtime->pendingInput) {
        if (!mayAnswerFrom(Conversation::fromID(fromChatID), Conversation::window(), configuredChatID))
            return textMessage(notAllowedText);
        const auto& options = runtime->pendingInput->request.options;
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&optionID](const auto& offered) { return offered.id == optionID; });
        // An option the script did not offer changes nothing here: its question stays open, and
        // the tap gets the remembered or the expired text below.
        if (option != options.end()) {
            const AppScriptRuntime::PendingInput pending =
                *std::exchange(runtime->pendingInput, std::nullopt);
            removeInputTarget(id);
            pending.continuation.fulfil(InteractiveScriptChoice{option->id, option->label});
            return textMessage(acceptedChoiceText(pending.request, option->label));
        }
    }
    // Ended otherwise (typed, cancelled, its script gone): its message keeps how it ended.
    if (const auto ended = m_endedChoices.constFind(key); ended != m_endedChoices.cend())
        return textMessage(*ended);
    return textMessage(expiredText);
}

void ScriptInputs::cancelPendingScriptInputs(const QString& chatID) {
    // The search starts afresh after each answer, since the resumed script may add or remove
    // questions and so invalidate any iterator kept across the call.
    for (auto choice = findChat(m_choices, chatID); choice != m_choices.end();
         choice = findChat(m_choices, chatID)) {
        const auto continuation = choice->second.continuation;
        m_choices.erase(choice);
        continuation.fulfil(InteractiveScriptCancel{});
    }
    for (auto text = findChat(m_texts, chatID); text != m_texts.end(); text = findChat(m_texts, chatID)) {
        const auto continuation = text->second.continuation;
        m_texts.erase(text);
        continuation.fulfil(InteractiveScriptCancel{});
    }
}

void ScriptInputs::close() {
    // Set before anything is answered, so that a script which resumes below and asks again is
    // cancelled at once instead of waiting in a table that nobody will empty.
    m_closed = true;
    // Taken out of the tables before any is answered: an answer resumes its script at once.
    QList<OneShot<InteractiveScriptResponse>> waiting;
    for (const auto& entry : std::as_const(m_choices))
        waiting.append(entry.second.continuation);
    for (const auto& entry : std::as_const(m_texts))
        waiting.append(entry.second.continuation);
    m_choices.clear();
    m_texts.clear();
    for (const QUuid& id : m_appScriptOrder) {
        const auto& runtime = m_appScripts.value(id);
        if (runtime && runtime->pendingInput)
            waiting.append(std::exchange(runtime->pendingInput, std::nullopt)->continuation);
    }
    // One signal covers all the targets, and it is sent before the answers go out, so listeners
    // already see an empty list when the scripts resume.
    if (!m_inputTargets.isEmpty()) {
        m_inputTargets.clear();
        emit appScriptInputTargetsChanged();
    }
    for (const auto& each : std::as_const(waiting))
        each.fulfil(InteractiveScriptCancel{});
}

QUuid ScriptInputs::startAppScriptRuntime(const QString& title) {
    const QUuid id = QUuid::createUuid();
    auto runtime = std::make_shared<AppScriptRuntime>();
    runtime->title = title;
    runtime->startedAt = QDateTime::currentDateTimeUtc();
    runtime->runner = std::make_unique<InteractiveScriptRunner>();
    // The hash owns the runtime and the order list only names it. An id may be in the list only
    // while the hash holds it, because `appScriptExecutions` dereferences the runtime of every
    // listed id unchecked; hence the hash is filled first.
    m_appScripts.insert(id, std::move(runtime));
    m_appScriptOrder.append(id);
    emit appScriptExecutionsChanged();
    return id;
}

QList<AppScriptExecution> ScriptInputs::appScriptExecutions() const {
    QList<AppScriptExecution> executions;
    for (const QUuid& id : m_appScriptOrder) {
        const auto& runtime = m_appScripts.value(id);
        // Takes the tail of the output: with the limit of 40, 100 lines start at index 60, while
        // 10 lines would start at -30 and are raised to 0, giving all of them.
        executions.append({id, runtime->title, runtime->startedAt,
                           runtime->outputLines.mid(qMax<qsizetype>(
                               0, runtime->outputLines.size() - appScriptPopoverOutputLineLimit))});
    }
    return executions;
}

// The pointer is borrowed from the table and holds only until the runtime is removed. Null means
// the id is unknown.
AppScriptRuntime* ScriptInputs::appScriptRuntime(const QUuid& id) {
    const auto found = m_appScripts.constFind(id);
    return found == m_appScripts.cend() ? nullptr : found->get();
}

// The caller gets a usable wait in every case: when the script is gone or the program is closing,
// it comes back already answered with a cancel.
OneShot<InteractiveScriptResponse> ScriptInputs::askAppScript(const QUuid& id,
                                                              InteractiveScriptRequest request) {
    OneShot<InteractiveScriptResponse> continuation;
    AppScriptRuntime* runtime = appScriptRuntime(id);
    if (!runtime || m_closed) {
        continuation.fulfil(InteractiveScriptCancel{});
        return continuation;
    }
    // One question at a time per script: a newer one cancels the older and takes its place in the list.
    if (runtime->pendingInput)
        std::exchange(runtime->pendingInput, std::nullopt)->continuation.fulfil(InteractiveScriptCancel{});
    // Looked up again because the cancel above resumes code that may have removed this runtime,
    // which would leave the earlier pointer dangling.
    runtime = appScriptRuntime(id);
    if (!runtime) {
        continuation.fulfil(InteractiveScriptCancel{});
        return continuation;
    }
    // Built before `request` is moved into the pending slot, as the prompt is made from its title,
    // message and options.
    const AppScriptInputTarget target{id, runtime->title, inputTargetPrompt(request)};
    // The stored continuation and the returned one share their state, so fulfilling the stored
    // copy answers the caller.
    runtime->pendingInput = AppScriptRuntime::PendingInput{std::move(request), continuation};
    const auto listed = std::find_if(m_inputTargets.begin(), m_inputTargets.end(),
                                     [&id](const auto& entry) { return entry.id == id; });
    if (listed != m_inputTargets.end())
        *listed = target;
    else
        m_inputTargets.append(target);
    emit appScriptInputTargetsChanged();
    return continuation;
}

bool ScriptInputs::appScriptAsksForSecret(const QUuid& id) {
    static const QRegularExpression secretWords(
        QStringLiteral("password|passphrase|passcode|secret|token|api[ _-]?key|private key"),
        QRegularExpression::CaseInsensitiveOption);
    const AppScriptRuntime* runtime = appScriptRuntime(id);
    if (!runtime || !runtime->pendingInput)
        return false;
    const auto& request = runtime->pendingInput->request;
    // Only text questions count, and a word is found anywhere in the title or message, so "Enter
    // API-Key" matches. The newline between the two keeps a title ending in "api" and a message
    // starting with "key" from reading as "apikey".
    return request.kind == InteractiveScriptInputKind::text &&
           secretWords.match(request.title + QLatin1Char('\n') + request.message).hasMatch();
}

// A text question that also has options takes a number literally: "2" picks an option only if an
// id or label is "2". A choice that nothing matches is not asked again as in a chat; the script
// receives the text itself.
InteractiveScriptResponse ScriptInputs::appScriptResponse(const InteractiveScriptRequest& request,
                                                          const QString& text) {
    // A choice is answered by its place in the list too, as in the chat.
    if (request.kind != InteractiveScriptInputKind::text)
        if (const auto option = matchUserInputOption(text, request.options))
            return InteractiveScriptChoice{option->id, option->label};
    // Option by option, in the request's order: an earlier option whose label is the text wins over a
    // later one whose id is.
    for (const auto& option : request.options)
        if (option.id.compare(text, Qt::CaseInsensitive) == 0 ||
            option.label.compare(text, Qt::CaseInsensitive) == 0)
            return InteractiveScriptChoice{option.id, option.label};
    return InteractiveScriptText{text};
}

// The open question takes precedence over standard input, so one line never goes to both. The
// trimmed text is what gets sent; without a question the result is the runner's own, or false when
// there is no runner.
bool ScriptInputs::sendAppScriptInput(const QString& text, const QUuid& id) {
    const QString trimmed = text.trimmed();
    AppScriptRuntime* runtime = appScriptRuntime(id);
    if (!runtime || trimmed.isEmpty())
        return false;
    if (runtime->pendingInput) {
        const AppScriptRuntime::PendingInput pending = *std::exchange(runtime->pendingInput, std::nullopt);
        removeInputTarget(id);
        pending.continuation.fulfil(appScriptResponse(pending.request, trimmed));
        return true;
    }
    return runtime->runner && runtime->runner->sendInput(trimmed);
}

bool ScriptInputs::stopAppScript(const QUuid& id) {
    AppScriptRuntime* runtime = appScriptRuntime(id);
    if (!runtime)
        return false;
    finishPendingAppScriptInput(id);
    if (runtime->runner)
        runtime->runner->terminate();
    return true;
}

// The slot and the window's target are both cleared before the cancel, so a script that asks again
// on resuming starts from an empty slot and its new target is not removed afterwards.
void ScriptInputs::finishPendingAppScriptInput(const QUuid& id) {
    AppScriptRuntime* runtime = appScriptRuntime(id);
    if (!runtime || !runtime->pendingInput)
        return;
    const AppScriptRuntime::PendingInput pending = *std::exchange(runtime->pendingInput, std::nullopt);
    removeInputTarget(id);
    pending.continuation.fulfil(InteractiveScriptCancel{});
}

void ScriptInputs::stopAppScriptRuntimes() {
    // Iterates over a copy because cancelling a question may lead to a runtime being removed from
    // the table. The copied shared pointers also keep each runtime alive until its runner has been
    // told to terminate.
    const auto runtimes = m_appScripts;
    for (auto it = runtimes.cbegin(); it != runtimes.cend(); ++it) {
        finishPendingAppScriptInput(it.key());
        if (it.value()->runner)
            it.value()->runner->terminate();
    }
}

void ScriptInputs::removeAppScriptRuntime(const QUuid& id) {
    // Must come while the runtime is still in the table: the question is found through it, and
    // once it is gone the waiting script could not be answered.
    finishPendingAppScriptInput(id);
    removeInputTarget(id);
    // The id leaves the order list before the hash, so the list never names a runtime that is
    // gone.
    m_appScriptOrder.removeAll(id);
    if (m_appScripts.remove(id) > 0)
        emit appScriptExecutionsChanged();
}

void ScriptInputs::removeInputTarget(const QUuid& id) {
    // Signals only when an entry was really removed, so calling this again for the same id does
    // not make the window refresh for nothing.
    if (m_inputTargets.removeIf([&id](const auto& target) { return target.id == id; }) > 0)
        emit appScriptInputTargetsChanged();
}

} // namespace corvane
