#pragma once

#include "Commands/CommandContext.h"
#include "Commands/CommandRegistry.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/AppUpdateService.h"
#include "Runtime/Base/CustomScriptTerminalLaunchRequest.h"
#include "Runtime/Prompt/PromptRun.h"
#include "Vocabulary/BridgeAttachmentImportItem.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/LastUsageSnapshot.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace corvane {

class AgentPrograms;
class AppAttachmentStaging;
class AppScriptRuns;
class AppSurfaceInput;
class AppSurfaceReplies;
class AppWindowActions;
class AntigravityExecutor;
class CustomProviderExecutor;
class AppWindowAttachments;
class AppWindowFront;
class AttachmentIngester;
class BridgeLog;
class BridgeMessagePublishing;
class CallbackQueries;
class ChatOutbox;
class CLISurface;
class CallbackCancellation;
class ClaudeExecutor;
class CodexUpdateOffer;
class CodexUpdateProbeRunner;
class CodexAppServerExecutor;
class CodexExecutorCancellation;
class CodexUpdateRunner;
class FreshBuildAnnouncer;
class CancellableExecutor;
class CustomCommands;
class CustomProviderCatalog;
class CustomProviderProbe;
class CustomProviderStore;
class CustomProviderStoreCatalog;
class FileDeliveryServing;
class InputPipeline;
class InteractionHosts;
class LiveResponseMessages;
class LocalModelPromptRun;
class ModelPickers;
class OutboundDelivery;
class PendingInputs;
class ProviderDecisions;
class RateLimitRecovery;
class ReminderScheduler;
class MirroredButtonMessages;
class ProjectMemoryQueue;
class PromptRunner;
class ProviderDecisionService;
class ProviderDispatch;
class ProviderProgressHandling;
class RuntimeSelections;
class ScriptInputBridge;
class ScriptInputs;
struct ScriptProgressPublishing;
class SettingsStore;
class ShellRuns;
class SideEffectApplier;
class StatusPanel;
class SurfaceActions;
class SurfacePublishing;
class TelegramBotAPI;
class TelegramFrontAdapter;
class TelegramInboundRouter;
class TelegramPoller;
class TerminalFront;
class WindowFront;
struct BridgeSurfaceMessage;
struct RunCompletionHooks;
struct TelegramMessage;
struct TelegramUpdate;

// The hub of a running bridge and nothing more: it builds and owns the collaborators (selections, log,
// poller, delivery, pending inputs, interaction hosts, side effects, the feature registry and the
// stores), wires them together and routes each input to the registry. Behaviour lives in the
// collaborators and in the features. One per front, main thread only; it starts no window and needs none.
class BridgeRuntimeModel : public QObject {
    Q_OBJECT
public:
    static constexpr int maxTelegramResponseCharacters = 12000;
    static constexpr int projectPageSize = 8;
    static constexpr int commandPageSize = 8;

    // A project store given is used as it is; otherwise one is built over `defaults` with the audit file.
    explicit BridgeRuntimeModel(
        SettingsStore& defaults, RemoteProjectStore* projectStore = nullptr,
        const QString& selectionAuditFilename = RemoteProjectStore::standardAuditFilename,
        QObject* parent = nullptr);
    ~BridgeRuntimeModel() override;

    // Starts polling Telegram when a bot token is configured; without one it sends nothing and says why.
    void startBridge();
    // The program is quitting in order: polling stops; every run and script stops as /cancel stops it,
    // every question they wait on (an agent's approval or question, a script's input, in any
    // conversation) is answered `cancel`, one asked later is answered so at once, and what waited ends
    // (within `limit`); then every run's live message in the chat ends as a cancel would end it, and what
    // the runs have answered goes on to the chat (within `limit` again, whatever the Bot API does). Every
    // way a front quits comes through here before its teardown, which then finds nothing waiting.
    static constexpr std::chrono::milliseconds defaultWindUpLimit{4000};
    QCoro::Task<void> windUp(std::chrono::milliseconds limit = defaultWindUpLimit);

    bool isRunning() const;
    std::optional<QString> lastErrorMessage() const;
    std::optional<qint64> lastHandledUpdateID() const;

