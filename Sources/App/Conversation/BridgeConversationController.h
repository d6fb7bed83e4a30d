#pragma once

#include "Conversation/BridgeConversationActivityState.h"
#include "Conversation/ConversationPersistence.h"
#include "Conversation/ConversationRows.h"
#include "Conversation/ConversationSaving.h"
#include "Conversation/NotificationClock.h"
#include "Conversation/TransientNotifications.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QObject>
#include <QUuid>
#include <optional>

namespace corvane {

class BridgeWebViewBridge;
class ConversationRuntime;
class SettingsStore;

// The model of the window's conversation: it takes the runtime's surface events into rows, follows what
// the bridge is doing for the window, keeps the short notices, stores the permanent rows after every
// change and hands the page a snapshot after each, with what changed in its rows. It never talks to an agent
// or to Telegram; the window forwards the page's messages to the runtime and feeds the controller. Main
// thread only.
class BridgeConversationController : public QObject {
    Q_OBJECT
public:
    BridgeConversationController(ConversationRuntime& runtime, BridgeWebViewBridge& bridge,
                                 SettingsStore& settings,
                                 NotificationClock& clock = NotificationClock::system(),
                                 QObject* parent = nullptr);
    ~BridgeConversationController() override;

    const QList<BridgeConversationEntry>& entries() const { return m_rows.entries(); }
    const QList<TransientNotifications::Notification>& transientNotifications() const {
        return m_notices.notifications();
    }
    BridgeConversationActivityState activityState() const { return m_activityState; }
    bool inputEventIsPending() const { return m_inputEventIsPending; }
    bool allowsInputWhileWorking() const { return m_allowsInputWhileWorking; }
    void setAllowsInputWhileWorking(bool allows) { m_allowsInputWhileWorking = allows; }
    // The toolbar shows no activity while a script waits for the window's answer.
    bool suppressesToolbarActivity() const { return m_suppressesToolbarActivity; }
    const QSet<QString>& activeProviderFileChangeKeys() const {
        return m_rows.activeProviderFileChangeKeys();
    }

    void handleSurfaceEvent(const BridgeSurfaceEvent& event);
    void setWorking(bool working);
    void publishSnapshot();
    // The key a button tapped on that row is reported with: a temporary row's own key, else "app:" and
    // the row's id.
    std::optional<QString> actionHostKey(const QUuid& entryID) const;
    void appendErrorEntry(const QString& text);
    void setOutputCategory(const QString& traceID, ProviderOutputCategory category);
    void applyActionOutcome(const BridgeSurfaceActionOutcome& outcome, const std::optional<QUuid>& entryID);
    // Loads the stored conversation, once; the window publishes right after. Rows of the file that did
    // not decode, and every other data file set aside since the program started (the settings, the
    // project selection log, ...), are told in an error row naming the copy kept; a file set aside later
    // is told when it happens.
    void restorePersistedEntries();
    void persist();
    // Rows shown here that the file does not hold yet, because the last write failed, and why: quitting
    // now loses them. None while the file is up to date.
    struct UnsavedRows {
        qsizetype count = 0;
        QString reason;
    };
    std::optional<UnsavedRows> unsavedRows() const;
    // Why something of this window cannot be saved right now, one text each; the page shows them until
    // a later write succeeds.
    QStringList saveProblems() const;
    // How long a write of the conversation waits for another writer to let go of the file.
    void setStorageLockWait(std::chrono::milliseconds wait) { m_saving.setLockWait(wait); }
    // Whether a write of the conversation is waiting for another writer to let go of the file.
    bool isSaving() const { return m_saving.isWriting(); }

signals:
    void activityStateChanged(corvane::BridgeConversationActivityState state);

private:
    void updateActivityState(const BridgeSurfaceEvent& event);
    void conversationSaveLanded(const ConversationSaving::Outcome& saved);
    void settingSaveAttempted(const QString& failure);
    void memorySaveAttempted(const QString& failure);
    void saveAttempted(std::optional<QString>& standing, const QString& failure, const QString& recoveredKey);
    // Tells the files set aside that no window has told yet, but `alreadyTold`.
    void announceUnreadableDataFiles(const QString& alreadyTold = {});
    void setActivityState(BridgeConversationActivityState state);

    ConversationRuntime& m_runtime;
    BridgeWebViewBridge& m_bridge;
    SettingsStore& m_settings;
    ConversationRows m_rows;
    TransientNotifications m_notices;
    bool m_inputEventIsPending = false;
    bool m_allowsInputWhileWorking = false;
    bool m_suppressesToolbarActivity = false;
    BridgeConversationActivityState m_activityState = BridgeConversationActivityState::idle;
    bool m_hasRestoredState = false;
    std::optional<QString> m_conversationSaveFailure;
    bool m_persisting = false;
    // The rows the file held after the last write that worked (or the restore).
    QSet<QUuid> m_savedRowIDs;
    std::optional<QString> m_settingsSaveFailure;
    std::optional<QString> m_memorySaveFailure;
    // Last: its writes land on the members above.
    ConversationSaving m_saving;
};

} // namespace corvane
