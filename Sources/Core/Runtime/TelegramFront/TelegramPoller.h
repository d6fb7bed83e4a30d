#pragma once

#include "Platform/CancellationFlag.h"
#include "Runtime/TelegramFront/PollingLock.h"
#include "Runtime/TelegramFront/UpdateCursorFile.h"
#include "Telegram/TelegramBotAPIError.h"
#include "Telegram/TelegramUpdateCursor.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/BridgeConfig.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class SettingsStore;
class ChatOutbox;
class TelegramBotAPI;

// The Telegram side of a running bridge: the start rule, the skip of the backlog that piled up while no
// bridge ran (what was sent before this poller was made, as its program or window started; what came
// after is handled, also when the first poll had to be tried again), and the long-polling loop that moves the
// stored offset past each update before handing it to a task of its own (delivery is at most once). Update
// ids are judged before they move anything (TelegramUpdateCursor): an id that cannot be taken is logged and
// skipped. The position is kept where a take costs one small write (UpdateCursorFile), and taken up again
// from there whenever the polling lock is taken, so that a poller that takes over from another program
// starts where that one stopped; the settings key follows it at the start's skip and at a stop. Only the
// holder of the token's polling lock polls; a poller that cannot take it waits without polling and takes over
// once the lock is free. Once started, it tells each chat about requests a bridge of the same bot accepted
// and never finished (UnfinishedRequests), and the chat it serves about the messages the skip of the backlog
// left unrun. Main thread only.
class TelegramPoller : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        // Keeps on disk the request an update makes, before the position moves past it.
        std::function<void(const TelegramUpdate&, const BridgeConfig&)> recordUpdate;
        // Starts the update's own task; must not wait for it.
        std::function<void(const TelegramUpdate&, const BridgeConfig&)> handleUpdate;
        // Called once per successful start, before the loop begins.
        std::function<void(const BridgeConfig&)> started;
        // Called once Telegram has answered the first time after a start, beside the notice of the
        // requests the last run left unfinished.
        std::function<void(const BridgeConfig&)> reachable;
        // Called when Telegram answers a poll again after polls that failed.
        std::function<void(const BridgeConfig&)> reachedAgain;
    };
    struct Pauses {
        std::chrono::milliseconds missingToken{1500};
        std::chrono::milliseconds pollingError{2000};
        std::chrono::milliseconds lockRetry{5000};
        // A failed start that is tried again waits this long first, twice as long after each failure, up
        // to the longest pause.
        std::chrono::milliseconds failedStartFirst{2000};
        std::chrono::milliseconds failedStartLongest{60000};
        // The longest the next poll waits for the replies that taking updates sent to leave.
        std::chrono::milliseconds repliesLeaving{20};
    };

    // `outbox` carries the poller's own notices to the chat.
    TelegramPoller(TelegramBotAPI& api, ChatOutbox& outbox, SettingsStore& defaults, BridgeLog& log,
                   Hooks hooks, QObject* parent = nullptr);
    ~TelegramPoller() override;

    // Without a token nothing is sent and the poller stays stopped. A second call while running does nothing.
    void start();
    // Ends the loop at its next step and frees the polling lock at once.
    void stop();

    bool isRunning() const { return m_running; }
    bool holdsPollingLock() const { return m_lock.isHeld(); }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    std::optional<qint64> updateOffset() const { return m_cursor.offset(); }
    std::optional<qint64> lastHandledUpdateID() const { return m_cursor.lastTaken(); }
    // A new bot: the next pass asks without an offset.
    void forgetPosition();

    void setPauses(Pauses pauses) { m_pauses = pauses; }
    // Off by default: a failed start (the first getUpdates) ends the loop, and the front's start control
    // starts it again. A front without one sets this, and a failed start is then tried again with growing
    // pauses until it succeeds, unless the failure cannot heal (a token Telegram does not know).
    void setRetriesFailedStart(bool retries) { m_retriesFailedStart = retries; }

    // What the served chat sent before the start, which the start skips.
    struct SkippedBacklog {
        int messages = 0;
        int taps = 0;
    };
    // What the chat is told of them: how many, and that they were not run.
    static QString skippedBacklogText(const SkippedBacklog& skipped);

    // The pause before attempt `failures` + 1 of a start that failed `failures` times.
    static std::chrono::milliseconds failedStartPause(int failures, const Pauses& pauses);

    // The long poll's time-out for a polling interval: rounded half away from zero, at least 1 second;
    // an interval that is not a finite positive number of sensible size gives the 6-second default.
    static qint64 pollTimeoutSeconds(double interval);

    // The last error as the fronts show it: what went wrong (a token Telegram refuses named as such, with
    // where to set it), then whether the bridge goes on trying or stopped.
    static QString failureText(const TelegramBotAPIError& failure, bool triesAgain);

