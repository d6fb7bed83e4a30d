// The collaborators of agent runs and the few lines that tie them to the rest of the runtime.
#include "Claude/ClaudeExecutor.h"
#include "Codex/CodexAppServerExecutor.h"
#include "Commands/ProjectPanels.h"
#include "CustomProviders/CustomProviderExecutor.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Endpoints/AntigravityExecutor.h"
#include "Progress/CodexProgressAdapter.h"
#include "Progress/ProgressExamples.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/RecentConversationJournal.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/ChosenCustomProviderName.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Delivery/AttachmentStaging.h"
#include "Runtime/Delivery/FileDeliveryServing.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Delivery/MirroredButtonMessages.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Delivery/ProgressTelegramDelivery.h"
#include "Runtime/Prompt/AgentRunners.h"
#include "Runtime/Prompt/CodexExecutorCancellation.h"
#include "Runtime/Prompt/CustomProviderRunner.h"
#include "Runtime/Prompt/LocalModelPromptRun.h"
#include "Runtime/Prompt/ModelPickers.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Prompt/ProviderProgressHandling.h"
#include "Runtime/Prompt/UsageSummary.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/Questions/RateLimitRecovery.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/ScriptRuns/CustomCommands.h"
#include "Runtime/TelegramFront/TelegramPoller.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Runtime/WindowFront/AppWindowFront.h"
#include "Telegram/TelegramFrontAdapter.h"

namespace corvane {

namespace {

// Why the chosen CLI (called `name`) cannot run, when the read of the registered CLIs that a run waits for
// failed every try: another agent must not answer in its place.
QCoro::Task<std::optional<QString>> unreadChosenCLI(QPointer<CustomProviderStore> store, QUuid chosen,
                                                    QString name) {
    // The task is kept in a named local of this coroutine, so it lives until the wait below ends.
    // The store is handed over as a QPointer, which turns null if the store is destroyed in the
    // meantime.
    auto reading = CustomProviderStore::untilReadEnds(store, chosen);
    const std::optional<QString> reason = co_await std::move(reading);
    // No reason means the read ended well, so nothing is returned and the run may go on.
    if (!reason)
        co_return std::nullopt;
    // Both values go in with one arg call: a name that itself contains "%2" is then left as it is
    // and cannot take the place of the reason.
    co_return QStringLiteral("The registered CLIs could not be read, so the chosen CLI, %1, was not run: "
                             "%2\nNothing else was run in its place. Try again in a moment.")
        .arg(name, *reason);
}

} // namespace

// Builds the parts in the order their references need. The prompt runner takes the dispatch and
// the progress handling by reference, so both come before it; the window front takes the
// publishing and the mirrored buttons and connects to the runner's journal, so it comes last. What
// is dereferenced on the way but not built here, such as m_interactionHosts, m_outbox, m_log and
// m_localModelPromptRun, must exist before this is called.
void BridgeRuntimeModel::buildPromptPipeline() {
    // Each published event is emitted as the model's signal first and then handed to the terminal
    // surface. m_cliSurface is read when an event comes, not here, so it has to exist by the first
    // event only.
    m_surfacePublishing =
        std::make_unique<SurfacePublishing>(*m_interactionHosts, [this](const BridgeSurfaceEvent& event) {
            emit surfaceEventEmitted(event);
            m_cliSurface->yieldToContinuations(event);
        });
    buildAgentExecutors();
    buildProgressHandling();
    m_fileDeliveries = std::make_unique<FileDeliveryServing>(
        *m_outbox, *m_log, [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); });
    buildPromptRunner();
    m_mirroredButtons = std::make_unique<MirroredButtonMessages>(*m_outbox, *m_interactionHosts, *m_log);
    buildWindowFront();
}

