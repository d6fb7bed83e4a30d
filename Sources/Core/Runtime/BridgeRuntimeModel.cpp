/*
 * Assembles the bridge's runtime and keeps its parts together from start to quit. The constructor
 * builds the collaborators in dependency order and ties them with hooks, lambdas that look a
 * member up when they run and so may name one built later. Input from Telegram, the window and the
 * terminal meets in one InputPipeline; answers leave as surface events for the fronts and through
 * the delivery and the outbox for Telegram. The selections, pending inputs, interaction hosts and
 * the cancellation revision are shared by all of them. windUp() is the orderly end and has to run
 * while the event loop still turns.
 */
#include "Runtime/BridgeRuntimeModel.h"

#include "Platform/OwnedSleep.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/HelpFeature.h"
#include "Commands/ProjectPanels.h"
#include "Commands/StatusFeature.h"
#include "CustomProviders/CustomProviderProbe.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/OneShot.h"
#include "Platform/SettingsStore.h"
#include "Process/TruncatedText.h"
#include "Progress/ProgressExamples.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/BridgeMessagePublishing.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/ChosenCustomProviderName.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/ReplyShaping.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Runtime/Base/SurfacePublishing.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Delivery/FileDeliveryServing.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Delivery/MemoryExportImport.h"
#include "Runtime/Delivery/MirroredButtonMessages.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Delivery/ProgressTelegramDelivery.h"
#include "Runtime/Delivery/QuestionEdits.h"
#include "Runtime/Input/FeatureRegistration.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/Input/SideEffectApplier.h"
#include "Runtime/Input/SurfaceActions.h"
#include "Runtime/Prompt/AgentPrograms.h"
#include "Runtime/Prompt/AgentRunners.h"
#include "Runtime/Prompt/CodexExecutorCancellation.h"
#include "Runtime/Prompt/CodexUpdateProbeRunner.h"
#include "Runtime/Prompt/CustomProviderStoreCatalog.h"
#include "Runtime/Prompt/LocalModelPromptRun.h"
#include "Runtime/Prompt/ModelPickers.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Prompt/ProviderProgressHandling.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/Questions/RateLimitRecovery.h"
#include "Runtime/Questions/ReminderScheduler.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/Questions/UnclaimedActions.h"
#include "Runtime/ScriptRuns/AppScriptRuns.h"
#include "Runtime/ScriptRuns/CustomCommands.h"
#include "Runtime/ScriptRuns/ScriptInputBridge.h"
#include "Runtime/ScriptRuns/ShellRuns.h"
#include "Runtime/TelegramFront/BuildAnnouncement.h"
#include "Runtime/TelegramFront/CallbackQueries.h"
#include "Runtime/TelegramFront/CodexUpdateOffer.h"
#include "Runtime/TelegramFront/StatusPanel.h"
#include "Runtime/TelegramFront/TelegramInboundRouter.h"
#include "Runtime/TelegramFront/TelegramPoller.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Runtime/WindowFront/AppSurfaceInput.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Runtime/WindowFront/AppWindowActions.h"
#include "Runtime/WindowFront/AppWindowAttachments.h"
#include "Runtime/WindowFront/AppWindowFront.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Telegram/TelegramInboundAccessPolicy.h"
#include "Vocabulary/VocabularySettings.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUuid>

namespace corvane {

namespace {

inline constexpr auto userLanguagesFileName = "bridge.userLanguages.json";

// Done once no prompt run works with an agent (at once when none does), or when the runner goes.
QCoro::Task<void> runsEnded(QPointer<PromptRunner> runner) {
    // The state is read again after every change: the signal arrives later through the event loop,
    // and another run may have begun by then. The guarded pointer is tested before each look at
    // the runner.
    while (runner && runner->isExecuting()) {
        OneShot<bool> changed;
        // Heard from the event loop, not inside the ending run's own steps.
        const QMetaObject::Connection watching = QObject::connect(
            runner.data(), &PromptRunner::executingChanged, runner.data(),
            [changed](bool) { changed.fulfil(true); }, Qt::QueuedConnection);
        co_await std::move(changed);
        // Each round makes its own one-shot and its own connection. Without this line every round
        // would leave one more watcher on the runner.
        QObject::disconnect(watching);
    }
}

QHash<QString, QString> loadUserLanguages() {
    // The map is taken whole or not at all: in {"1": "en", "2": 5} the number makes the decoder
    // refuse the entire object, not just that entry. Whatever yields no value becomes an empty
    // map, so the caller needs no error path.
    const auto languages = readAppDataJSON<QHash<QString, QString>>(
        QString::fromLatin1(userLanguagesFileName),
        [](const QJsonValue& json) -> std::optional<QHash<QString, QString>> {
            if (!json.isObject())
                return std::nullopt;
            QHash<QString, QString> map;
            const QJsonObject object = json.toObject();
            for (auto it = object.begin(); it != object.end(); ++it) {
                if (!it.value().isString())
                    return std::nullopt;
                map.insert(it.key(), it.value().toString());
            }
            return map;
        });
    return languages.value_or(QHash<QString, QString>());
}

QCoro::Task<void> cancelExecutors(QPointer<BridgeRuntimeModel> self,
                                  std::vector<CancellableExecutor*> executors) {
    // The list is the coroutine's own copy, so a change to the runtime's list during a wait cannot
    // disturb the loop. The executors are stopped one after the other, and the runtime is looked
    // at before each because the plain pointers say nothing about whether their targets still
    // live.
    for (CancellableExecutor* executor : executors) {
        if (!self)
            co_return;
        co_await executor->cancelAll();
    }
}

// A script's message to a Telegram chat outside any dispatch (its start notice, its late reply).
QCoro::Task<std::optional<QString>> sendToChat(QPointer<BridgeRuntimeModel> runtime, QString chatID,
                                               BridgeSurfaceMessage message, std::optional<qint64> replyTo) {
    // An empty result means sent, or that the runtime is gone and nobody is left to tell; a text
    // is the reason for a failure.
    if (!runtime)
        co_return std::nullopt;
    // Read before the wait and kept in the coroutine, so the failure text can be cleared of this
    // very token afterwards, even if the runtime has gone or the stored token has changed
    // meanwhile.
    const QString token = runtime->loadBridgeConfig().botToken;
    auto sending = runtime->delivery().sendMessage(token, chatID, std::move(message), replyTo);
    const auto sent = co_await std::move(sending);
    if (!sent)
        co_return TelegramBotAPI::redactToken(sent.error().description(), token);
    co_return std::nullopt;
}

// A script's question in a Telegram chat, its buttons known under the key its event was published with.
QCoro::Task<std::optional<QString>> sendScriptQuestion(QPointer<BridgeRuntimeModel> runtime,
                                                       BridgeSurfaceMessage message, QString token,
                                                       QString chatID, std::optional<QString> hostKey) {
    // Unlike sendToChat(), a runtime that has gone is reported as a failure here, so whoever asked
    // learns that the question never reached the chat. An empty result means it was sent.
    if (!runtime)
        co_return QStringLiteral("the bridge has stopped");
    auto sending = runtime->delivery().sendMessage(token, chatID, std::move(message), std::nullopt, hostKey);
    const auto sent = co_await sending;
    if (sent)
        co_return std::nullopt;
    co_return TelegramBotAPI::redactToken(sent.error().description(), token);
}

// A system-mode script goes to the user's service manager (or a detached session) through the one shell
// runner, which refuses while another shell job holds it.
QCoro::Task<std::expected<BridgeSurfaceMessage, SystemExecutionError>>
scheduleSystemRun(QPointer<BridgeRuntimeModel> runtime, SystemExecutionRequest request) {
    // Finding the road may suspend, so the runtime is checked after this wait and before its shell
    // runner is reached.
    const SystemJobRoad road = co_await availableSystemJobRoad();
    if (!runtime)
        co_return std::unexpected(SystemExecutionError{SystemExecutionError::Kind::launchFailed, {}});
    QPointer<ShellRuns> shell(&runtime->shellRuns());
    // The submitter runs later, inside scheduleSystemExecution(), when the shell runner may be
    // gone. It therefore holds a guarded pointer and answers with a launch failure in that case.
    SystemJobSubmitter submit = [shell](QString executable, QStringList arguments,
                                        std::optional<EnvironmentMap> environment, double timeoutSeconds,
                                        std::shared_ptr<TUIRawCaptureSession> rawLog) {
        // The lambda that makes this failed task captures nothing. That matters because the
        // closure is a temporary: a coroutine that read captures after its closure had died would
        // read freed memory.
        if (!shell)
            return []() -> QCoro::Task<ShellRuns::Outcome> {
                co_return std::unexpected(
                    ShellCommandRunnerError::launchFailed(QStringLiteral("the bridge has stopped")));
            }();
        return shell->submitJob(std::move(executable), std::move(arguments), std::move(environment),
                                timeoutSeconds, std::move(rawLog));
    };
    auto scheduling = scheduleSystemExecution(std::move(request), std::move(submit), road);
    co_return co_await scheduling;
}

// A message the runtime sent, its failure told without the bot token while the runtime lives to know it.
template <typename Sent>
QCoro::Task<std::expected<void, QString>> sendOutcome(QPointer<BridgeRuntimeModel> runtime,
                                                      QCoro::Task<Sent> sending) {
    const auto sent = co_await std::move(sending);
    // A failure met after the runtime has gone stays a failure but carries an empty text, as the
    // log that takes the token out is no longer there to ask.
    if (!sent)
        co_return std::unexpected(runtime ? runtime->log().redacted(sent.error().description()) : QString());
    co_return std::expected<void, QString>();
}

QCoro::Task<BridgeSurfaceMessage> replyOf(QCoro::Task<InputPipeline::Outcome> submitting) {
    // An outcome without a reply becomes an empty message, so the caller always gets a message to
    // look at.
    auto answer = co_await std::move(submitting);
    co_return answer.reply.value_or(BridgeSurfaceMessage());
}

} // namespace

// The event hook looks its target up at each call, but the hosts pointer is taken right now, so
// buildSharedState() must have run before this is called. The progress examples are asked for anew
// with each update.
ScriptProgressPublishing BridgeRuntimeModel::scriptProgressPublishing() {
    ScriptProgressPublishing publishing;
    publishing.resolve = [](const ProviderProgressUpdate& update) {
        return resolveScriptProgressUpdate(update, *loadProgressExamples());
    };
    publishing.emitEvent = [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); };
    publishing.hosts = m_interactionHosts.get();
    return publishing;
}

