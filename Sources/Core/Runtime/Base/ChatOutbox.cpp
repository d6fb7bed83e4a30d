#include "Runtime/Base/ChatOutbox.h"

#include "Runtime/Base/KnownChatMessages.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramRequestBodies.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QUuid>

#include <cmath>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// Telegram's words for a deletion of a message that is not there any more.
bool deletionTargetIsGone(const TelegramBotAPIError& error) {
    const QString description = error.description().toLower();
    return description.contains(QLatin1String("message to delete not found")) ||
           description.contains(QLatin1String("message_id_invalid"));
}

// An edit that changes nothing has nothing left to do.
bool editChangedNothing(const TelegramBotAPIError& error) {
    return error.description().toLower().contains(QLatin1String("message is not modified"));
}

std::optional<TelegramInlineKeyboardMarkup> markupOf(const OutboxPiece& piece) {
    if (piece.markup.isEmpty())
        return std::nullopt;
    return TelegramInlineKeyboardMarkup::fromJson(piece.markup);
}

TelegramBotAPIError outboxGone() {
    return TelegramBotAPIError::networkFailed(QStringLiteral("the program ended before Telegram took it"),
                                              false);
}

// Why a caller's piece did not reach the chat, when it did not: refused for good, or the outbox went first.
std::optional<TelegramBotAPIError> refusalOf(const std::optional<ChatOutbox::Outcome>& ended) {
    if (!ended)
        return outboxGone();
    if (ended->kind == ChatOutbox::Outcome::Kind::refused)
        return ended->error.value_or(outboxGone());
    return std::nullopt;
}

// Drops `waiting` from the event loop: whoever still waits on them resumes with nothing once the owner is
// gone, never inside its destructor.
template <typename T> void letGoFromEventLoop(QList<OneShot<T>> waiting) {
    if (waiting.isEmpty() || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiting = std::move(waiting)] { (void)waiting; },
        Qt::QueuedConnection);
}

} // namespace

ChatOutbox::ChatOutbox(TelegramBotAPI& api, QObject* parent)
    : QObject(parent), m_api(api), m_origin(QUuid::createUuid().toString(QUuid::Id128)) {}

ChatOutbox::~ChatOutbox() {
    keepKnown();
    // What a bot's files adopted here held has all gone where nothing of the bot waits: they go too.
    for (auto journal = m_journals.cbegin(); journal != m_journals.cend(); ++journal) {
        if (!journal.value()->holdsClaims())
            continue;
        const bool waits = std::any_of(m_chats.cbegin(), m_chats.cend(), [&](const ChatPointer& chat) {
            return chat->token == journal.key() && chat->waits();
        });
        if (!waits)
            journal.value()->settleAdopted();
    }
    QList<OneShot<Outcome>> outcomes;
    QList<OneShot<bool>> wakes;
    for (const ChatPointer& chat : std::as_const(m_chats)) {
        for (const auto* line : {&chat->entries, &chat->tidying})
            for (const EntryPointer& entry : *line)
                outcomes.append(std::exchange(entry->done, OneShot<Outcome>()));
        wakes.append(std::exchange(chat->wake, OneShot<bool>()));
        wakes.append(std::exchange(chat->turn, OneShot<bool>()));
    }
    letGoFromEventLoop(std::move(outcomes));
    letGoFromEventLoop(std::move(wakes));
}

QString ChatOutbox::chatKey(const QString& token, const QString& chatID) {
    return token.trimmed() + QLatin1Char('\n') + chatID;
}

ChatOutbox::ChatPointer ChatOutbox::chatFor(const QString& token, const QString& chatID) {
    ChatPointer& chat = m_chats[chatKey(token, chatID)];
    if (!chat) {
        chat = std::make_shared<Chat>();
        chat->token = token.trimmed();
        chat->chatID = chatID;
        chat->knownInDoubt = m_knownInDoubt.contains(chat->token);
    }
    return chat;
}

ChatOutbox::EntryPointer ChatOutbox::findEntry(quint64 number) const {
    return m_entries.value(number);
}

void ChatOutbox::index(Chat& chat, const EntryPointer& entry, bool older) {
    m_entries.insert(entry->piece.number, entry);
    m_identities.insert(entry->piece.identity);
    if (!entry->piece.messageID)
        return;
    std::deque<EntryPointer>& same = chat.byMessage[*entry->piece.messageID];
    if (older)
        same.push_front(entry);
    else
        same.push_back(entry);
}

void ChatOutbox::takeOut(Chat& chat, const EntryPointer& entry) {
    m_entries.remove(entry->piece.number);
    m_identities.remove(entry->piece.identity);
    if (entry->piece.messageID) {
        if (const auto same = chat.byMessage.find(*entry->piece.messageID); same != chat.byMessage.end()) {
            std::erase(*same, entry);
            if (same->empty())
                chat.byMessage.erase(same);
        }
    }
    // Most pieces leave from the front (taken) or the back (withdrawn just after they were queued).
    auto& entries = chat.lineOf(*entry);
    if (!entries.empty() && entries.front() == entry)
        entries.pop_front();
    else if (!entries.empty() && entries.back() == entry)
        entries.pop_back();
    else if (const auto at = std::find(entries.begin(), entries.end(), entry); at != entries.end())
        entries.erase(at);
}