// Sets up each agent in the same three steps: an executor with this model as its parent, a
// cancellation object registered with addCancellableExecutor, and a runner in the dispatch under
// the agent's provider. The cancellation objects are held as members because the registration gets
// a bare pointer to them. An agent added here without the second step would not be reached by a
// cancel that goes through the registered executors.
void BridgeRuntimeModel::buildAgentExecutors() {
    CodexAppServerExecutor::Options codex;
    // The executor gets the address of the model's settings, not a copy, so m_defaults must stay
    // alive for as long as the executor uses it.
    codex.settings = &m_defaults;
    codex.progressObserverFactory = codexMLProgressObserverFactory();
    m_codexExecutor = new CodexAppServerExecutor(std::move(codex), this);
    m_codexCancellation = std::make_unique<CodexExecutorCancellation>(*m_codexExecutor);
    addCancellableExecutor(m_codexCancellation.get());

    // The dispatch has to exist before the first setRunner, and the runners hold on to executors
    // by reference, so each executor is created before its runner.
    m_providerDispatch = std::make_unique<ProviderDispatch>();
    m_providerDispatch->setRunner(AgentProvider::codex, codexAgentRunner(*m_codexExecutor));
    ClaudeExecutor::Options claude;
    claude.settings = &m_defaults;
    claude.classifier = claudeProgressClassifier();
    m_claudeExecutor = new ClaudeExecutor(std::move(claude), this);
    m_claudeCancellation = std::make_unique<CallbackCancellation>([this] { m_claudeExecutor->cancel(); });
    addCancellableExecutor(m_claudeCancellation.get());
    m_providerDispatch->setRunner(AgentProvider::claude, claudeAgentRunner(*m_claudeExecutor));
    m_antigravityExecutor = new AntigravityExecutor(this);
    m_antigravityCancellation =
        std::make_unique<CallbackCancellation>([this] { m_antigravityExecutor->cancel(); });
    addCancellableExecutor(m_antigravityCancellation.get());
    m_providerDispatch->setRunner(AgentProvider::antigravity, antigravityAgentRunner(*m_antigravityExecutor));
    // The local model has no executor of its own here and registers no cancellation in this
    // method; its runner works on m_localModelPromptRun, which must already be built.
    m_providerDispatch->setRunner(AgentProvider::localLLM, localModelAgentRunner(*m_localModelPromptRun));
    CustomProviderExecutor::Options custom;
    custom.classifier = claudeProgressClassifier();
    m_customProviderExecutor = new CustomProviderExecutor(std::move(custom), this);
    m_customProviderCancellation =
        std::make_unique<CallbackCancellation>([this] { m_customProviderExecutor->cancel(); });
    addCancellableExecutor(m_customProviderCancellation.get());
    // One executor and one runner serve all registered CLIs: the runner is given a lookup and asks
    // the store for the definition by id. The store is thus read when the lookup is called, not
    // when the pipeline is built.
    m_providerDispatch->setCustomRunner(customProviderRunner(
        *m_customProviderExecutor, [this](const QUuid& id) { return m_customProviders->provider(id); }));
}

// The hooks reach the prompt runner, the live responses and the terminal through this model at the
// moment they are called. That matters for m_promptRunner, which is built after this method and
// itself needs m_progress: no progress may be handled before buildPromptRunner has finished.
void BridgeRuntimeModel::buildProgressHandling() {
    ProviderProgressHandling::Hooks progress;
    progress.emitEvent = [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); };
    progress.resolve = [](const ProviderProgressUpdate& update) {
        // Loaded per update: a run's own traces sharpen the classifiers while it goes on.
        return resolveWithProgressClassifiers(update, *loadProgressExamples());
    };
    // The profile is asked for by conversation at each call, so a change of profile during a run
    // shows in later progress. Without an active profile the result is empty, not an empty id.
    progress.activeWorkProfileID = [this](const QString& conversationID) -> std::optional<QString> {
        const auto profile = m_promptRunner->activeWorkProfile(conversationID);
        return profile ? std::optional<QString>(profile->id) : std::nullopt;
    };
    // The target carries the run's own conversation, project and exchange, so the progress is
    // filed with the run that caused it even when another project has been selected since.
    progress.recordProgressMemory = [this](const QString& text, BridgeSurfaceEvent::Kind kind,
                                           const ProgressTarget& target) {
        m_promptRunner->recordRecentProgressMemory(text, kind, target.conversationID, target.projectPath,
                                                   target.memoryExchange);
    };
    // The target must hold a Telegram chat id when this hook is called, since the id is
    // dereferenced directly; progress of a run without such a chat must not come here.
    progress.deliverToTelegram = [this](const BridgeSurfaceEvent& event,
                                        BridgeSurfaceEvent::Kind reportedKind, const ProgressTarget& target) {
        deliverProviderProgressToTelegram(*m_liveResponses, event, reportedKind, *target.telegramChatID,
                                          target.botToken, target.liveRun);
    };
    progress.echoToTerminal = [this](const QString& line) { m_cliSurface->printProgressLine(line); };
    m_progress = std::make_unique<ProviderProgressHandling>(std::move(progress));
}