// Runs at the end of buildCustomCommands(), because it hands the finished script runtime to
// m_customCommands. It also needs the script inputs from buildInputPipeline() and the interaction
// hosts from buildSharedState().
void BridgeRuntimeModel::buildScriptRuntime() {
    const auto appendLog = [this](BridgeLogEntry::Kind kind, const QString& text) {
        m_log->append(kind, text);
    };
    m_appScriptRuns = std::make_unique<AppScriptRuns>(
        *m_scriptInputs, AppScriptRuns::Hooks{appendLog, scriptProgressPublishing()});
    ScriptInputBridge::Hooks bridge;
    bridge.loadConfig = [this] { return loadBridgeConfig(); };
    bridge.appendLog = appendLog;
    bridge.publishing = scriptProgressPublishing();
    bridge.send = [this](BridgeSurfaceMessage message, QString token, QString chatID,
                         std::optional<QString> hostKey) {
        return sendScriptQuestion(QPointer<BridgeRuntimeModel>(this), std::move(message), std::move(token),
                                  std::move(chatID), std::move(hostKey));
    };
    bridge.askTerminal = [this](CLIDecisionRequest request) {
        return m_cliSurface->requestDecision(std::move(request));
    };
    bridge.tellTerminal = [this](const QString& line) { m_cliSurface->tellQuestionEnded(line); };
    // The window's card and the chat's message of a question that ended read how it ended, without
    // buttons. From the event loop, after whatever answered it replaced it (a tap), so the card stays the
    // script's and the chat's message ends with the ending's words.
    bridge.closeChatQuestion = [this](QString hostKey, QString token, BridgeSurfaceMessage ended) {
        // With the runtime as the context object, Qt drops the queued call if the runtime is
        // destroyed first, so the captured pointer is not used after its end.
        QMetaObject::invokeMethod(
            this,
            [this, hostKey, token, ended] {
                m_publishing->publishMessage(ended, BridgeSurfaceEvent::Origin::script, hostKey);
                // A question that has no known copy in a Telegram chat is done once its event is
                // published; only a copy is edited as well.
                const auto copy = m_interactionHosts->telegramMirrorMessage(hostKey);
                if (!copy)
                    return;
                // The empty message has no keyboard, so this takes away the button titles
                // remembered for the chat's copy, which has a key of its own beside the question's
                // host key.
                m_interactionHosts->rememberButtonTitles(
                    InteractionHosts::telegramKey(copy->chatID, copy->messageID), BridgeSurfaceMessage());
                // Already so when a tap replaced it: Telegram's "not modified" changes nothing.
                (void)m_outbox->editMessageText(token, copy->chatID, copy->messageID,
                                                telegramMessageText(ended.text));
            },
            Qt::QueuedConnection);
    };
    m_scriptInputBridge =
        std::make_unique<ScriptInputBridge>(*m_scriptInputs, *m_appScriptRuns, std::move(bridge));
    // Custom commands only borrow the two objects; the runtime owns them.
    m_customCommands->setScriptRuntime(m_appScriptRuns.get(), m_scriptInputBridge.get());
}

