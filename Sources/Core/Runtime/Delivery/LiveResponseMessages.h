#pragma once

#include "Platform/CancellationFlag.h"
#include "Platform/OneShot.h"
#include "Telegram/TelegramBotAPIError.h"
#include "Telegram/TelegramWireTypes.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ChatOutbox;
class TelegramFrontAdapter;
struct BridgeFileChangeSummary;

// The live message of each agent run that a Telegram chat follows: the one message that shows the run's
// latest text and is edited in place, with what the run holds back beside it (the agent's message waiting
// for the reply, the final message the reply may take the place of), and the "Changed files" summary of
// the chat. Each run owns its live message, and ends it however the run ends; two runs of one chat never
// write into each other's. A live message's Telegram calls go out one at a time, in order: progress that
// comes while the message is on its way waits for it and goes into it, and an end that comes meanwhile
// ends what lands. Bursts of updates are debounced into one edit; an edit of a message that is gone falls
// back to a new message. Nothing here reports a failure: progress is best effort, and a lost edit is
// replaced by the next one. An end is not: the deletion (or the "ended" edit) of a live message whose run
// is over, like the agent's messages and the notices, goes through the chat's outbox, which outlasts any
// passing failure of the Bot API, and a progress edit still travelling does not hold it up. Every call
// goes through that outbox, in the chat's one order; a live message still waiting there when its run ends
// is never sent, and one in the chat waits there too, held, as its deletion, so that the next program ends
// it should this one be killed. A live message whose send went out unanswered (the reply lost) may be in
// the chat under an id this program never learnt: once the chat's next message is in, the ids between the
// newest one known before that send and that message are looked at, and the one Telegram says already
// holds exactly the lost text (a message only its bot can edit, so this bot's own) is deleted; not while
// another program of the bot runs, whose messages in the chat that test could rewrite, and not where the
// newest message known is not proven to lie above every message of the bot's earlier programs (the outbox
// keeps what they knew across restarts, `KnownChatMessages`): there the "..." stays. Main thread only.
class LiveResponseMessages : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultUpdateDelay{1200};
    static constexpr qsizetype liveTextLimit = 3900;
    // A reply follows its run's end at once; this only bounds a path that never delivers one.
    static constexpr std::chrono::milliseconds defaultReplyWait{5000};
    // What a live message that Telegram would not delete says instead, so that no working status stays.
    static inline const QString endedText = QStringLiteral("(This run has ended.)");

    LiveResponseMessages(TelegramFrontAdapter& front, ChatOutbox& outbox, QObject* parent = nullptr);
    // Tasks still waiting for a run's calls or posts are let go, after the runtime is gone.
    ~LiveResponseMessages() override;

    void setUpdateDelay(std::chrono::milliseconds delay) { m_updateDelay = delay; }
    void setReplyWait(std::chrono::milliseconds wait) { m_replyWait = wait; }

    // A run of the chat begins: it gets a live message of its own, which it ends with `endRun`.
    quint64 beginRun(const QString& chatID);
    // Shows the pending text, or "...", as the run's live message (`run` 0: the chat's newest run, or one
    // used outside any run). Once `runEnded` is cancelled or the run has ended, nothing is sent, or the
    // message on its way is ended as soon as it lands. With `after`, the message waits for what that task
    // waits for (what must reach the chat first), and everything of the run waits for the message; each
    // message the run posts later waits for what `after` then waits for, so that the chat shows an earlier
    // run's reply, made meanwhile, above it.
    QCoro::Task<void> start(QString token, QString chatID, std::optional<qint64> replyToMessageID = {},
                            CancellationFlag runEnded = {}, std::function<QCoro::Task<void>()> after = {},
                            quint64 run = 0);
    // Keeps the newest text and restarts the delayed flush; whitespace alone changes nothing, and so does
    // progress that comes after its run ended.
    void scheduleUpdate(QString token, QString chatID, QString text, quint64 run = 0);
    QCoro::Task<void> flush(QString token, QString chatID, quint64 run = 0);
    // Deletes the run's live message and sends the final text as a plain message; an empty text changes
    // nothing. The message is remembered as the run's final message, so that the run's reply can take its
    // place (below).
    QCoro::Task<void> replaceWithFinal(QString token, QString chatID, QString text, quint64 run = 0);

    // An agent's message is held back until something shown in the chat follows it in the run: then it is
    // posted (`releaseHeld`, as `replaceWithFinal` does), before what follows. When the run ends it waits
    // for the run's reply, which takes its place when it repeats it, so an answer reaches the chat once,
    // as the reply. A newer message posts the one held before it, unless it goes on from it (the same
    // message grown); an empty text changes nothing.
    void hold(QString token, QString chatID, QString text, quint64 run = 0);
    // Live progress after the held message: posts that message first unless the text only repeats the
    // progress shown before it (an agent that says again that it is working has not moved on).
    void scheduleAfterHeld(QString token, QString chatID, QString text, quint64 run = 0);
    // Posts the run's held message unless a reply has claimed it; done at once when nothing is held.
    QCoro::Task<void> releaseHeld(QString token, QString chatID, quint64 run);
    // The same for every run of the chat that is over; a run still at work keeps what it holds for its own
    // reply, and so does one whose turn still waits for earlier messages, as its reply comes after them.
    QCoro::Task<void> releaseHeld(QString token, QString chatID);
    // Done once no agent message of the chat's runs is on its way, so that what is sent next comes after it.
    QCoro::Task<void> postsSettled(QString chatID);
    // A notice of the run (a question, a limit): the changed-files summary and the notice, then the live
    // message moved below them, in the order of the run's other calls.
    QCoro::Task<void> sendNotice(QString token, QString chatID, QString text, quint64 run = 0);
    // The run is over, whatever ended it, and its reply goes to the chat, where it takes the live
    // message's place. Nothing of the run's progress is written any more: an update not yet written is
    // dropped, and a live message still on its way is ended once it lands. The held message waits for
    // the reply, and is posted after all if none has claimed it by `replyWait`; a live message that no
    // reply took by then goes, so the chat never keeps a "working" status or a part of the answer.
    void endRun(QString token, QString chatID, quint64 run);
    // The same for a run whose reply stays off the chat (a terminal run cancelled before its live message
    // landed): no reply is waited for, so what the run holds back goes at once and its live message as soon
    // as it is there. `obsolete`: the run never began (a cancel took it out of its line), and the deletion
    // of its notice lets everything else of the chat go first.
    void endRunWithoutReply(QString token, QString chatID, quint64 run, bool obsolete = false);
    // An answer is about to go to the chat: the live messages of its runs that have ended (and one used
    // outside any run) go first, so the answer takes their place. A run still at work keeps its own.
    QCoro::Task<void> retireForAnswer(QString token, QString chatID);

    // The program is quitting: every run's live message ends as a cancel would end it, and what the runs
    // hold back goes to the chat. `isIdle` tells when every call of it is queued or done.
    void endEveryRun();
    bool isIdle() const;

    // The live message the chat's newest run shows, and its text, when it shows one.
    std::optional<qint64> liveMessageID(const QString& chatID) const;
    std::optional<QString> liveText(const QString& chatID) const;

    // The run's reply takes the place of the agent's message that it repeats, held back or (when
    // something followed it) posted already, in three steps. A reply whose text is that message's text
    // (spacing aside), or begins with it and goes on after a line break (as notes follow an answer),
    // claims it: the claim is returned. Nothing otherwise. The reply of a known `run` claims only what that
    // run said; one of no known run, the newest ended run's message that it repeats.
    std::optional<quint64> claimFinalMessage(const QString& chatID, const QString& replyText,
                                             std::optional<quint64> run = std::nullopt);
    // The reply's first message is in the chat, so the repeated message goes: its id when it is there to
    // be deleted; a held message is never posted, and one still on its way is not sent after all, or
    // deleted as soon as it is.
    std::optional<qint64> completeFinalMessageTakeOver(const QString& chatID, quint64 claim);
    // The text of the agent's message that `claim` took.
    std::optional<QString> claimedText(const QString& chatID, quint64 claim) const;
    // The reply could not be sent: the repeated message stays, or is posted when it was held, the answer's
    // one copy in the chat. Whether that copy is in the chat already (a held one is only on its way).
    bool releaseFinalMessage(QString token, const QString& chatID, quint64 claim);

    // Moves the run's live message below the newest messages.
    QCoro::Task<void> resendAsNewMessage(QString token, QString chatID, quint64 run = 0);
    QCoro::Task<void> sendPlain(QString token, QString chatID, QString text);

    void recordPendingFileChange(const BridgeFileChangeSummary& change, const QString& chatID);
    QCoro::Task<void> flushPendingFileChangeSummary(QString token, QString chatID);

    // Trimmed, capped at 12000 characters, cleaned of terminal sequences and cut at 3900.
    static QString cappedText(const QString& text);