std::optional<quint64> ChatOutbox::fold(Chat& chat, const OutboxPiece& piece) {
    if (!piece.messageID)
        return std::nullopt;
    // Only the edits and deletions of the same message, in the chat's order: whatever else waits.
    const std::deque<EntryPointer> sameMessage = chat.byMessage.value(*piece.messageID);
    // A held piece is not in the chat's order yet: nothing folds into it.
    if (piece.kind == OutboxPiece::Kind::edit) {
        for (const EntryPointer& entry : sameMessage) {
            if (entry->onItsWay || entry->piece.held)
                continue;
            // The message goes anyway: an edit of it has nothing to do.
            if (entry->piece.kind == OutboxPiece::Kind::deletion)
                return entry->piece.number;
            if (entry->piece.kind == OutboxPiece::Kind::edit) {
                entry->piece.text = piece.text;
                entry->piece.markup = piece.markup;
                entry->piece.live = entry->piece.live && piece.live;
                record(*entry);
                return entry->piece.number;
            }
        }
        return std::nullopt;
    }
    if (piece.kind != OutboxPiece::Kind::deletion)
        return std::nullopt;
    // Edits that wait for a message about to go are never made.
    QList<EntryPointer> dropped;
    std::optional<quint64> waitingDeletion;
    for (const EntryPointer& entry : sameMessage) {
        if (entry->onItsWay || entry->piece.held)
            continue;
        if (entry->piece.kind == OutboxPiece::Kind::edit)
            dropped.append(entry);
        else if (entry->piece.kind == OutboxPiece::Kind::deletion)
            waitingDeletion = entry->piece.number;
    }
    for (const EntryPointer& entry : dropped)
        finish(chat, entry, Outcome{Outcome::Kind::withdrawn, {}, {}, {}});
    return waitingDeletion;
}

quint64 ChatOutbox::queue(QString token, OutboxPiece piece) {
    adoptAbandoned(token);
    const ChatPointer chat = chatFor(token, piece.chatID);
    if (const auto folded = fold(*chat, piece)) {
        keepUp(chat->token);
        return *folded;
    }
    piece.number = m_nextNumber++;
    piece.identity = m_origin + QLatin1Char(':') + QString::number(piece.number);
    if (piece.kind == OutboxPiece::Kind::deletion && piece.messageID && !piece.madeAt)
        if (const auto made = chat->madeAt.constFind(*piece.messageID); made != chat->madeAt.cend())
            piece.madeAt = *made;
    auto entry = std::make_shared<Entry>();
    entry->piece = std::move(piece);
    entry->token = chat->token;
    chat->lineOf(*entry).push_back(entry);
    index(*chat, entry);
    record(*entry);
    keepUp(chat->token);
    if (goesAside(*chat, *entry)) {
        // Beside whatever the queue has on its way now.
        entry->onItsWay = true;
        emit sending(chat->chatID);
        tryAside(QPointer<ChatOutbox>(this), chat, entry); // goes on by itself
    } else {
        startDraining(chat);
        passTidying(*chat, *entry);
    }
    return entry->piece.number;
}

namespace {

qint64 wallClockNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Telegram lets a bot delete the messages it made for two days: an hour less leaves room for the clocks.
constexpr qint64 deletableFor =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(47)).count();

} // namespace

void ChatOutbox::noteMade(Chat& chat, qint64 messageID) {
    const qint64 now = wallClockNow();
    chat.made.emplace_back(messageID, now);
    chat.madeAt.insert(messageID, now);
    while (!chat.made.empty() &&
           (chat.made.size() > madeKept || now - chat.made.front().second >= deletableFor)) {
        if (chat.madeAt.value(chat.made.front().first) == chat.made.front().second)
            chat.madeAt.remove(chat.made.front().first);
        chat.made.pop_front();
    }
}

void ChatOutbox::finish(Chat& chat, EntryPointer entry, Outcome outcome) {
    takeOut(chat, entry);
    if (outcome.kind == Outcome::Kind::taken && outcome.message) {
        const qint64 made = outcome.message->messageID;
        noteMade(chat, made);
        chat.newestMade = std::max(chat.newestMade.value_or(made), made);
        // Made now, above whatever a program of the bot that is gone made in the chat.
        chat.newestKnown = std::max(chat.newestKnown.value_or(made), made);
        if (std::exchange(chat.knownInDoubt, false))
            chat.doubtEndedAt = made;
        emit messageMade(chat.token, chat.chatID, made);
    }
    if (outcome.kind == Outcome::Kind::taken && entry->refusedBefore) {
        // A deletion refused for good whose message now says something else: still a refusal.
        outcome.kind = Outcome::Kind::refused;
        outcome.error = entry->refusedBefore;
    }
    // On disk before anyone hears of it: whoever waited may go on to end the program.
    OutboxJournal& journal = journalFor(entry->token);
    noteWritten(journal, journal.done(entry->piece.number));
    if (journal.wantsRewrite())
        rewriteJournal(entry->token);
    entry->done.fulfil(std::move(outcome));
}

OutboxJournal& ChatOutbox::journalFor(const QString& token) {
    const QString key = token.trimmed();
    std::shared_ptr<OutboxJournal>& journal = m_journals[key];
    if (!journal)
        journal = std::make_shared<OutboxJournal>(key);
    return *journal;
}

void ChatOutbox::record(const Entry& entry, bool toBack) {
    OutboxJournal& journal = journalFor(entry.token);
    noteWritten(journal, journal.put(entry.piece, toBack));
}

void ChatOutbox::noteWritten(const OutboxJournal& journal, const std::expected<void, QString>& written) {
    m_keptOnDisk = !journal.isBroken();
    if (written && !m_toldElsewhere) {
        if (const auto elsewhere = journal.elsewhere()) {
            m_toldElsewhere = true;
            emit problem(
                QStringLiteral("What waits for Telegram cannot be kept in %1 (%2): it is kept in %3.")
                    .arg(elsewhere->wanted, elsewhere->reason, elsewhere->folder));
            emit keptElsewhere(elsewhere->wanted, elsewhere->folder, elsewhere->reason);
        }
    }
    if (written) {
        // What waits is on disk again: a later failure is told anew.
        if (m_keptOnDisk && journal.holdsAnything())
            m_toldNotKept = false;
        return;
    }
    if (m_toldNotKept)
        return;
    m_toldNotKept = true;
    m_rewriteAfter = Clock::now() + m_policy.firstWait;
    emit problem(QStringLiteral("What waits for Telegram cannot be kept on disk (%1): it is lost if the "
                                "program ends before Telegram takes it.")
                     .arg(written.error()));
    emit notKept(journal.folder(), written.error());
}

