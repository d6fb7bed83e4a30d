#pragma once

#include "Platform/CancellationFlag.h"
#include "Runtime/TelegramFront/PollingLock.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/BridgeConfig.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class BridgeLog;
class SettingsStore;
class TelegramBotAPI;

// The Telegram side of a running bridge: the start rule, the skip of the backlog that piled up while no
// bridge ran, and the long-polling loop that moves the stored offset past each update before handing it
// to a task of its own (delivery is at most once). Only the holder of the token's polling lock polls; a
// poller that cannot take it waits without polling and takes over once the lock is free. Main thread only.
class TelegramPoller : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        // Starts the update's own task; must not wait for it.
        std::function<void(const TelegramUpdate&, const BridgeConfig&)> handleUpdate;
        // Called once per successful start, before the loop begins.
        std::function<void(const BridgeConfig&)> started;
    };
    struct Pauses {
        std::chrono::milliseconds missingToken{1500};
        std::chrono::milliseconds pollingError{2000};
        std::chrono::milliseconds lockRetry{5000};
    };

    TelegramPoller(TelegramBotAPI& api, SettingsStore& defaults, BridgeLog& log, Hooks hooks,
                   QObject* parent = nullptr);
    ~TelegramPoller() override;

    // Without a token nothing is sent and the poller stays stopped. A second call while running does nothing.
    void start();
    // Ends the loop at its next step and frees the polling lock at once.
    void stop();

    bool isRunning() const { return m_running; }
    bool holdsPollingLock() const { return m_lock.isHeld(); }
    std::optional<QString> lastErrorMessage() const { return m_lastErrorMessage; }
    std::optional<qint64> updateOffset() const { return m_updateOffset; }
    std::optional<qint64> lastHandledUpdateID() const { return m_lastHandledUpdateID; }
    // A new bot: the next pass asks without an offset.
    void forgetPosition();

    void setPauses(Pauses pauses) { m_pauses = pauses; }

    // The long poll's time-out for a polling interval: rounded half away from zero, at least 1 second;
    // an interval that is not a finite positive number of sensible size gives the 6-second default.
    static qint64 pollTimeoutSeconds(double interval);

signals:
    void runningChanged(bool running);
    void lastErrorMessageChanged();
    void lastHandledUpdateIDChanged();

private:
    QCoro::Task<void> runPollingLoop(CancellationFlag cancelled);
    QCoro::Task<bool> waitForPollingLock(CancellationFlag cancelled, QString token);
    QCoro::Task<std::optional<QString>> skipStaleUpdates(QString token);
    void takeUpdate(qint64 updateID);
    void reportError(const QString& description, const QString& prefix);
    void setLastErrorMessage(std::optional<QString> text);
    void finish();

    TelegramBotAPI& m_api;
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
    std::optional<QString> m_lastErrorMessage;
    std::optional<qint64> m_updateOffset;
    std::optional<qint64> m_lastHandledUpdateID;
};

} // namespace corvane
