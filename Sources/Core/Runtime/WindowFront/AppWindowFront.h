/*
 * Binds the window's abstract interface to objects and callbacks handed over at construction, so
 * that code holding a WindowFront never has to name them. Two bundles carry everything in:
 * references to the collaborators, and std::function hooks for starting, winding up and reporting
 * on the bridge. The collaborator types are forward-declared here, since a reference member needs
 * no complete type. Calls that may have to wait return QCoro tasks, while the others give their
 * answer on return.
 */
#pragma once

#include "Runtime/WindowFront/WindowFront.h"
#include "Vocabulary/BridgeConfig.h"

#include <functional>

namespace corvane {

class AppSurfaceInput;
class AppWindowActions;
class AppWindowAttachments;
class AttachmentIngester;
class BridgeLog;
class CustomProviderStore;
class MirroredButtonMessages;
class PendingInputs;
class ProviderDecisions;
class RemoteProjectStore;
class RuntimeSelections;
class ScriptInputs;
class SurfacePublishing;

// The window front over the collaborators that serve it: the composer's lines, the buttons, the dropped
// files, the app scripts' input fields, and what the window observes. The bridge's own state (polling,
// the status report) comes through hooks, so that this front knows nothing of the runtime's root.
class AppWindowFront : public WindowFront {
    Q_OBJECT
public:
    // References, not pointers: each one must be bound when the bundle is built, and none can be
    // left out or rebound later. The front does not own them, so they have to outlive it.
    struct Collaborators {
        AppSurfaceInput& input;
        AppWindowActions& actions;
        AppWindowAttachments& attachments;
        ScriptInputs& scripts;
        ProviderDecisions& decisions;
        PendingInputs& pendingInputs;
        SurfacePublishing& publishing;
        MirroredButtonMessages& mirroredButtons;
        AttachmentIngester& attachmentIngester;
        RuntimeSelections& selections;
        RemoteProjectStore& projects;
        CustomProviderStore& customProviders;
        BridgeLog& log;
    };
    // Calling an empty std::function throws std::bad_function_call, so a hook has to be set before
    // it is called. Where a hook is a coroutine lambda, its captures live in the stored function
    // and not in the coroutine's frame, so the front must outlive a task that is still suspended.
    struct Hooks {
        std::function<BridgeConfig()> loadConfig;
        std::function<void()> startBridge;
        std::function<QCoro::Task<void>()> windUp;
        std::function<bool()> isRunning;
        std::function<std::optional<QString>()> lastErrorMessage;
        std::function<QCoro::Task<BridgeSurfaceMessage>(BridgeConfig)> fullStatusMessage;
    };

    AppWindowFront(Collaborators collaborators, Hooks hooks, QObject* parent = nullptr);

    // The task-returning calls take their arguments by value: a coroutine that suspends then owns
    // its copies, whatever becomes of the caller's strings meanwhile.
    QCoro::Task<BridgeSurfaceActionOutcome> submitText(QString text,
                                                       std::optional<QString> quotedText) override;
    QCoro::Task<BridgeSurfaceActionOutcome> performAction(QString actionID,
                                                          std::optional<QString> sourceHostKey,
                                                          std::optional<QString> selectedTitle) override;
    QCoro::Task<BridgeSurfaceActionOutcome>
    importAttachments(QList<BridgeAttachmentImportItem> items) override;
    bool sendAppScriptInput(const QString& text, const QUuid& executionID) override;
    bool stopAppScript(const QUuid& executionID) override;
    void removePendingAttachment(const QString& path) override;

    void startBridge() override;
    QCoro::Task<void> windUp() override;
    QCoro::Task<void> syncMirroredButtonMessage(BridgeSurfaceActionOutcome outcome) override;
    QCoro::Task<BridgeSurfaceMessage> fullStatusMessage() override;
    BridgeSurfaceMessage logsPanelMessage() const override;
    void pruneMedia(const QSet<QString>& shownPaths) override;
    void selectWorkProfile(const QString& id) override;

    bool isRunning() const override;
    std::optional<QString> lastErrorMessage() const override;
    QList<BridgeSurfaceEvent> recentEvents() const override;
    bool isWorking() const override;
    std::optional<BridgeAppInputMode> inputMode() const override;
    QList<PendingTelegramAttachment> pendingAttachments() const override;
    QList<AppScriptInputTarget> scriptInputTargets() const override;
    QList<AppScriptExecution> appScriptExecutions() const override;
    QString selectedAgentName() const override;
    QString selectedWorkProfileID() const override;
    QString currentModel() const override;
    WorkProfile selectedWorkProfile() const override;
    std::optional<QUuid> selectedCustomProviderID() const override;
    QList<RemoteProject> projects() const override;
    std::optional<RemoteProject> selectedProject() const override;
    QList<CustomProviderDefinition> customProviders() const override;

private:
    Collaborators m_c;
    Hooks m_hooks;
};

} // namespace corvane
