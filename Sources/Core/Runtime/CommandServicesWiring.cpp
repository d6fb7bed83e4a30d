// The service set a feature gets with its context. Every operation holds the runtime weakly and, once the
// runtime is gone, answers its fixed fallback without doing anything. Operations whose subsystem has not
// joined the build yet answer that they are unavailable.
#include "Commands/FeatureOutputs.h"
#include "Commands/ProjectPanels.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/AgentPrograms.h"
#include "Runtime/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/CodexUpdateRunner.h"
#include "Runtime/ModelPickers.h"
#include "Runtime/PromptEnvelope.h"
#include "Runtime/PromptRunner.h"
#include "Runtime/RuntimeSelections.h"

#include <QPointer>

namespace corvane {

namespace {

template <typename T> QCoro::Task<T> ready(T value) {
    co_return value;
}

BridgeSurfaceMessage unavailable(const QString& what) {
    return plainMessage(what + QStringLiteral(" is not available in this build."));
}

QString surfaceName(BridgeCommandSurface surface) {
    switch (surface) {
    case BridgeCommandSurface::app:
        return QStringLiteral("app");
    case BridgeCommandSurface::telegram:
        return QStringLiteral("telegram");
    case BridgeCommandSurface::cli:
        return QStringLiteral("cli");
    }
    return {};
}

const QString bridgeUnavailable = QStringLiteral("Bridge is unavailable.");

} // namespace

std::shared_ptr<const CommandServices> BridgeRuntimeModel::makeCommandServices(BridgeCommandSurface surface) {
    using Runtime = QPointer<BridgeRuntimeModel>;
    const Runtime weak(this);
    auto services = std::make_shared<CommandServices>();

    auto& projects = services->projects;
    projects.listMessage = [weak](qint64 page) {
        return weak ? projectsPanelMessage(weak->projectStore(), page) : BridgeSurfaceMessage();
    };
    projects.removalListMessage = [weak] {
        return weak ? projectsRemovalPanelMessage(weak->projectStore()) : BridgeSurfaceMessage();
    };
    projects.selectItem = [weak, surface](const ProjectListItem& item,
                                          ProjectSelectionAction action) -> QString {
        if (!weak)
            return {};
        const QString source = surfaceName(surface) + QLatin1Char(':') + toString(action);
        const auto previous = currentlySelectedProject(weak->projectStore());
        const auto& project = std::get<StoredProjectListItem>(item).project;
        weak->projectStore().selectProject(project.id, source);
        const auto selected = currentlySelectedProject(weak->projectStore());
        weak->log().append(BridgeLogEntry::Kind::system, projectSelectionLogLine(source, previous, selected));
        return projectSelectedText(selected.value_or(project));
    };
    projects.selectStoredByQuery = [weak, surface](const QString& query) -> std::optional<RemoteProject> {
        if (!weak)
            return std::nullopt;
        const QString source =
            surfaceName(surface) + QLatin1Char(':') + toString(ProjectSelectionAction::projectUse);
        const auto previous = currentlySelectedProject(weak->projectStore());
        auto selected = weak->projectStore().selectProjectByQuery(query, source);
        if (selected)
            weak->log().append(BridgeLogEntry::Kind::system,
                               projectSelectionLogLine(source, previous, selected));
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
    projects.removeStoredByID = [weak](const QUuid& id) -> std::optional<QString> {
        if (!weak)
            return std::nullopt;
        for (const auto& project : weak->projectStore().projects())
            if (project.id == id) {
                const QString name = project.name;
                weak->projectStore().removeProject(id);
                return name;
            }
        return std::nullopt;
    };

    auto& models = services->models;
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

    auto& agents = services->agents;
    agents.programFound = [weak](AgentProvider agent) {
        return weak && weak->agentPrograms().programFound(agent);
    };
    agents.claudeCapabilities = [weak]() -> QCoro::Task<ClaudeCapabilities> {
        if (!weak)
            return ready(ClaudeCapabilities());
        return weak->agentPrograms().claudeCapabilities();
    };
    agents.claudeVersion = [weak]() -> QCoro::Task<QString> {
        if (!weak)
            return ready(QString());
        return weak->agentPrograms().claudeVersion();
    };
    // Probing registered CLI providers arrives with their store; until then a probe finds nothing.
    agents.probeCustomProvider = [](QString, QString command) {
        CustomProviderProbeResult result;
        result.status = QStringLiteral("unavailable");
        result.command = command;
        result.probedAt = QDateTime::currentDateTimeUtc();
        return ready(result);
    };

    auto& ask = services->ask;
    // Each prompt closure loads the configuration afresh and runs one prompt with its own overrides.
    const auto runPrompt = [weak](PromptRunRequest request) -> QCoro::Task<BridgeSurfaceMessage> {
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
                                         WorkProfile profile, bool autoApprove) {
        return runPrompt({.prompt = prompt,
                          .config = {},
                          .chatID = chatID,
                          .replyContext = replyContext,
                          .bypassApprovalsAndSandbox = bypass,
                          .origin = origin,
                          .workProfileOverride = profile,
                          .autoApproveRequests = autoApprove});
    };
    ask.executeProviderControlPrompt = [runPrompt](QString prompt, QString chatID) {
        return runPrompt({.prompt = prompt, .config = {}, .chatID = chatID, .usePromptContext = false});
    };
    ask.cancellationRevision = [weak]() -> quint64 {
        return weak ? weak->executionCancellationRevision() : 0;
    };
    ask.lastAskContext = [weak](const QString& chatID) -> std::optional<CommandServices::Ask::LastAsk> {
        const auto last = weak ? weak->promptRunner().lastAskContext(chatID) : std::nullopt;
        if (!last)
            return std::nullopt;
        return CommandServices::Ask::LastAsk{last->prompt, last->replyContext};
    };
    ask.telegramReplyContext = [](const TelegramMessage& message) { return quotedMessageContext(message); };
    ask.rateLimitRecoveryMessage = [](const QString& limitText, const QString&,
                                      const std::optional<QString>&) { return plainMessage(limitText); };

    services->interactions.consumeProviderProgressInput = [](const QString&, const QString&) {
        return std::optional<CommandServices::Interactions::ProgressAnswer>();
    };

    services->status.appFullStatusMessage = [weak] {
        return weak ? unavailable(QStringLiteral("The status report")) : BridgeSurfaceMessage();
    };
    services->status.telegramStatusPanelMessage = [weak] {
        return weak ? unavailable(QStringLiteral("The status panel")) : BridgeSurfaceMessage();
    };

    services->scripts.listMessage = [weak](qint64) {
        return weak ? unavailable(QStringLiteral("The scripts panel")) : BridgeSurfaceMessage();
    };
    services->scripts.removePromptMessage = [weak] {
        return weak ? unavailable(QStringLiteral("Removing custom commands")) : BridgeSurfaceMessage();
    };

    auto& updates = services->updates;
    updates.runCodexUpdate = [weak](CodexUpdateMethod) {
        return ready(weak ? QStringLiteral("Updating the Codex CLI is not available in this build.")
                          : QString());
    };
    updates.checkAppUpdate = [weak]() -> QCoro::Task<CorvaneAppUpdateCheckResult> {
        if (!weak)
            return ready(
                CorvaneAppUpdateCheckResult{CorvaneAppUpdateCheckResult::Unavailable{bridgeUnavailable}});
        return weak->appUpdateService().checkForUpdates();
    };
    updates.installAppUpdate = [weak]() -> QCoro::Task<QString> {
        if (!weak)
            return ready(bridgeUnavailable);
        return weak->appUpdateService().installAvailableUpdate();
    };
    return services;
}

} // namespace corvane