// The order of the build calls is a dependency chain. Constructor arguments are dereferenced at
// once, so the shared state comes before the side effects, those before the input pipeline, and
// that before the Telegram and terminal fronts. Hooks are looser, since they run later, but
// nothing may call one while the member it names is still unbuilt. Before moving a call, check
// both what its function dereferences directly and what its hooks could reach early.
BridgeRuntimeModel::BridgeRuntimeModel(SettingsStore& defaults, RemoteProjectStore* projectStore,
                                       const QString& selectionAuditFilename, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_log(std::make_unique<BridgeLog>()) {
    // No secret reaches the log, whoever writes the line.
    m_log->setRedactor([this](QString text) { return redacted(std::move(text)); });

    // A store that is handed in stays the caller's. Only without one does the runtime build its
    // own, and only then is the audit file name used.
    if (!projectStore) {
        m_ownedProjectStore = std::make_unique<RemoteProjectStore>(m_defaults, selectionAuditFilename);
        projectStore = m_ownedProjectStore.get();
    }
    m_projectStore = projectStore;

    // Both are children of the runtime, so QObject's destructor deletes them after the members
    // held by unique_ptr have gone. The outbox, the front adapter and the ingester can therefore
    // keep using the API object until their own end.
    m_network = new QNetworkAccessManager(this);
    m_botAPI = new TelegramBotAPI(m_network, this);
    // Every exchange still open is aborted once the runtime is gone, before the network manager would
    // delete it unfinished: no task is left suspended on it, and the task it resumes finds the guards of
    // the runtime and of every collaborator cleared (aborted while they stood, it would go on with a
    // runtime coming apart). The memory queue, a child too, ends its jobs' waits the same way.
    connect(this, &QObject::destroyed, m_network, [network = m_network] {
        for (QNetworkReply* reply : network->findChildren<QNetworkReply*>())
            reply->abort();
    });
    m_outbox = std::make_unique<ChatOutbox>(*m_botAPI);
    wireOutbox();
    m_frontAdapter = std::make_unique<TelegramFrontAdapter>(m_botAPI, loadStatusPanelMessageIDs(m_defaults));
    m_userLanguageByChatID = loadUserLanguages();

    // Each collaborator is built after the ones it is handed.
    buildSharedState();
    buildSideEffects();
    buildInputPipeline();
    buildTelegramFront();
    buildPoller();
    buildTerminalFront();
    buildStores();
    buildCustomCommands();
    buildRateLimitRecovery();
    wireSurfaceActionHandlers();
    m_shellRuns = std::make_unique<ShellRuns>();
    buildCodexUpdateOffer();

    m_memoryQueue = new ProjectMemoryQueue(this);
    makeAppWindowEntries();
    registerCommandFeatures(m_commandRegistry);
    buildPromptPipeline();
    // The probe takes the executor by reference right here, not through a hook, so
    // m_customProviderExecutor has to exist before this line.
    m_customProviderProbe = std::make_unique<CustomProviderProbe>(*m_customProviderExecutor);
}

void BridgeRuntimeModel::buildSharedState() {
    // Selections, the one-time migration, the work profile, the project store's agent and the sandbox.
    m_selections = std::make_unique<RuntimeSelections>(m_defaults, m_projectStore);
    connect(m_selections.get(), &RuntimeSelections::changed, this,
            &BridgeRuntimeModel::sidebarStateRevisionChanged);
    m_pendingInputs = std::make_unique<PendingInputs>();
    m_interactionHosts = std::make_unique<InteractionHosts>();
    // What this publishes comes back through emitSurfaceEvent(), so its events share the one exit
    // and the one kept list with all the others.
    m_publishing = std::make_unique<BridgeMessagePublishing>(
        *m_interactionHosts, [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); });
    m_lastUsageByChatID = loadLastUsageByChatID(m_defaults);

    // Built before the delivery, which keeps a reference to it. windUp() later uses the same
    // object to claim final messages and to end the runs.
    m_liveResponses = std::make_unique<LiveResponseMessages>(*m_frontAdapter, *m_outbox);
    m_delivery = std::make_unique<OutboundDelivery>(*m_outbox, *m_liveResponses, *m_interactionHosts, *m_log);
}

// The hooks name m_providerDecisions and m_scriptInputs, which only the next build step creates.
// That holds as long as no side effect is applied before construction is over.
void BridgeRuntimeModel::buildSideEffects() {
    SideEffectApplier::Hooks effects;
    effects.updateBotToken = [this](const QString& token) { updateBotToken(token); };
    // The id is set in the adapter first and then the adapter's whole table is saved, so that the
    // next start, which loads that table into the adapter, finds this panel too.
    effects.recordStatusPanelMessage = [this](const QString& chatID, qint64 messageID) {
        m_frontAdapter->chat(chatID).setStatusPanelMessageID(messageID);
        saveStatusPanelMessageIDs(m_frontAdapter->statusPanelMessageIDs());
    };
    effects.cancelExecutors = [this](const QString& conversationID) {
        return stopRunningWork(conversationID);
    };
    // Two kinds of questions can hold up a conversation, those of an agent and those of a script.
    // Both are cancelled, as otherwise one of them would go on waiting for a typed answer.
    effects.cancelPendingApprovals = [this](const QString& conversationID) {
        m_providerDecisions->cancelPendingUserInputRequests(conversationID);
        m_scriptInputs->cancelPendingScriptInputs(conversationID);
    };
    m_sideEffects = std::make_unique<SideEffectApplier>(*m_selections, *m_pendingInputs, m_defaults, effects);
}

void BridgeRuntimeModel::buildInputPipeline() {
    // What waits for a conversation's typed answers, and the one road every typed input takes.
    m_scriptInputs = std::make_unique<ScriptInputs>();
    ProviderDecisions::Hooks decisions;
    decisions.emitSurfaceEvent = [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); };
    decisions.askTerminal = [this](CLIDecisionRequest request) {
        return m_cliSurface->requestDecision(std::move(request));
    };
    decisions.tellTerminal = [this](const QString& line) { m_cliSurface->tellQuestionEnded(line); };
    // The pointer is fetched at each call because m_appReplies is made later, in
    // makeAppWindowEntries(). Capturing its value here would keep a null pointer for good.
    decisions.appMirrorReplyTo = [this] {
        return AppSurfaceReplies::pendingMirrorReplyToOnceSent(m_appReplies.get());
    };
    m_providerDecisions =
        std::make_unique<ProviderDecisions>(*m_outbox, *m_interactionHosts, *m_log, decisions);
    InputPipeline::Hooks pipeline;
    // makeCommandContext() takes no reply context, so the one that came with the input is put in
    // afterwards. A command that needs the quoted message would otherwise find nothing.
    pipeline.makeContext = [this](const InboundInput& input, const BridgeConfig& config,
                                  std::optional<PendingInput> pending) {
        CommandContext context =
            makeCommandContext(input.conversation.id(), config, input.telegramMessage, std::move(pending));
        context.replyContext = input.replyContext;
        return context;
    };
    pipeline.editTelegramQuestion = [this](QString chatID, qint64 messageID, BridgeSurfaceMessage answer,
                                           BridgeConfig config) {
        return editQuestionInPlace(*m_outbox, *m_interactionHosts, *m_publishing, *m_log, config.botToken,
                                   std::move(chatID), messageID, std::move(answer));
    };
    // Lets a step notice a cancel that came while it waited: if it read 3 before the wait and
    // reads 4 after it, stopRunningWork() ran in between.
    pipeline.cancellationRevision = [this] { return m_executionCancellationRevision; };
    // The custom definition is looked up at each call. An id the store does not know gives no
    // definition, and the name is then worked out from the built-in agent alone.
    pipeline.agentName = [this] {
        const auto selected = m_selections->customProviderID();
        return runningAgentName(m_selections->provider(),
                                selected ? m_customProviders->provider(*selected) : std::nullopt);
    };
    pipeline.dropAttachments = [this](const QString& conversationID, const QList<QUrl>& files) {
        for (const QUrl& file : files)
            m_attachmentIngester->removePendingAttachment(conversationID, file.toLocalFile());
    };
    // Scripts are looked up for the selected project only. With no project selected the answer is
    // no, and the name is not taken for a script.
    pipeline.namesStoredScript = [this](const QString& name) {
        const auto project = m_projectStore->selectedProject();
        return project && m_customCommands->store().commandByName(name, project->id).has_value();
    };
    m_inputPipeline =
        std::make_unique<InputPipeline>(m_commandRegistry, *m_sideEffects, *m_pendingInputs, *m_scriptInputs,
                                        *m_providerDecisions, *m_log, std::move(pipeline));
}

