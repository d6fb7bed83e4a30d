#pragma once

#include "CustomProviders/CustomProviderDefinition.h"
#include "Projects/RemoteProject.h"
#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/PendingInput.h"
#include "Vocabulary/WorkProfile.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// Everything the desktop window may do with a running bridge, and all it may see of it: the window's
// code depends on this interface alone, never on the runtime's root or its collaborators. Every reply
// the window is to draw arrives as a surface event (and, for a tapped button, as the outcome returned);
// each one is logged and mirrored to the configured Telegram chat by the runtime. Main thread only.
class WindowFront : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowFront() override;

    // What the window submits: a line typed into the composer (with the text it quotes), a tapped button
    // (the message it sits on and its title, when known), files dropped or pasted (a memory export among
    // them replaces the project's memory), a line for a running app script, its stop control.
    virtual QCoro::Task<BridgeSurfaceActionOutcome> submitText(QString text,
                                                               std::optional<QString> quotedText) = 0;
    virtual QCoro::Task<BridgeSurfaceActionOutcome> performAction(QString actionID,
                                                                  std::optional<QString> sourceHostKey,
                                                                  std::optional<QString> selectedTitle) = 0;
    virtual QCoro::Task<BridgeSurfaceActionOutcome>
    importAttachments(QList<BridgeAttachmentImportItem> items) = 0;
    virtual bool sendAppScriptInput(const QString& text, const QUuid& executionID) = 0;
    virtual bool stopAppScript(const QUuid& executionID) = 0;
    // A file taken off the composer before the prompt went.
    virtual void removePendingAttachment(const QString& path) = 0;

    // The actions it performs: start polling Telegram, bring the chat's copy of a card in step after a
    // button replaced it, fetch the status report and the bridge-log panel with their buttons.
    virtual void startBridge() = 0;
    // The window quits in order: every live message of a run in the chat ends as a cancel would end it,
    // and what the runs have answered goes on there; done once that is over, a few seconds at most.
    virtual QCoro::Task<void> windUp() = 0;
    virtual QCoro::Task<void> syncMirroredButtonMessage(BridgeSurfaceActionOutcome outcome) = 0;
    virtual QCoro::Task<BridgeSurfaceMessage> fullStatusMessage() = 0;
    virtual BridgeSurfaceMessage logsPanelMessage() const = 0;
    // Deletes the stored media that neither `shownPaths` (clean absolute paths) nor any conversation's
    // pending files name.
    virtual void pruneMedia(const QSet<QString>& shownPaths) = 0;
    // The one selection the window changes directly rather than by a command: the work profile.
    virtual void selectWorkProfile(const QString& id) = 0;

    // What it observes: whether the bridge polls, its last error, the newest events for a view that opens
    // late, whether a run of the window is under way, what the composer's next text answers, the files
    // waiting for the window's next prompt, the app scripts waiting for a line, the selected agent and
    // work profile.
    virtual bool isRunning() const = 0;
    virtual std::optional<QString> lastErrorMessage() const = 0;
    virtual QList<BridgeSurfaceEvent> recentEvents() const = 0;
    virtual bool isWorking() const = 0;
    virtual std::optional<BridgeAppInputMode> inputMode() const = 0;
    virtual QList<PendingTelegramAttachment> pendingAttachments() const = 0;
    virtual QList<AppScriptInputTarget> scriptInputTargets() const = 0;
    // The app scripts under way, for their chips above the composer.
    virtual QList<AppScriptExecution> appScriptExecutions() const = 0;
    // What the window calls the selected agent: a registered CLI by its own name.
    virtual QString selectedAgentName() const = 0;
    virtual QString selectedWorkProfileID() const = 0;
    // What the sidebar shows: the model stored for the selected agent where it runs (empty when none is
    // stored), the work profile, the selected registered provider, the projects and the selected one, the
    // registered providers.
    virtual QString currentModel() const = 0;
    virtual WorkProfile selectedWorkProfile() const = 0;
    virtual std::optional<QUuid> selectedCustomProviderID() const = 0;
    virtual QList<RemoteProject> projects() const = 0;
    virtual std::optional<RemoteProject> selectedProject() const = 0;
    virtual QList<CustomProviderDefinition> customProviders() const = 0;

signals:
    void surfaceEventEmitted(const corvane::BridgeSurfaceEvent& event);
    void runningChanged(bool running);
    void lastErrorMessageChanged();
    void workingChanged(bool working);
    void scriptInputTargetsChanged();
    // The selections, the projects or the providers changed: the sidebar redraws.
    void sidebarStateRevisionChanged();
    // The projects or the selected one changed: the toolbar's title and the inspector follow.
    void projectsChanged();
    // An app script started, wrote, or stopped.
    void appScriptExecutionsChanged();
    // A script command for the window's terminal tab to run.
    void customScriptTerminalLaunchRequested(const corvane::CustomScriptTerminalLaunchRequest& request);
    // A write to a project's memory that nobody waited for ended: why it failed, empty when it was saved.
    void memorySaveAttempted(const QString& failure);
};

} // namespace corvane
