#pragma once

#include "Platform/OneShot.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Telegram/TelegramBotAPIError.h"
#include "Telegram/TelegramWireTypes.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class TelegramBotAPI;

// The one road from the program to each Telegram chat: every message, edit, deletion and document for a
// chat is a piece of that chat's queue, written to the bot's journal (`OutboxJournal`) before its first
// try and taken out only once Telegram has taken it or refused it for good. A quit, a crash or kill -9
// loses nothing queued: the next program of the bot, or one that runs beside it once its journal's lock is
// free, sends what is left in its order (but the progress of runs that are over), ends the live messages it
// left, and only that.
//
// A chat's pieces go one at a time, in the order they were queued, at Telegram's pace (`Policy`): a later
// piece never passes an earlier one (but a live message and its progress, which go beside the queue, and
// its pace, while the chat answers). The pace over all chats is given in turns: a chat whose queue was
// empty goes first, then the one that has sent least recently, so a quiet chat gets the next slot however
// many others drain. Waiting
// edits of one message are folded into the newest; a deletion drops the waiting edits of its
// message, and a message withdrawn before it was tried (a live message whose run ended first) is never
// sent. Deletions that wait in a chat go together, up to Telegram's hundred a call, in the place of the
// first (a deletion passes no piece that names its message); where Telegram refuses such a call for good,
// each is tried alone. A passing failure (no connection, a time-out, a 5xx, a 429) is tried again after a
// step that grows from `firstWait` to `longestWait`, or after the `retry_after` Telegram names however long:
// no clock gives up while the program lives, and the poller's reaching Telegram again (`tryNow`) ends every
// step but a `retry_after` at once. Each chat waits on its own; other chats are not held behind it. A piece
// whose fate is unknown (the request went out and no answer came: a dropped connection, a time-out) is tried
// again in its place like any other until Telegram answers, so that it may show twice but never leaves a
// hole. A refusal for good (400, 403) drops that piece alone and is told (`refused`). While a chat
// waits longer than `noticeAfter` it is told once (`stalled`), and once when its queue is empty again
// (`caughtUp`, with the count Telegram took). A journal that cannot be written is told once (`notKept`)
// until it can be again. Main thread only.
//
// A deletion that only tidies the chat (the notice of a prompt a cancel took out of its line) is passed by
// every other piece of its chat, whenever that was queued, on disk and after a restart too: what a cancel
// made obsolete never waits in front of what the user asks next. It still goes, once nothing else can.
class ChatOutbox : public QObject {
    Q_OBJECT
public:
    using SendResult = std::expected<std::optional<TelegramMessage>, TelegramBotAPIError>;
    using CallResult = std::expected<void, TelegramBotAPIError>;
    using DocumentResult = std::expected<std::optional<TelegramMessage>, TelegramSendDocumentError>;

    struct Policy {
        std::chrono::milliseconds firstWait{1000};
        std::chrono::milliseconds longestWait{30000};
        // How long a chat waits before the fronts are told that its answers wait.
        std::chrono::milliseconds noticeAfter{5000};
        // How often the journals of the bot's other programs are looked at, for one whose program ended.
        std::chrono::milliseconds lookForAbandonedEvery{2000};
        // Telegram's pace: per chat a burst of `chatBurst`, then one piece every `chatPace` (`groupPace` in
        // a group), and over all chats a burst of `overallBurst`, then one every `overallPace`. A pace of
        // zero does not hold anything.
        double chatBurst = 4;
        std::chrono::milliseconds chatPace{1000};
        std::chrono::milliseconds groupPace{3000};
        double overallBurst = 30;
        std::chrono::milliseconds overallPace{34};
    };

    // How a piece ended: Telegram took it (with the message it made, for a send), refused it for good,
    // or it was withdrawn or folded away before its try.
    struct Outcome {
        enum class Kind { taken, refused, withdrawn };
        Kind kind = Kind::taken;
        std::optional<TelegramMessage> message;
        std::optional<TelegramBotAPIError> error;
        std::optional<TelegramLocalFileError> fileError;
    };

    explicit ChatOutbox(TelegramBotAPI& api, QObject* parent = nullptr);
    // What waits stays in the journal for the next program.
    ~ChatOutbox() override;