// The order inside matters: the callback queries keep references to the surface actions and the
// status panel, and the router keeps one to the callback queries.
void BridgeRuntimeModel::buildTelegramFront() {
    m_statusPanel =
        std::make_unique<StatusPanel>(*m_frontAdapter, *m_outbox, *m_selections, *m_projectStore, *m_log);
    m_surfaceActions = std::make_unique<SurfaceActions>(
        m_commandRegistry, *m_sideEffects, *m_pendingInputs, *m_interactionHosts,
        [this](const QString& chatID, const BridgeConfig& config,
               std::shared_ptr<const TelegramMessage> inbound, std::optional<PendingInput> pending) {
            return makeCommandContext(chatID, config, std::move(inbound), std::move(pending));
        });
    m_callbackQueries =
        std::make_unique<CallbackQueries>(*m_frontAdapter, *m_surfaceActions, *m_delivery, *m_outbox,
                                          *m_interactionHosts, *m_statusPanel, *m_log);
    m_callbackQueries->setPublishing(m_publishing.get());
    m_attachmentIngester = std::make_unique<AttachmentIngester>(*m_botAPI);
    TelegramInboundRouter::Hooks routing;
    routing.ingestAttachments = [this](std::shared_ptr<const TelegramMessage> message, QString token,
                                       QString chatID) {
        return m_attachmentIngester->intakeForChat(std::move(message), std::move(token), std::move(chatID));
    };
    // m_memoryQueue is created only after this step, near the end of the constructor. The hook
    // dereferences it when an import runs, not here.
    routing.importMemoryExport = [this](QString chatID) {
        return MemoryExportImport::importPendingExport(*m_attachmentIngester, *m_projectStore, *m_memoryQueue,
                                                       std::move(chatID));
    };
    routing.pendingAttachments = [this](const QString& chatID) {
        return m_attachmentIngester->pending(chatID);
    };
    routing.redacted = [this](QString text) { return redacted(std::move(text)); };
    routing.publish = [this](const BridgeSurfaceMessage& answer) {
        return m_publishing->publishMessage(answer, BridgeSurfaceEvent::Origin::telegram);
    };
    routing.emitSurfaceEvent = [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); };
    routing.afterAnswer = [this](QString token, QString chatID, TelegramBridgeCommand command) {
        // A registered CLI with an executor of its own answers, whatever built-in agent stays selected.
        const auto chosen = m_selections->customProviderID();
        // With no custom provider chosen, or one the store does not know, the selected built-in
        // agent counts as the one answering. The same holds for a definition that names Codex or
        // Claude. Any other definition makes `answering` empty, so the offer test is not misled by
        // the built-in agent still selected beneath it.
        const auto definition = chosen ? m_customProviders->provider(*chosen) : std::nullopt;
        const bool ownExecutor = definition && definition->builtInAgent != AgentProvider::codex &&
                                 definition->builtInAgent != AgentProvider::claude;
        const auto answering = ownExecutor ? std::nullopt : std::optional(m_selections->provider());
        // When no offer is due, the caller still gets a task to await, one that is already done.
        if (!CodexUpdateOffer::isCodexAskForUpdateOffer(command, answering))
            return []() -> QCoro::Task<void> { co_return; }();
        return m_codexUpdateOffer->offer(std::move(token), std::move(chatID));
    };
    m_inboundRouter =
        std::make_unique<TelegramInboundRouter>(*m_outbox, *m_inputPipeline, *m_callbackQueries, *m_delivery,
                                                *m_pendingInputs, *m_statusPanel, *m_log, routing);
}

void BridgeRuntimeModel::buildPoller() {
    TelegramPoller::Hooks polling;
    polling.loadConfig = [this] { return loadBridgeConfig(); };
    polling.recordUpdate = [this](const TelegramUpdate& update, const BridgeConfig& config) {
        m_inboundRouter->recordUpdate(update, config);
    };
    // The signal goes out before the update is handled, so a listener hears of the update ahead of
    // any effect it has.
    polling.handleUpdate = [this](const TelegramUpdate& update, const BridgeConfig& config) {
        emit updateArrived(update.updateID);
        m_inboundRouter->handleUpdate(update, config);
    };
    m_buildAnnouncer = std::make_unique<FreshBuildAnnouncer>(*m_outbox, *m_log);
    // What the bot's programs that are gone left waiting goes now, and every chat's queue tries at once. A
    // fresh build announces itself once Telegram has taken the token: before, the line could only meet a
    // refusal that the start tells already.
    polling.reachable = [this](const BridgeConfig& config) {
        // The token is accepted before the queues are tried: after a refusal nothing goes to the
        // chat until the token is right.
        m_outbox->acceptToken(config.botToken);
        m_outbox->adoptAbandoned(config.botToken);
        m_outbox->tryNow();
        m_buildAnnouncer->announce(config);
    };
    // Leaves out the adoption of waiting messages and the build announcement, which belong to
    // `reachable`. Repeating the announcement here would post it again after every break in the
    // connection.
    polling.reachedAgain = [this](const BridgeConfig& config) {
        m_outbox->acceptToken(config.botToken);
        m_outbox->tryNow();
    };
    m_poller = std::make_unique<TelegramPoller>(*m_botAPI, *m_outbox, m_defaults, *m_log, polling);
    connect(m_poller.get(), &TelegramPoller::runningChanged, this, &BridgeRuntimeModel::runningChanged);
    connect(m_poller.get(), &TelegramPoller::lastErrorMessageChanged, this,
            &BridgeRuntimeModel::lastErrorMessageChanged);
}

