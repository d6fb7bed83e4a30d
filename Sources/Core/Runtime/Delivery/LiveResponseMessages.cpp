#include "Runtime/Delivery/LiveResponseMessages.h"

#include "Platform/OwnedSleep.h"
#include "Process/TruncatedText.h"
#include "Runtime/Base/ReleaseFromEventLoop.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Telegram/FileChangeSummaryText.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace corvane {

namespace {

// Telegram's words for an edit of a message that is gone or can no longer be edited.
bool editTargetIsGone(const TelegramBotAPIError& error) {
    const QString description = error.description().toLower();
    return description.contains(QLatin1String("message to edit not found")) ||
           description.contains(QLatin1String("message can't be edited")) ||
           description.contains(QLatin1String("message_id_invalid"));
}

// Whether a reply carries a final message's (trimmed) text: the same text, spacing aside, or that text
// with more after a line break, as the notes a run adds below an answer.
bool repeatsFinalText(const QString& reply, const QString& finalText) {
    const QString answer = reply.trimmed();
    if (answer.simplified() == finalText.simplified())
        return true;
    return answer.size() > finalText.size() && answer.startsWith(finalText) &&
           answer.at(finalText.size()) == QLatin1Char('\n');
}

} // namespace

LiveResponseMessages::LiveResponseMessages(TelegramFrontAdapter& front, QObject* parent)
    : QObject(parent), m_front(front) {}

LiveResponseMessages::~LiveResponseMessages() {
    // The posts under way end unannounced now, so a task waiting for them to settle is let go: from the
    // event loop, as no delivery may go on while the runtime is half torn down.
    m_posting.clear();
    QList<OneShot<bool>> waiting;
    for (const auto& chat : std::as_const(m_settling))
        waiting.append(chat);
    m_settling.clear();
    for (const auto& chat : std::as_const(m_waitingForStart))
        waiting.append(chat);
    m_waitingForStart.clear();
    releaseFromEventLoop(std::move(waiting), true);
}

QString LiveResponseMessages::cappedText(const QString& text) {
    return telegramMessageText(telegramSafeResponseText(text), liveTextLimit);
}

quint64 LiveResponseMessages::beginRun(const QString& chatID) {
    const quint64 run = m_nextGeneration++;
    m_runs.insert(chatID, LiveRun{run, true});
    m_openRuns.insert(run);
    return run;
}

std::optional<quint64> LiveResponseMessages::liveMessageRun(const QString& chatID) const {
    const TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
    const auto shown = m_shown.constFind(chatID);
    if (shown == m_shown.cend() || live.isAdopted() || live.messageID() != shown->messageID)
        return std::nullopt;
    return shown->run;
}

bool LiveResponseMessages::showsRunningWork(const QString& chatID) const {
    const auto run = liveMessageRun(chatID);
    return run && m_openRuns.contains(*run);
}

void LiveResponseMessages::retireForNewRun(const QString& token, const QString& chatID) {
    TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
    const auto messageID = live.messageID();
    if (!messageID)
        return;
    const auto run = liveMessageRun(chatID);
    const bool adopted = live.isAdopted();
    endUpdateTask(chatID, std::nullopt);
    live.reset();
    m_shown.remove(chatID);
    if (adopted)
        return; // an answer: the chat keeps it
    if (run && m_openRuns.contains(*run))
        m_overtaken[chatID].insert(*run, *messageID);
    else
        deleteInBackground(token, chatID, *messageID);
}

bool LiveResponseMessages::runHasEnded(const QString& chatID) const {
    const auto found = m_runs.constFind(chatID);
    return found != m_runs.cend() && !found->open;
}

void LiveResponseMessages::liveMessageLanded(QString token, QString chatID, quint64 run, qint64 messageID,
                                             QString text) {
    const LiveRun current = m_runs.value(chatID);
    if (current.number != run || runHasEnded(chatID)) {
        deleteInBackground(std::move(token), std::move(chatID), messageID);
        return;
    }
    m_front.chat(chatID).liveResponse().show(messageID, std::move(text));
    m_shown.insert(chatID, ShownLive{run, messageID});
}

