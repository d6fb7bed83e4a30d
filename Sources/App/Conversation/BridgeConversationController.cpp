/*
 * Surface events pass first through the activity state and then become either a short notice or a
 * row, and a changed row is written to the store before a snapshot goes to the page. The write
 * reports back through a callback, during the call or later, and a flag decides which side
 * publishes the result. Stored rows have to be restored before unreadable data files are
 * announced, because restoring replaces the whole list. Failures of the three kinds of write stay
 * in optionals that each snapshot reads anew, until a write of the same kind succeeds.
 */
#include "Conversation/BridgeConversationController.h"

#include "Conversation/BridgeWebViewBridge.h"
#include "Conversation/ConversationPersistence.h"
#include "Conversation/ConversationRuntime.h"
#include "Conversation/ConversationTextLimit.h"
#include "Localization/InputModeLabel.h"
#include "Localization/LocalizedText.h"
#include "Platform/SettingsStore.h"
#include "Platform/UnreadableDataFiles.h"

#include <QFileInfo>

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;
using State = BridgeConversationActivityState;

} // namespace

// The runtime, bridge and settings are held by reference and must outlive the controller: its
// destructor still writes, and a write that lands prunes media through the runtime.
BridgeConversationController::BridgeConversationController(ConversationRuntime& runtime,
                                                           BridgeWebViewBridge& bridge,
                                                           SettingsStore& settings, NotificationClock& clock,
                                                           QObject* parent)
    : QObject(parent), m_runtime(runtime), m_bridge(bridge), m_settings(settings),
      m_notices(clock, [this] { publishSnapshot(); }),
      m_saving([this] { return m_rows.entries(); },
               [this](const ConversationSaving::Outcome& saved) { conversationSaveLanded(saved); }) {
    // An empty failure text means that the write succeeded, here and for the memory below.
    connect(&settings, &SettingsStore::saveAttempted, this,
            [this](const QString&, const QString& failure) { settingSaveAttempted(failure); });
    connect(&runtime, &ConversationRuntime::memorySaveAttempted, this,
            &BridgeConversationController::memorySaveAttempted);
    // Queued: a move is recorded inside the store that made it, which may hold its lock then.
    connect(
        &UnreadableDataFiles::shared(), &UnreadableDataFiles::recorded, this,
        [this] { announceUnreadableDataFiles(); }, Qt::QueuedConnection);
}

// Done in the body, while every member is still alive, because a write that lands here may call
// back into conversationSaveLanded.
BridgeConversationController::~BridgeConversationController() {
    // A last try for rows a failed write, or one still waiting for its turn, left out, before they are
    // gone with the window.
    m_saving.finish();
}

void BridgeConversationController::setActivityState(State state) {
    // The signal stands for a real change, so callers may set the same state again without
    // checking.
    if (m_activityState == state)
        return;
    m_activityState = state;
    emit activityStateChanged(state);
}

void BridgeConversationController::handleSurfaceEvent(const BridgeSurfaceEvent& event) {
    // Comes before the row is taken: the snapshot below then carries the new state, and a
    // submitted prompt clears the temporary rows before its own row is added.
    updateActivityState(event);
    // A control event never becomes a row; it changes the activity and the notices only.
    if (event.control) {
        if (event.origin == Origin::app && !event.control->working)
            m_notices.endRunStatus();
        publishSnapshot();
        return;
    }
    // This kind leaves the activity state alone too, so there is nothing to publish.
    if (event.kind == Kind::usageSummary)
        return;
    // A notice makes no row and is not stored. Its showing is left to the callback given to
    // m_notices in the constructor.
    if (TransientNotifications::isTransientNotificationEvent(event)) {
        m_notices.enqueue(event.message.text, event.kind, !event.presentation.isAppend(),
                          event.origin == Origin::provider);
        return;
    }
    // The answer, or the failure or limit that ends the run, is shown with it: the agent's word that it
    // is working goes then, not seconds later.
    if (event.kind == Kind::finalResponse || event.kind == Kind::error || event.kind == Kind::usageLimit)
        m_notices.endRunStatus();
    // The result decides only whether to write. The snapshot goes out either way, since the
    // activity state or the run status may have changed without it.
    if (m_rows.takeEvent(event))
        persist();
    publishSnapshot();
}