signals:
    void runningChanged(bool running);
    void lastErrorMessageChanged();
    void lastHandledUpdateIDChanged();

private:
    QCoro::Task<void> runPollingLoop(CancellationFlag cancelled);
    // The updates that waited before the start, fetched once the polling lock is held, tried again
    // after a pause where the user's settings say so; nothing when the start ends.
    QCoro::Task<std::optional<QList<TelegramUpdate>>> fetchBacklogAtStart(CancellationFlag cancelled);
    // The start's backlog: the served chat's updates skipped and counted, the others handled.
    void takeBacklog(QList<TelegramUpdate> backlog, const CancellationFlag& cancelled);
    QCoro::Task<bool> waitForPollingLock(CancellationFlag cancelled, QString token);
    // The start's first poll: without a stored position what it brings is handed on like any poll's
    // updates, except those sent before this poller was made; past a stored one, all of it.
    QCoro::Task<std::expected<QList<TelegramUpdate>, TelegramBotAPIError>> fetchBacklog(QString token);
    // Takes the updates in id order until the loop is cancelled and hands on each one taken, leaving out
    // (but still taking) those `isStale` marks. False when none could be taken. The poller may be gone
    // when this returns.
    bool takeUpdates(QList<TelegramUpdate> updates, const BridgeConfig& config,
                     const CancellationFlag& cancelled,
                     const std::function<bool(const TelegramUpdate&)>& isStale = {});
    // False when the id cannot be taken; the skip is logged and nothing moves.
    bool takeUpdate(qint64 updateID, const QString& token);
    // The position kept for `token`'s bot, where it is newer than this poller's.
    void takeUpStoredPosition(const QString& token);
    // The settings key brought up to the position, when it is behind.
    void keepPositionInSettings();
    // Sent before this poller was made: a message dated earlier, a tap on a message that is; an update
    // that tells no date is taken for old.
    bool sentBeforeStart(const TelegramUpdate& update) const;
    QCoro::Task<void> reportUnfinishedRequests(QString token, QString chatID);
    QCoro::Task<void> reportSkippedBacklog(QString token, QString chatID, SkippedBacklog skipped);
    // What the fronts show: the failure, and whether the poller goes on trying; the log keeps the bare
    // description after `prefix`.
    void reportError(const TelegramBotAPIError& failure, bool triesAgain, const QString& prefix);
    // The bridge stops for a failure that trying again does not mend, and says so.
    void stopFor(const TelegramBotAPIError& failure, const QString& token);
    void setLastErrorMessage(std::optional<QString> text);
    void finish();

    TelegramBotAPI& m_api;
    ChatOutbox& m_outbox;
    SettingsStore& m_defaults;
    BridgeLog& m_log;
    Hooks m_hooks;
    Pauses m_pauses;
    bool m_running = false;
    std::optional<CancellationFlag> m_cancel;
    PollingLock m_lock;
    QByteArray m_lockedTokenHash;
    // The lock file could not be used at all: this poller polls anyway, and says so once.
    bool m_pollingWithoutLock = false;
    bool m_retriesFailedStart = false;
    std::optional<QString> m_lastErrorMessage;
    TelegramUpdateCursor m_cursor;
    UpdateCursorFile m_cursorFile;
    // The position moved past what the settings key says.
    bool m_settingsBehind = false;
    // The start began from a kept position: what its first poll brings is handled, not skipped.
    bool m_startedFromPosition = false;
    // Telegram dates messages in whole seconds.
    qint64 m_startedAtSeconds = 0;
};

} // namespace corvane