    // Queues `piece` for the chat of `token` and returns its number (the number of the waiting edit it
    // was folded into, for an edit).
    quint64 queue(QString token, OutboxPiece piece);
    // How the piece numbered `number` ended; nothing when the outbox went first or no such piece waits.
    // Asked for right after the piece is queued (the task starts at once and holds on to the piece), it
    // cannot miss the end of a piece that ends before it is awaited.
    QCoro::Task<std::optional<Outcome>> outcome(quint64 number);

    // The Bot API's calls, queued and awaited: what the call would have given, a passing failure never.
    // A withdrawn piece gives success without a message.
    QCoro::Task<SendResult> sendMessage(QString token, QString chatID, QString text,
                                        std::optional<qint64> replyToMessageID = {},
                                        std::optional<TelegramInlineKeyboardMarkup> replyMarkup = {},
                                        bool live = false);
    QCoro::Task<CallResult> editMessageText(QString token, QString chatID, qint64 messageID, QString text,
                                            std::optional<TelegramInlineKeyboardMarkup> replyMarkup = {},
                                            bool live = false);
    // `orElseText`: what the message says instead when Telegram refuses the deletion for good. `tidying`:
    // the message tells nothing any more, and every other piece of the chat goes first.
    QCoro::Task<CallResult> deleteMessage(QString token, QString chatID, qint64 messageID,
                                          QString orElseText = {}, bool tidying = false);
    QCoro::Task<DocumentResult> sendDocument(QString token, QString chatID, QString localPath,
                                             QString fileName, std::optional<qint64> replyToMessageID = {});

    // A live message that is in the chat now: held in its place, the deletion (or, where Telegram refuses
    // it, the edit to `orElseText`) that a later program of the bot sends should this one end without
    // ending the message. Its owner withdraws it when it ends the message itself.
    quint64 guardLiveMessage(const QString& token, const QString& chatID, qint64 messageID,
                             const QString& orElseText);
    // A held message or document becomes `piece` (still held), in its place and under its number and
    // identity: what it was queued as and what it goes as are one piece, wherever a kill finds it. False,
    // and nothing changed, for any other piece.
    bool replaceHeld(quint64 number, OutboxPiece piece);
    // Lets the held pieces go, each in the place it was given when it was queued; `behindEverything`:
    // behind everything queued so far instead, in this order.
    void release(const QList<quint64>& numbers, bool behindEverything = false);
    // Takes a piece out that has not gone yet (none is taken out on its way): whether it was.
    bool withdraw(quint64 number);
    // Whether the piece waits and is not on its way yet.
    bool isWaiting(quint64 number) const;

    // Takes into this outbox what the bot's programs that are gone left in their journals, and from then
    // on what each program of the bot that ends leaves, once its lock is free; done by itself at the first
    // piece queued for the token.
    void adoptAbandoned(const QString& token);
    // Telegram answers again: every chat tries at once, but one that waits out a `retry_after`.
    void tryNow();

    // A token Telegram refused (401, 404) is the bot's, not a message's: from then on nothing is tried with
    // it, and each piece queued for it ends refused at once, told to its caller alone. Met by a piece, it is
    // told once (`tokenRefused`); `refuseToken` is for one the caller has told already (the poller's start).
    // It holds until Telegram takes the token again (`acceptToken`); a new token is another bot's.
    void refuseToken(const QString& token, const TelegramBotAPIError& error);
    void acceptToken(const QString& token);
    bool refusesToken(const QString& token) const;

    bool isIdle() const;
    // The newest message Telegram said it made in the chat for this outbox, and whether `messageID` is one
    // of the latest it made there (a bounded memory: an old one may be forgotten).
    std::optional<qint64> newestMessageID(const QString& token, const QString& chatID) const;
    bool madeMessage(const QString& token, const QString& chatID, qint64 messageID) const;
    // A message of the chat this program saw come in (a user's prompt, the message a tap was on): what a
    // live send tried after it lands above. Not after a program of the bot was killed, until a message
    // made here lies above what it may have made.
    void noteMessageSeen(const QString& token, const QString& chatID, qint64 messageID);
    // Whether another program of the bot held its journal when this one last looked (every few seconds),
    // or Telegram said lately that another program polls the bot (a program of another home, on another
    // machine): the messages such a program makes in a chat are not known here.
    bool othersOfTheBotRun(const QString& token) const;
    // Telegram ended a poll of the bot's for another one's (409): another program polls it.
    void noteAnotherPoller(const QString& token);
    // How long a poll ended for another program's counts as a sign that the other program runs.
    static constexpr std::chrono::minutes anotherPollerCounts{10};
    // The pieces waiting, oldest first, per chat.
    QList<OutboxPiece> waitingPieces() const;
    // Whether everything waiting is in the journal (false once a write failed, until one succeeds).
    bool isKeptOnDisk() const { return m_keptOnDisk; }

