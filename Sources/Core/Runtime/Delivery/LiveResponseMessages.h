#pragma once

#include "Platform/CancellationFlag.h"
#include "Platform/OneShot.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class TelegramFrontAdapter;
struct BridgeFileChangeSummary;

// The one message per chat that shows a running agent's latest text and is edited in place, and the
// "Changed files" summary collected beside it. Bursts of updates are debounced into one edit; an edit of a
// message that is gone falls back to a new message. Nothing here reports a failure: progress is best
// effort, and a lost edit is replaced by the next one. Main thread only.
class LiveResponseMessages : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultUpdateDelay{1200};
    static constexpr qsizetype liveTextLimit = 3900;
    // A reply follows its run's end at once; this only bounds a path that never delivers one.
    static constexpr std::chrono::milliseconds defaultReplyWait{5000};

    explicit LiveResponseMessages(TelegramFrontAdapter& front, QObject* parent = nullptr);
    // A task still waiting for a chat's posts to settle is let go, after the runtime is gone.
    ~LiveResponseMessages() override;

    void setUpdateDelay(std::chrono::milliseconds delay) { m_updateDelay = delay; }

    // A run of the chat begins: what its live messages show belongs to it until `endRun` with the number
    // returned. A live message of an earlier run that is still on its way is deleted as soon as it lands.
    quint64 beginRun(const QString& chatID);
    // Shows the pending text, or "...", as the chat's new live message. The live message shown before it
    // ends with its own run: at once when that run is over (or was none), at that run's end otherwise.
    // Once `runEnded` is cancelled the run it was for is over: nothing is sent, or the message on its way is
    // deleted as soon as it is in the chat, and the chat keeps no live message of that run. With `after`,
    // the message waits for what that task waits for (what must reach the chat first), and the run's
    // progress waits for the message.
    QCoro::Task<void> start(QString token, QString chatID, std::optional<qint64> replyToMessageID = {},
                            CancellationFlag runEnded = {}, std::function<QCoro::Task<void>()> after = {});
    // Keeps the newest text and restarts the delayed flush; whitespace alone changes nothing, and so does
    // progress that comes after its run ended (a late flush of text the reply carries).
    void scheduleUpdate(QString token, QString chatID, QString text);
    QCoro::Task<void> flush(QString token, QString chatID);
    QCoro::Task<void> sendLive(QString token, QString chatID, QString text);
    // Deletes the live message and sends the final text as a plain message; an empty text changes nothing.
    // The message is remembered as the run's final message until the chat's next run starts, so that the
    // run's reply can take its place (below).
    QCoro::Task<void> replaceWithFinal(QString token, QString chatID, QString text);

    // An agent's message is held back until something shown in the chat follows it in the run: then it is
    // posted (`releaseHeld`, as `replaceWithFinal` does), before what follows. When the run ends it waits
    // for the run's reply, which takes its place when it repeats it, so an answer reaches the chat once,
    // as the reply. A newer message posts the one held before it, unless it goes on from it (the same
    // message grown); an empty text changes nothing.
    void hold(QString token, QString chatID, QString text);
    // Live progress after the held message: posts that message first unless the text only repeats the
    // progress shown before it (an agent that says again that it is working has not moved on).
    void scheduleAfterHeld(QString token, QString chatID, QString text);
    // Posts the held message unless a reply has claimed it; done at once when nothing is held.
    QCoro::Task<void> releaseHeld(QString token, QString chatID);
    // Done once no agent message is on its way to the chat, so that what is sent next comes after it.
    QCoro::Task<void> postsSettled(QString chatID);
    // The chat's run is over, whatever ended it, and its reply goes to the chat, where it takes the live
    // message's place. Nothing of the run's progress is written any more: an update not yet written is
    // dropped, and a live message still on its way is deleted once it lands. The held message waits for
    // the reply, and is posted after all if none has claimed it by `replyWait`; a live message that no
    // reply took by then is deleted, so the chat never keeps a "working" status or a part of the answer.
    // A live message of `run` that a newer run's took the place of goes at once; the chat's live message
    // is left to a newer run of the chat that has begun since `run`.
    void endRun(QString token, QString chatID, quint64 run);
    // Whether the chat's live message is that of a run still going on: it is that run's to end, and an
    // answer to something else typed meanwhile goes below it.
    bool showsRunningWork(const QString& chatID) const;
    void setReplyWait(std::chrono::milliseconds wait) { m_replyWait = wait; }

    // The run's reply takes the place of the agent's message that it repeats, held back or (when
    // something followed it) posted already, in three steps. A reply whose text is that message's text
    // (spacing aside), or begins with it and goes on after a line break (as notes follow an answer),
    // claims it: the claim is returned. Nothing otherwise.
    std::optional<quint64> claimFinalMessage(const QString& chatID, const QString& replyText);
    // The reply's first message is in the chat, so the repeated message goes: its id when it is there to
    // be deleted; a held message is never posted, and one still on its way is not sent after all, or
    // deleted as soon as it is.
    std::optional<qint64> completeFinalMessageTakeOver(const QString& chatID, quint64 claim);
    // The reply could not be sent: the repeated message stays, or is posted when it was held, the answer's
    // one copy in the chat.
    void releaseFinalMessage(QString token, const QString& chatID, quint64 claim);

    // Moves the live message below the newest messages.
    QCoro::Task<void> resendAsNewMessage(QString token, QString chatID);
    QCoro::Task<void> sendPlain(QString token, QString chatID, QString text);

    void recordPendingFileChange(const BridgeFileChangeSummary& change, const QString& chatID);
    QCoro::Task<void> flushPendingFileChangeSummary(QString token, QString chatID);

    void deleteInBackground(QString token, QString chatID, qint64 messageID);

    // Trimmed, capped at 12000 characters, cleaned of terminal sequences and cut at 3900.
    static QString cappedText(const QString& text);