// The first check that matches wins: control events of the app, then submissions, then origins
// that must not move this window's state, and last the kind of event.
void BridgeConversationController::updateActivityState(const BridgeSurfaceEvent& event) {
    if (event.control && event.origin == Origin::app) {
        m_inputEventIsPending = event.control->working;
        if (event.control->working) {
            // Only an idle window starts answering. If a script is waiting for input, a control
            // event that reports work raises the pending flag but leaves the state at
            // waitingForInput.
            if (m_activityState == State::idle) {
                m_suppressesToolbarActivity = false;
                setActivityState(State::answering);
            }
        } else {
            // The end of work leads to idle from every state, waiting for input included.
            m_allowsInputWhileWorking = false;
            m_suppressesToolbarActivity = false;
            setActivityState(State::idle);
        }
        return;
    }
    if (event.origin == Origin::app &&
        (event.kind == Kind::promptSubmitted || event.kind == Kind::slashCommandSubmitted)) {
        m_rows.clearTemporaryEntries();
        return;
    }
    // These events can still add rows to the conversation; they just say nothing about what this
    // window is doing.
    if (event.origin == Origin::telegram || event.origin == Origin::discord)
        return;
    if (event.origin == Origin::script && TransientNotifications::isTransientNotificationEvent(event))
        return;
    switch (event.kind) {
    case Kind::finalResponse:
    case Kind::error:
    case Kind::usageLimit:
    case Kind::generic:
        // While answering, a result does not end the activity: idle comes with the app's control
        // event or setWorking(false). While waiting, the state goes to idle only once the runtime
        // has no input mode left, so output a script sends in the middle of its question does not
        // close the question.
        if (m_activityState != State::waitingForInput) {
            m_suppressesToolbarActivity = false;
        } else if (!m_runtime.inputMode()) {
            m_allowsInputWhileWorking = false;
            m_suppressesToolbarActivity = false;
            setActivityState(State::idle);
        }
        return;
    case Kind::userActionRequired:
        if (event.origin == Origin::script) {
            // With the flag down, the next snapshot reports no work and carries the pending
            // attachments again.
            m_inputEventIsPending = false;
            // Read once, at the moment of the question; a later change of the input mode does not
            // update it here.
            m_allowsInputWhileWorking = m_runtime.inputMode().has_value();
            m_suppressesToolbarActivity = true;
            setActivityState(State::waitingForInput);
        }
        return;
    default:
        return;
    }
}

// Starting work changes the activity state alone. The snapshot's isWorking follows
// m_inputEventIsPending, which only a control event of the app raises; stopping clears both.
void BridgeConversationController::setWorking(bool working) {
    if (working) {
        if (m_activityState == State::idle) {
            m_suppressesToolbarActivity = false;
            setActivityState(State::answering);
        }
    } else {
        m_inputEventIsPending = false;
        m_allowsInputWhileWorking = false;
        m_suppressesToolbarActivity = false;
        setActivityState(State::idle);
        m_notices.endRunStatus();
    }
    publishSnapshot();
}

void BridgeConversationController::publishSnapshot() {
    BridgeWebViewBridge::Snapshot snapshot;
    // While an input is pending, its attachments are left out of the snapshot.
    if (!m_inputEventIsPending)
        snapshot.pendingAttachments = m_runtime.pendingAttachments();
    snapshot.isWorking = m_inputEventIsPending;
    snapshot.allowsInputWhileWorking = m_allowsInputWhileWorking;
    snapshot.activityState = m_activityState;
    // The profile's ID sits in the middle of the key: an ID "x" looks up "profile.x.title".
    const QString profileTitleKey =
        QStringLiteral("profile.") + m_runtime.selectedWorkProfileID() + QStringLiteral(".title");
    snapshot.activeProfileTitle = localizedText(profileTitleKey);
    snapshot.activeProviderTitle = m_runtime.selectedAgentName();
    snapshot.inputModeLabel = localizedLabel(m_runtime.inputMode());
    snapshot.scriptInputTargets = m_runtime.scriptInputTargets();
    snapshot.transientNotifications = m_notices.notifications();
    // Built anew each time, so a problem that is over disappears with the next snapshot.
    snapshot.standingNotices = saveProblems();
    m_bridge.publish(std::move(snapshot), m_rows.entries(), m_rows.takeChanges());
}

// An app row with ID 67c8770b-44f1-410a-ab9a-f9b5446f13ee gives
// "app:67C8770B-44F1-410A-AB9A-F9B5446F13EE", upper case and without braces. The result is empty
// when the row is no longer in the list.
std::optional<QString> BridgeConversationController::actionHostKey(const QUuid& entryID) const {
    for (const auto& entry : m_rows.entries())
        if (entry.id == entryID)
            return entry.eventReplacementKey
                       ? *entry.eventReplacementKey
                       : QStringLiteral("app:") + entry.id.toString(QUuid::WithoutBraces).toUpper();
    return std::nullopt;
}