void ChatOutbox::keepUp(const QString& token) {
    OutboxJournal& journal = journalFor(token);
    if (!journal.isBroken() || Clock::now() < m_rewriteAfter)
        return;
    rewriteJournal(token);
}

void ChatOutbox::rewriteJournal(const QString& token) {
    const QString key = token.trimmed();
    QList<OutboxPiece> pieces;
    for (const ChatPointer& chat : std::as_const(m_chats))
        if (chat->token == key)
            for (const auto* line : {&chat->entries, &chat->tidying})
                for (const EntryPointer& entry : *line)
                    pieces.append(entry->piece);
    OutboxJournal& journal = journalFor(key);
    const auto written = journal.rewrite(pieces);
    // A journal that stays unwritable is tried again now and then, not at every change.
    if (!written)
        m_rewriteAfter = Clock::now() + m_policy.longestWait;
    noteWritten(journal, written);
    // What the files adopted held is on disk here now: they may go.
    if (written && journal.holdsClaims())
        for (const QString& problem : journal.settleAdopted())
            emit this->problem(QStringLiteral("The outbox a program before this one left: ") + problem);
}

void ChatOutbox::passTidying(Chat& chat, const Entry& entry) {
    // It goes in the slot of the pace that the tidying kept, not after the tidying's wait.
    if (chat.pacingTidying && !entry.piece.tidying && !entry.piece.held)
        chat.wake.fulfil(true);
}

void ChatOutbox::startDraining(const ChatPointer& chat) {
    if (chat->draining || !nextOf(*chat))
        return;
    chat->draining = true;
    drain(QPointer<ChatOutbox>(this), chat); // goes on by itself
}

bool ChatOutbox::goesAside(const Chat& chat, const Entry& entry) {
    const bool showing =
        entry.piece.kind == OutboxPiece::Kind::send || entry.piece.kind == OutboxPiece::Kind::edit;
    return entry.piece.live && showing && !entry.piece.held && chat.failures == 0;
}

ChatOutbox::EntryPointer ChatOutbox::nextOf(const Chat& chat) {
    for (const auto* line : {&chat.entries, &chat.tidying})
        for (const EntryPointer& entry : *line)
            if (!entry->piece.held && !entry->onItsWay)
                return entry;
    return nullptr;
}

QCoro::Task<void> ChatOutbox::tryAside(QPointer<ChatOutbox> self, ChatPointer chat, EntryPointer entry) {
    const std::optional<qint64> newestBefore = chat->newestKnown;
    auto trying = attempt(self, entry->token, entry->piece);
    const Attempt tried = co_await std::move(trying);
    if (!self)
        co_return;
    self->noteUnknownFate(*chat, *entry, tried, newestBefore);
    Outcome outcome{Outcome::Kind::taken, tried.message, {}, {}};
    if (!tried.taken) {
        outcome.kind = Outcome::Kind::refused;
        outcome.error = tried.error;
        if (tried.error && tried.error->isTokenRefused())
            self->noteRefusedToken(entry->token, *tried.error);
        // The chat does not answer: what is live waits in the queue from now on.
        if (tried.error && tried.error->isPassing())
            ++chat->failures;
    }
    self->finish(*chat, entry, std::move(outcome));
}

bool ChatOutbox::replaceHeld(quint64 number, OutboxPiece piece) {
    const EntryPointer entry = findEntry(number);
    if (!entry || !entry->piece.held || entry->onItsWay || !entry->piece.sendsAMessage() ||
        !piece.sendsAMessage() || piece.chatID != entry->piece.chatID)
        return false;
    piece.number = entry->piece.number;
    piece.identity = entry->piece.identity;
    piece.held = true;
    piece.tidying = entry->piece.tidying;
    entry->piece = std::move(piece);
    record(*entry);
    keepUp(entry->token);
    return true;
}

void ChatOutbox::release(const QList<quint64>& numbers, bool behindEverything) {
    QSet<QString> tokens;
    for (const quint64 number : numbers) {
        const EntryPointer entry = findEntry(number);
        if (!entry || !entry->piece.held)
            continue;
        const ChatPointer chat = m_chats.value(chatKey(entry->token, entry->piece.chatID));
        if (!chat)
            continue;
        entry->piece.held = false;
        if (behindEverything) {
            takeOut(*chat, entry);
            chat->lineOf(*entry).push_back(entry);
            index(*chat, entry);
        }
        // Held or not, a later program sends it in the place it has on disk: only a move is written.
        if (behindEverything)
            record(*entry, true);
        tokens.insert(entry->token);
        startDraining(chat);
        passTidying(*chat, *entry);
    }
    for (const QString& token : std::as_const(tokens))
        keepUp(token);
}

QCoro::Task<void> ChatOutbox::drain(QPointer<ChatOutbox> self, ChatPointer chat) {
    while (self) {
        const EntryPointer entry = nextOf(*chat);
        if (!entry)
            break;
        // Telegram's pace, but for a live message beside the queue: its turn is the answer's own.
        if (!goesAside(*chat, *entry)) {
            auto pacing = waitedForPace(self, chat, entry->piece.tidying);
            if (co_await std::move(pacing))
                continue; // what waits may have changed meanwhile
        }
        const QList<EntryPointer> together = deletionsWith(*chat, entry);
        for (const EntryPointer& each : together)
            each->onItsWay = true;
        emit self->sending(chat->chatID);
        if (goesAside(*chat, *entry)) {
            tryAside(self, chat, entry); // goes on by itself
            continue;
        }
        const std::optional<qint64> newestBefore = chat->newestKnown;
        const QList<qint64> ids = messageIDsOf(together);
        auto trying = ids.size() > 1 ? attemptDeletions(self, entry->token, chat->chatID, ids)
                                     : attempt(self, entry->token, entry->piece);
        const Attempt tried = co_await std::move(trying);
        if (!self)
            co_return;
        self->noteUnknownFate(*chat, *entry, tried, newestBefore);
        if (!self)
            co_return;
        for (const EntryPointer& each : together)
            each->onItsWay = false;
        if (tried.taken) {
            if (!self->taken(*chat, together, tried))
                co_return;
            continue;
        }
        if (ids.size() > 1 && tried.error && !tried.error->isPassing()) {
            // Which of them Telegram would not delete is not told: each goes alone, in its place.
            for (const EntryPointer& each : together)
                each->alone = true;
            continue;
        }
        std::chrono::milliseconds wait{0};
        const bool again = self->afterFailure(*chat, entry, tried, wait);
        if (!self)
            co_return;
        self->keepUp(entry->token);
        if (!again || wait.count() <= 0)
            continue;
        auto waiting = pause(self, chat, wait);
        co_await std::move(waiting);
    }
    if (self)
        self->drained(*chat);
}