void BridgeRuntimeModel::buildTerminalFront() {
    CLISurface::Hooks terminal;
    terminal.loadConfig = [this] { return loadBridgeConfig(); };
    // Goes through the side-effect applier under the terminal's own conversation id, so a cancel
    // from the terminal takes the same road as the command's and not a shorter one of its own.
    terminal.cancelExecutions = [this] {
        return m_sideEffects->apply({BridgeSideEffect::CancelExecutors{}}, Conversation::terminal().id());
    };
    terminal.redact = [this](QString text) { return redacted(std::move(text)); };
    terminal.log = [this](const QString& text) { m_log->append(BridgeLogEntry::Kind::system, text); };
    // The terminal has no control that starts the bridge again: a failed start is tried again by itself.
    terminal.startBridge = [this] {
        // Set before the start, so that the very first attempt already counts as one to be tried
        // again.
        m_poller->setRetriesFailedStart(true);
        startBridge();
    };
    terminal.windUp = [this] { return windUp(); };
    terminal.tap = [this](QString actionID) {
        return m_surfaceActions->handle(std::move(actionID), loadBridgeConfig(),
                                        Conversation::terminal().id(), SurfaceActions::Context{});
    };
    m_cliSurface = std::make_unique<CLISurface>(*m_inputPipeline, *m_pendingInputs, std::move(terminal));
    // The terminal front is the context object, so the connection ends with it and the lambda does
    // not reach a front that is gone. The running state goes along with the message because an
    // error can also arrive while the bridge runs.
    connect(this, &BridgeRuntimeModel::lastErrorMessageChanged, m_cliSurface.get(),
            [this] { m_cliSurface->tellBridgeError(lastErrorMessage(), isRunning()); });
}

void BridgeRuntimeModel::buildStores() {
    // Store changes redraw the sidebar.
    connect(m_projectStore, &RemoteProjectStore::stateDidChange, m_selections.get(),
            &RuntimeSelections::bumpSidebarStateRevision);

    m_modelPickers = std::make_unique<ModelPickers>(*m_selections, m_defaults);
    m_agentPrograms = std::make_unique<AgentPrograms>(m_defaults);
    // A child, gone only once the runtime's guards are: the writes waiting for the memory end then, and
    // what awaited them finds the runtime gone.
    m_customProviders = new CustomProviderStore(this);
    connect(m_customProviders, &CustomProviderStore::stateDidChange, m_selections.get(),
            &RuntimeSelections::bumpSidebarStateRevision);
    // Judged again once each read lands, also one that brings the list it had (and so announces no
    // change): a selection made while the first read was on its way is judged only then.
    for (const auto signal : {&CustomProviderStore::stateDidChange, &CustomProviderStore::readEnded})
        connect(m_customProviders, signal, this, [this] { checkSelectedCustomProvider(); });
    // The chosen CLI's name is kept beside its id: a run that cannot read the list still names it.
    const auto rememberChosenName = [this] {
        // Nothing is written when the chosen id has no definition at the moment, so the name
        // remembered earlier stays. It is refreshed both when the list changes and when the
        // selection does, as either can bring a new name.
        if (const auto chosen = m_selections->customProviderID())
            if (const auto definition = m_customProviders->provider(*chosen))
                rememberCustomProviderName(m_defaults, *chosen, definition->name);
    };
    connect(m_customProviders, &CustomProviderStore::stateDidChange, this, rememberChosenName);
    connect(m_selections.get(), &RuntimeSelections::changed, this, rememberChosenName);
    m_customProviderStoreCatalog = std::make_unique<CustomProviderStoreCatalog>(*m_customProviders);
    // Set through the public setter, so that the selections get their agent lookup in the same
    // step as the runtime gets its catalog.
    setCustomProviderCatalog(m_customProviderStoreCatalog.get());
    m_localModelPromptRun = std::make_unique<LocalModelPromptRun>(*m_selections, m_defaults, *m_log);
    // Being registered here is what lets a cancel reach the local model's run: stopRunningWork()
    // stops only the executors in this list, beside the runs that have not started and the
    // window's scripts.
    addCancellableExecutor(m_localModelPromptRun.get());
}

void BridgeRuntimeModel::buildCustomCommands() {
    CustomCommands::Hooks scripts;
    scripts.projectsPanel = [this](qint64 page) { return projectsPanelMessage(*m_projectStore, page); };
    scripts.deliver = [this](QString chatID, BridgeSurfaceMessage message, std::optional<qint64> replyTo) {
        return sendToChat(QPointer<BridgeRuntimeModel>(this), std::move(chatID), std::move(message), replyTo);
    };
    // The shell runner is built after the custom commands, so the pointer may still be null. That
    // counts as no other job running.
    scripts.otherShellJobRunning = [this] { return m_shellRuns && m_shellRuns->isBusy(); };
    scripts.appendLog = [this](BridgeLogEntry::Kind kind, const QString& text) { m_log->append(kind, text); };
    scripts.publishing = scriptProgressPublishing();
    scripts.scheduleSystemExecution = [this](SystemExecutionRequest request) {
        return scheduleSystemRun(QPointer<BridgeRuntimeModel>(this), std::move(request));
    };
    // Clears what could keep the window waiting: the pending input is taken and thrown away, open
    // script questions are cancelled and the working indicator goes off. The taken value is not
    // wanted; taking it is how it is removed.
    scripts.resetAppSurfaceWaits = [this] {
        m_pendingInputs->take(Conversation::window().id());
        m_scriptInputs->cancelPendingScriptInputs(Conversation::window().id());
        m_surfacePublishing->setSurfaceWorking(false, BridgeSurfaceEvent::Origin::app);
    };
    m_customCommands = std::make_unique<CustomCommands>(m_defaults, *m_projectStore, std::move(scripts));
    connect(m_customCommands.get(), &CustomCommands::terminalLaunchRequested, this,
            &BridgeRuntimeModel::customScriptTerminalLaunchRequested);
    // Scripts have no time limit: /cancel is how a hung one is stopped.
    addCancellableExecutor(m_customCommands.get());
    // Has to come last, as the script runtime is handed to the m_customCommands object made above.
    buildScriptRuntime();
}