    void setPolicy(Policy policy) { m_policy = policy; }
    const Policy& policy() const { return m_policy; }

signals:
    // Just before each call leaves.
    void sending(const QString& chatID);
    // Telegram made a message in the chat for this outbox (a send or a document it took).
    void messageMade(const QString& token, const QString& chatID, qint64 messageID);
    // A live message's send went out and no answer came: it may be in the chat, under an id this program
    // never learns. `newestBefore` is the newest message this program knew of in the chat before that try
    // (one it made, one it saw come in, or what the bot's programs that ended before knew), `answering` the
    // message the live one answers: it lies above both. Neither is told where a program of the bot that
    // was killed may have made messages above them.
    void liveSendFateUnknown(const QString& token, const QString& chatID, const QString& text,
                             std::optional<qint64> newestBefore, std::optional<qint64> answering);
    // The chat's pieces have waited past `noticeAfter` for Telegram; told once until `caughtUp`.
    void stalled(const QString& chatID, const QString& reason);
    // What waited for the chat has all gone.
    void caughtUp(const QString& chatID, int sent);
    // Telegram refused a message or a document for good: `text` is what it would have shown.
    void refused(const QString& chatID, const QString& text, const QString& reason);
    // Telegram refused the bot's token, seen first by a piece: told once, until it is taken again.
    void tokenRefused(int statusCode);
    // Something for the log: a journal that cannot be written or read.
    void problem(const QString& text);
    // What waits cannot be kept in `folder` (`reason` says why): it is lost if the program ends first.
    // Told once, until the journal can be written again.
    void notKept(const QString& folder, const QString& reason);
    // What waits cannot be kept in `wanted` (`reason` says why) and is kept in `folder` instead. Told once.
    void keptElsewhere(const QString& wanted, const QString& folder, const QString& reason);

private:
    struct Entry {
        OutboxPiece piece;
        QString token;
        bool onItsWay = false;
        // A deletion refused for good whose message is edited instead: what its sender is told.
        std::optional<TelegramBotAPIError> refusedBefore;
        // A deletion that went with others in a call Telegram refused for good: it goes alone now.
        bool alone = false;
        OneShot<Outcome> done;
    };
    using EntryPointer = std::shared_ptr<Entry>;
    struct Chat {
        QString token;
        QString chatID;
        std::deque<EntryPointer> entries;
        // The deletions that only tidy the chat, in the order they were queued: they go once nothing in
        // `entries` can.
        std::deque<EntryPointer> tidying;
        bool waits() const { return !entries.empty() || !tidying.empty(); }
        std::deque<EntryPointer>& lineOf(const Entry& entry) {
            return entry.piece.tidying ? tidying : entries;
        }
        // The edits and deletions among them, by the message they change, in the same order.
        QHash<qint64, std::deque<EntryPointer>> byMessage;
        bool draining = false;
        // The drain waits for the chat's pace to send a deletion that only tidies the chat.
        bool pacingTidying = false;
        int failures = 0;
        int sentWhileStalled = 0;
        std::optional<std::chrono::steady_clock::time_point> stalledSince;
        bool told = false;
        // Until when a 429 asked to wait: `tryNow` does not cut that short.
        std::optional<std::chrono::steady_clock::time_point> retryAfterUntil;
        // What the chat's pace allows now, in pieces, and when that was worked out (after a 429: the end of
        // its wait, from when the chat's quiet counts).
        double allowance = 1e9;
        std::chrono::steady_clock::time_point refilledAt = std::chrono::steady_clock::now();
        OneShot<bool> wake;
        // The chat's turn for the pace over all chats: waited for in line, or given and not used yet.
        bool inLine = false;
        bool hasTurn = false;
        OneShot<bool> turn;
        // When the chat's last piece went under the pace over all chats, if one did, and whether its queue
        // was empty since (its next turn comes before those of chats that drain).
        std::optional<std::chrono::steady_clock::time_point> lastSentAt;
        bool wasQuiet = true;
        // The messages Telegram made in the chat for this outbox within the time it lets a bot delete them
        // (at most `madeKept`), oldest first, and when (by the wall clock, which a deletion carries on
        // disk); the same by id.
        std::deque<std::pair<qint64, qint64>> made;
        QHash<qint64, qint64> madeAt;
        std::optional<qint64> newestMade;
        // The newest message of the chat known here: made for this outbox, seen coming in, or what the bot's
        // programs that ended before knew of it.
        std::optional<qint64> newestKnown;
        // A program of the bot left its journal behind (it was killed): what it made last in the chat may
        // lie above anything known, until a message made here lies above it, and from then on nothing below
        // that message (`doubtEndedAt`) tells where a lost message is.
        bool knownInDoubt = false;
        std::optional<qint64> doubtEndedAt;
    };
    using ChatPointer = std::shared_ptr<Chat>;
    static constexpr std::size_t madeKept = 1 << 16;
    // Remembers a message made in the chat now, and forgets those made too long ago for a deletion.
    static void noteMade(Chat& chat, qint64 messageID);