QCoro::Task<bool> ChatOutbox::waitedForPace(QPointer<ChatOutbox> self, ChatPointer chat, bool tidying) {
    if (const auto wait = self->paceWait(*chat, tidying); wait.count() > 0) {
        // Whatever else is queued meanwhile goes at once, in the slot kept for it.
        chat->pacingTidying = tidying;
        auto waiting = pause(self, chat, wait);
        co_await std::move(waiting);
        chat->pacingTidying = false;
        co_return true;
    }
    if (!self->takeTurn(chat)) {
        auto waiting = waitForTurn(chat);
        co_await std::move(waiting);
        co_return true;
    }
    self->spend(*chat);
    co_return false;
}

QList<qint64> ChatOutbox::messageIDsOf(const QList<EntryPointer>& deletions) {
    // Two deletions of one message (a guard let go beside the end of its message) name it once.
    QList<qint64> ids;
    for (const EntryPointer& each : deletions)
        if (const qint64 id = each->piece.messageID.value_or(0); !ids.contains(id))
            ids.append(id);
    return ids;
}

bool ChatOutbox::taken(Chat& chat, const QList<EntryPointer>& together, const Attempt& tried) {
    QPointer<ChatOutbox> self(this);
    chat.failures = 0;
    chat.retryAfterUntil.reset();
    if (chat.stalledSince)
        chat.sentWhileStalled += int(together.size());
    const QString token = together.front()->token;
    // Whoever waited for one goes on from here, and may take the outbox with it.
    for (const EntryPointer& each : together) {
        finish(chat, each, Outcome{Outcome::Kind::taken, tried.message, {}, {}});
        if (!self)
            return false;
    }
    keepUp(token);
    return true;
}

void ChatOutbox::drained(Chat& chat) {
    // What the files taken over held waits nowhere any more, whether or not this log could hold it.
    OutboxJournal& journal = journalFor(chat.token);
    const bool waits = std::any_of(m_chats.cbegin(), m_chats.cend(), [&chat](const ChatPointer& each) {
        return each->token == chat.token && each->waits();
    });
    if (journal.holdsClaims() && !waits)
        for (const QString& problem : journal.settleAdopted())
            emit this->problem(QStringLiteral("The outbox a program before this one left: ") + problem);
    returnTurn(chat);
    chat.draining = false;
    chat.wasQuiet = true;
    if (chat.told)
        emit caughtUp(chat.chatID, chat.sentWhileStalled);
    chat.told = false;
    chat.stalledSince.reset();
    chat.sentWhileStalled = 0;
    chat.failures = 0;
}

QCoro::Task<void> ChatOutbox::pause(QPointer<ChatOutbox> self, ChatPointer chat,
                                    std::chrono::milliseconds wait) {
    chat->wake = OneShot<bool>();
    QTimer::singleShot(wait, Qt::PreciseTimer, self.data(), [wake = chat->wake] { wake.fulfil(true); });
    OneShot<bool> waking = chat->wake;
    co_await std::move(waking);
}

namespace {

// Refills a pace's allowance for the time gone since it was last refilled (nothing before that moment,
// which may lie ahead: the end of a 429's wait).
void refill(double& allowance, Clock::time_point& refilledAt, double burst, std::chrono::milliseconds every) {
    const auto now = Clock::now();
    if (now <= refilledAt)
        return;
    if (every.count() <= 0) {
        allowance = burst;
    } else {
        const double gained =
            std::chrono::duration<double, std::milli>(now - refilledAt).count() / double(every.count());
        allowance = std::min(burst, allowance + gained);
    }
    refilledAt = now;
}

std::chrono::milliseconds untilOne(double allowance, std::chrono::milliseconds every) {
    if (allowance >= 1.0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::ceil((1.0 - allowance) * double(every.count()))));
}

} // namespace

std::chrono::milliseconds ChatOutbox::chatPace(const Chat& chat) const {
    // Telegram's groups and channels have ids below zero, and a slower pace.
    return chat.chatID.startsWith(QLatin1Char('-')) ? m_policy.groupPace : m_policy.chatPace;
}

std::chrono::milliseconds ChatOutbox::paceWait(Chat& chat, bool tidying) {
    refill(chat.allowance, chat.refilledAt, m_policy.chatBurst, chatPace(chat));
    // What only tidies the chat leaves one slot of the pace for whatever comes next, where the burst has room
    // for it.
    const double kept = tidying && m_policy.chatBurst >= 2 ? 1.0 : 0.0;
    return untilOne(chat.allowance - kept, chatPace(chat));
}

void ChatOutbox::spend(Chat& chat) {
    chat.allowance -= 1.0;
    chat.hasTurn = false;
    chat.wasQuiet = false;
    chat.lastSentAt = Clock::now();
}