// Goes straight to the rows, past handleSurfaceEvent, so neither the activity state nor the run
// status changes. Each call writes and publishes on its own.
void BridgeConversationController::appendErrorEntry(const QString& text) {
    BridgeConversationEntry entry;
    entry.id = QUuid::createUuid();
    entry.origin = Origin::app;
    entry.kind = Kind::error;
    entry.createdAt = QDateTime::currentDateTimeUtc();
    entry.text = text;
    m_rows.append(entry);
    persist();
    publishSnapshot();
}

void BridgeConversationController::setOutputCategory(const QString& traceID,
                                                     ProviderOutputCategory category) {
    // The write and the snapshot follow whether or not a row has this trace ID.
    m_rows.setOutputCategory(traceID, category);
    persist();
    publishSnapshot();
}

void BridgeConversationController::applyActionOutcome(const BridgeSurfaceActionOutcome& outcome,
                                                      const std::optional<QUuid>& entryID) {
    m_rows.applyActionOutcome(outcome, entryID);
    persist();
    publishSnapshot();
}

void BridgeConversationController::restorePersistedEntries() {
    if (m_hasRestoredState)
        return;
    // Set before the work and kept even when nothing was restored: the announcement at the end
    // returns at once without it.
    m_hasRestoredState = true;
    QString toldCopy;
    if (auto restored = ConversationPersistence::restore(m_settings)) {
        toldCopy = restored->keptCopy;
        // The IDs are noted before setEntries below moves the entries away. They count as held by
        // the file, so they are not reported as unsaved later.
        for (const auto& entry : restored->entries) {
            m_saving.storedRows().held.insert(entry.id);
            m_savedRowIDs.insert(entry.id);
        }
        m_rows.setEntries(std::move(restored->entries));
        // Rows stored before texts had a limit.
        m_rows.boundChangedTexts();
        // The error row is added after setEntries, which would otherwise replace it. Dropped rows
        // go first, since their text names the kept copy as well; with no dropped rows and no
        // copy, nothing is told.
        if (restored->droppedRows > 0)
            appendErrorEntry(localizedText(QStringLiteral("conversation.restore.rowsDropped"),
                                           QStringLiteral("App"),
                                           {QString::number(restored->droppedRows), restored->keptCopy}));
        else if (!restored->keptCopy.isEmpty())
            appendErrorEntry(localizedText(QStringLiteral("conversation.restore.fileSetAside"),
                                           QStringLiteral("App"), {restored->keptCopy}));
    }
    (void)m_settings.setAsideUndecodableFile();
    // Files recorded before the restore were left waiting and are told now, except the copy named
    // in the error row above.
    announceUnreadableDataFiles(toldCopy);
}

void BridgeConversationController::persist() {
    // Texts are cut to their limit before the save reads the rows, so the file gets the same text
    // as the page.
    m_rows.boundChangedTexts();
    // A write that lands at once is shown with the change that asked for it; one that waited for another
    // writer shows when it lands.
    m_persisting = true;
    // A write that lands inside this call leaves publishing to the caller, so whoever calls
    // persist() has to publish afterwards.
    m_saving.save();
    m_persisting = false;
}

void BridgeConversationController::conversationSaveLanded(const ConversationSaving::Outcome& saved) {
    if (!saved) {
        // m_savedRowIDs stays as the last good write left it, which lets unsavedRows tell what the
        // file lacks.
        m_conversationSaveFailure = saved.error();
    } else {
        m_savedRowIDs = m_saving.storedRows().held;
        // Clears the failure and tells in one step whether there was one, so the recovery notice
        // comes once and not after every good write.
        if (std::exchange(m_conversationSaveFailure, std::nullopt))
            m_notices.enqueue(localizedText(QStringLiteral("conversation.save.recovered")),
                              Kind::statusUpdate, true);
    }
    // Every row on screen counts, and every row of the file, which other windows show: a file still
    // shown is never deleted.
    m_runtime.pruneMedia(ConversationPersistence::attachmentPaths(m_rows.entries()) |
                         m_saving.storedRows().attachments);
    if (!m_persisting)
        publishSnapshot();
}