    // One try of a piece, as the Bot API answered it.
    struct Attempt {
        bool taken = false;
        std::optional<TelegramMessage> message;
        std::optional<TelegramBotAPIError> error;
        std::optional<TelegramLocalFileError> fileError;
    };

    // A message's text queued for the chat, new or in place of one there (`piece` says which, and where);
    // what became of it.
    QCoro::Task<SendResult> queueText(QString token, OutboxPiece piece, QString chatID, QString text,
                                      std::optional<TelegramInlineKeyboardMarkup> markup, bool live);
    static QString chatKey(const QString& token, const QString& chatID);
    ChatPointer chatFor(const QString& token, const QString& chatID);
    // Folds `piece` into what waits when it can: the number of the piece it went into.
    std::optional<quint64> fold(Chat& chat, const OutboxPiece& piece);
    void finish(Chat& chat, EntryPointer entry, Outcome outcome);
    // Holds the token from now on, told once when it was not held yet.
    void noteRefusedToken(const QString& token, const TelegramBotAPIError& error);
    OutboxJournal& journalFor(const QString& token);
    // Records the entry as it waits now (`toBack`: behind everything its chat has queued).
    void record(const Entry& entry, bool toBack = false);
    void noteWritten(const OutboxJournal& journal, const std::expected<void, QString>& written);
    // After a change: a journal whose write failed is written anew from what waits, now and then.
    void keepUp(const QString& token);
    void rewriteJournal(const QString& token);
    void adopt(const QString& key);
    // What the bot's programs that are gone knew of its chats, learnt at the first adoption, or in doubt
    // from now on when `adopted` holds what one of them left without ending cleanly.
    void learnKnown(const QString& key, const OutboxJournal::Adopted& adopted);
    // What this program knows of the chats, for the next one; a journal stays where that cannot be kept.
    void keepKnown();
    void startDraining(const ChatPointer& chat);
    // A piece that may go now wakes a drain that waits for the pace on behalf of a tidying deletion.
    static void passTidying(Chat& chat, const Entry& entry);
    EntryPointer findEntry(quint64 number) const;
    // Indexes an entry just placed in its chat's queue (`older`: ahead of the entries of its message).
    void index(Chat& chat, const EntryPointer& entry, bool older = false);
    // Takes the entry out of its chat's queue and of the indexes.
    void takeOut(Chat& chat, const EntryPointer& entry);
    // Whether a piece is a live message or its progress that goes beside the queue now.
    static bool goesAside(const Chat& chat, const Entry& entry);
    // The chat's first piece that is neither held nor on its way beside the queue, if any.
    static EntryPointer nextOf(const Chat& chat);