    SettingsStore& defaults() const { return m_defaults; }
    BridgeLog& log() const { return *m_log; }
    RuntimeSelections& selections() const { return *m_selections; }
    PendingInputs& pendingInputs() const { return *m_pendingInputs; }
    InteractionHosts& interactionHosts() const { return *m_interactionHosts; }
    CommandRegistry& commandRegistry() { return m_commandRegistry; }
    TelegramBotAPI& botAPI() const { return *m_botAPI; }
    TelegramPoller& poller() const { return *m_poller; }
    TelegramInboundRouter& inboundRouter() const { return *m_inboundRouter; }
    ChatOutbox& outbox() const { return *m_outbox; }
    OutboundDelivery& delivery() const { return *m_delivery; }
    LiveResponseMessages& liveResponses() const { return *m_liveResponses; }
    SurfaceActions& surfaceActions() const { return *m_surfaceActions; }
    StatusPanel& statusPanel() const { return *m_statusPanel; }
    RemoteProjectStore& projectStore() const { return *m_projectStore; }
    // The one worker every memory call of the runtime waits its turn on.
    ProjectMemoryQueue& memoryQueue() const { return *m_memoryQueue; }
    TelegramFrontAdapter& telegramFrontAdapter() const { return *m_frontAdapter; }
    // The two local fronts: all the desktop window and the terminal program reach of the runtime.
    WindowFront& windowFront() const;
    TerminalFront& terminalFront() const;
    // The terminal front's collaborator, with what its tests look at.
    CLISurface& cliSurface() const { return *m_cliSurface; }

    // Publishes one event to every front at once: the signal and each registered terminal stream.
    void emitSurfaceEvent(const BridgeSurfaceEvent& event);
    SurfacePublishing& surfacePublishing() const { return *m_surfacePublishing; }

    // One agent run for a request; the reply to show. Never fails: a failure is the reply's text.
    QCoro::Task<BridgeSurfaceMessage> runPrompt(PromptRunRequest request);
    PromptRunner& promptRunner() const { return *m_promptRunner; }
    // The agents' executors by agent; custom CLI providers join when their executor lands.
    ProviderDispatch& providerDispatch() const { return *m_providerDispatch; }
    ProviderProgressHandling& progressHandling() const { return *m_progress; }
    CodexAppServerExecutor& codexExecutor() const { return *m_codexExecutor; }
    // Not owned; without one, an agent's questions are answered with the cancel decision.
    void setProviderDecisionService(ProviderDecisionService* service);
    // After a button tapped in the window replaced its message: the chat's copy follows.
    MirroredButtonMessages& mirroredButtonMessages() const { return *m_mirroredButtons; }
    ModelPickers& modelPickers() const { return *m_modelPickers; }
    AgentPrograms& agentPrograms() const { return *m_agentPrograms; }
    CustomProviderStore& customProviderStore() const { return *m_customProviders; }
    // Learns how a newly registered CLI provider takes a prompt; a process slot of its own.
    CustomProviderProbe& customProviderProbe() const { return *m_customProviderProbe; }
    CustomCommands& customCommands() const { return *m_customCommands; }
    // Agents' approvals and questions: the service a prompt run asks for a decision.
    ProviderDecisions& providerDecisions() const { return *m_providerDecisions; }
    ScriptInputs& scriptInputs() const { return *m_scriptInputs; }
    // The window's app scripts: live output, start and end.
    AppScriptRuns& appScriptRuns() const { return *m_appScriptRuns; }
    ReminderScheduler& reminderScheduler() const { return *m_reminderScheduler; }
    RateLimitRecovery& rateLimitRecovery() const { return *m_rateLimitRecovery; }
    LocalModelPromptRun& localModelPromptRun() const { return *m_localModelPromptRun; }
    // The one shell job at a time (/run, shell-based scripts) and whether one is running.
    ShellRuns& shellRuns() const { return *m_shellRuns; }

    BridgeConfig loadBridgeConfig() const;
    // Stores the trimmed token and forgets the update position: a new bot starts from what it holds.
    void updateBotToken(const QString& token);

    const CorvaneAppUpdateService& appUpdateService() const { return m_appUpdateService; }
    void setAppUpdateService(CorvaneAppUpdateService service) { m_appUpdateService = std::move(service); }
    // The Codex area's update probe unless another runner is set; not owned when set.
    CodexUpdateRunner* codexUpdateRunner() const { return m_codexUpdateRunner; }
    void setCodexUpdateRunner(CodexUpdateRunner* runner) { m_codexUpdateRunner = runner; }
    // Stopped by the `cancelExecutors` side effect, in the order given. Not owned.
    void addCancellableExecutor(CancellableExecutor* executor) { m_cancellableExecutors.push_back(executor); }
    // Not owned; without one, no custom provider definition is known and nothing is validated.
    void setCustomProviderCatalog(CustomProviderCatalog* catalog);
    // Before every dispatch: a selected definition that no longer exists becomes the built-in Codex
    // definition. No selected definition is a choice too (an agent picked directly) and stays.
    void validateSelectedCustomProvider();
    // Falls back from a selected definition that the list read no longer has.
    void checkSelectedCustomProvider();
    quint64 executionCancellationRevision() const { return m_executionCancellationRevision; }
    const QHash<QString, QString>& userLanguageByChatID() const { return m_userLanguageByChatID; }
    const LastUsageByChatID& lastUsageByChatID() const { return m_lastUsageByChatID; }
    std::optional<LastUsageSnapshot> appLastUsage() const;