bool ChatOutbox::takeTurn(const ChatPointer& chat) {
    if (chat->hasTurn)
        return true;
    refill(m_allowance, m_refilledAt, m_policy.overallBurst, m_policy.overallPace);
    // Nobody waits and the pace allows one: no need to stand in line.
    if (m_line.empty() && m_allowance >= 1.0) {
        m_allowance -= 1.0;
        chat->hasTurn = true;
        return true;
    }
    if (!chat->inLine) {
        chat->inLine = true;
        chat->turn = OneShot<bool>();
        m_line.emplace(chat->wasQuiet ? Clock::time_point::min()
                                      : chat->lastSentAt.value_or(Clock::time_point::min()),
                       chat);
    }
    if (!m_turnTimer) {
        m_turnTimer = new QTimer(this);
        m_turnTimer->setSingleShot(true);
        m_turnTimer->setTimerType(Qt::PreciseTimer);
        connect(m_turnTimer, &QTimer::timeout, this, &ChatOutbox::giveTurns);
    }
    if (!m_turnTimer->isActive())
        m_turnTimer->start(
            std::max(untilOne(m_allowance, m_policy.overallPace), std::chrono::milliseconds(1)));
    return false;
}

void ChatOutbox::giveTurns() {
    QPointer<ChatOutbox> self(this);
    refill(m_allowance, m_refilledAt, m_policy.overallBurst, m_policy.overallPace);
    while (!m_line.empty() && m_allowance >= 1.0) {
        const ChatPointer chat = m_line.begin()->second;
        m_line.erase(m_line.begin());
        m_allowance -= 1.0;
        chat->inLine = false;
        chat->hasTurn = true;
        // Its drain goes on from here, and may take the outbox with it.
        chat->turn.fulfil(true);
        if (!self)
            return;
    }
    if (!m_line.empty() && !m_turnTimer->isActive())
        m_turnTimer->start(
            std::max(untilOne(m_allowance, m_policy.overallPace), std::chrono::milliseconds(1)));
}

void ChatOutbox::returnTurn(Chat& chat) {
    if (!std::exchange(chat.hasTurn, false))
        return;
    m_allowance = std::min(m_policy.overallBurst, m_allowance + 1.0);
}

QCoro::Task<void> ChatOutbox::waitForTurn(ChatPointer chat) {
    OneShot<bool> turn = chat->turn;
    co_await std::move(turn);
}

QList<ChatOutbox::EntryPointer> ChatOutbox::deletionsWith(const Chat& chat, const EntryPointer& first) {
    // A deletion that edits its message where Telegram keeps it goes alone, since a call for many says it
    // is done whatever it skipped; but for a message this outbox made well within the two days Telegram
    // lets a bot delete its own, which nothing keeps: known by the time its deletion carries, on disk too,
    // so that it holds for a later program as well. A clock set back (a message made "after" now) proves
    // nothing.
    const qint64 now = wallClockNow();
    const auto madeLately = [now](const OutboxPiece& piece) {
        return piece.madeAt && *piece.madeAt <= now && now - *piece.madeAt < deletableFor;
    };
    const auto goesTogether = [&madeLately](const Entry& entry) {
        return entry.piece.kind == OutboxPiece::Kind::deletion && entry.piece.messageID &&
               (entry.piece.orElseText.isEmpty() || madeLately(entry.piece)) && !entry.piece.held &&
               !entry.onItsWay && !entry.alone;
    };
    QList<EntryPointer> together{first};
    if (!goesTogether(*first))
        return together;
    // What the gathered deletions pass: the messages its pieces name, which a deletion must not pass. A
    // deletion that only tidies the chat goes with others of its kind alone: with another, its call would
    // hold that one up whenever it failed.
    QSet<qint64> named;
    const auto& line = first->piece.tidying ? chat.tidying : chat.entries;
    // A look at a bounded stretch of the queue, however long it is.
    constexpr int lookedAtMost = 4 * TelegramDeleteMessagesRequest::maxMessages;
    auto at = std::find(line.begin(), line.end(), first);
    int looked = 0;
    for (++at; at != line.end() && looked < lookedAtMost &&
               together.size() < TelegramDeleteMessagesRequest::maxMessages;
         ++at, ++looked) {
        const Entry& entry = **at;
        if (entry.piece.held || entry.onItsWay)
            continue; // not in the chat's order now
        if (goesTogether(entry) && !named.contains(*entry.piece.messageID)) {
            together.append(*at);
            continue;
        }
        if (entry.piece.messageID)
            named.insert(*entry.piece.messageID);
        if (entry.piece.replyTo)
            named.insert(*entry.piece.replyTo);
    }
    return together;
}

bool ChatOutbox::afterFailure(Chat& chat, const EntryPointer& entry, const Attempt& tried,
                              std::chrono::milliseconds& wait) {
    OutboxPiece& piece = entry->piece;
    const QString shown = piece.kind == OutboxPiece::Kind::document ? piece.fileName : piece.text;
    if (tried.fileError) {
        emit refused(chat.chatID, shown, tried.fileError->description());
        finish(chat, entry, Outcome{Outcome::Kind::refused, {}, {}, tried.fileError});
        return false;
    }
    const TelegramBotAPIError error = tried.error.value_or(outboxGone());
    if (error.isTokenRefused()) {
        // Not this piece's fault, nor any other's: the token's, told once for all of them.
        noteRefusedToken(entry->token, error);
        finish(chat, entry, Outcome{Outcome::Kind::refused, {}, error, {}});
        return false;
    }
    if (!error.isPassing()) {
        if (piece.kind == OutboxPiece::Kind::deletion && !piece.orElseText.isEmpty() &&
            !deletionTargetIsGone(error)) {
            // The message stays: it says what it is told to instead, in the same place of the queue.
            entry->refusedBefore = error;
            piece.kind = OutboxPiece::Kind::edit;
            piece.text = std::exchange(piece.orElseText, QString());
            record(*entry);
            return true;
        }
        if (piece.sendsAMessage() && !piece.live)
            emit refused(chat.chatID, shown, error.description());
        finish(chat, entry, Outcome{Outcome::Kind::refused, {}, error, {}});
        return false;
    }
    // Whatever became of a try that had no answer (Telegram may have taken it), the piece is tried again in
    // its place until Telegram answers: a message twice in the chat is better than a hole in an answer.
    const auto now = Clock::now();
    ++chat.failures;
    wait = m_policy.firstWait;
    for (int i = 1; i < chat.failures && wait < m_policy.longestWait; ++i)
        wait *= 2;
    wait = std::min(wait, m_policy.longestWait);
    chat.retryAfterUntil.reset();
    if (const auto retryAfter = error.retryAfterSeconds(); retryAfter && *retryAfter > 0) {
        const std::chrono::milliseconds asked = std::chrono::seconds(*retryAfter);
        wait = std::max(wait, asked);
        chat.retryAfterUntil = now + asked;
        // Telegram says the chat went too fast: the piece it refused goes at the end of the wait, and the
        // next ones at the chat's pace; a burst only once the chat has been quiet since.
        chat.allowance = 1;
        chat.refilledAt = now + wait;
    }
    if (!chat.stalledSince)
        chat.stalledSince = now;
    if (!chat.told && now + wait - *chat.stalledSince >= m_policy.noticeAfter) {
        chat.told = true;
        emit stalled(chat.chatID, error.description());
    }
    return true;
}