QCoro::Task<void> LiveResponseMessages::start(QString token, QString chatID,
                                              std::optional<qint64> replyToMessageID,
                                              CancellationFlag runEnded,
                                              std::function<QCoro::Task<void>()> after) {
    QPointer<LiveResponseMessages> self(this);
    const quint64 run = m_runs.value(chatID).number;
    const bool behind = static_cast<bool>(after);
    if (behind)
        ++m_starting[chatID];
    const auto started = qScopeGuard([self, chatID, behind] {
        if (!behind || !self)
            return;
        if (--self->m_starting[chatID] <= 0)
            self->m_starting.remove(chatID);
        for (const auto& waiting : self->m_waitingForStart.take(chatID))
            waiting.fulfil(true);
    });
    if (behind) {
        auto waiting = after();
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    // Made before it is awaited: GCC 12 may destroy a temporary of an awaited expression twice.
    auto starting = startNow(std::move(token), std::move(chatID), replyToMessageID, std::move(runEnded), run);
    co_await std::move(starting);
}

QCoro::Task<void> LiveResponseMessages::startNow(QString token, QString chatID,
                                                 std::optional<qint64> replyToMessageID,
                                                 CancellationFlag runEnded, quint64 run) {
    QPointer<LiveResponseMessages> self(this);
    // What an earlier run held back and no reply took is shown before anything of this run.
    co_await releaseHeld(token, chatID);
    if (!self || runEnded.isCancelled() || m_runs.value(chatID).number != run || runHasEnded(chatID))
        co_return;
    // A new run: what the last one posted as its final message is no reply's to take over any more.
    m_finalMessages.remove(chatID);
    m_lastProgress.remove(chatID);
    TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
    retireForNewRun(token, chatID);
    const QString text = cappedText(live.pendingText().value_or(QStringLiteral("...")));
    auto sent = co_await m_front.botAPI->sendMessage(token, chatID, text, replyToMessageID);
    if (!self || !sent || !*sent)
        co_return;
    if (runEnded.isCancelled()) {
        deleteInBackground(std::move(token), std::move(chatID), (*sent)->messageID);
        co_return;
    }
    liveMessageLanded(std::move(token), std::move(chatID), run, (*sent)->messageID, text);
}

void LiveResponseMessages::scheduleUpdate(QString token, QString chatID, QString text) {
    if (text.trimmed().isEmpty() || runHasEnded(chatID))
        return;
    TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
    live.setPendingText(cappedText(text));
    m_lastProgress.insert(chatID, cappedText(text));
    const quint64 generation = m_nextGeneration++;
    CancellationFlag flag;
    live.setUpdateTask(TelegramLiveUpdateTask(flag)); // cancels the task it replaces
    m_taskGeneration.insert(chatID, generation);
    runDelayedFlush(std::move(token), std::move(chatID), generation);
}

QCoro::Task<void> LiveResponseMessages::runDelayedFlush(QString token, QString chatID, quint64 generation) {
    QPointer<LiveResponseMessages> self(this);
    co_await sleepUnlessGone(*this, m_updateDelay);
    // A later schedule, a delivery or a reset took the chat's task over: this one has nothing to do.
    if (!self || m_taskGeneration.value(chatID) != generation ||
        !m_front.chat(chatID).liveResponse().hasUpdateTask())
        co_return;
    co_await flushTask(std::move(token), std::move(chatID), generation);
}

QCoro::Task<void> LiveResponseMessages::flush(QString token, QString chatID) {
    return flushTask(std::move(token), std::move(chatID), std::nullopt);
}

QCoro::Task<void> LiveResponseMessages::flushTask(QString token, QString chatID,
                                                  std::optional<quint64> generation) {
    QPointer<LiveResponseMessages> self(this);
    // The run's live message is still to come: the progress goes into it rather than beside it.
    while (self && m_starting.value(chatID) > 0) {
        OneShot<bool> started;
        m_waitingForStart[chatID].append(started);
        co_await std::move(started);
    }
    if (!self)
        co_return;
    TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
    const auto pending = live.takePendingText();
    if (!pending) {
        endUpdateTask(chatID, generation);
        co_return;
    }
    // A delivered answer that took the live message's place is the user's now: progress gets a new message.
    if (const auto messageID = live.messageID(); messageID && !live.isAdopted()) {
        auto edited = co_await m_front.botAPI->editMessageText(token, chatID, *messageID, *pending);
        if (!self)
            co_return;
        TelegramLiveMessage& current = m_front.chat(chatID).liveResponse();
        if (edited) {
            if (current.messageID() == messageID)
                current.setText(*pending);
        } else if (edited.error().retryAfterSeconds()) {
            // Telegram is busy: this progress is dropped, the next update carries newer text anyway.
        } else if (editTargetIsGone(edited.error())) {
            if (current.messageID() == messageID)
                current.forget();
            // A message Telegram no longer lets us edit is still in the chat: it goes, so that no stale
            // progress stays behind the new live message (a message that is gone already changes nothing).
            deleteInBackground(token, chatID, *messageID);
            co_await sendLive(token, chatID, *pending);
            if (!self)
                co_return;
        }
        endUpdateTask(chatID, generation);
        co_return;
    }
    co_await sendLive(token, chatID, *pending);
    if (self)
        endUpdateTask(chatID, generation);
}

QCoro::Task<void> LiveResponseMessages::sendLive(QString token, QString chatID, QString text) {
    QPointer<LiveResponseMessages> self(this);
    // Progress of a run that is over (an edit that found its message deleted by the reply, say) is not
    // shown again.
    if (runHasEnded(chatID))
        co_return;
    const quint64 run = m_runs.value(chatID).number;
    auto sent = co_await m_front.botAPI->sendMessage(token, chatID, text);
    if (!self || !sent || !*sent)
        co_return;
    liveMessageLanded(std::move(token), std::move(chatID), run, (*sent)->messageID, std::move(text));
}

QCoro::Task<void> LiveResponseMessages::replaceWithFinal(QString token, QString chatID, QString text) {
    QPointer<LiveResponseMessages> self(this);
    ++m_posting[chatID];
    co_await postFinal(token, chatID, std::move(text));
    if (!self)
        co_return;
    if (--m_posting[chatID] <= 0)
        m_posting.remove(chatID);
    for (const auto& settled : m_settling.take(chatID))
        settled.fulfil(true);
}

QCoro::Task<void> LiveResponseMessages::postsSettled(QString chatID) {
    QPointer<LiveResponseMessages> self(this);
    while (self && m_posting.value(chatID) > 0) {
        OneShot<bool> settled;
        m_settling[chatID].append(settled);
        co_await std::move(settled);
    }
}

QCoro::Task<void> LiveResponseMessages::postFinal(QString token, QString chatID, QString text) {
    QPointer<LiveResponseMessages> self(this);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    // Known before anything is awaited: the run may end, and its reply be delivered, while this waits.
    const quint64 generation = m_nextGeneration++;
    m_finalMessages.insert(chatID,
                           FinalMessage{trimmed, std::nullopt, FinalMessage::TakeOver::none, generation});
    endUpdateTask(chatID, std::nullopt);
    TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
    live.cancelUpdate();
    const bool adopted = live.isAdopted();
    const auto messageID = live.takeMessageID();
    if (messageID && !adopted) {
        co_await m_front.botAPI->deleteMessage(token, chatID, *messageID);
        if (!self)
            co_return;
    }
    m_front.chat(chatID).liveResponse().forgetText();
    if (const FinalMessage* final = finalMessage(chatID, generation);
        final && final->takeOver == FinalMessage::TakeOver::done) {
        m_finalMessages.remove(chatID); // the reply is in the chat already
        co_return;
    }
    auto sent = co_await m_front.botAPI->sendMessage(token, chatID, cappedText(trimmed));
    if (!self)
        co_return;
    // Without its record (a newer final message, or the next run, replaced it) the message stays as
    // progress.
    FinalMessage* final = finalMessage(chatID, generation);
    if (!final)
        co_return;
    if (!sent || !*sent) {
        m_finalMessages.remove(chatID);
        co_return;
    }
    const qint64 sentID = (*sent)->messageID;
    if (final->takeOver == FinalMessage::TakeOver::done) {
        m_finalMessages.remove(chatID); // the reply went out while this message was on its way
        co_await m_front.botAPI->deleteMessage(token, chatID, sentID);
        co_return;
    }
    final->messageID = sentID;
}

void LiveResponseMessages::hold(QString token, QString chatID, QString text) {
    const QString trimmed = text.trimmed();
    // After the run's end its reply carries what the agent said.
    if (trimmed.isEmpty() || runHasEnded(chatID))
        return;
    // The whole message is known now: the progress text still to be written is only its beginning.
    endUpdateTask(chatID, std::nullopt);
    m_front.chat(chatID).liveResponse().cancelUpdate();
    if (const auto earlier = m_held.find(chatID); earlier != m_held.end() && !earlier->claimed) {
        const QString shown = earlier->text;
        m_held.erase(earlier);
        // A message that goes on from the one held before it is that message grown (an answer the agent
        // paused in): the beginning never goes out on its own.
        if (!trimmed.simplified().startsWith(shown.simplified()))
            replaceWithFinal(token, chatID, shown); // goes on by itself; the newer message waits
    }
    m_held.insert(chatID, HeldMessage{trimmed, m_nextGeneration++, false, m_lastProgress.value(chatID)});
}

void LiveResponseMessages::scheduleAfterHeld(QString token, QString chatID, QString text) {
    if (text.trimmed().isEmpty() || runHasEnded(chatID))
        return;
    if (const auto held = m_held.constFind(chatID);
        held != m_held.cend() && held->progressBefore != cappedText(text))
        releaseHeld(token, chatID); // goes on by itself; the live text waits for the debounce
    scheduleUpdate(std::move(token), std::move(chatID), std::move(text));
}

QCoro::Task<void> LiveResponseMessages::releaseHeld(QString token, QString chatID) {
    const auto held = m_held.find(chatID);
    if (held == m_held.end() || held->claimed)
        co_return;
    const QString text = held->text;
    m_held.erase(held);
    co_await replaceWithFinal(std::move(token), std::move(chatID), text);
}

void LiveResponseMessages::endRun(QString token, QString chatID, quint64 run) {
    m_openRuns.remove(run);
    if (const auto overtaken = m_overtaken.find(chatID); overtaken != m_overtaken.end()) {
        for (const qint64 messageID : overtaken->values(run))
            deleteInBackground(token, chatID, messageID);
        overtaken->remove(run);
        if (overtaken->isEmpty())
            m_overtaken.erase(overtaken);
    }
    if (const auto found = m_runs.find(chatID); found == m_runs.end() || found->number != run)
        return;
    m_runs[chatID].open = false;
    endUpdateTask(chatID, std::nullopt);
    m_front.chat(chatID).liveResponse().cancelUpdate();
    const auto held = m_held.constFind(chatID);
    const std::optional<quint64> heldGeneration =
        held != m_held.cend() && !held->claimed ? std::optional<quint64>(held->generation) : std::nullopt;
    QTimer::singleShot(m_replyWait, this, [this, token, chatID, run, heldGeneration] {
        if (const auto still = m_held.constFind(chatID);
            heldGeneration && still != m_held.cend() && still->generation == *heldGeneration)
            releaseHeld(token, chatID); // goes on by itself; a claimed message stays for its reply
        const LiveRun current = m_runs.value(chatID);
        if (current.number != run || current.open)
            return; // the chat's next run owns the live message now
        TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
        if (!live.messageID() || live.isAdopted())
            return;
        const qint64 messageID = *live.takeMessageID();
        live.forget();
        deleteInBackground(token, chatID, messageID);
    });
}

LiveResponseMessages::FinalMessage* LiveResponseMessages::finalMessage(const QString& chatID,
                                                                       quint64 generation) {
    const auto found = m_finalMessages.find(chatID);
    return found != m_finalMessages.end() && found->generation == generation ? &*found : nullptr;
}

std::optional<quint64> LiveResponseMessages::claimFinalMessage(const QString& chatID,
                                                               const QString& replyText) {
    if (const auto held = m_held.find(chatID);
        held != m_held.end() && !held->claimed && repeatsFinalText(replyText, held->text)) {
        held->claimed = true;
        return held->generation;
    }
    const auto found = m_finalMessages.find(chatID);
    if (found == m_finalMessages.end() || found->takeOver != FinalMessage::TakeOver::none ||
        !repeatsFinalText(replyText, found->text))
        return std::nullopt;
    found->takeOver = FinalMessage::TakeOver::claimed;
    return found->generation;
}

std::optional<qint64> LiveResponseMessages::completeFinalMessageTakeOver(const QString& chatID,
                                                                         quint64 claim) {
    if (const auto held = m_held.find(chatID); held != m_held.end() && held->generation == claim) {
        m_held.erase(held); // never posted: the reply is the answer's one message
        return std::nullopt;
    }
    FinalMessage* final = finalMessage(chatID, claim);
    if (!final)
        return std::nullopt;
    if (const auto messageID = final->messageID) {
        m_finalMessages.remove(chatID);
        return messageID;
    }
    final->takeOver = FinalMessage::TakeOver::done;
    return std::nullopt;
}

void LiveResponseMessages::releaseFinalMessage(QString token, const QString& chatID, quint64 claim) {
    if (const auto held = m_held.find(chatID); held != m_held.end() && held->generation == claim) {
        held->claimed = false;
        releaseHeld(std::move(token), chatID); // goes on by itself
        return;
    }
    if (FinalMessage* final = finalMessage(chatID, claim))
        final->takeOver = FinalMessage::TakeOver::none;
}

QCoro::Task<void> LiveResponseMessages::resendAsNewMessage(QString token, QString chatID) {
    QPointer<LiveResponseMessages> self(this);
    TelegramLiveMessage& live = m_front.chat(chatID).liveResponse();
    const auto text = live.pendingText() ? live.pendingText() : live.text();
    if (!text || text->trimmed().isEmpty())
        co_return;
    endUpdateTask(chatID, std::nullopt);
    live.cancelUpdate();
    const bool adopted = live.isAdopted();
    const auto messageID = live.takeMessageID();
    if (messageID && !adopted) {
        co_await m_front.botAPI->deleteMessage(token, chatID, *messageID);
        if (!self)
            co_return;
    }
    m_front.chat(chatID).liveResponse().forgetText();
    co_await sendLive(token, chatID, *text);
}

QCoro::Task<void> LiveResponseMessages::sendPlain(QString token, QString chatID, QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    co_await m_front.botAPI->sendMessage(token, chatID, cappedText(trimmed));
}

void LiveResponseMessages::recordPendingFileChange(const BridgeFileChangeSummary& change,
                                                   const QString& chatID) {
    m_front.chat(chatID).recordFileChange(change);
}

QCoro::Task<void> LiveResponseMessages::flushPendingFileChangeSummary(QString token, QString chatID) {
    const auto changes = m_front.chat(chatID).takePendingFileChanges();
    if (changes.isEmpty())
        co_return;
    const QString text = pendingFileChangeSummaryText(changes.values());
    if (text.isEmpty())
        co_return;
    co_await m_front.botAPI->sendMessage(token, chatID, cappedText(text));
}

void LiveResponseMessages::deleteInBackground(QString token, QString chatID, qint64 messageID) {
    [](QPointer<LiveResponseMessages> self, QString token, QString chatID,
       qint64 messageID) -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await self->m_front.botAPI->deleteMessage(token, chatID, messageID);
    }(this, std::move(token), std::move(chatID), messageID);
}

void LiveResponseMessages::endUpdateTask(const QString& chatID, std::optional<quint64> generation) {
    if (generation && m_taskGeneration.value(chatID) != *generation)
        return;
    m_taskGeneration.remove(chatID);
    m_front.chat(chatID).liveResponse().endUpdateTask();
}

} // namespace corvane