// Gives the runner its two kinds of dependency. Collaborators are references, so those objects
// must exist now and outlive the runner; hooks are callbacks that mostly look up the model's
// members when called, which also lets them use parts built later, such as m_windowFront's
// neighbours or the runner itself.
void BridgeRuntimeModel::buildPromptRunner() {
    PromptRunner::Hooks hooks;
    hooks.validateSelectedCustomProvider = [this] { validateSelectedCustomProvider(); };
    // The name is settled before the wait, from the settings and not from the store, because the
    // store is the very thing that may fail to be read. A CLI with no remembered name is called by
    // its id without braces.
    hooks.customProvidersRead = [this](QUuid chosen) {
        return unreadChosenCLI(
            m_customProviders, chosen,
            rememberedCustomProviderName(m_defaults, chosen).value_or(chosen.toString(QUuid::WithoutBraces)));
    };
    // Tells whether a chosen CLI needs the custom executor. A definition whose builtInAgent is
    // codex or claude gives nothing, as those agents have executors of their own; with any other
    // value it gives its own id. An absent or unknown id gives nothing too, so the caller cannot
    // tell these cases apart by the result.
    hooks.customExecutorDefinition = [this](const std::optional<QUuid>& id) -> std::optional<QUuid> {
        const auto definition = id ? m_customProviders->provider(*id) : std::nullopt;
        if (!definition)
            return std::nullopt;
        const auto agent = definition->builtInAgent;
        const bool builtIn = agent == AgentProvider::codex || agent == AgentProvider::claude;
        return builtIn ? std::nullopt : std::optional<QUuid>(definition->id);
    };
    hooks.customProviderCommand = [this](const std::optional<QUuid>& id) -> std::optional<QString> {
        const auto definition = id ? m_customProviders->provider(*id) : std::nullopt;
        return definition ? std::optional<QString>(definition->command) : std::nullopt;
    };
    hooks.agentName = [this](AgentProvider provider, const std::optional<QUuid>& id) {
        // An absent id and an id the store does not know both leave the definition empty; the
        // check below separates them, because only the second has a remembered name to look for.
        const auto definition = id ? m_customProviders->provider(*id) : std::nullopt;
        // A chosen CLI the list could not bring is still named by its own name.
        if (id && !definition)
            if (const auto remembered = rememberedCustomProviderName(m_defaults, *id))
                return *remembered;
        // An unknown CLI without a remembered name ends here as well, with an empty definition,
        // and is named from the provider alone.
        return runningAgentName(provider, definition);
    };
    hooks.printOnTerminal = [this](const QString& line) { m_cliSurface->printProgressLine(line); };
    hooks.setSurfaceWorking = [this](bool working, BridgeSurfaceEvent::Origin origin) {
        m_surfacePublishing->setSurfaceWorking(working, origin);
    };
    hooks.emitSurfaceEvent = [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); };
    hooks.projectsListMessage = [this](qint64 page) { return projectsPanelMessage(*m_projectStore, page); };
    hooks.localModelRequiredMessage = [this](const QString& chatID) {
        return m_modelPickers->localModelRequiredMessage(chatID);
    };
    hooks.watchFileDelivery = [this](const FileDeliverySession& session, const BridgeConfig& config,
                                     const std::optional<QString>& telegramChatID, const QString& agentName) {
        return m_fileDeliveries->serveFileDeliveries(session, config, telegramChatID, agentName);
    };
    hooks.prepareAttachments = [this](const QString& chatID, const RemoteProject& project) {
        return m_attachmentIngester->prepareAttachments(chatID, project);
    };
    // A free function that needs nothing of the model, so it is passed as it is.
    hooks.removeStagedAttachments = removeStagedAttachments;
    hooks.removePendingAttachments = [this](const QString& chatID) {
        m_attachmentIngester->removePendingAttachments(chatID);
    };
    hooks.completion = runCompletionHooks();
    // Sends the copy without making the caller wait: the task is dropped and the coroutine runs on
    // by itself. Its lambda captures nothing and takes all it needs as parameters, because
    // parameters are kept in the coroutine's frame, while captures would die with the temporary
    // lambda at the end of this statement.
    hooks.copyReplyToChat = [this](QString token, QString chatID, BridgeSurfaceMessage reply) {
        [](QPointer<BridgeRuntimeModel> self, QString token, QString chatID,
           BridgeSurfaceMessage reply) -> QCoro::Task<void> {
            // This runs before the first suspension, while the model is still there, so self needs
            // no check yet. The chat id is copied and not moved because the log line below still
            // needs it.
            auto sending = self->m_delivery->sendMessage(std::move(token), chatID, std::move(reply));
            const auto sent = co_await std::move(sending);
            // The model may have been destroyed during the sending, so self is checked before the
            // log is touched. Only a failure is logged.
            if (self && !sent)
                self->m_log->append(BridgeLogEntry::Kind::error,
                                    QStringLiteral("Terminal reply copy to chat ") + chatID +
                                        QStringLiteral(" failed: ") + sent.error().description());
        }(QPointer<BridgeRuntimeModel>(this), std::move(token), std::move(chatID), std::move(reply));
    };
    hooks.windowCopiesSent = [this] { return AppSurfaceReplies::copiesSent(m_appReplies.get()); };
    // The dispatch and the progress handling were built by the two steps before this one; the
    // runner must not be created ahead of them.
    m_promptRunner = std::make_unique<PromptRunner>(
        PromptRunner::Collaborators{m_defaults, *m_selections, *m_projectStore, *m_log, *m_liveResponses,
                                    *m_botAPI, *m_providerDispatch, *m_progress, *m_memoryQueue},
        std::move(hooks));
    // The runner starts with the model's own decisions; setProviderDecisionService can put another
    // service in their place later.
    m_promptRunner->setDecisionService(m_providerDecisions.get());
}