void BridgeRuntimeModel::buildRateLimitRecovery() {
    m_reminderScheduler = std::make_unique<ReminderScheduler>();
    RateLimitRecovery::Hooks recovery;
    recovery.loadConfig = [this] { return loadBridgeConfig(); };
    recovery.emitSurfaceEvent = [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); };
    // Both sending hooks go through sendOutcome(), so the recovery sees one result type whichever
    // way a message went, and the failure text it gets has had the token taken out.
    recovery.sendText = [this](QString token, QString chatID, QString text) {
        return sendOutcome(QPointer<BridgeRuntimeModel>(this), m_outbox->sendMessage(token, chatID, text));
    };
    recovery.deliver = [this](QString token, QString chatID, BridgeSurfaceMessage message) {
        return sendOutcome(QPointer<BridgeRuntimeModel>(this),
                           m_delivery->sendMessage(token, chatID, message));
    };
    // The input that led to the reply is parsed again, so that the kind of the reply can depend on
    // the command and not only on the message.
    recovery.publishToWindow = [this](const BridgeSurfaceMessage& message, const QString& input) {
        m_appReplies->showReply(message,
                                AppSurfaceReplies::inferKind(message, TelegramBridgeCommand::parse(input)));
    };
    recovery.showOnTerminal = [this](const BridgeSurfaceMessage& message) {
        m_log->append(BridgeLogEntry::Kind::outbound, message.text);
        m_cliSurface->printReply(message);
    };
    // A prompt that carries a work profile runs under that one, whatever profile is selected by
    // now; without one it runs as an ordinary prompt. Both are marked as automation. The config
    // parameter has no name because the services are made from the conversation's front instead.
    recovery.runPrompt = [this](RateLimitRecoveryAction::Prompt prompt, QString chatID, BridgeConfig) {
        const auto services = makeCommandServices(Conversation::fromID(chatID).front());
        if (prompt.workProfile)
            return services->ask.executeWithProfile(
                prompt.text, chatID, prompt.replyContext, prompt.bypassApprovalsAndSandbox,
                BridgeSurfaceEvent::Origin::automation, *prompt.workProfile, false, std::nullopt);
        return services->ask.execute(prompt.text, chatID, prompt.replyContext,
                                     prompt.bypassApprovalsAndSandbox, BridgeSurfaceEvent::Origin::automation,
                                     false);
    };
    // The command text enters the pipeline as if it had been typed in that conversation, so it
    // meets the same checks and side effects. A command that gives no reply comes back as an empty
    // message.
    recovery.runCommand = [this](QString commandText, QString chatID, BridgeConfig config) {
        return replyOf(
            m_inputPipeline->submit(InboundInput{Conversation::fromID(chatID), commandText}, config));
    };
    // Waits for prompt runs only; scripts and shell jobs do not hold it up.
    recovery.agentFree = [this] { return runsEnded(m_promptRunner.get()); };
    m_rateLimitRecovery =
        std::make_unique<RateLimitRecovery>(*m_reminderScheduler, *m_log, std::move(recovery));
}

// The log panel's two hooks name m_appActions, which makeAppWindowEntries() creates later. They
// may run only once a button has been tapped, not while the runtime is being built.
void BridgeRuntimeModel::wireSurfaceActionHandlers() {
    m_surfaceActions->setLogsPanel(
        {[this] { return m_appActions->logsPanelMessage(); }, [this] { m_appActions->clearLog(); }});
    // The config is loaded again for each tap, so the chat id compared is the one set now and not
    // the one from the start.
    m_surfaceActions->setUnclaimedHandler(
        [this](const CallbackAction& action, const QString& chatID, const SurfaceActions::Context& context) {
            return unclaimedActionOutcome(action, chatID, loadBridgeConfig().chatID, context.sourceHostKey,
                                          *m_scriptInputs, *m_rateLimitRecovery);
        });
}

void BridgeRuntimeModel::buildCodexUpdateOffer() {
    m_codexUpdates = std::make_unique<CodexUpdateProbeRunner>(m_defaults);
    CodexUpdateOffer::Hooks offer;
    offer.availableUpdate = [this] { return m_codexUpdates->probe().checkForUpdate(); };
    offer.send = [this](QString token, QString chatID, BridgeSurfaceMessage message) {
        // Published first, because the next statement moves the message into the delivery; the
        // other way round the fronts would get an emptied one.
        m_publishing->publishMessage(message, BridgeSurfaceEvent::Origin::telegram);
        return sendOutcome(QPointer<BridgeRuntimeModel>(this),
                           m_delivery->sendMessage(std::move(token), std::move(chatID), std::move(message)));
    };
    m_codexUpdateOffer = std::make_unique<CodexUpdateOffer>(*m_log, std::move(offer));
    m_codexUpdateRunner = m_codexUpdates.get();
}

void BridgeRuntimeModel::makeAppWindowEntries() {
    AppSurfaceReplies::Hooks replies;
    replies.loadConfig = [this] { return loadBridgeConfig(); };
    replies.emitEvent = [this](const BridgeSurfaceEvent& event) { emitSurfaceEvent(event); };
    // Made first, as the attachments, the actions and the input below each keep a reference to it.
    m_appReplies = std::make_unique<AppSurfaceReplies>(*m_outbox, *m_delivery, *m_interactionHosts, *m_log,
                                                       std::move(replies));
    m_appAttachments =
        std::make_unique<AppWindowAttachments>(*m_projectStore, *m_memoryQueue, *m_appReplies, *m_log);
    // The ingester that holds Telegram's files is the window's staging as well, until
    // setAttachmentStaging() puts another in its place.
    m_appAttachments->setStaging(m_attachmentIngester.get());
    AppWindowActions::Hooks actions;
    actions.loadConfig = [this] { return loadBridgeConfig(); };
    m_appActions =
        std::make_unique<AppWindowActions>(*m_surfaceActions, *m_appReplies, *m_log, std::move(actions));
    AppSurfaceInput::Hooks input;
    input.loadConfig = [this] { return loadBridgeConfig(); };
    input.pendingAttachments = [this] {
        // The staging can be replaced from outside, also by null, so it is asked for at each call
        // and a missing one means no pending files.
        AppAttachmentStaging* staging = m_appAttachments->staging();
        return staging ? staging->pending(Conversation::window().id()) : QList<BridgeSurfaceAttachment>();
    };
    input.logsPanelMessage = [this] { return m_appActions->logsPanelMessage(); };
    input.statusMessage = [this](BridgeConfig config) { return fullStatusMessage(std::move(config)); };
    m_appInput = std::make_unique<AppSurfaceInput>(*m_inputPipeline, *m_pendingInputs, *m_appReplies, *m_log,
                                                   std::move(input));
}

WindowFront& BridgeRuntimeModel::windowFront() const {
    return *m_windowFront;
}

TerminalFront& BridgeRuntimeModel::terminalFront() const {
    return *m_cliSurface;
}

void BridgeRuntimeModel::setAttachmentStaging(AppAttachmentStaging* staging) {
    m_appAttachments->setStaging(staging);
}

BridgeRuntimeModel::~BridgeRuntimeModel() {
    // The poller first, so that its loop ends. The open exchanges end after the collaborators have gone
    // (see the constructor).
    m_poller.reset();
    // A line typed into the window and waiting for its Telegram mirror must not go on to run its command
    // while the runtime comes apart: without its entry it ends at its first look back.
    m_appInput.reset();
}

QString BridgeRuntimeModel::redacted(QString text) const {
    // The token is read from the settings at each call, so a token changed while the bridge runs
    // is hidden from the next text on. Every log line passes through here by way of the log's
    // redactor.
    return TelegramBotAPI::redactToken(std::move(text),
                                       VocabularySettings::telegramBotToken.read(m_defaults));
}

bool BridgeRuntimeModel::isRunning() const {
    // The poller is null until buildPoller() has run and again once the destructor has let it go.
    // Asking at such a time gives false.
    return m_poller && m_poller->isRunning();
}

std::optional<QString> BridgeRuntimeModel::lastErrorMessage() const {
    return m_poller->lastErrorMessage();
}

std::optional<qint64> BridgeRuntimeModel::lastHandledUpdateID() const {
    return m_poller->lastHandledUpdateID();
}

std::optional<LastUsageSnapshot> BridgeRuntimeModel::appLastUsage() const {
    // The usage kept for the window wins. Without it the per-conversation map, loaded from the
    // settings at the start, is asked for the window's entry; with neither there is nothing to
    // show.
    if (m_appLastUsage)
        return m_appLastUsage;
    const auto found = m_lastUsageByChatID.constFind(Conversation::window().id());
    if (found == m_lastUsageByChatID.cend())
        return std::nullopt;
    return *found;
}

