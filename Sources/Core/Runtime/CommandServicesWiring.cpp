// The service set a feature gets with its context. Every operation holds the runtime weakly and, once the
// runtime is gone, answers its fixed fallback without doing anything. Operations whose subsystem has not
// joined the build yet answer that they are unavailable.
#include "Commands/CommandServiceBindings.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/ProjectPanels.h"
#include "CustomProviders/CustomProviderProbe.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/CodexUpdateRunner.h"
#include "Runtime/Base/PromptEnvelope.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/AgentPrograms.h"
#include "Runtime/Prompt/LocalModelPromptRun.h"
#include "Runtime/Prompt/ModelPickers.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/Questions/RateLimitRecovery.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/ScriptRuns/CustomCommands.h"
#include "Runtime/ScriptRuns/ShellRuns.h"
#include "Runtime/TelegramFront/StatusPanel.h"
#include "Runtime/TelegramFront/TelegramInboundRouter.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Vocabulary/Conversation.h"

#include <QPointer>

namespace corvane {

namespace {

template <typename T> QCoro::Task<T> ready(T value) {
    co_return value;
}

const QString bridgeUnavailable = QStringLiteral("Bridge is unavailable.");

using Runtime = QPointer<BridgeRuntimeModel>;

// Listing, choosing, adding and removing projects; each choice logged with the front it came from.
CommandServices::Projects projectServices(Runtime weak, BridgeCommandSurface surface) {
    CommandServices::Projects projects;
    projects.listMessage = [weak](qint64 page) {
        return weak ? projectsPanelMessage(weak->projectStore(), page) : BridgeSurfaceMessage();
    };
    projects.removalListMessage = [weak] {
        return weak ? projectsRemovalPanelMessage(weak->projectStore()) : BridgeSurfaceMessage();
    };
    projects.selectItem =
        [weak, surface](const ProjectListItem& item,
                        ProjectSelectionAction action) -> std::expected<QString, RemoteProjectStoreError> {
        if (!weak)
            return QString();
        const QString source = frontName(surface) + QLatin1Char(':') + toString(action);
        const auto previous = currentlySelectedProject(weak->projectStore());
        const auto& project = std::get<StoredProjectListItem>(item).project;
        if (auto selected = weak->projectStore().selectProject(project.id, source); !selected)
            return std::unexpected(selected.error());
        const auto selected = currentlySelectedProject(weak->projectStore());
        weak->log().append(BridgeLogEntry::Kind::system, projectSelectionLogLine(source, previous, selected));
        return projectSelectedText(selected.value_or(project));
    };
    projects.selectStoredByQuery =
        [weak, surface](
            const QString& query) -> std::expected<std::optional<RemoteProject>, RemoteProjectStoreError> {
        if (!weak)
            return std::nullopt;
        const QString source =
            frontName(surface) + QLatin1Char(':') + toString(ProjectSelectionAction::projectUse);
        const auto previous = currentlySelectedProject(weak->projectStore());
        auto selected = weak->projectStore().selectProjectByQuery(query, source);
        if (selected && *selected)
            weak->log().append(BridgeLogEntry::Kind::system,
                               projectSelectionLogLine(source, previous, *selected));
        return selected;
    };
    projects.selectionMessage = [](const QString& text, const std::optional<QString>&) { return text; };
    projects.add =
        [weak](const QString& path,
               const std::optional<QString>& name) -> std::expected<RemoteProject, RemoteProjectStoreError> {
        if (!weak)
            return std::unexpected(RemoteProjectStoreError{RemoteProjectStoreError::Code::invalidPath, {}});
        return weak->projectStore().addProject(path, name);
    };
    projects.removeStoredByID =
        [weak, surface](const QUuid& id) -> std::expected<std::optional<QString>, RemoteProjectStoreError> {
        if (!weak)
            return std::nullopt;
        for (const auto& project : weak->projectStore().projects())
            if (project.id == id) {
                const QString name = project.name;
                if (auto removed = weak->projectStore().removeProject(id, frontName(surface) +
                                                                              QStringLiteral(":remove"));
                    !removed)
                    return std::unexpected(removed.error());
                return name;
            }
        return std::nullopt;
    };
    return projects;
}

CommandServices::Models modelServices(Runtime weak) {
    CommandServices::Models models;
    models.configuredModel = [weak](AgentProvider agent) -> QString {
        if (!weak)
            return {};
        return weak->selections().configuredModel(agent, weak->selections().modelProvider());
    };
    models.pickerMessage = [weak](const QString& conversationID) {
        return weak ? weak->modelPickers().pickerMessage(conversationID) : BridgeSurfaceMessage();
    };
    models.selection = [weak](const QString& conversationID,
                              qint64 index) -> std::optional<CommandServices::Models::Selection> {
        return weak ? weak->modelPickers().selection(conversationID, index) : std::nullopt;
    };
    models.localModelCatalogMessage = [weak] {
        return weak ? weak->modelPickers().localModelCatalogMessage() : BridgeSurfaceMessage();
    };
    models.localModelEntries = [weak]() -> QList<LocalLLMModelCatalogEntry> {
        return weak ? LocalLLMModelStore(weak->defaults()).catalog() : QList<LocalLLMModelCatalogEntry>();
    };
    models.localModelEntry = [weak](const QString& id) -> std::optional<LocalLLMModelCatalogEntry> {
        return weak ? LocalLLMModelStore(weak->defaults()).entry(id) : std::nullopt;
    };
    models.saveLocalModelEntry = [weak](const LocalLLMModelCatalogEntry& entry) {
        if (weak)
            LocalLLMModelStore(weak->defaults()).saveConfiguredModel(entry);
    };
    models.removeLocalModelEntry = [weak](const LocalLLMModelCatalogEntry& entry) {
        if (weak)
            weak->localModelPromptRun().removeEntry(entry);
    };
    return models;
}

CommandServices::Agents agentServices(Runtime weak, QPointer<const QObject> alive, AgentPrograms& programs) {
    CommandServices::Agents agents = bindAgentProgramService(alive, programs);
    agents.probeCustomProvider = [weak](QString name, QString command) {
        if (!weak) {
            CustomProviderProbeResult gone;
            gone.status = QStringLiteral("failed");
            gone.probedAt = QDateTime::currentDateTimeUtc();
            return ready(gone);
        }
        const auto project = weak->projectStore().selectedProject();
        return weak->customProviderProbe().probe(name, command,
                                                 project ? std::optional(project->path) : std::nullopt);
    };
    return agents;
}

CommandServices::Ask askServices(Runtime weak) {
    CommandServices::Ask ask;
    // Each prompt closure loads the configuration afresh and runs one prompt with its own overrides.
    const auto runPrompt = [weak](PromptRunRequest request) {
        if (!weak)
            return ready(BridgeSurfaceMessage());
        request.config = weak->loadBridgeConfig();
        return weak->runPrompt(std::move(request));
    };
    ask.execute = [runPrompt](QString prompt, QString chatID, std::optional<QString> replyContext,
                              bool bypass, std::optional<BridgeSurfaceEvent::Origin> origin,
                              bool autoApprove) {
        return runPrompt({.prompt = prompt,
                          .config = {},
                          .chatID = chatID,
                          .replyContext = replyContext,
                          .bypassApprovalsAndSandbox = bypass,
                          .origin = origin,
                          .autoApproveRequests = autoApprove});
    };
    ask.executeForProject = [runPrompt](QString prompt, QString chatID, RemoteProject project,
                                        std::optional<BridgeSurfaceEvent::Origin> origin) {
        return runPrompt(
            {.prompt = prompt, .config = {}, .chatID = chatID, .origin = origin, .projectOverride = project});
    };
    ask.executeWithProfile = [runPrompt](QString prompt, QString chatID, std::optional<QString> replyContext,
                                         bool bypass, std::optional<BridgeSurfaceEvent::Origin> origin,
                                         WorkProfile profile, bool autoApprove,
                                         std::optional<QString> limitRetryCommand) {
        return runPrompt({.prompt = prompt,
                          .config = {},
                          .chatID = chatID,
                          .replyContext = replyContext,
                          .bypassApprovalsAndSandbox = bypass,
                          .origin = origin,
                          .workProfileOverride = profile,
                          .autoApproveRequests = autoApprove,
                          .limitRetryCommand = limitRetryCommand});
    };
    ask.executeProviderControlPrompt = [runPrompt](QString prompt, QString chatID) {
        return runPrompt({.prompt = prompt, .config = {}, .chatID = chatID, .usePromptContext = false});
    };
    ask.cancellationRevision = [weak]() -> quint64 {
        return weak ? weak->executionCancellationRevision() : 0;
    };
    ask.whatACancelEnds = [weak](const QString& conversationID) {
        CommandServices::Ask::CancelScope scope;
        if (!weak)
            return scope;
        const auto runs = weak->promptRunner().runsACancelEnds(conversationID);
        scope.agents = runs.agents;
        scope.runningPrompts = runs.running;
        scope.waitingPrompts = runs.waiting;
        // The terminal holds the prompts typed behind its running line itself.
        if (conversationID == Conversation::terminal().id())
            scope.waitingPrompts += weak->cliSurface().promptsTypedAhead();
        scope.promptsOnTheirWay = weak->inboundRouter().promptsOnTheirWay();
        if (const auto script = weak->customCommands().runningCommand())
            scope.scripts.append(*script);
        for (const auto& execution : weak->scriptInputs().appScriptExecutions())
            scope.scripts.append(execution.title);
        return scope;
    };
    ask.lastAskContext = [weak](const QString& chatID) -> std::optional<CommandServices::Ask::LastAsk> {
        const auto last = weak ? weak->promptRunner().lastAskContext(chatID) : std::nullopt;
        if (!last)
            return std::nullopt;
        return CommandServices::Ask::LastAsk{last->prompt, last->replyContext, last->blocked};
    };
    ask.telegramReplyContext = [](const TelegramMessage& message) { return quotedMessageContext(message); };
    ask.rateLimitRecoveryMessage = [weak](const QString& limitText, const QString& conversationID,
                                          const std::optional<QString>& retryPrompt) {
        if (!weak) {
            BridgeSurfaceMessage told = plainMessage(limitText);
            told.tellsUsageLimit = true;
            return told;
        }
        std::optional<RateLimitRecoveryAction> action;
        if (retryPrompt && retryPrompt->startsWith(QLatin1Char('/')))
            action = RateLimitRecoveryAction{RateLimitRecoveryAction::Command{*retryPrompt}};
        else if (retryPrompt)
            action = RateLimitRecoveryAction{RateLimitRecoveryAction::Prompt{*retryPrompt, {}, false, {}}};
        return weak->rateLimitRecovery().offer(limitText, conversationID, action);
    };
    return ask;
}

CommandServices::Interactions interactionServices(Runtime weak) {
    CommandServices::Interactions interactions;
    interactions.consumeProviderProgressInput = [weak](const QString& key, const QString& optionID) {
        return weak ? weak->providerDecisions().consumeProviderProgressInput(key, optionID)
                    : std::optional<CommandServices::Interactions::ProgressAnswer>();
    };
    interactions.resolveUserInputRequest = [weak](const QString& conversationID, const QString& key,
                                                  const QString& optionID,
                                                  const std::optional<QString>& tappedHostKey) {
        if (!weak)
            return CommandServices::Interactions::ApprovalAnswer();
        return weak->providerDecisions().resolveUserInputRequest(
            conversationID, key, optionID, weak->loadBridgeConfig().chatID, tappedHostKey);
    };
    return interactions;
}

CommandServices::Status statusServices(Runtime weak) {
    CommandServices::Status status;
    status.appFullStatusMessage = [weak] {
        if (!weak)
            return ready(BridgeSurfaceMessage());
        return weak->fullStatusMessage(weak->loadBridgeConfig());
    };
    status.telegramStatusPanelMessage = [weak] {
        BridgeSurfaceMessage panel;
        if (weak) {
            panel.text = weak->statusPanel().summaryLine();
            panel.keyboard = StatusPanel::keyboard();
        }
        return panel;
    };
    return status;
}

CommandServices::Updates updateServices(Runtime weak) {
    CommandServices::Updates updates;
    updates.runCodexUpdate = [weak](CodexUpdateMethod method) {
        if (!weak)
            return ready(QString());
        if (CodexUpdateRunner* runner = weak->codexUpdateRunner())
            return runner->runUpdate(method);
        return ready(QStringLiteral("Updating the Codex CLI is not available in this build."));
    };
    updates.checkAppUpdate = [weak] {
        if (!weak)
            return ready(
                CorvaneAppUpdateCheckResult{CorvaneAppUpdateCheckResult::Unavailable{bridgeUnavailable}});
        return weak->appUpdateService().checkForUpdates();
    };
    updates.installAppUpdate = [weak] {
        if (!weak)
            return ready(bridgeUnavailable);
        return weak->appUpdateService().installAvailableUpdate();
    };
    return updates;
}

} // namespace

std::shared_ptr<const CommandServices> BridgeRuntimeModel::makeCommandServices(BridgeCommandSurface surface) {
    // The set holds nothing but weak references and the front, so each front's set is made once.
    std::shared_ptr<const CommandServices>& made = m_commandServices[std::size_t(surface)];
    if (!made)
        made = buildCommandServices(surface);
    return made;
}

std::shared_ptr<const CommandServices>
BridgeRuntimeModel::buildCommandServices(BridgeCommandSurface surface) {
    const Runtime weak(this);
    const QPointer<const QObject> alive(this);
    auto services = std::make_shared<CommandServices>();
    services->projects = projectServices(weak, surface);
    services->models = modelServices(weak);
    services->agents = agentServices(weak, alive, *m_agentPrograms);
    services->ask = askServices(weak);
    services->interactions = interactionServices(weak);
    services->status = statusServices(weak);
    services->scripts = bindScriptCommandService(alive, *m_customCommands);
    services->shell = bindShellService(alive, *m_shellRuns);
    services->updates = updateServices(weak);
    return services;
}

} // namespace corvane