// These are the callbacks through which completeSuccessfulRun and completeFailedRun change the
// runtime. They are made before m_promptRunner is assigned, which works because they read it only
// when a run completes.
RunCompletionHooks BridgeRuntimeModel::runCompletionHooks() {
    RunCompletionHooks completion;
    completion.recordUsage = [this](const QStringList& chatIDs, const LastUsageSnapshot& snapshot) {
        // The same snapshot goes under each chat. A run in one chat mirrored to a second writes
        // two entries, but still sends one summary event and saves the map once, after both
        // entries are in.
        for (const QString& chatID : chatIDs)
            m_lastUsageByChatID.insert(chatID, snapshot);
        m_appLastUsage = snapshot;
        emitSurfaceEvent(usageSummaryEvent(snapshot));
        saveLastUsageByChatID(m_lastUsageByChatID);
    };
    completion.offerRateLimitRecovery = [this](const QString& text, const QString& chatID,
                                               const RateLimitRecoveryAction& retry,
                                               const std::optional<QDateTime>& resetsAt) {
        return m_rateLimitRecovery->offer(text, chatID, retry, resetsAt);
    };
    completion.recordReplyMemory = [this](const QString& reply, const QString& projectPath,
                                          const QString& exchange) {
        m_promptRunner->recordRecentReplyMemory(reply, projectPath, exchange);
    };
    return completion;
}

// Gives the window its actions as callbacks and its data as references, then connects the
// runtime's signals to the front. The references are bound here, so each collaborator must already
// be built.
void BridgeRuntimeModel::buildWindowFront() {
    AppWindowFront::Hooks window;
    window.loadConfig = [this] { return loadBridgeConfig(); };
    // The window has no control yet that starts the bridge again after a failed start, so the bridge tries
    // again by itself.
    window.startBridge = [this] {
        // Set before the start, so that it already holds if this very attempt fails.
        m_poller->setRetriesFailedStart(true);
        startBridge();
    };
    window.windUp = [this] { return windUp(); };
    window.isRunning = [this] { return isRunning(); };
    window.lastErrorMessage = [this] { return lastErrorMessage(); };
    window.fullStatusMessage = [this](BridgeConfig config) { return fullStatusMessage(std::move(config)); };
    m_windowFront = std::make_unique<AppWindowFront>(
        AppWindowFront::Collaborators{*m_appInput, *m_appActions, *m_appAttachments, *m_scriptInputs,
                                      *m_providerDecisions, *m_pendingInputs, *m_surfacePublishing,
                                      *m_mirroredButtons, *m_attachmentIngester, *m_selections,
                                      *m_projectStore, *m_customProviders, *m_log},
        std::move(window));
    // The window front passes on the model's signals under the same names, so its listeners need
    // not know the model. Qt drops these connections when either end is destroyed.
    connect(this, &BridgeRuntimeModel::surfaceEventEmitted, m_windowFront.get(),
            &WindowFront::surfaceEventEmitted);
    connect(this, &BridgeRuntimeModel::runningChanged, m_windowFront.get(), &WindowFront::runningChanged);
    connect(this, &BridgeRuntimeModel::lastErrorMessageChanged, m_windowFront.get(),
            &WindowFront::lastErrorMessageChanged);
    connect(this, &BridgeRuntimeModel::sidebarStateRevisionChanged, m_windowFront.get(),
            &WindowFront::sidebarStateRevisionChanged);
    connect(this, &BridgeRuntimeModel::customScriptTerminalLaunchRequested, m_windowFront.get(),
            &WindowFront::customScriptTerminalLaunchRequested);
    // This signal comes from the runner's journal and not from the model, which is why the prompt
    // runner must be built before the window front.
    connect(&m_promptRunner->memoryWrites(), &RecentConversationJournal::saveAttempted, m_windowFront.get(),
            &WindowFront::memorySaveAttempted);
}

// Hands over the runner's own task without awaiting it, so this method adds no coroutine frame.
// The pipeline must have been built.
QCoro::Task<BridgeSurfaceMessage> BridgeRuntimeModel::runPrompt(PromptRunRequest request) {
    return m_promptRunner->runPrompt(std::move(request));
}

// Call this after buildPromptPipeline: the runner must exist, and building it sets the model's own
// decisions, which would replace a service chosen earlier.
void BridgeRuntimeModel::setProviderDecisionService(ProviderDecisionService* service) {
    m_promptRunner->setDecisionService(service);
}

} // namespace corvane
