/*
 * Gives the desktop window one object to talk to, passing its requests to the collaborators and
 * hooks that do the work. Changes travel the other way: signals of the collaborators are
 * re-emitted as the window's own, and the window then reads the new state through the getters,
 * which ask the collaborators at each call instead of keeping a copy. The exception to plain
 * forwarding is input for a running script, which is checked against the question's options and
 * logged before it is passed on. Whatever belongs to a conversation is looked up under the
 * window's own conversation id.
 */
#include "Runtime/WindowFront/AppWindowFront.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Process/TruncatedText.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/Delivery/MediaPruning.h"
#include "Runtime/Delivery/MirroredButtonMessages.h"
#include "Runtime/Questions/AppInputMode.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/WindowFront/AppSurfaceInput.h"
#include "Runtime/WindowFront/AppWindowActions.h"
#include "Runtime/WindowFront/AppWindowAttachments.h"
#include "Vocabulary/Conversation.h"

namespace corvane {

namespace {

// Limits only what the log shows of an answer; the script gets the whole text.
constexpr int loggedAppScriptInputCharacters = 200;

} // namespace

AppWindowFront::AppWindowFront(Collaborators collaborators, Hooks hooks, QObject* parent)
    : WindowFront(parent), m_c(collaborators), m_hooks(std::move(hooks)) {
    // Signals are connected straight to signals, with this object as the receiver, so Qt drops the
    // connections when it is destroyed.
    connect(&m_c.publishing, &SurfacePublishing::appSurfaceIsWorkingChanged, this,
            &WindowFront::workingChanged);
    connect(&m_c.scripts, &ScriptInputs::appScriptInputTargetsChanged, this,
            &WindowFront::scriptInputTargetsChanged);
    // Three sources feed one sidebar signal: the selections, the project list and the custom
    // providers. It carries no hint of which of them changed, so a listener has to reread all it
    // shows.
    connect(&m_c.selections, &RuntimeSelections::changed, this, &WindowFront::sidebarStateRevisionChanged);
    connect(&m_c.projects, &RemoteProjectStore::projectListSnapshotChanged, this,
            &WindowFront::sidebarStateRevisionChanged);
    connect(&m_c.customProviders, &CustomProviderStore::stateDidChange, this,
            &WindowFront::sidebarStateRevisionChanged);
    // The same change of the project list already raises the sidebar signal above, so one change
    // reaches the window as two signals.
    connect(&m_c.projects, &RemoteProjectStore::projectListSnapshotChanged, this,
            &WindowFront::projectsChanged);
    connect(&m_c.projects, &RemoteProjectStore::stateDidChange, this, &WindowFront::projectsChanged);
    connect(&m_c.scripts, &ScriptInputs::appScriptExecutionsChanged, this,
            &WindowFront::appScriptExecutionsChanged);
}

QCoro::Task<BridgeSurfaceActionOutcome> AppWindowFront::submitText(QString text,
                                                                   std::optional<QString> quotedText) {
    // Hands on the task of the input handler without being a coroutine itself, so no code of this
    // object runs after a wait. The same holds for `performAction` and `importAttachments`.
    return m_c.input.submit(std::move(text), std::move(quotedText));
}

QCoro::Task<BridgeSurfaceActionOutcome> AppWindowFront::performAction(QString actionID,
                                                                      std::optional<QString> sourceHostKey,
                                                                      std::optional<QString> selectedTitle) {
    return m_c.actions.perform(std::move(actionID), std::move(sourceHostKey), std::move(selectedTitle));
}

QCoro::Task<BridgeSurfaceActionOutcome>
AppWindowFront::importAttachments(QList<BridgeAttachmentImportItem> items) {
    return m_c.attachments.importAttachments(std::move(items));
}

// Returns false when the text is blank or no script runs under this id. True means the text was
// dealt with, which includes a wrong choice that was turned down with a message; otherwise the
// result is that of `ScriptInputs`.
bool AppWindowFront::sendAppScriptInput(const QString& text, const QUuid& executionID) {
    const QString trimmed = text.trimmed();
    const AppScriptRuntime* runtime = m_c.scripts.appScriptRuntime(executionID);
    if (trimmed.isEmpty() || !runtime)
        return false;
    // A choice takes its options, as in the chat: any other text is no answer, and the window says what is.
    if (runtime->pendingInput && runtime->pendingInput->request.kind != InteractiveScriptInputKind::text &&
        !matchUserInputOption(trimmed, runtime->pendingInput->request.options)) {
        // The script is not sent the text and its question stays open. For a question titled
        // Deploy with the options Yes and No, the window is shown the title, the question's
        // message and then "Send one of: Yes, No".
        const InteractiveScriptRequest& request = runtime->pendingInput->request;
        BridgeSurfaceMessage told;
        told.text = request.title + QStringLiteral("\n\n") + request.message +
                    QStringLiteral("\n\nSend one of: ") + optionLabels(request).join(QStringLiteral(", "));
        m_c.publishing.assignInteractionHostKeys({told}, BridgeSurfaceEvent::Origin::script,
                                                 BridgeSurfaceEvent::Kind::generic);
        // Not a failure for the caller: the message just shown is the response to this text.
        return true;
    }
    // An answer to a question that asks for a password or a key stays out of the log.
    const QString logged = m_c.scripts.appScriptAsksForSecret(executionID)
                               ? QStringLiteral("(hidden)")
                               : truncatedText(trimmed, loggedAppScriptInputCharacters);
    // Logged before the text is passed on, so the entry stands even when the call below returns
    // false.
    m_c.log.append(BridgeLogEntry::Kind::inbound, QStringLiteral("App script input -> ") + logged);
    return m_c.scripts.sendAppScriptInput(trimmed, executionID);
}

bool AppWindowFront::stopAppScript(const QUuid& executionID) {
    return m_c.scripts.stopAppScript(executionID);
}

void AppWindowFront::removePendingAttachment(const QString& path) {
    m_c.attachmentIngester.removePendingAttachment(Conversation::window().id(), path);
}

void AppWindowFront::pruneMedia(const QSet<QString>& shownPaths) {
    // Pending attachments count as in use although the window may not show them yet; without them,
    // a file still waiting to be sent could be removed. With a and b shown and b and c pending,
    // the set kept is a, b and c.
    pruneUnreferencedBridgeMedia(shownPaths + m_c.attachmentIngester.pendingSourcePaths());
}

void AppWindowFront::selectWorkProfile(const QString& id) {
    m_c.selections.selectWorkProfile(id);
}

void AppWindowFront::startBridge() {
    m_hooks.startBridge();
}

QCoro::Task<void> AppWindowFront::windUp() {
    // This is the one hook tested before it is called; without it the task ends at once. The
    // others are called directly and so must be set.
    if (m_hooks.windUp)
        co_await m_hooks.windUp();
}

QCoro::Task<void> AppWindowFront::syncMirroredButtonMessage(BridgeSurfaceActionOutcome outcome) {
    // The configuration is loaded for each call, so an edit made after the settings change uses
    // the new values. The status message below does the same.
    return m_c.mirroredButtons.sync(std::move(outcome), m_hooks.loadConfig());
}

QCoro::Task<BridgeSurfaceMessage> AppWindowFront::fullStatusMessage() {
    return m_hooks.fullStatusMessage(m_hooks.loadConfig());
}

BridgeSurfaceMessage AppWindowFront::logsPanelMessage() const {
    return m_c.actions.logsPanelMessage();
}

bool AppWindowFront::isRunning() const {
    return m_hooks.isRunning();
}

std::optional<QString> AppWindowFront::lastErrorMessage() const {
    return m_hooks.lastErrorMessage();
}

QList<BridgeSurfaceEvent> AppWindowFront::recentEvents() const {
    return m_c.publishing.surfaceEvents();
}

bool AppWindowFront::isWorking() const {
    return m_c.publishing.appSurfaceIsWorking();
}

std::optional<BridgeAppInputMode> AppWindowFront::inputMode() const {
    // Worked out anew from the scripts, the decisions and the pending inputs, so there is no
    // stored mode that could fall out of step with them.
    return appInputMode(Conversation::window().id(), m_c.scripts, m_c.decisions, m_c.pendingInputs);
}

QList<PendingTelegramAttachment> AppWindowFront::pendingAttachments() const {
    return m_c.attachmentIngester.pendingAttachments(Conversation::window().id());
}

QList<AppScriptInputTarget> AppWindowFront::scriptInputTargets() const {
    return m_c.scripts.appScriptInputTargets();
}

QString AppWindowFront::selectedAgentName() const {
    const auto selected = m_c.selections.customProviderID();
    // The custom definition is looked up by its id at each call, so a renamed provider shows its
    // new name. With no custom provider selected, the name is derived from the provider alone.
    return runningAgentName(m_c.selections.provider(),
                            selected ? m_c.customProviders.provider(*selected) : std::nullopt);
}

QString AppWindowFront::selectedWorkProfileID() const {
    return m_c.selections.workProfile().id;
}

QString AppWindowFront::currentModel() const {
    // The configured model depends on both the provider and the model provider, so both current
    // selections are passed.
    return m_c.selections.configuredModel(m_c.selections.provider(), m_c.selections.modelProvider());
}

WorkProfile AppWindowFront::selectedWorkProfile() const {
    return m_c.selections.workProfile();
}

std::optional<QUuid> AppWindowFront::selectedCustomProviderID() const {
    return m_c.selections.customProviderID();
}

QList<AppScriptExecution> AppWindowFront::appScriptExecutions() const {
    return m_c.scripts.appScriptExecutions();
}

QList<RemoteProject> AppWindowFront::projects() const {
    // Taken from the same snapshot as `selectedProject`, so the list and the selection agree as
    // long as the snapshot does not change between the two calls.
    return m_c.projects.projectListSnapshot().projects;
}

std::optional<RemoteProject> AppWindowFront::selectedProject() const {
    return m_c.projects.projectListSnapshot().selectedProject;
}

QList<CustomProviderDefinition> AppWindowFront::customProviders() const {
    return m_c.customProviders.providers();
}

} // namespace corvane