// With five storable rows within the limit, three of them in the file, a failed write gives a
// count of 2. If the file holds all five, the count of 0 is raised to 1.
std::optional<BridgeConversationController::UnsavedRows> BridgeConversationController::unsavedRows() const {
    if (!m_conversationSaveFailure)
        return std::nullopt;
    qsizetype permanent = 0, unsaved = 0;
    const auto& entries = m_rows.entries();
    // Only the newest rows are ever kept, so only they can be lost.
    for (auto entry = entries.crbegin();
         entry != entries.crend() && permanent < ConversationPersistence::storedRowLimit; ++entry) {
        // Rows that are never stored do not use up the limit.
        if (!ConversationPersistence::isStoredRow(*entry))
            continue;
        ++permanent;
        if (!m_savedRowIDs.contains(entry->id))
            ++unsaved;
    }
    // A failed write of changed rows alone still loses a change.
    return UnsavedRows{std::max<qsizetype>(unsaved, 1), *m_conversationSaveFailure};
}

QStringList BridgeConversationController::saveProblems() const {
    QStringList problems;
    if (m_conversationSaveFailure)
        problems << localizedText(QStringLiteral("conversation.save.failed"), QStringLiteral("App"),
                                  {*m_conversationSaveFailure});
    if (m_settingsSaveFailure)
        problems << localizedText(QStringLiteral("conversation.settingsSave.failed"), QStringLiteral("App"),
                                  {*m_settingsSaveFailure});
    if (m_memorySaveFailure)
        problems << localizedText(QStringLiteral("conversation.memorySave.failed"), QStringLiteral("App"),
                                  {*m_memorySaveFailure});
    return problems;
}

// Settings and the memory are written again and again: the page hears of a change only, a standing
// problem while writes fail and one notice when they work again.
void BridgeConversationController::saveAttempted(std::optional<QString>& standing, const QString& failure,
                                                 const QString& recoveredKey) {
    // The failures "disk full", "disk full", "" and "" in turn publish once, do nothing, give one
    // recovery notice with a snapshot, and do nothing. A different failure text counts as new and
    // publishes again. The text is stored before publishing because the snapshot reads it through
    // saveProblems.
    if (!failure.isEmpty()) {
        const bool isNew = standing != failure;
        standing = failure;
        if (isNew)
            publishSnapshot();
    } else if (std::exchange(standing, std::nullopt)) {
        m_notices.enqueue(localizedText(recoveredKey), Kind::statusUpdate, true);
        publishSnapshot();
    }
}

void BridgeConversationController::settingSaveAttempted(const QString& failure) {
    saveAttempted(m_settingsSaveFailure, failure, QStringLiteral("conversation.settingsSave.recovered"));
}

void BridgeConversationController::memorySaveAttempted(const QString& failure) {
    saveAttempted(m_memorySaveFailure, failure, QStringLiteral("conversation.memorySave.recovered"));
}

void BridgeConversationController::announceUnreadableDataFiles(const QString& alreadyTold) {
    // Until the stored rows are in, a row added now would be replaced by them: what is recorded waits.
    if (!m_hasRestoredState)
        return;
    using FileKind = UnreadableDataFiles::Entry::Kind;
    // Taking the list empties it for this window and the others, so the file skipped below as
    // already told does not come back.
    for (const auto& file : UnreadableDataFiles::shared().take()) {
        if (file.kind == FileKind::settingsUnreadable) {
            appendErrorEntry(localizedText(QStringLiteral("conversation.restore.settingsUnreadable"),
                                           QStringLiteral("App"), {file.path, file.reason}));
            continue;
        }
        if (file.path == alreadyTold)
            continue;
        // A path ending in "settings.json.corrupt-1" gives "settings.json"; a name without the
        // marker stays whole.
        const QString name = QFileInfo(file.path).fileName().section(QStringLiteral(".corrupt-"), 0, 0);
        // Checked before the name, so a settings file read in part gets the text with the counts
        // and not the one for a file set aside.
        if (file.kind == FileKind::readInPart)
            appendErrorEntry(localizedText(
                QStringLiteral("conversation.restore.dataFileReadInPart"), QStringLiteral("App"),
                {name, QString::number(file.read), QString::number(file.unread), file.path}));
        else if (name == QLatin1String("settings.json"))
            appendErrorEntry(localizedText(QStringLiteral("conversation.restore.settingsSetAside"),
                                           QStringLiteral("App"), {file.path}));
        else
            appendErrorEntry(localizedText(QStringLiteral("conversation.restore.dataFileSetAside"),
                                           QStringLiteral("App"), {name, file.path}));
    }
}

} // namespace corvane