BridgeConfig BridgeRuntimeModel::loadBridgeConfig() const {
    return m_selections->loadBridgeConfig();
}

void BridgeRuntimeModel::updateBotToken(const QString& token) {
    // Trimmed, because a space or line break around a pasted token would become part of every
    // request.
    VocabularySettings::telegramBotToken.write(m_defaults, token.trimmed());
    // Update ids belong to one bot. The stored position and the poller's own must both go, or the
    // poller could ask the new bot for updates from the old bot's number onwards and miss some.
    VocabularySettings::telegramLastUpdateID.remove(m_defaults);
    m_poller->forgetPosition();
    m_selections->bumpSidebarStateRevision();
}

void BridgeRuntimeModel::startBridge() {
    // What the bot's programs that are gone left waiting goes from now on, through its own steps, even
    // while Telegram cannot be reached yet and the poller gives up.
    m_outbox->adoptAbandoned(loadBridgeConfig().botToken);
    // The queues adopted above do not depend on this call, so they go on even if polling ends with
    // an error.
    m_poller->start();
}

// This is a plain function that returns a task, not a coroutine: the revision, the runs not yet
// started and the window's scripts are dealt with before it returns, and only stopping the
// executors can take time. The conversation id limits just the runs not yet started; scripts and
// executors are stopped whichever conversation began them.
QCoro::Task<void> BridgeRuntimeModel::stopRunningWork(std::optional<QString> conversationID) {
    // Work spread over several steps (a task plan, an input a front still holds) reads the revision at
    // its next step; a prompt whose agent has not started ends at once, as nothing would be running
    // yet to stop.
    ++m_executionCancellationRevision;
    m_promptRunner->cancelRunsNotStarted(conversationID);
    m_scriptInputs->stopAppScriptRuntimes();
    return cancelExecutors(QPointer<BridgeRuntimeModel>(this), m_cancellableExecutors);
}

bool BridgeRuntimeModel::isWorkRunning() const {
    // Covers the three places where work can run: prompt runs, custom commands and scripts started
    // from the window. windUp() waits on this answer, so a new kind of work has to be added here
    // to be waited for at the quit.
    return m_promptRunner->isExecuting() || m_customCommands->isExecuting() ||
           !m_scriptInputs->appScriptExecutions().isEmpty();
}

// The limit holds for each of the two waits and not for both together: with 5000 ms, up to 5 s go
// to the running work and up to another 5 s to the messages. Awaiting the executors' stop lies
// outside both.
QCoro::Task<void> BridgeRuntimeModel::windUp(std::chrono::milliseconds limit) {
    // The runtime can be destroyed during any wait below, so this pointer is tested after each one
    // before a member is touched again.
    QPointer<BridgeRuntimeModel> self(this);
    // Nothing new starts while the chat is put in order, from any front.
    m_poller->stop();
    m_promptRunner->close();
    // Nothing is left waiting for an answer when the program goes. The runs and scripts stop first, so
    // that an answer ends them instead of letting them go on, then every question is answered `cancel`
    // and what waited on it finishes here, while the event loop runs. Left to the teardown, such a wait
    // would be answered from Qt's own clean-up of the event queue, under a lock that whatever the run did
    // next (a log write handed to the event loop) would wait on for ever.
    auto stopping = stopRunningWork(std::nullopt);
    m_providerDecisions->close();
    m_scriptInputs->close();
    // The task was made before the questions were closed and is awaited only now. Awaiting it
    // first could wait for a run that itself waits for one of those answers.
    co_await std::move(stopping);
    QElapsedTimer elapsed;
    elapsed.start();
    // The guard stands first in the condition, so that neither test after it reaches into a
    // runtime that has gone. The state is looked at every 25 ms, and work still running at the
    // limit is left behind.
    while (self && isWorkRunning() && elapsed.elapsed() < limit.count())
        co_await sleepUnlessGone(*this, std::chrono::milliseconds(25));
    if (!self)
        co_return;
    // A reply still waiting for its turn to be copied to the chat takes the place of the agent's message it
    // repeats, as it would have: ending the runs does not post that message beside it.
    for (const auto& waiting : m_appReplies->waitingMessages())
        if (!waiting.second.text.trimmed().isEmpty())
            m_liveResponses->claimFinalMessage(waiting.first, waiting.second.text, waiting.second.liveRun);
    // Has to follow the claims above: once a run has ended it is too late to put the window's
    // reply in place of its message.
    m_liveResponses->endEveryRun();
    // The messages get a full limit of their own, however long the work took to stop.
    elapsed.restart();
    // The window's copies are what the chat shows of the window: they are waited for as the answers are.
    while (self &&
           !(m_liveResponses->isIdle() && m_delivery->isIdle() && m_appReplies->isIdle() &&
             m_outbox->isIdle()) &&
           elapsed.elapsed() < limit.count()) {
        co_await sleepUnlessGone(*this, std::chrono::milliseconds(25));
    }
    // What Telegram has not taken by now stays in the outbox's journal: the next start sends it. The
    // window's copies that still wait for their turn join it there.
    if (self)
        m_appReplies->handOverToOutbox();
    // Asked after the window's copies were handed over, so the count includes them. The wording
    // depends on whether the outbox could write to disk, as that decides between a delay and a
    // loss.
    if (self && !m_outbox->isIdle()) {
        const qsizetype waiting = m_outbox->waitingPieces().size();
        m_log->append(
            BridgeLogEntry::Kind::error,
            m_outbox->isKeptOnDisk()
                ? (waiting == 1
                       ? QStringLiteral("Telegram did not take 1 message or change before the quit; it "
                                        "is kept on disk and sent at the next start.")
                       : QStringLiteral("Telegram did not take %1 messages and changes before the quit; "
                                        "they are kept on disk and sent at the next start.")
                             .arg(waiting))
                : (waiting == 1
                       ? QStringLiteral("Telegram did not take 1 message or change before the quit, and "
                                        "it could not be kept on disk: it is lost.")
                       : QStringLiteral("Telegram did not take %1 messages and changes before the quit, "
                                        "and they could not be kept on disk: they are lost.")
                             .arg(waiting)));
    }
}