void ChatOutbox::noteUnknownFate(const Chat& chat, const Entry& entry, const Attempt& tried,
                                 std::optional<qint64> newestBefore) {
    if (tried.taken || !entry.piece.live || entry.piece.kind != OutboxPiece::Kind::send || !tried.error ||
        !tried.error->fateUnknown())
        return;
    // Where a program of the bot that was killed may have made messages above what was known before the
    // try, nothing known tells where the lost one lies.
    const qint64 floor = std::max(newestBefore.value_or(0), entry.piece.replyTo.value_or(0));
    const bool told = !chat.knownInDoubt && (!chat.doubtEndedAt || floor >= *chat.doubtEndedAt);
    emit liveSendFateUnknown(chat.token, chat.chatID, entry.piece.text, told ? newestBefore : std::nullopt,
                             told ? entry.piece.replyTo : std::nullopt);
}

QCoro::Task<ChatOutbox::Attempt> ChatOutbox::attempt(QPointer<ChatOutbox> self, QString token,
                                                     OutboxPiece piece) {
    TelegramBotAPI* api = &self->m_api;
    Attempt result;
    if (const auto refused = self->m_refusedTokens.constFind(token.trimmed());
        refused != self->m_refusedTokens.constEnd()) {
        result.error = *refused;
        co_return result;
    }
    switch (piece.kind) {
    case OutboxPiece::Kind::send: {
        auto call = api->sendMessage(token, piece.chatID, piece.text, piece.replyTo, markupOf(piece));
        auto sent = co_await std::move(call);
        result.taken = sent.has_value();
        if (sent)
            result.message = *sent;
        else
            result.error = sent.error();
        break;
    }
    case OutboxPiece::Kind::edit: {
        auto call = api->editMessageText(token, piece.chatID, piece.messageID.value_or(0), piece.text,
                                         markupOf(piece));
        auto edited = co_await std::move(call);
        result.taken = edited.has_value() || editChangedNothing(edited.error());
        if (!result.taken)
            result.error = edited.error();
        break;
    }
    case OutboxPiece::Kind::deletion: {
        auto call = api->deleteMessage(token, piece.chatID, piece.messageID.value_or(0));
        auto deleted = co_await std::move(call);
        result.taken = deleted.has_value();
        if (!deleted)
            result.error = deleted.error();
        break;
    }
    case OutboxPiece::Kind::document: {
        auto call = api->sendDocument(token, piece.chatID, piece.path,
                                      piece.fileName.isEmpty() ? std::nullopt : std::optional(piece.fileName),
                                      piece.replyTo);
        auto sent = co_await std::move(call);
        result.taken = sent.has_value();
        if (sent) {
            result.message = *sent;
        } else if (const auto* local = std::get_if<TelegramLocalFileError>(&sent.error().reason)) {
            result.fileError = *local;
        } else {
            result.error = std::get<TelegramBotAPIError>(sent.error().reason);
        }
        break;
    }
    }
    co_return result;
}

QCoro::Task<ChatOutbox::Attempt> ChatOutbox::attemptDeletions(QPointer<ChatOutbox> self, QString token,
                                                              QString chatID, QList<qint64> messageIDs) {
    TelegramBotAPI* api = &self->m_api;
    Attempt result;
    auto call = api->deleteMessages(token, chatID, messageIDs);
    auto deleted = co_await std::move(call);
    result.taken = deleted.has_value();
    if (!deleted)
        result.error = deleted.error();
    co_return result;
}

QCoro::Task<std::optional<ChatOutbox::Outcome>> ChatOutbox::outcome(quint64 number) {
    std::optional<OneShot<Outcome>> done;
    if (const EntryPointer entry = findEntry(number))
        done = entry->done;
    if (!done)
        co_return std::nullopt;
    co_return co_await std::move(*done);
}

QCoro::Task<ChatOutbox::SendResult> ChatOutbox::queueText(QString token, OutboxPiece piece, QString chatID,
                                                          QString text,
                                                          std::optional<TelegramInlineKeyboardMarkup> markup,
                                                          bool live) {
    piece.chatID = chatID;
    piece.text = text;
    if (markup)
        piece.markup = markup->toJson();
    piece.live = live;
    auto waiting = outcome(queue(token, std::move(piece)));
    const std::optional<Outcome> ended = co_await std::move(waiting);
    if (const auto refused = refusalOf(ended))
        co_return std::unexpected(*refused);
    co_return ended->message;
}

QCoro::Task<ChatOutbox::SendResult>
ChatOutbox::sendMessage(QString token, QString chatID, QString text, std::optional<qint64> replyToMessageID,
                        std::optional<TelegramInlineKeyboardMarkup> markup, bool live) {
    OutboxPiece piece;
    piece.kind = OutboxPiece::Kind::send;
    piece.replyTo = replyToMessageID;
    return queueText(std::move(token), std::move(piece), std::move(chatID), std::move(text),
                     std::move(markup), live);
}

