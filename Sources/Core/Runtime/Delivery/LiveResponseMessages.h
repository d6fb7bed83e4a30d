#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <chrono>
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

    explicit LiveResponseMessages(TelegramFrontAdapter& front, QObject* parent = nullptr);

    void setUpdateDelay(std::chrono::milliseconds delay) { m_updateDelay = delay; }

    // Forgets the chat's live message (it stays visible) and shows the pending text, or "...", as a new one.
    QCoro::Task<void> start(QString token, QString chatID, std::optional<qint64> replyToMessageID = {});
    // Keeps the newest text and restarts the delayed flush; whitespace alone changes nothing.
    void scheduleUpdate(QString token, QString chatID, QString text);
    QCoro::Task<void> flush(QString token, QString chatID);
    QCoro::Task<void> sendLive(QString token, QString chatID, QString text);
    // Deletes the live message and sends the final text as a plain message; an empty text changes nothing.
    // The message is remembered as the run's final message until the chat's next run starts, so that the
    // run's reply can take its place (below).
    QCoro::Task<void> replaceWithFinal(QString token, QString chatID, QString text);

    // An agent that marks no message as its answer has its answer posted as a final message before the
    // run's reply repeats it; the reply then takes that message's place, in three steps. A reply whose text
    // is the final message's text (spacing aside), or begins with it and goes on after a line break (as
    // notes follow an answer), claims it: the claim is returned. Nothing otherwise.
    std::optional<quint64> claimFinalMessage(const QString& chatID, const QString& replyText);
    // The reply's first message is in the chat, so the final message goes: its id when it is there to be
    // deleted; a message still on its way is not sent after all, or deleted as soon as it is.
    std::optional<qint64> completeFinalMessageTakeOver(const QString& chatID, quint64 claim);
    // The reply could not be sent: the final message stays, the answer's one copy in the chat.
    void releaseFinalMessage(const QString& chatID, quint64 claim);

    // Moves the live message below the newest messages.
    QCoro::Task<void> resendAsNewMessage(QString token, QString chatID);
    QCoro::Task<void> sendPlain(QString token, QString chatID, QString text);

    void recordPendingFileChange(const BridgeFileChangeSummary& change, const QString& chatID);
    QCoro::Task<void> flushPendingFileChangeSummary(QString token, QString chatID);

    // Forgets both live messages, their pending texts and update tasks; no message is deleted.
    void resetLiveState(const QString& chatID);
    void deleteInBackground(QString token, QString chatID, qint64 messageID);

    // Trimmed, capped at 12000 characters, cleaned of terminal sequences and cut at 3900.
    static QString cappedText(const QString& text);

private:
    QCoro::Task<void> runDelayedFlush(QString token, QString chatID, quint64 generation);
    QCoro::Task<void> flushTask(QString token, QString chatID, std::optional<quint64> generation);
    // Ends the chat's update task when it is the one of `generation` (any task when none is given).
    void endUpdateTask(const QString& chatID, std::optional<quint64> generation);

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

    TelegramFrontAdapter& m_front;
    std::chrono::milliseconds m_updateDelay = defaultUpdateDelay;
    QHash<QString, FinalMessage> m_finalMessages;
    // Which schedule registered the chat's current task, so that a flush ends only its own task and never
    // one that a newer schedule started while the flush waited for Telegram.
    QHash<QString, quint64> m_taskGeneration;
    quint64 m_nextGeneration = 1;
};

} // namespace corvane