    // The context of one dispatch for a conversation ("__app_surface__", "__cli_surface__" or a chat id).
    CommandContext makeCommandContext(const QString& conversationID, const BridgeConfig& config,
                                      std::shared_ptr<const TelegramMessage> inboundMessage,
                                      std::optional<PendingInput> pendingInput);
    std::shared_ptr<const CommandServices> makeCommandServices(BridgeCommandSurface surface);

    // The one road of a typed input of every front.
    InputPipeline& inputPipeline() const { return *m_inputPipeline; }

    // The /status report with the status panel's buttons, as the window shows it.
    QCoro::Task<BridgeSurfaceMessage> fullStatusMessage(BridgeConfig config);
    AppSurfaceReplies& appSurfaceReplies() const { return *m_appReplies; }
    // Not owned; the attachment ingester unless another is set.
    void setAttachmentStaging(AppAttachmentStaging* staging);
    // Files sent to the chat or handed to the window, waiting for each conversation's next prompt.
    AttachmentIngester& attachmentIngester() const { return *m_attachmentIngester; }

signals:
    void runningChanged(bool running);
    void lastErrorMessageChanged();
    void sidebarStateRevisionChanged();
    // An update was taken from Telegram and its task is about to start.
    void updateArrived(qint64 updateID);
    void surfaceEventEmitted(const corvane::BridgeSurfaceEvent& event);
    // A script command for the window's terminal tab to run.
    void customScriptTerminalLaunchRequested(const corvane::CustomScriptTerminalLaunchRequest& request);

private:
    // The constructor's steps, in its order: each builds its collaborators over those built before it.
    // What every front shares: the selections, the inputs and questions waiting, the delivery.
    void buildSharedState();
    void buildSideEffects();
    // What waits for typed answers, and the one road of a typed input.
    void buildInputPipeline();
    // The status panel, the actions of buttons, and the road of the chat's updates.
    void buildTelegramFront();
    void buildPoller();
    void buildTerminalFront();
    // The model pickers, the agent programs, the registered CLIs and the local model.
    void buildStores();
    void buildCustomCommands();
    void buildRateLimitRecovery();
    // The logs panel and what answers a button no feature claims.
    void wireSurfaceActionHandlers();
    void buildCodexUpdateOffer();
    void makeAppWindowEntries();
    std::shared_ptr<const CommandServices> buildCommandServices(BridgeCommandSurface surface);
    // The window's app scripts and the bridge of scripts' questions.
    void buildScriptRuntime();
    ScriptProgressPublishing scriptProgressPublishing();
    // Builds the collaborators of agent runs (PromptPipelineWiring.cpp), in these steps.
    void buildPromptPipeline();
    // Each agent's executor, its cancellation and its runner in the dispatch.
    void buildAgentExecutors();
    void buildProgressHandling();
    void buildPromptRunner();
    // What the end of a run records and offers.
    RunCompletionHooks runCompletionHooks();
    // All the desktop window reaches of the runtime.
    void buildWindowFront();
    QString redacted(QString text) const;
    // What /cancel stops: the runs (those whose agent has not started too), the scripts and app scripts,
    // whoever started them, and the runs of the cancelling conversation (of all, without one) that wait
    // their turn.
    QCoro::Task<void> stopRunningWork(std::optional<QString> conversationID);
    // The outbox tells the log and the fronts what happens to the chat's messages.
    void wireOutbox();
    bool isWorkRunning() const;