QCoro::Task<ChatOutbox::CallResult>
ChatOutbox::editMessageText(QString token, QString chatID, qint64 messageID, QString text,
                            std::optional<TelegramInlineKeyboardMarkup> markup, bool live) {
    OutboxPiece piece;
    piece.kind = OutboxPiece::Kind::edit;
    piece.messageID = messageID;
    auto editing = queueText(std::move(token), std::move(piece), std::move(chatID), std::move(text),
                             std::move(markup), live);
    const SendResult edited = co_await std::move(editing);
    if (!edited)
        co_return std::unexpected(edited.error());
    co_return CallResult();
}

QCoro::Task<ChatOutbox::CallResult> ChatOutbox::deleteMessage(QString token, QString chatID, qint64 messageID,
                                                              QString orElseText, bool tidying) {
    OutboxPiece piece;
    piece.chatID = chatID;
    piece.kind = OutboxPiece::Kind::deletion;
    piece.messageID = messageID;
    piece.orElseText = orElseText;
    piece.tidying = tidying;
    auto waiting = outcome(queue(token, std::move(piece)));
    const std::optional<Outcome> ended = co_await std::move(waiting);
    if (const auto refused = refusalOf(ended))
        co_return std::unexpected(*refused);
    co_return CallResult();
}

QCoro::Task<ChatOutbox::DocumentResult> ChatOutbox::sendDocument(QString token, QString chatID,
                                                                 QString localPath, QString fileName,
                                                                 std::optional<qint64> replyToMessageID) {
    OutboxPiece piece;
    piece.chatID = chatID;
    piece.kind = OutboxPiece::Kind::document;
    piece.path = localPath;
    piece.fileName = fileName;
    piece.replyTo = replyToMessageID;
    auto waiting = outcome(queue(token, std::move(piece)));
    const std::optional<Outcome> ended = co_await std::move(waiting);
    if (!ended)
        co_return std::unexpected(TelegramSendDocumentError{outboxGone()});
    if (ended->kind == Outcome::Kind::refused) {
        if (ended->fileError)
            co_return std::unexpected(TelegramSendDocumentError{*ended->fileError});
        co_return std::unexpected(TelegramSendDocumentError{ended->error.value_or(outboxGone())});
    }
    co_return ended->message;
}

quint64 ChatOutbox::guardLiveMessage(const QString& token, const QString& chatID, qint64 messageID,
                                     const QString& orElseText) {
    OutboxPiece piece;
    piece.chatID = chatID;
    piece.kind = OutboxPiece::Kind::deletion;
    piece.messageID = messageID;
    piece.orElseText = orElseText;
    piece.held = true;
    return queue(token, std::move(piece));
}

bool ChatOutbox::withdraw(quint64 number) {
    const EntryPointer entry = findEntry(number);
    if (!entry || entry->onItsWay)
        return false;
    const ChatPointer chat = m_chats.value(chatKey(entry->token, entry->piece.chatID));
    if (!chat)
        return false;
    const QString token = entry->token;
    QPointer<ChatOutbox> self(this);
    finish(*chat, entry, Outcome{Outcome::Kind::withdrawn, {}, {}, {}});
    if (self)
        keepUp(token);
    return true;
}

bool ChatOutbox::isWaiting(quint64 number) const {
    const EntryPointer entry = findEntry(number);
    return entry && !entry->onItsWay;
}

void ChatOutbox::adoptAbandoned(const QString& token) {
    const QString key = token.trimmed();
    if (key.isEmpty() || m_adopted.contains(key))
        return;
    m_adopted.insert(key);
    adopt(key);
    // A program of the bot that runs beside this one may end at any time (a quit, a kill): what it
    // leaves is taken over here once its lock is free, not at the next start.
    if (!m_lookAgain) {
        m_lookAgain = new QTimer(this);
        connect(m_lookAgain, &QTimer::timeout, this, [this] {
            for (const QString& each : std::as_const(m_adopted))
                adopt(each);
        });
    }
    if (!m_lookAgain->isActive())
        m_lookAgain->start(m_policy.lookForAbandonedEvery);
}

void ChatOutbox::adopt(const QString& key) {
    OutboxJournal& journal = journalFor(key);
    const OutboxJournal::Adopted adopted = journal.adoptAbandoned();
    // Before any file adopted goes: it is what tells that the knowledge of the chats is not proven.
    learnKnown(key, adopted);
    if (adopted.held > 0)
        m_botsWithOthers.insert(key);
    else
        m_botsWithOthers.remove(key);
    for (const QString& problem : adopted.problems)
        emit this->problem(QStringLiteral("The outbox a program before this one left: ") + problem);
    QHash<QString, QList<EntryPointer>> byChat;
    QStringList chats;
    int leftOut = 0;
    for (OutboxPiece piece : adopted.pieces) {
        // A run of a program that is gone shows no progress any more; its message still goes.
        if (piece.live && piece.kind != OutboxPiece::Kind::deletion) {
            ++leftOut;
            continue;
        }
        // A copy of a piece this program holds already (a file it took, left by a takeover cut short).
        if (m_identities.contains(piece.identity))
            continue;
        auto entry = std::make_shared<Entry>();
        entry->piece = std::move(piece);
        entry->token = key;
        // In the place its program had it: whatever it was held for is gone with that program.
        entry->piece.held = false;
        entry->piece.number = m_nextNumber++;
        if (!byChat.contains(entry->piece.chatID))
            chats.append(entry->piece.chatID);
        byChat[entry->piece.chatID].append(entry);
    }
    if (leftOut > 0)
        emit problem(QStringLiteral("Left out %1 live progress piece(s) of runs of a program that is gone.")
                         .arg(leftOut));
    for (const QString& chatID : chats) {
        const ChatPointer chat = chatFor(key, chatID);
        // Older than anything this program queued: they go first, after a piece already on its way; those
        // that only tidy the chat first among those, still behind everything else.
        for (const bool tidying : {false, true}) {
            auto& line = tidying ? chat->tidying : chat->entries;
            auto at = line.begin();
            while (at != line.end() && (*at)->onItsWay)
                ++at;
            QList<EntryPointer> entries;
            for (const EntryPointer& entry : std::as_const(byChat[chatID]))
                if (entry->piece.tidying == tidying)
                    entries.append(entry);
            line.insert(at, entries.cbegin(), entries.cend());
            for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry)
                index(*chat, *entry, true);
        }
    }
    // The files adopted go once this program's journal holds what they held, on disk: a kill at any step
    // of this costs at most a repeat. One that held nothing to send goes at once.
    if (!chats.isEmpty())
        rewriteJournal(key);
    else if (journal.holdsClaims())
        for (const QString& problem : journal.settleAdopted())
            emit this->problem(QStringLiteral("The outbox a program before this one left: ") + problem);
    for (const QString& chatID : chats)
        startDraining(chatFor(key, chatID));
}