// Called before the other collaborators are built, so these connections are in place for
// everything the outbox reports later. Each slot holds its own copy of `tell`, which outlives this
// function.
void BridgeRuntimeModel::wireOutbox() {
    // Each front hears once that the chat's answers wait, once that they went, and of a message Telegram
    // refused for good: a terminal line and a window row, beside the log.
    const auto tell = [this](BridgeSurfaceEvent::Kind kind, const QString& text) {
        m_log->append(kind == BridgeSurfaceEvent::Kind::error ? BridgeLogEntry::Kind::error
                                                              : BridgeLogEntry::Kind::system,
                      text);
        // The outbox is wired long before buildTerminalFront() runs, so there may be no terminal
        // front yet.
        if (m_cliSurface)
            m_cliSurface->printProgressLine(text);
        BridgeSurfaceMessage message;
        message.text = text;
        emitSurfaceEvent(BridgeSurfaceEvent{QUuid::createUuid(), BridgeSurfaceEvent::Origin::app, kind,
                                            std::nullopt, message, BridgeSurfaceEvent::Presentation::append(),
                                            std::nullopt});
    };
    connect(m_outbox.get(), &ChatOutbox::stalled, this, [tell](const QString&, const QString& reason) {
        tell(
            BridgeSurfaceEvent::Kind::generic,
            QStringLiteral("Telegram cannot be reached (%1): the chat's answers wait and are sent as soon as "
                           "it answers.")
                .arg(reason));
    });
    connect(m_outbox.get(), &ChatOutbox::caughtUp, this, [tell](const QString&, int sent) {
        tell(BridgeSurfaceEvent::Kind::generic,
             sent == 1
                 ? QStringLiteral("Telegram answers again: the message or change that waited has gone to "
                                  "the chat.")
                 : QStringLiteral("Telegram answers again: the %1 messages and changes that waited have "
                                  "gone to the chat.")
                       .arg(sent));
    });
    connect(m_outbox.get(), &ChatOutbox::refused, this,
            [this, tell](const QString&, const QString& text, const QString& reason) {
                // The reason is redacted here because `tell` also sends the text to the terminal
                // and the window, where the log's redactor does not work. The refused message is
                // put on one line and cut to 120, so a long answer does not fill the notice.
                tell(BridgeSurfaceEvent::Kind::error,
                     QStringLiteral("Telegram refused a message for the chat (%1): \"%2\"")
                         .arg(redacted(reason), truncatedText(text.simplified(), 120)));
            });
    connect(m_outbox.get(), &ChatOutbox::tokenRefused, this, [tell](int statusCode) {
        tell(BridgeSurfaceEvent::Kind::error,
             QStringLiteral("Telegram refused the bot token (HTTP %1): nothing is sent to the chat until the "
                            "token is right. Set the token BotFather gave you in the Telegram settings.")
                 .arg(statusCode));
    });
    connect(m_outbox.get(), &ChatOutbox::notKept, this, [tell](const QString& folder, const QString& reason) {
        tell(BridgeSurfaceEvent::Kind::error,
             QStringLiteral("The chat's answers cannot be kept on disk in %1 (%2): what waits for Telegram "
                            "is lost if the program ends before Telegram takes it.")
                 .arg(folder, reason));
    });
    connect(m_outbox.get(), &ChatOutbox::keptElsewhere, this,
            [tell](const QString& wanted, const QString& folder, const QString& reason) {
                tell(BridgeSurfaceEvent::Kind::generic,
                     QStringLiteral("The chat's answers cannot be kept on disk in %1 (%2): until they reach "
                                    "Telegram they are kept in %3 instead.")
                         .arg(wanted, reason, folder));
            });
    // Goes to the log alone, unlike the signals above, which are also told on the terminal and in
    // the window.
    connect(m_outbox.get(), &ChatOutbox::problem, this,
            [this](const QString& text) { m_log->append(BridgeLogEntry::Kind::error, text); });
}

void BridgeRuntimeModel::emitSurfaceEvent(const BridgeSurfaceEvent& event) {
    m_surfacePublishing->emitSurfaceEvent(event);
}

QCoro::Task<BridgeSurfaceMessage> BridgeRuntimeModel::fullStatusMessage(BridgeConfig config) {
    // Everything needed after the wait is a local or the coroutine's own copy, so the end of the
    // function does not touch the runtime, which may have gone while the status text was put
    // together.
    const BridgeSurfaceKeyboard keyboard = StatusPanel::keyboard();
    BridgeSurfaceMessage message;
    message.text = co_await StatusFeature::statusText(
        makeCommandContext(Conversation::window().id(), config, nullptr, std::nullopt));
    message.keyboard = keyboard;
    co_return message;
}

void BridgeRuntimeModel::setCustomProviderCatalog(CustomProviderCatalog* catalog) {
    m_customProviderCatalog = catalog;
    // Without a catalog the lookup is emptied too, since the old one holds a plain pointer to the
    // catalog being taken away. For the same reason a catalog must stay alive until another one or
    // null is set here.
    if (!catalog) {
        m_selections->setCustomProviderAgentLookup({});
        return;
    }
    m_selections->setCustomProviderAgentLookup(
        [catalog](const QUuid& id) { return catalog->builtInAgent(id); });
}

void BridgeRuntimeModel::validateSelectedCustomProvider() {
    if (!m_customProviderCatalog)
        return;
    // What the read finds is checked again when it lands.
    m_customProviderCatalog->reload();
    checkSelectedCustomProvider();
}

void BridgeRuntimeModel::checkSelectedCustomProvider() {
    // Before the first read no id is known, so without this test every start would throw away the
    // saved choice and fall back to Codex.
    if (!m_customProviderCatalog || !m_customProviderCatalog->hasRead())
        return;
    const auto selected = m_selections->customProviderID();
    // With X selected and only A and B in the list, the built-in Codex definition takes its place.
    // No selection at all is left as it is.
    if (selected && !m_customProviderCatalog->contains(*selected))
        m_selections->selectCustomProvider(m_customProviderCatalog->builtInCodexDefinitionID(), false);
}

CommandContext BridgeRuntimeModel::makeCommandContext(const QString& conversationID,
                                                      const BridgeConfig& config,
                                                      std::shared_ptr<const TelegramMessage> inboundMessage,
                                                      std::optional<PendingInput> pendingInput) {
    // Comes first, because it can replace a lost custom provider, and the agent, model provider
    // and id copied below must be those after the replacement.
    validateSelectedCustomProvider();
    CommandContext context;
    context.surface = Conversation::fromID(conversationID).front();
    context.conversationID = conversationID;
    // The selections are copied and stay as they were when the command began, even if the user
    // changes them while it waits. The stores further down are pointers: they show later changes
    // and are valid only as long as the runtime lives.
    context.bridge.provider = m_selections->provider();
    context.bridge.modelProvider = m_selections->modelProvider();
    context.bridge.customProviderID = m_selections->customProviderID();
    context.bridge.selectedWorkProfile = m_selections->workProfile();
    context.bridge.isRunning = isRunning();
    context.bridge.lastErrorMessage = lastErrorMessage();
    // A conversation without recorded usage leaves the field as the context made it.
    if (const auto usage = m_lastUsageByChatID.constFind(conversationID); usage != m_lastUsageByChatID.cend())
        context.bridge.lastUsage = *usage;
    context.stores.projectStore = m_projectStore;
    context.stores.customProviderStore = m_customProviders;
    context.stores.commandStore = &m_customCommands->store();
    context.config = config;
    // Uses the surface worked out from the conversation id above, so that line must stay ahead of
    // this one.
    context.services = makeCommandServices(context.surface);
    context.inboundMessage = std::move(inboundMessage);
    context.pendingInput = std::move(pendingInput);
    context.defaults = &m_defaults;
    return context;
}

} // namespace corvane