private:
    QCoro::Task<void> startNow(QString token, QString chatID, std::optional<qint64> replyToMessageID,
                               CancellationFlag runEnded, quint64 run);
    QCoro::Task<void> postFinal(QString token, QString chatID, QString text);
    QCoro::Task<void> runDelayedFlush(QString token, QString chatID, quint64 generation);
    QCoro::Task<void> flushTask(QString token, QString chatID, std::optional<quint64> generation);
    // Ends the chat's update task when it is the one of `generation` (any task when none is given).
    void endUpdateTask(const QString& chatID, std::optional<quint64> generation);

    // The agent message a chat's run holds back, and whether a reply has claimed it.
    struct HeldMessage {
        QString text;
        quint64 generation = 0;
        bool claimed = false;
        QString progressBefore;
    };

    // The newest final message of a chat's run: its text and, once sent, its id.
    struct FinalMessage {
        enum class TakeOver { none, claimed, done };
        QString text;
        std::optional<qint64> messageID;
        TakeOver takeOver = TakeOver::none;
        quint64 generation = 0;
    };

    // The chat's final message when it is still the one of `generation`.
    FinalMessage* finalMessage(const QString& chatID, quint64 generation);

    // The chat's newest run, and whether it still goes on. A chat without one (live messages used outside
    // a run) is never taken for an ended run.
    struct LiveRun {
        quint64 number = 0;
        bool open = false;
    };
    bool runHasEnded(const QString& chatID) const;
    // A live message sent for `run` has landed: it becomes the chat's live message while that run goes
    // on, and is deleted otherwise.
    void liveMessageLanded(QString token, QString chatID, quint64 run, qint64 messageID, QString text);
    // The run whose live message the chat shows, when it shows one that no answer took over.
    std::optional<quint64> liveMessageRun(const QString& chatID) const;
    // A new live message takes the chat's: the one there ends now, or with its run if that goes on.
    void retireForNewRun(const QString& token, const QString& chatID);

    TelegramFrontAdapter& m_front;
    std::chrono::milliseconds m_updateDelay = defaultUpdateDelay;
    std::chrono::milliseconds m_replyWait = defaultReplyWait;
    QHash<QString, HeldMessage> m_held;
    // The newest live progress text scheduled, per chat.
    QHash<QString, QString> m_lastProgress;
    // Agent messages being posted, per chat, and the tasks waiting until none is.
    QHash<QString, int> m_posting;
    QHash<QString, QList<OneShot<bool>>> m_settling;
    // Live messages waiting to be sent behind something else, per chat, and the flushes waiting for them.
    QHash<QString, int> m_starting;
    QHash<QString, QList<OneShot<bool>>> m_waitingForStart;
    QHash<QString, FinalMessage> m_finalMessages;
    QHash<QString, LiveRun> m_runs;
    // Every run begun and not yet ended, of any chat: a run that a newer one followed may still work.
    QSet<quint64> m_openRuns;
    // The live message each chat shows and the run it was sent for.
    struct ShownLive {
        quint64 run = 0;
        qint64 messageID = 0;
    };
    QHash<QString, ShownLive> m_shown;
    // Live messages of runs still working that a newer run's live message took the place of, per chat
    // and run: they end with their run.
    QHash<QString, QMultiHash<quint64, qint64>> m_overtaken;
    // Which schedule registered the chat's current task, so that a flush ends only its own task and never
    // one that a newer schedule started while the flush waited for Telegram.
    QHash<QString, quint64> m_taskGeneration;
    quint64 m_nextGeneration = 1;
};

} // namespace corvane