private:
    // The agent message a run holds back, and whether a reply has claimed it.
    struct HeldMessage {
        QString text;
        quint64 generation = 0;
        bool claimed = false;
        QString progressBefore;
    };

    // The newest final message of a run: its text and, once sent, its id.
    struct FinalMessage {
        enum class TakeOver { none, claimed, done };
        QString text;
        std::optional<qint64> messageID;
        TakeOver takeOver = TakeOver::none;
        quint64 generation = 0;
        // Its piece in the outbox while it waits there for its turn.
        std::optional<quint64> placed = std::nullopt;
    };

    // One run's live message and what the run holds beside it.
    struct Run {
        quint64 number = 0;
        QString chatID;
        QString token;
        // Live messages used outside any run (a reply's own progress, tests) belong to no run: they are
        // never taken for an ended run, and the next answer retires them.
        bool outsideRun = false;
        bool open = true;
        // The live message has ended (deleted, or told that the run ended): nothing more is shown.
        bool retired = false;
        std::optional<qint64> messageID;
        std::optional<QString> shownText;
        std::optional<QString> pendingText;
        quint64 flushGeneration = 0;
        // The run's calls, one at a time: whether one is under way, and the tasks waiting for their turn.
        bool calling = false;
        // The first live message is on its way to the chat.
        bool startOnItsWay = false;
        // The run's turn waits for what must reach the chat before anything of the run (a window's
        // copies, which another run's answer may be among, and what earlier runs held back): what waits
        // for that answer never waits for it.
        bool waitingForEarlier = false;
        // What must reach the chat before the run's messages (a window's copies), asked anew before each
        // of its posts: an earlier run's reply copy made after this run began is among it.
        std::function<QCoro::Task<void>()> after;
        // The turn's call is a progress edit, which an end does not wait for.
        bool editing = false;
        // The live message is being ended.
        bool finishing = false;
        // A cancel made the run's live message obsolete: its deletion only tidies the chat.
        bool obsolete = false;
        // The outbox's piece that sends the live message while it waits there.
        std::optional<quint64> sendingPiece;
        // The outbox's held deletion of the live message, for a program after this one.
        std::optional<quint64> guardPiece;
        std::deque<OneShot<bool>> waitingToCall;
        std::optional<HeldMessage> held;
        QString lastProgress;
        std::optional<FinalMessage> final;
        int posting = 0;
        QList<OneShot<bool>> settling;
    };
    using RunPointer = std::shared_ptr<Run>;

    // A live message sent without an answer, which may be in the chat under an id unknown here.
    struct LostLive {
        QString token;
        QString chatID;
        QString text;
        // The ids above the greater of these may be it (the newest message this program knew it made
        // before the send, the prompt the live message answers); those from `lookFrom` on are still to be
        // looked at.
        std::optional<qint64> newestBefore;
        std::optional<qint64> answering;
        std::optional<qint64> lookFrom;
        int rounds = 0;
        bool looking = false;
    };
    using LostPointer = std::shared_ptr<LostLive>;
    // How many ids below a message just made are looked at, and how many messages made are waited for.
    static constexpr qint64 lostLookSpan = 8;
    static constexpr int lostLookRounds = 3;
    void lookForLost(const QString& token, const QString& chatID, qint64 madeID);
    static QCoro::Task<void> findLost(QPointer<LiveResponseMessages> self, LostPointer lost,
                                      QList<qint64> candidates);

    // The run `number` names, or, for 0, the chat's newest run (one outside any run when it has none).
    RunPointer runFor(const QString& token, const QString& chatID, quint64 number);
    RunPointer findRun(quint64 number) const;
    QList<RunPointer> chatRuns(const QString& chatID) const;
    // Forgets a run that has nothing left to do.
    void dropIfDone(const RunPointer& run);

    // Counts a task of a run as work under way until the returned guard goes.
    static std::shared_ptr<void> countWork(QPointer<LiveResponseMessages> self);
    // The run's turn to call Telegram: false when the owner went while it waited.
    static QCoro::Task<bool> takeTurn(QPointer<LiveResponseMessages> self, RunPointer run);
    static void endTurn(Run& run);
    // What must reach the chat before a message the run posts now (`Run::after`), waited for from now.
    static std::optional<QCoro::Task<void>> earlierThanNow(const Run& run);
    // Called in the run's turn, before a message of the run is posted: done once `earlier` is; false when
    // the owner went meanwhile.
    static QCoro::Task<bool> earlierSent(QPointer<LiveResponseMessages> self, RunPointer run,
                                         std::optional<QCoro::Task<void>> earlier);

    static QCoro::Task<void> startRun(QPointer<LiveResponseMessages> self, RunPointer run,
                                      std::optional<qint64> replyToMessageID, CancellationFlag runEnded,
                                      std::function<QCoro::Task<void>()> after);
    static QCoro::Task<void> runDelayedFlush(QPointer<LiveResponseMessages> self, RunPointer run,
                                             quint64 generation);
    static QCoro::Task<void> flushRun(QPointer<LiveResponseMessages> self, RunPointer run);
    // `inTurn`: called in the run's turn, which it then neither waits for nor ends.
    static QCoro::Task<void> postFinal(QPointer<LiveResponseMessages> self, RunPointer run, QString text,
                                       bool inTurn = false);
    static QCoro::Task<void> releaseHeldOf(QPointer<LiveResponseMessages> self, RunPointer run);
    // Ends the run's live message for good, in its turn.
    static QCoro::Task<void> finishLive(QPointer<LiveResponseMessages> self, RunPointer run);
    // Called in the run's turn: sends `text` as the run's new live message.
    static QCoro::Task<void> sendLiveNow(QPointer<LiveResponseMessages> self, RunPointer run, QString text,
                                         std::optional<qint64> replyToMessageID = {});
    // Called in the run's turn: takes the live message out of the chat. A refusal for now (429) is tried
    // again after the wait Telegram names; a message that still cannot go is, once the run is over, edited
    // to say the run has ended, and left in place while the run goes on. Whether it is gone.
    static QCoro::Task<bool> removeLiveNow(QPointer<LiveResponseMessages> self, RunPointer run);
    static void postsDone(Run& run);
    // One message that must reach the chat, through the outbox.
    QCoro::Task<std::expected<std::optional<TelegramMessage>, TelegramBotAPIError>>
    sendRetried(QString token, QString chatID, QString text);
    // Ends the run; what its reply could take the place of waits `replyWait` for it.
    void endRunAfter(QString token, QString chatID, quint64 number, std::chrono::milliseconds replyWait);
    static void awaitReply(QPointer<LiveResponseMessages> self, RunPointer run,
                           std::optional<quint64> heldGeneration, std::chrono::milliseconds wait);

    TelegramFrontAdapter& m_front;
    ChatOutbox& m_outbox;
    std::chrono::milliseconds m_updateDelay = defaultUpdateDelay;
    std::chrono::milliseconds m_replyWait = defaultReplyWait;
    QHash<quint64, RunPointer> m_runs;
    // Each chat's runs, oldest first.
    QHash<QString, QList<quint64>> m_chatRuns;
    // Tasks of any run still under way.
    int m_working = 0;
    // The numbers of the runs, and those of the agent messages a reply may take the place of (a held or a
    // final message): the number a claim returns.
    quint64 m_nextRun = 1;
    quint64 m_nextClaim = 1;
    QList<LostPointer> m_lost;
};

} // namespace corvane