    static QCoro::Task<void> drain(QPointer<ChatOutbox> self, ChatPointer chat);
    // The steps of a drain: the chat's pace and its turn of the pace over all chats (whether it waited for
    // them, so that what waits is looked at again); the ids a call names; a try Telegram took (false when
    // the outbox went meanwhile); the chat's queue empty again.
    static QCoro::Task<bool> waitedForPace(QPointer<ChatOutbox> self, ChatPointer chat, bool tidying);
    static QList<qint64> messageIDsOf(const QList<EntryPointer>& deletions);
    bool taken(Chat& chat, const QList<EntryPointer>& together, const Attempt& tried);
    void drained(Chat& chat);
    // Waits `wait`, or until the chat is woken (`tryNow`).
    static QCoro::Task<void> pause(QPointer<ChatOutbox> self, ChatPointer chat,
                                   std::chrono::milliseconds wait);
    std::chrono::milliseconds chatPace(const Chat& chat) const;
    // How long the chat's next piece waits for the chat's own pace; `spend` takes its share once it goes.
    std::chrono::milliseconds paceWait(Chat& chat, bool tidying = false);
    void spend(Chat& chat);
    // Whether the chat has its turn of the pace over all chats; otherwise it is put in line, and its `turn`
    // is answered once the turn is given.
    bool takeTurn(const ChatPointer& chat);
    // Gives the turns the pace over all chats allows now, in line order.
    void giveTurns();
    // A turn given to a chat that had nothing left to send goes back.
    void returnTurn(Chat& chat);
    static QCoro::Task<void> waitForTurn(ChatPointer chat);
    // The deletions that go with `first` in one call: those waiting in its chat after it, up to Telegram's
    // limit, passing no piece that names their message.
    static QList<EntryPointer> deletionsWith(const Chat& chat, const EntryPointer& first);
    static QCoro::Task<Attempt> attemptDeletions(QPointer<ChatOutbox> self, QString token, QString chatID,
                                                 QList<qint64> messageIDs);
    // A live message or its progress while the chat answers: tried once beside the queue, so that a call
    // that stalls holds up nothing behind it (the next progress replaces a lost one, and the run's end,
    // which waits in the queue, comes once the message it ends has landed). While the chat does not answer
    // they wait in the queue, where a newer edit or the message's end takes their place.
    static QCoro::Task<void> tryAside(QPointer<ChatOutbox> self, ChatPointer chat, EntryPointer entry);
    static QCoro::Task<Attempt> attempt(QPointer<ChatOutbox> self, QString token, OutboxPiece piece);
    // What a try of `entry` that began when the chat's newest known message was `newestBefore` tells of a
    // live message whose fate it left unknown.
    void noteUnknownFate(const Chat& chat, const Entry& entry, const Attempt& tried,
                         std::optional<qint64> newestBefore);
    // What a failed try leads to: false when the piece is done with.
    bool afterFailure(Chat& chat, const EntryPointer& entry, const Attempt& tried,
                      std::chrono::milliseconds& wait);

    TelegramBotAPI& m_api;
    Policy m_policy;
    QHash<QString, ChatPointer> m_chats;
    QHash<quint64, EntryPointer> m_entries; // every waiting piece, by number
    // What the identities of the pieces this program queues start with, and those of every waiting piece.
    QString m_origin;
    QSet<QString> m_identities;
    QHash<QString, std::shared_ptr<OutboxJournal>> m_journals; // by token
    QSet<QString> m_botsWithOthers; // tokens whose journals another program held at the last look
    QHash<QString, std::chrono::steady_clock::time_point> m_anotherPollerSeen; // by trimmed token
    QSet<QString> m_adopted;                                                   // tokens
    QHash<QString, TelegramBotAPIError> m_refusedTokens;                       // trimmed token: the refusal

    // Tokens whose programs' knowledge of the chats was read, and those whose chats start in doubt here.
    QSet<QString> m_knownRead;
    QSet<QString> m_knownInDoubt;
    quint64 m_nextNumber = 1;
    bool m_keptOnDisk = true;
    bool m_toldNotKept = false;
    bool m_toldElsewhere = false;
    std::chrono::steady_clock::time_point m_rewriteAfter;
    QTimer* m_lookAgain = nullptr;
    // What the pace over all chats allows now, and when that was worked out.
    double m_allowance = 1e9;
    std::chrono::steady_clock::time_point m_refilledAt = std::chrono::steady_clock::now();
    // The chats waiting for a turn of it, by when each last sent (never: first), then by arrival.
    std::multimap<std::chrono::steady_clock::time_point, ChatPointer> m_line;
    QTimer* m_turnTimer = nullptr;
};

} // namespace corvane
