#pragma once

#include "Runtime/Base/ConversationRunTurns.h"
#include "Runtime/Base/RuntimeRecords.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceMessage.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class ReminderScheduler;

// What the bridge offers after an agent reported a usage limit: the limit text with the expected recovery
// time and buttons to be reminded then, to have the request sent again then, or to close the offer. The
// offers live in memory only; a reminder is timed per chat by the scheduler. Main thread only.
class RateLimitRecovery : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        std::function<QDateTime()> now;
        std::function<void(const BridgeSurfaceEvent&)> emitSurfaceEvent;
        // Sends one plain text to a Telegram chat; the error's description on failure.
        std::function<QCoro::Task<std::expected<void, QString>>(QString token, QString chatID, QString text)>
            sendText;
        // Delivers a whole answer to a Telegram chat; the error's description on failure.
        std::function<QCoro::Task<std::expected<void, QString>>(QString token, QString chatID,
                                                                BridgeSurfaceMessage message)>
            deliver;
        // Shows an answer in the window (and its Telegram copy) as the answer to `input`, as typed there.
        std::function<void(const BridgeSurfaceMessage&, const QString& input)> publishToWindow;
        // Prints an answer on the terminal (its chat copy goes with the run that made it).
        std::function<void(const BridgeSurfaceMessage&)> showOnTerminal;
        // The repeated work: a prompt run, or a chat command, for the chat.
        std::function<QCoro::Task<BridgeSurfaceMessage>(RateLimitRecoveryAction::Prompt, QString chatID,
                                                        BridgeConfig)>
            runPrompt;
        std::function<QCoro::Task<BridgeSurfaceMessage>(QString commandText, QString chatID, BridgeConfig)>
            runCommand;
        // Done once no run works with an agent: at once when none does.
        std::function<QCoro::Task<void>()> agentFree;
    };

    RateLimitRecovery(ReminderScheduler& scheduler, BridgeLog& log, Hooks hooks, QObject* parent = nullptr);

    // The offer for a limit text, at `resetsAt` when the agent named the moment apart from its words,
    // else at the reset time the text names; the text alone when there is no usable reset time. The
    // offer keeps the conversation `chatID` names: its reminder and its re-sent prompt's answer go there.
    BridgeSurfaceMessage offer(const QString& limitText, const QString& chatID,
                               std::optional<RateLimitRecoveryAction> action,
                               std::optional<QDateTime> resetsAt = std::nullopt);
    // "limit:remind:" (resend false) and "limit:retry:" (resend true).
    BridgeSurfaceMessage schedule(const QString& id, bool resend);
    // "limit:dismiss:": forgets the offer and the reminder its chat has pending.
    void dismiss(const QString& id);

    bool hasOffer(const QString& id) const { return m_offers.contains(id); }
    // The re-sends that run or wait for their turn now.
    int resendsUnderway() const { return m_resends.runsAhead(resendLine); }
    // The clock reset times are read against; the system clock unless a test sets another.
    void setClock(std::function<QDateTime()> now) { m_hooks.now = std::move(now); }
    static QString reminderText(const QDateTime& fireDate, const QDateTime& now);

private:
    QCoro::Task<void> fire(PendingRateLimitRecovery entry, bool resend);
    QCoro::Task<void> sendReminder(Conversation conversation, QDateTime fireDate);
    // The re-sent work's answer, on the front the limited prompt came from.
    QCoro::Task<void> answerRetry(Conversation conversation, BridgeSurfaceMessage result, QString input);
    QCoro::Task<void> retry(PendingRateLimitRecovery entry);
    QDateTime now() const;

    ReminderScheduler& m_scheduler;
    BridgeLog& m_log;
    Hooks m_hooks;
    QHash<QString, PendingRateLimitRecovery> m_offers;
    // The re-sends, one at a time: limits met on several fronts come due together, and an agent takes
    // one run at a time.
    ConversationRunTurns m_resends{1};
    static inline const QString resendLine = QStringLiteral("resend");
};

} // namespace corvane