void ChatOutbox::learnKnown(const QString& key, const OutboxJournal::Adopted& adopted) {
    const bool first = !m_knownRead.contains(key);
    m_knownRead.insert(key);
    // A journal left behind (or one that cannot be read) is a program of the bot that ended without saying
    // what it made last: nothing known of its chats tells where a lost message is, here or in a later
    // program, until a message made here lies above it. The file says so before the journal goes.
    if (adopted.files > 0 || !adopted.problems.isEmpty()) {
        m_knownInDoubt.insert(key);
        for (const ChatPointer& chat : std::as_const(m_chats)) {
            if (chat->token != key)
                continue;
            chat->newestKnown.reset();
            chat->knownInDoubt = true;
            chat->doubtEndedAt.reset();
        }
        if (const auto forgotten = KnownChatMessages::forget(key); !forgotten) {
            emit problem(QStringLiteral("What the programs before this one knew of the chats cannot be "
                                        "forgotten (%1): the outbox's journal is kept for the next start.")
                             .arg(forgotten.error()));
            journalFor(key).keepAtEnd();
        }
        return;
    }
    if (!first)
        return;
    const KnownChatMessages::Known known = KnownChatMessages::read(key);
    if (known.othersInDoubt) {
        // A chat the file does not name may hold what a killed program made last.
        m_knownInDoubt.insert(key);
        for (const ChatPointer& chat : std::as_const(m_chats)) {
            if (chat->token != key || known.chats.contains(chat->chatID))
                continue;
            chat->newestKnown.reset();
            chat->knownInDoubt = true;
        }
    }
    for (auto each = known.chats.cbegin(); each != known.chats.cend(); ++each) {
        const ChatPointer chat = chatFor(key, each.key());
        chat->knownInDoubt = false;
        chat->newestKnown = std::max(each.value(), chat->newestKnown.value_or(each.value()));
    }
}

void ChatOutbox::keepKnown() {
    QHash<QString, QHash<QString, qint64>> byToken;
    for (const ChatPointer& chat : std::as_const(m_chats))
        if (!chat->knownInDoubt && chat->newestKnown)
            byToken[chat->token].insert(chat->chatID, *chat->newestKnown);
    for (auto each = byToken.cbegin(); each != byToken.cend(); ++each) {
        if (KnownChatMessages::raise(each.key(), each.value()))
            continue;
        // What this program made would be known nowhere: its journal stays, which tells the next start so.
        journalFor(each.key()).keepAtEnd();
    }
}

void ChatOutbox::refuseToken(const QString& token, const TelegramBotAPIError& error) {
    m_refusedTokens.insert(token.trimmed(), error);
}

void ChatOutbox::noteRefusedToken(const QString& token, const TelegramBotAPIError& error) {
    if (m_refusedTokens.contains(token.trimmed()))
        return;
    refuseToken(token, error);
    emit tokenRefused(error.statusCode());
}

void ChatOutbox::acceptToken(const QString& token) {
    m_refusedTokens.remove(token.trimmed());
}

bool ChatOutbox::refusesToken(const QString& token) const {
    return m_refusedTokens.contains(token.trimmed());
}

void ChatOutbox::tryNow() {
    const auto now = Clock::now();
    // A copy: a chat that wakes may queue for a chat not known yet.
    const QList<ChatPointer> chats = m_chats.values();
    for (const ChatPointer& chat : chats) {
        if (!chat->draining || (chat->retryAfterUntil && *chat->retryAfterUntil > now))
            continue;
        chat->failures = 0;
        chat->wake.fulfil(true);
    }
}

bool ChatOutbox::isIdle() const {
    for (const ChatPointer& chat : m_chats)
        if (chat->waits())
            return false;
    return true;
}

std::optional<qint64> ChatOutbox::newestMessageID(const QString& token, const QString& chatID) const {
    const ChatPointer chat = m_chats.value(chatKey(token, chatID));
    return chat ? chat->newestMade : std::nullopt;
}

bool ChatOutbox::othersOfTheBotRun(const QString& token) const {
    const QString key = token.trimmed();
    if (m_botsWithOthers.contains(key))
        return true;
    const auto seen = m_anotherPollerSeen.constFind(key);
    return seen != m_anotherPollerSeen.cend() && Clock::now() - *seen < anotherPollerCounts;
}

void ChatOutbox::noteAnotherPoller(const QString& token) {
    m_anotherPollerSeen.insert(token.trimmed(), Clock::now());
}

void ChatOutbox::noteMessageSeen(const QString& token, const QString& chatID, qint64 messageID) {
    const ChatPointer chat = chatFor(token, chatID);
    if (chat->knownInDoubt)
        return;
    chat->newestKnown = std::max(chat->newestKnown.value_or(messageID), messageID);
}

bool ChatOutbox::madeMessage(const QString& token, const QString& chatID, qint64 messageID) const {
    const ChatPointer chat = m_chats.value(chatKey(token, chatID));
    return chat && chat->madeAt.contains(messageID);
}

QList<OutboxPiece> ChatOutbox::waitingPieces() const {
    QList<OutboxPiece> pieces;
    for (const ChatPointer& chat : m_chats)
        for (const auto* line : {&chat->entries, &chat->tidying})
            for (const EntryPointer& entry : *line)
                pieces.append(entry->piece);
    return pieces;
}

} // namespace corvane