    SettingsStore& m_defaults;
    std::unique_ptr<BridgeLog> m_log;
    std::unique_ptr<RemoteProjectStore> m_ownedProjectStore;
    RemoteProjectStore* m_projectStore;
    std::unique_ptr<RuntimeSelections> m_selections;
    std::unique_ptr<PendingInputs> m_pendingInputs;
    std::unique_ptr<InteractionHosts> m_interactionHosts;
    std::unique_ptr<BridgeMessagePublishing> m_publishing;
    // Children, not members: they go after every collaborator, and the tasks waiting on them are resumed
    // only then (see the constructor), when each finds its guard cleared and returns.
    QNetworkAccessManager* m_network;
    TelegramBotAPI* m_botAPI;
    ProjectMemoryQueue* m_memoryQueue = nullptr;
    // Before everything that sends through it, so that it goes after them.
    std::unique_ptr<ChatOutbox> m_outbox;
    std::unique_ptr<TelegramFrontAdapter> m_frontAdapter;
    std::unique_ptr<LiveResponseMessages> m_liveResponses;
    std::unique_ptr<OutboundDelivery> m_delivery;
    std::unique_ptr<SideEffectApplier> m_sideEffects;
    std::unique_ptr<InputPipeline> m_inputPipeline;
    std::unique_ptr<StatusPanel> m_statusPanel;
    std::unique_ptr<SurfaceActions> m_surfaceActions;
    std::unique_ptr<CallbackQueries> m_callbackQueries;
    std::unique_ptr<TelegramInboundRouter> m_inboundRouter;
    std::unique_ptr<FreshBuildAnnouncer> m_buildAnnouncer;
    std::unique_ptr<TelegramPoller> m_poller;
    std::unique_ptr<CLISurface> m_cliSurface;
    std::unique_ptr<ModelPickers> m_modelPickers;
    std::unique_ptr<AgentPrograms> m_agentPrograms;
    CustomProviderStore* m_customProviders = nullptr;
    std::unique_ptr<CustomProviderStoreCatalog> m_customProviderStoreCatalog;
    std::unique_ptr<CustomProviderProbe> m_customProviderProbe;
    std::unique_ptr<CustomCommands> m_customCommands;
    std::unique_ptr<ScriptInputs> m_scriptInputs;
    std::unique_ptr<AppScriptRuns> m_appScriptRuns;
    std::unique_ptr<ScriptInputBridge> m_scriptInputBridge;
    std::unique_ptr<ProviderDecisions> m_providerDecisions;
    std::unique_ptr<ReminderScheduler> m_reminderScheduler;
    std::unique_ptr<RateLimitRecovery> m_rateLimitRecovery;
    std::unique_ptr<LocalModelPromptRun> m_localModelPromptRun;
    std::unique_ptr<ShellRuns> m_shellRuns;
    std::unique_ptr<CodexUpdateProbeRunner> m_codexUpdates;
    std::unique_ptr<CodexUpdateOffer> m_codexUpdateOffer;
    std::unique_ptr<AppSurfaceReplies> m_appReplies;
    std::unique_ptr<AppSurfaceInput> m_appInput;
    std::unique_ptr<AppWindowActions> m_appActions;
    std::unique_ptr<AppWindowAttachments> m_appAttachments;
    std::unique_ptr<AttachmentIngester> m_attachmentIngester;
    CommandRegistry m_commandRegistry;
    std::array<std::shared_ptr<const CommandServices>, 3> m_commandServices;
    CorvaneAppUpdateService m_appUpdateService = CorvaneAppUpdateService::unavailable();
    CodexUpdateRunner* m_codexUpdateRunner = nullptr;
    std::vector<CancellableExecutor*> m_cancellableExecutors;
    CustomProviderCatalog* m_customProviderCatalog = nullptr;
    QHash<QString, QString> m_userLanguageByChatID;
    LastUsageByChatID m_lastUsageByChatID;
    quint64 m_executionCancellationRevision = 0;
    std::optional<LastUsageSnapshot> m_appLastUsage;
    // The prompt pipeline; declared last so that it goes first.
    CodexAppServerExecutor* m_codexExecutor = nullptr;
    std::unique_ptr<CodexExecutorCancellation> m_codexCancellation;
    ClaudeExecutor* m_claudeExecutor = nullptr;
    std::unique_ptr<CallbackCancellation> m_claudeCancellation;
    AntigravityExecutor* m_antigravityExecutor = nullptr;
    std::unique_ptr<CallbackCancellation> m_antigravityCancellation;
    CustomProviderExecutor* m_customProviderExecutor = nullptr;
    std::unique_ptr<CallbackCancellation> m_customProviderCancellation;
    std::unique_ptr<SurfacePublishing> m_surfacePublishing;
    std::unique_ptr<ProviderDispatch> m_providerDispatch;
    std::unique_ptr<ProviderProgressHandling> m_progress;
    std::unique_ptr<FileDeliveryServing> m_fileDeliveries;
    std::unique_ptr<PromptRunner> m_promptRunner;
    std::unique_ptr<MirroredButtonMessages> m_mirroredButtons;
    std::unique_ptr<AppWindowFront> m_windowFront;
};

} // namespace corvane
