#include "Runtime/Delivery/LiveResponseMessages.h"

#include "Platform/OwnedSleep.h"
#include "Process/TruncatedText.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/KnownChatMessages.h"
#include "Runtime/Base/ReleaseFromEventLoop.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Telegram/FileChangeSummaryText.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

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

// Telegram's words for a deletion of a message that is not there any more.
bool deletionTargetIsGone(const TelegramBotAPIError& error) {
    const QString description = error.description().toLower();
    return description.contains(QLatin1String("message to delete not found")) ||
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

LiveResponseMessages::LiveResponseMessages(TelegramFrontAdapter& front, ChatOutbox& outbox, QObject* parent)
    : QObject(parent), m_front(front), m_outbox(outbox) {
    // Heard from the event loop, not inside the outbox's own steps.
    connect(
        &m_outbox, &ChatOutbox::liveSendFateUnknown, this,
        [this](const QString& token, const QString& chatID, const QString& text,
               std::optional<qint64> newestBefore, std::optional<qint64> answering) {
            // Nothing known below it: every earlier message of the bot in the chat could be taken for it,
            // so the "..." stays rather than a guess rewrites one of them.
            if (!newestBefore && !answering)
                return;
            // A program of the bot that ran beside this one and has ended since told what it made there.
            if (newestBefore) {
                const QHash<QString, qint64> known = KnownChatMessages::read(token).chats;
                if (const auto told = known.constFind(chatID); told != known.cend())
                    newestBefore = std::max(*newestBefore, *told);
            }
            auto lost = std::make_shared<LostLive>();
            lost->token = token;
            lost->chatID = chatID;
            lost->text = text;
            lost->newestBefore = newestBefore;
            lost->answering = answering;
            m_lost.append(lost);
        },
        Qt::QueuedConnection);
    connect(&m_outbox, &ChatOutbox::messageMade, this, &LiveResponseMessages::lookForLost,
            Qt::QueuedConnection);
}

void LiveResponseMessages::lookForLost(const QString& token, const QString& chatID, qint64 madeID) {
    // A copy: the step each look starts may take it out of the list at once.
    const QList<LostPointer> lostNow = m_lost;
    for (const LostPointer& lost : lostNow) {
        if (lost->looking || lost->chatID != chatID || lost->token != token)
            continue;
        const qint64 floor = std::max(lost->newestBefore.value_or(0), lost->answering.value_or(0));
        // A message made before the lost one was sent tells nothing of where it is.
        if (madeID <= floor)
            continue;
        const qint64 from = std::max(lost->lookFrom.value_or(floor + 1), madeID - lostLookSpan);
        QList<qint64> candidates;
        for (qint64 id = std::max<qint64>(from, 1); id < madeID; ++id)
            if (!m_outbox.madeMessage(token, chatID, id))
                candidates.append(id);
        lost->lookFrom = std::max(lost->lookFrom.value_or(0), madeID + 1);
        ++lost->rounds;
        lost->looking = true;
        findLost(QPointer<LiveResponseMessages>(this), lost, candidates); // goes on by itself
    }
}

QCoro::Task<void> LiveResponseMessages::findLost(QPointer<LiveResponseMessages> self, LostPointer lost,
                                                 QList<qint64> candidates) {
    const auto working = countWork(self);
    bool found = false;
    // The test below rewrites a message of the bot that does not hold the lost text: one another program
    // of the bot made in the chat would lose its text. With such a program about, a "..." left in the chat
    // is the lesser harm.
    bool stop = self->m_outbox.othersOfTheBotRun(lost->token);
    for (const qint64 id : std::as_const(candidates)) {
        if (stop)
            break;
        // The same text again changes nothing in the message that holds it: Telegram says so, and of no
        // other message (one the bot cannot edit, or one that is not there).
        auto asking = self->m_front.botAPI->editMessageText(lost->token, lost->chatID, id, lost->text);
        const auto asked = co_await std::move(asking);
        if (!self)
            co_return;
        if (asked) {
            // Another message of the bot, unknown here, now says what the lost one did: no more guesses.
            stop = true;
            break;
        }
        if (asked.error().description().toLower().contains(QLatin1String("message is not modified"))) {
            found = true;
            auto deleting = self->m_outbox.deleteMessage(lost->token, lost->chatID, id, endedText);
            co_await std::move(deleting);
            if (!self)
                co_return;
            break;
        }
        if (asked.error().isPassing()) {
            stop = true;
            break;
        }
    }
    lost->looking = false;
    if (found || stop || lost->rounds >= lostLookRounds)
        self->m_lost.removeAll(lost);
}

LiveResponseMessages::~LiveResponseMessages() {
    // The calls under way end unannounced now, so the tasks waiting for a turn or for posts to settle are
    // let go: from the event loop, as no delivery may go on while the runtime is half torn down.
    QList<OneShot<bool>> waiting;
    for (const RunPointer& run : std::as_const(m_runs)) {
        for (const auto& each : std::exchange(run->waitingToCall, {}))
            waiting.append(each);
        waiting.append(std::exchange(run->settling, {}));
    }
    releaseFromEventLoop(std::move(waiting), false);
}

QString LiveResponseMessages::cappedText(const QString& text) {
    return telegramMessageText(telegramSafeResponseText(text), liveTextLimit);
}

quint64 LiveResponseMessages::beginRun(const QString& chatID) {
    auto run = std::make_shared<Run>();
    run->number = m_nextRun++;
    run->chatID = chatID;
    m_runs.insert(run->number, run);
    m_chatRuns[chatID].append(run->number);
    return run->number;
}

LiveResponseMessages::RunPointer LiveResponseMessages::findRun(quint64 number) const {
    return m_runs.value(number);
}

QList<LiveResponseMessages::RunPointer> LiveResponseMessages::chatRuns(const QString& chatID) const {
    QList<RunPointer> runs;
    for (const quint64 number : m_chatRuns.value(chatID))
        if (const RunPointer run = m_runs.value(number))
            runs.append(run);
    return runs;
}

LiveResponseMessages::RunPointer LiveResponseMessages::runFor(const QString& token, const QString& chatID,
                                                              quint64 number) {
    RunPointer run;
    if (number != 0) {
        run = findRun(number);
        if (!run) {
            // A run that is over and forgotten: whatever comes for it now is shown nowhere.
            run = std::make_shared<Run>();
            run->chatID = chatID;
            run->open = false;
            run->retired = true;
            return run;
        }
    } else if (const QList<RunPointer> runs = chatRuns(chatID); !runs.isEmpty()) {
        run = runs.last();
    }
    if (!run) {
        run = findRun(beginRun(chatID));
        run->outsideRun = true;
    }
    if (!token.isEmpty())
        run->token = token;
    return run;
}

void LiveResponseMessages::dropIfDone(const RunPointer& run) {
    // A final message that a reply claimed stays known until the reply has taken its place.
    const bool claimed = run->final && run->final->takeOver == FinalMessage::TakeOver::claimed;
    if (run->open || !run->retired || run->calling || run->posting > 0 || run->held || claimed)
        return;
    m_runs.remove(run->number);
    if (const auto chat = m_chatRuns.find(run->chatID); chat != m_chatRuns.end()) {
        chat->removeAll(run->number);
        if (chat->isEmpty())
            m_chatRuns.erase(chat);
    }
}

QCoro::Task<bool> LiveResponseMessages::takeTurn(QPointer<LiveResponseMessages> self, RunPointer run) {
    while (run->calling) {
        OneShot<bool> turn;
        run->waitingToCall.push_back(turn);
        const std::optional<bool> given = co_await std::move(turn);
        if (!self || !given || !*given)
            co_return false;
    }
    run->calling = true;
    co_return true;
}

std::optional<QCoro::Task<void>> LiveResponseMessages::earlierThanNow(const Run& run) {
    // Once the run is over, what it still posts is posted for its reply (which may be what waits) or for
    // the wait for one, and goes in the reply's place.
    if (!run.after || !run.open)
        return std::nullopt;
    return run.after();
}

QCoro::Task<bool> LiveResponseMessages::earlierSent(QPointer<LiveResponseMessages> self, RunPointer run,
                                                    std::optional<QCoro::Task<void>> earlier) {
    if (!earlier)
        co_return static_cast<bool>(self);
    // The turn waits meanwhile for what must reach the chat first (an earlier run's reply behind the
    // window's copies), and such a copy, which may wait for the chat's posts, leaves this turn alone.
    const bool wasWaiting = std::exchange(run->waitingForEarlier, true);
    const auto earlierIn = qScopeGuard([run, wasWaiting] { run->waitingForEarlier = wasWaiting; });
    co_await std::move(*earlier);
    co_return static_cast<bool>(self);
}

void LiveResponseMessages::endTurn(Run& run) {
    run.calling = false;
    if (run.waitingToCall.empty())
        return;
    const OneShot<bool> next = run.waitingToCall.front();
    run.waitingToCall.pop_front();
    next.fulfil(true);
}

void LiveResponseMessages::postsDone(Run& run) {
    if (--run.posting > 0)
        return;
    run.posting = 0;
    for (const auto& settled : std::exchange(run.settling, {}))
        settled.fulfil(true);
}

bool LiveResponseMessages::isIdle() const {
    if (m_working > 0)
        return false;
    for (const RunPointer& run : m_runs)
        if (run->calling || run->posting > 0)
            return false;
    return true;
}

std::optional<qint64> LiveResponseMessages::liveMessageID(const QString& chatID) const {
    const QList<RunPointer> runs = chatRuns(chatID);
    return runs.isEmpty() ? std::nullopt : runs.last()->messageID;
}

std::optional<QString> LiveResponseMessages::liveText(const QString& chatID) const {
    const QList<RunPointer> runs = chatRuns(chatID);
    return runs.isEmpty() || !runs.last()->messageID ? std::nullopt : runs.last()->shownText;
}

std::shared_ptr<void> LiveResponseMessages::countWork(QPointer<LiveResponseMessages> self) {
    ++self->m_working;
    return std::shared_ptr<void>(nullptr, [self](void*) {
        if (self)
            --self->m_working;
    });
}

QCoro::Task<void> LiveResponseMessages::start(QString token, QString chatID,
                                              std::optional<qint64> replyToMessageID,
                                              CancellationFlag runEnded,
                                              std::function<QCoro::Task<void>()> after, quint64 run) {
    const RunPointer pointer = runFor(token, chatID, run);
    if (!pointer->outsideRun)
        pointer->after = after;
    return startRun(QPointer<LiveResponseMessages>(this), pointer, replyToMessageID, std::move(runEnded),
                    std::move(after));
}

QCoro::Task<void> LiveResponseMessages::startRun(QPointer<LiveResponseMessages> self, RunPointer run,
                                                 std::optional<qint64> replyToMessageID,
                                                 CancellationFlag runEnded,
                                                 std::function<QCoro::Task<void>()> after) {
    const auto working = countWork(self);
    // The turn is the run's before anything is awaited: its progress, its notices and its end all wait for
    // the live message rather than go beside it or ahead of it.
    if (!co_await takeTurn(self, run))
        co_return;
    const auto turn = qScopeGuard([run] { endTurn(*run); });
    // Until its first message goes, the run's turn waits for what must reach the chat before it, and a
    // copy in the window's queue may wait for that: such a copy leaves this turn alone.
    run->waitingForEarlier = true;
    const auto earlierIn = qScopeGuard([run] { run->waitingForEarlier = false; });
    if (after) {
        auto waiting = after();
        co_await std::move(waiting);
        if (!self)
            co_return;
    }
    // What an earlier run of the chat held back and no reply took is shown before anything of this run.
    // A later run's message comes after this one's, and waits for its own reply.
    for (const RunPointer& earlier : self->chatRuns(run->chatID)) {
        if (earlier == run)
            break;
        if (earlier->open || !earlier->held || earlier->held->claimed)
            continue;
        auto releasing = releaseHeldOf(self, earlier);
        co_await std::move(releasing);
        if (!self)
            co_return;
    }
    run->waitingForEarlier = false;
    if (runEnded.isCancelled() || !run->open || run->retired)
        co_return;
    // Outside any run a start begins anew: what came before it is no reply's to take over any more.
    if (run->outsideRun)
        run->final.reset();
    if (run->messageID) {
        // Shown again from the start (a live message used outside a run): the one there goes.
        auto removing = removeLiveNow(self, run);
        co_await std::move(removing);
        if (!self)
            co_return;
    }
    const QString text = cappedText(run->pendingText.value_or(QStringLiteral("...")));
    run->startOnItsWay = true;
    const auto landed = qScopeGuard([run] { run->startOnItsWay = false; });
    auto sending = sendLiveNow(self, run, text, replyToMessageID);
    co_await std::move(sending);
}

QCoro::Task<void> LiveResponseMessages::sendLiveNow(QPointer<LiveResponseMessages> self, RunPointer run,
                                                    QString text, std::optional<qint64> replyToMessageID) {
    OutboxPiece piece;
    piece.chatID = run->chatID;
    piece.text = text;
    piece.replyTo = replyToMessageID;
    piece.live = true;
    const quint64 number = self->m_outbox.queue(run->token, std::move(piece));
    run->sendingPiece = number;
    auto waiting = self->m_outbox.outcome(number);
    const auto sent = co_await std::move(waiting);
    if (!self)
        co_return;
    if (run->sendingPiece == number)
        run->sendingPiece.reset();
    if (!sent || !sent->message)
        co_return;
    run->messageID = sent->message->messageID;
    run->shownText = text;
    // Should the program end without ending the message (kill -9), the next one ends it.
    run->guardPiece = self->m_outbox.guardLiveMessage(run->token, run->chatID, *run->messageID, endedText);
}

QCoro::Task<bool> LiveResponseMessages::removeLiveNow(QPointer<LiveResponseMessages> self, RunPointer run) {
    const auto messageID = run->messageID;
    if (!messageID)
        co_return true;
    // Once the run is over the message must not keep saying that the agent works: one Telegram will not
    // delete says that the run has ended instead (nothing more can be done for one it neither deletes nor
    // edits). While the run works it stays its live one, to go at the run's end.
    const bool over = !run->open || run->outsideRun;
    const QString orElse = over && run->shownText != endedText ? endedText : QString();
    // The deletion queued now takes the place of the one held for a later program.
    if (const auto guard = std::exchange(run->guardPiece, std::nullopt))
        self->m_outbox.withdraw(*guard);
    auto deleting = self->m_outbox.deleteMessage(run->token, run->chatID, *messageID, orElse, run->obsolete);
    auto deleted = co_await std::move(deleting);
    if (!self)
        co_return false;
    const bool gone = deleted || deletionTargetIsGone(deleted.error());
    if ((gone || over) && run->messageID == messageID) {
        run->messageID.reset();
        run->shownText.reset();
    } else if (run->messageID == messageID && !run->guardPiece) {
        // It stays the run's live message: a later program still ends it.
        run->guardPiece = self->m_outbox.guardLiveMessage(run->token, run->chatID, *messageID, endedText);
    }
    co_return gone;
}

void LiveResponseMessages::scheduleUpdate(QString token, QString chatID, QString text, quint64 number) {
    const RunPointer run = runFor(token, chatID, number);
    if (text.trimmed().isEmpty() || !run->open || run->retired)
        return;
    run->pendingText = cappedText(text);
    run->lastProgress = cappedText(text);
    runDelayedFlush(QPointer<LiveResponseMessages>(this), run, ++run->flushGeneration);
}

QCoro::Task<void> LiveResponseMessages::runDelayedFlush(QPointer<LiveResponseMessages> self, RunPointer run,
                                                        quint64 generation) {
    co_await sleepUnlessGone(*self, self->m_updateDelay);
    // A later schedule, the run's end or a final message took the update over: this one has nothing to do.
    if (!self || run->flushGeneration != generation)
        co_return;
    co_await flushRun(self, run);
}

QCoro::Task<void> LiveResponseMessages::flush(QString token, QString chatID, quint64 run) {
    return flushRun(QPointer<LiveResponseMessages>(this), runFor(token, chatID, run));
}

QCoro::Task<void> LiveResponseMessages::flushRun(QPointer<LiveResponseMessages> self, RunPointer run) {
    const auto working = countWork(self);
    // Behind the live message still on its way, if any: the progress goes into it rather than beside it.
    if (!co_await takeTurn(self, run))
        co_return;
    const auto turn = qScopeGuard([run] { endTurn(*run); });
    const auto pending = std::exchange(run->pendingText, std::nullopt);
    if (!pending || !run->open || run->retired)
        co_return;
    if (const auto messageID = run->messageID) {
        run->editing = true;
        auto editing =
            self->m_outbox.editMessageText(run->token, run->chatID, *messageID, *pending, std::nullopt, true);
        auto edited = co_await std::move(editing);
        if (!self)
            co_return;
        run->editing = false;
        // The run ended while the edit travelled, and its end went ahead of it: the message is that end's.
        if (run->finishing || run->retired)
            co_return;
        if (edited) {
            run->shownText = *pending;
            co_return;
        }
        // Any refusal but a message that is gone keeps the message as it is.
        if (!editTargetIsGone(edited.error()))
            co_return;
        // A message Telegram no longer lets us edit may still be in the chat: it goes, so that no stale
        // progress stays behind the new live message.
        auto removing = removeLiveNow(self, run);
        co_await std::move(removing);
        if (!self)
            co_return;
        run->messageID.reset();
        run->shownText.reset();
        if (!run->open || run->retired)
            co_return;
    }
    auto sending = sendLiveNow(self, run, *pending);
    co_await std::move(sending);
}

QCoro::Task<void> LiveResponseMessages::replaceWithFinal(QString token, QString chatID, QString text,
                                                         quint64 run) {
    return postFinal(QPointer<LiveResponseMessages>(this), runFor(token, chatID, run), std::move(text));
}

QCoro::Task<void> LiveResponseMessages::postFinal(QPointer<LiveResponseMessages> self, RunPointer run,
                                                  QString text, bool inTurn) {
    const auto working = countWork(self);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    // Known before anything is awaited: the run may end, and its reply be delivered, while this waits.
    const quint64 generation = self->m_nextClaim++;
    run->final = FinalMessage{trimmed, std::nullopt, FinalMessage::TakeOver::none, generation};
    // The whole message is known now: the progress still to be written is only its beginning.
    ++run->flushGeneration;
    run->pendingText.reset();
    // What must reach the chat before it is what must be there now, while the run says it: not what the
    // run's own reply, made while this waits for its turn, adds.
    std::optional<QCoro::Task<void>> earlier = inTurn ? std::nullopt : earlierThanNow(*run);
    // In the chat's outbox from now on, held until its turn comes, in the place of the moment the run
    // says it: a kill while it waits for its turn (behind the run's live message, behind a window's
    // earlier copies) loses nothing, and nothing queued meanwhile goes above it at the next start.
    std::optional<quint64> placed;
    std::optional<QCoro::Task<std::optional<ChatOutbox::Outcome>>> placedEnd;
    if (!inTurn) {
        OutboxPiece piece;
        piece.chatID = run->chatID;
        piece.text = cappedText(trimmed);
        piece.held = true;
        placed = self->m_outbox.queue(run->token, std::move(piece));
        placedEnd = self->m_outbox.outcome(*placed);
        run->final->placed = placed;
    }
    // Not posted after all: it does not stay for a later program either.
    auto unplaced = qScopeGuard([self, placed] {
        if (self && placed)
            self->m_outbox.withdraw(*placed);
    });
    if (!inTurn && !co_await takeTurn(self, run))
        co_return;
    if (!inTurn && !co_await earlierSent(self, run, std::move(earlier))) {
        endTurn(*run);
        co_return;
    }
    // On its way from now on; not before, as what the turn waits for (a window's copies) may itself wait
    // for the chat's posts to settle. The run's own end waits for the turn behind it anyway.
    ++run->posting;
    const auto posted = qScopeGuard([self, run, inTurn] {
        if (!inTurn)
            endTurn(*run);
        postsDone(*run);
        if (self)
            self->dropIfDone(run);
    });
    const auto isMine = [run, generation] { return run->final && run->final->generation == generation; };
    run->pendingText.reset();
    if (run->messageID) {
        auto removing = removeLiveNow(self, run);
        co_await std::move(removing);
        if (!self)
            co_return;
    }
    if (isMine() && run->final->takeOver == FinalMessage::TakeOver::done) {
        run->final.reset(); // the reply is in the chat already
        co_return;
    }
    std::optional<qint64> sentID;
    if (placed) {
        unplaced.dismiss();
        self->m_outbox.release({*placed});
        const std::optional<ChatOutbox::Outcome> ended = co_await std::move(*placedEnd);
        if (!self)
            co_return;
        if (ended && ended->kind == ChatOutbox::Outcome::Kind::taken && ended->message)
            sentID = ended->message->messageID;
    } else {
        auto sending = self->sendRetried(run->token, run->chatID, cappedText(trimmed));
        auto sent = co_await std::move(sending);
        if (!self)
            co_return;
        if (sent && *sent)
            sentID = (*sent)->messageID;
    }
    // Without its record (a newer final message replaced it) the message stays as progress.
    if (!isMine())
        co_return;
    if (!sentID) {
        run->final.reset();
        co_return;
    }
    if (run->final->takeOver == FinalMessage::TakeOver::done) {
        run->final.reset(); // the reply went out while this message was on its way
        auto deleting = self->m_outbox.deleteMessage(run->token, run->chatID, *sentID);
        co_await std::move(deleting);
        co_return;
    }
    run->final->messageID = sentID;
}

void LiveResponseMessages::hold(QString token, QString chatID, QString text, quint64 number) {
    const RunPointer run = runFor(token, chatID, number);
    const QString trimmed = text.trimmed();
    // After the run's end its reply carries what the agent said.
    if (trimmed.isEmpty() || !run->open)
        return;
    // The whole message is known now: the progress text still to be written is only its beginning.
    ++run->flushGeneration;
    run->pendingText.reset();
    if (run->held && !run->held->claimed) {
        const QString shown = run->held->text;
        run->held.reset();
        // A message that goes on from the one held before it is that message grown (an answer the agent
        // paused in): the beginning never goes out on its own.
        if (!trimmed.simplified().startsWith(shown.simplified()))
            postFinal(QPointer<LiveResponseMessages>(this), run, shown); // goes on by itself
    }
    run->held = HeldMessage{trimmed, m_nextClaim++, false, run->lastProgress};
}

void LiveResponseMessages::scheduleAfterHeld(QString token, QString chatID, QString text, quint64 number) {
    const RunPointer run = runFor(token, chatID, number);
    if (text.trimmed().isEmpty() || !run->open)
        return;
    if (run->held && !run->held->claimed && run->held->progressBefore != cappedText(text))
        releaseHeldOf(QPointer<LiveResponseMessages>(this), run); // goes on by itself
    scheduleUpdate(std::move(token), std::move(chatID), std::move(text), run->number);
}

QCoro::Task<void> LiveResponseMessages::releaseHeldOf(QPointer<LiveResponseMessages> self, RunPointer run) {
    if (!run->held || run->held->claimed)
        co_return;
    const QString text = std::exchange(run->held, std::nullopt)->text;
    co_await postFinal(self, run, text);
}

QCoro::Task<void> LiveResponseMessages::releaseHeld(QString token, QString chatID, quint64 number) {
    const RunPointer run = number != 0 ? findRun(number) : nullptr;
    if (!run) {
        co_await releaseHeld(std::move(token), std::move(chatID));
        co_return;
    }
    co_await releaseHeldOf(QPointer<LiveResponseMessages>(this), run);
}

QCoro::Task<void> LiveResponseMessages::releaseHeld(QString token, QString chatID) {
    QPointer<LiveResponseMessages> self(this);
    for (const RunPointer& run : chatRuns(chatID)) {
        if (!run->held || run->held->claimed || (run->open && !run->outsideRun))
            continue;
        if (!token.isEmpty() && run->token.isEmpty())
            run->token = token;
        // Its turn waits for what must reach the chat first, this answer perhaps among it: its message
        // comes after that, and waits for its own reply (or the wait for one) as any run's does.
        if (run->waitingForEarlier)
            continue;
        auto releasing = releaseHeldOf(self, run);
        co_await std::move(releasing);
        if (!self)
            co_return;
    }
}

QCoro::Task<void> LiveResponseMessages::postsSettled(QString chatID) {
    QPointer<LiveResponseMessages> self(this);
    for (const RunPointer& run : chatRuns(chatID)) {
        while (self && run->posting > 0) {
            OneShot<bool> settled;
            run->settling.append(settled);
            co_await std::move(settled);
        }
    }
}

QCoro::Task<void> LiveResponseMessages::sendNotice(QString token, QString chatID, QString text,
                                                   quint64 number) {
    QPointer<LiveResponseMessages> self(this);
    const RunPointer run = runFor(token, chatID, number);
    // What the agent said before the notice goes first, in the same turn: nothing of the run (its reply's
    // taking over of the live message included) comes between the two.
    QString held;
    if (run->held && !run->held->claimed)
        held = std::exchange(run->held, std::nullopt)->text;
    const auto working = countWork(self);
    std::optional<QCoro::Task<void>> earlier = earlierThanNow(*run);
    if (!co_await takeTurn(self, run))
        co_return;
    {
        const auto turn = qScopeGuard([run] { endTurn(*run); });
        if (!co_await earlierSent(self, run, std::move(earlier)))
            co_return;
        if (!held.isEmpty()) {
            auto posting = postFinal(self, run, held, true);
            co_await std::move(posting);
            if (!self)
                co_return;
        }
        auto summary = flushPendingFileChangeSummary(run->token, run->chatID);
        co_await std::move(summary);
        if (!self)
            co_return;
        auto notice = sendPlain(run->token, run->chatID, std::move(text));
        co_await std::move(notice);
        if (!self)
            co_return;
    }
    auto moving = resendAsNewMessage(run->token, run->chatID, run->number);
    co_await std::move(moving);
}

void LiveResponseMessages::endRun(QString token, QString chatID, quint64 number) {
    endRunAfter(std::move(token), std::move(chatID), number, m_replyWait);
}

void LiveResponseMessages::endRunWithoutReply(QString token, QString chatID, quint64 number, bool obsolete) {
    if (const RunPointer run = findRun(number); run && run->open && run->chatID == chatID)
        run->obsolete = obsolete;
    endRunAfter(std::move(token), std::move(chatID), number, std::chrono::milliseconds(0));
}

void LiveResponseMessages::endRunAfter(QString token, QString chatID, quint64 number,
                                       std::chrono::milliseconds replyWait) {
    const RunPointer run = findRun(number);
    if (!run || !run->open || run->chatID != chatID)
        return;
    if (!token.isEmpty())
        run->token = token;
    run->open = false;
    ++run->flushGeneration;
    run->pendingText.reset();
    const std::optional<quint64> heldGeneration =
        run->held && !run->held->claimed ? std::optional<quint64>(run->held->generation) : std::nullopt;
    awaitReply(QPointer<LiveResponseMessages>(this), run, heldGeneration, replyWait);
}

void LiveResponseMessages::awaitReply(QPointer<LiveResponseMessages> self, RunPointer run,
                                      std::optional<quint64> heldGeneration, std::chrono::milliseconds wait) {
    if (!self)
        return;
    QTimer::singleShot(wait, self.data(), [self, run, heldGeneration, wait] {
        // The reply of a run whose turn still waits for earlier messages (a window's copies) is behind
        // them too: the wait counts from when they are in.
        if (run->waitingForEarlier && wait.count() > 0) {
            awaitReply(self, run, heldGeneration, wait);
            return;
        }
        if (heldGeneration && run->held && run->held->generation == *heldGeneration && !run->held->claimed)
            releaseHeldOf(self, run); // goes on by itself; a claimed message stays for its reply
        finishLive(self, run);        // goes on by itself, after the held message
    });
}

QCoro::Task<void> LiveResponseMessages::finishLive(QPointer<LiveResponseMessages> self, RunPointer run) {
    const auto working = countWork(self);
    if (run->retired || run->finishing)
        co_return;
    // A live message still waiting in the outbox is never sent: its run is over.
    if (run->sendingPiece && self->m_outbox.withdraw(*run->sendingPiece))
        run->sendingPiece.reset();
    // A progress edit still travelling (a slow network, a stalled call) does not hold up the end: the
    // message goes now, and the edit, when it comes back, finds it ended.
    const bool pastTheEdit = run->calling && run->editing;
    if (!pastTheEdit && !co_await takeTurn(self, run))
        co_return;
    {
        const auto turn = qScopeGuard([run, pastTheEdit] {
            if (!pastTheEdit)
                endTurn(*run);
        });
        if (!run->retired && !run->finishing) {
            run->finishing = true;
            run->pendingText.reset();
            auto removing = removeLiveNow(self, run);
            co_await std::move(removing);
            if (!self)
                co_return;
            run->finishing = false;
            run->retired = true;
        }
    }
    self->dropIfDone(run);
}

QCoro::Task<void> LiveResponseMessages::retireForAnswer(QString token, QString chatID) {
    QPointer<LiveResponseMessages> self(this);
    for (const RunPointer& run : chatRuns(chatID)) {
        // A run still at work keeps its live message: this answers something else typed meanwhile, and
        // goes below it.
        if (run->retired || (run->open && !run->outsideRun))
            continue;
        if (!token.isEmpty())
            run->token = token;
        run->open = false;
        ++run->flushGeneration;
        // A live message still on its way is ended as soon as it lands, and one whose turn waits for earlier
        // messages (this answer among them) in that turn: the answer does not wait for either.
        if (run->startOnItsWay || run->waitingForEarlier) {
            finishLive(self, run); // goes on by itself
            continue;
        }
        auto finishing = finishLive(self, run);
        co_await std::move(finishing);
        if (!self)
            co_return;
    }
}

void LiveResponseMessages::endEveryRun() {
    QPointer<LiveResponseMessages> self(this);
    // A copy: a run that has nothing left to do is forgotten as it ends.
    const QList<RunPointer> runs = m_runs.values();
    for (const RunPointer& run : runs) {
        run->open = false;
        ++run->flushGeneration;
        run->pendingText.reset();
        // What the agent said goes to the chat: its run's reply will not come any more.
        if (run->held && !run->held->claimed)
            releaseHeldOf(self, run); // goes on by itself
        finishLive(self, run);        // goes on by itself, after the held message
    }
}

std::optional<quint64> LiveResponseMessages::claimFinalMessage(const QString& chatID,
                                                               const QString& replyText,
                                                               std::optional<quint64> replying) {
    const QList<RunPointer> runs = chatRuns(chatID);
    for (auto it = runs.crbegin(); it != runs.crend(); ++it) {
        Run& run = **it;
        if (replying && run.number != *replying)
            continue;
        // A run still at work is no reply's yet: what it holds waits for its own.
        if (run.open && !run.outsideRun)
            continue;
        if (run.held && !run.held->claimed && repeatsFinalText(replyText, run.held->text)) {
            run.held->claimed = true;
            return run.held->generation;
        }
        if (run.final && run.final->takeOver == FinalMessage::TakeOver::none &&
            repeatsFinalText(replyText, run.final->text) && !run.held && run.final->placed &&
            m_outbox.isWaiting(*run.final->placed)) {
            // Still waiting for its turn: it never goes, so that no program after this one sends it beside
            // the reply. It is held for the reply from now on, as a message the run kept back is (and its
            // post, told it went nowhere, leaves it so).
            const quint64 placed = *run.final->placed;
            run.held = HeldMessage{run.final->text, run.final->generation, true, QString()};
            run.final.reset();
            m_outbox.withdraw(placed);
            return run.held->generation;
        }
        if (run.final && run.final->takeOver == FinalMessage::TakeOver::none &&
            repeatsFinalText(replyText, run.final->text)) {
            run.final->takeOver = FinalMessage::TakeOver::claimed;
            return run.final->generation;
        }
    }
    return std::nullopt;
}

std::optional<qint64> LiveResponseMessages::completeFinalMessageTakeOver(const QString& chatID,
                                                                         quint64 claim) {
    for (const RunPointer& run : chatRuns(chatID)) {
        if (run->held && run->held->generation == claim) {
            run->held.reset(); // never posted: the reply is the answer's one message
            dropIfDone(run);
            return std::nullopt;
        }
        if (run->final && run->final->generation == claim) {
            if (const auto messageID = run->final->messageID) {
                run->final.reset();
                dropIfDone(run);
                return messageID;
            }
            run->final->takeOver = FinalMessage::TakeOver::done;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QString> LiveResponseMessages::claimedText(const QString& chatID, quint64 claim) const {
    for (const RunPointer& run : chatRuns(chatID)) {
        if (run->held && run->held->generation == claim)
            return run->held->text;
        if (run->final && run->final->generation == claim)
            return run->final->text;
    }
    return std::nullopt;
}

bool LiveResponseMessages::releaseFinalMessage(QString token, const QString& chatID, quint64 claim) {
    for (const RunPointer& run : chatRuns(chatID)) {
        if (run->held && run->held->generation == claim) {
            run->held->claimed = false;
            if (!token.isEmpty())
                run->token = token;
            releaseHeldOf(QPointer<LiveResponseMessages>(this), run); // goes on by itself
            return false;
        }
        if (run->final && run->final->generation == claim) {
            run->final->takeOver = FinalMessage::TakeOver::none;
            return run->final->messageID.has_value(); // a failed post forgets its record
        }
    }
    return false;
}

QCoro::Task<void> LiveResponseMessages::resendAsNewMessage(QString token, QString chatID, quint64 number) {
    QPointer<LiveResponseMessages> self(this);
    const RunPointer run = runFor(token, chatID, number);
    const auto working = countWork(self);
    if (!co_await takeTurn(self, run))
        co_return;
    const auto turn = qScopeGuard([run] { endTurn(*run); });
    const auto text = run->pendingText ? run->pendingText : run->shownText;
    if (!text || text->trimmed().isEmpty() || !run->open || run->retired)
        co_return;
    ++run->flushGeneration;
    run->pendingText.reset();
    if (run->messageID) {
        auto removing = removeLiveNow(self, run);
        const bool removed = co_await std::move(removing);
        if (!self || !removed)
            co_return; // it stays where it is rather than be shown twice
    }
    auto sending = sendLiveNow(self, run, *text);
    co_await std::move(sending);
}

QCoro::Task<void> LiveResponseMessages::sendPlain(QString token, QString chatID, QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        co_return;
    co_await sendRetried(std::move(token), std::move(chatID), cappedText(trimmed));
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
    co_await sendRetried(std::move(token), std::move(chatID), cappedText(text));
}

QCoro::Task<std::expected<std::optional<TelegramMessage>, TelegramBotAPIError>>
LiveResponseMessages::sendRetried(QString token, QString chatID, QString text) {
    return m_outbox.sendMessage(std::move(token), std::move(chatID), std::move(text));
}

} // namespace corvane
