#include "Runtime/BridgeRuntimeModel.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Commands/CustomProviderStore.h"
#include "Commands/HelpFeature.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/SettingsStore.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/AgentPrograms.h"
#include "Runtime/BridgeLog.h"
#include "Runtime/BuildAnnouncement.h"
#include "Runtime/CLISurface.h"
#include "Runtime/CallbackQueries.h"
#include "Runtime/CodexExecutorCancellation.h"
#include "Runtime/CustomProviderStoreCatalog.h"
#include "Runtime/FeatureRegistration.h"
#include "Runtime/InteractionHosts.h"
#include "Runtime/LiveResponseMessages.h"
#include "Runtime/MirroredButtonMessages.h"
#include "Runtime/ModelPickers.h"
#include "Runtime/OutboundDelivery.h"
#include "Runtime/PendingInputs.h"
#include "Runtime/ProgressTelegramDelivery.h"
#include "Runtime/PromptRunner.h"
#include "Runtime/ProviderDispatch.h"
#include "Runtime/ProviderProgressHandling.h"
#include "Runtime/RuntimeSelections.h"
#include "Runtime/RuntimeServiceInterfaces.h"
#include "Runtime/SideEffectApplier.h"
#include "Runtime/StatusPanel.h"
#include "Runtime/SurfaceActions.h"
#include "Runtime/SurfacePublishing.h"
#include "Runtime/TelegramInboundRouter.h"
#include "Runtime/TelegramPoller.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"
#include "Telegram/TelegramInboundAccessPolicy.h"
#include "Vocabulary/VocabularySettings.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <exception>
#include <stdexcept>

namespace corvane {

namespace {

inline constexpr auto userLanguagesFileName = "bridge.userLanguages.json";

QHash<QString, QString> loadUserLanguages() {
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
    for (CancellableExecutor* executor : executors) {
        if (!self)
            co_return;
        co_await executor->cancelAll();
    }
}

const TelegramMessage* inboundMessageOf(const TelegramUpdate& update) {
    for (const auto* message :
         {&update.message, &update.editedMessage, &update.channelPost, &update.editedChannelPost})
        if (*message)
            return &**message;
    return nullptr;
}

} // namespace

BridgeRuntimeModel::BridgeRuntimeModel(SettingsStore& defaults, RemoteProjectStore* projectStore,
                                       const QString& selectionAuditFilename, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_log(std::make_unique<BridgeLog>()) {
    // No secret reaches the log, whoever writes the line.
    m_log->setRedactor([this](QString text) { return redacted(std::move(text)); });

    if (!projectStore) {
        m_ownedProjectStore = std::make_unique<RemoteProjectStore>(m_defaults, selectionAuditFilename);
        projectStore = m_ownedProjectStore.get();
    }
    m_projectStore = projectStore;

    m_network = new QNetworkAccessManager(this);
    m_botAPI = new TelegramBotAPI(m_network, this);
    m_frontAdapter = std::make_unique<TelegramFrontAdapter>(m_botAPI, loadStatusPanelMessageIDs(m_defaults));
    m_userLanguageByChatID = loadUserLanguages();

    // Selections, the one-time migration, the work profile, the project store's agent and the sandbox.
    m_selections = std::make_unique<RuntimeSelections>(m_defaults, m_projectStore);
    connect(m_selections.get(), &RuntimeSelections::changed, this,
            &BridgeRuntimeModel::sidebarStateRevisionChanged);
    m_pendingInputs = std::make_unique<PendingInputs>();
    m_interactionHosts = std::make_unique<InteractionHosts>();
    m_lastUsageByChatID = loadLastUsageByChatID(m_defaults);

    m_liveResponses = std::make_unique<LiveResponseMessages>(*m_frontAdapter);
    m_delivery =
        std::make_unique<OutboundDelivery>(*m_frontAdapter, *m_liveResponses, *m_interactionHosts, *m_log);

    SideEffectApplier::Hooks effects;
    effects.updateBotToken = [this](const QString& token) { updateBotToken(token); };
    effects.recordStatusPanelMessage = [this](const QString& chatID, qint64 messageID) {
        m_frontAdapter->chat(chatID).setStatusPanelMessageID(messageID);
        saveStatusPanelMessageIDs(m_frontAdapter->statusPanelMessageIDs());
    };
    effects.cancelExecutors = [this]() -> QCoro::Task<void> {
        // Running prompts watch the revision and stop at their next step.
        ++m_executionCancellationRevision;
        return cancelExecutors(QPointer<BridgeRuntimeModel>(this), m_cancellableExecutors);
    };
    m_sideEffects = std::make_unique<SideEffectApplier>(*m_selections, *m_pendingInputs, m_defaults, effects);

    m_statusPanel = std::make_unique<StatusPanel>(*m_frontAdapter, *m_selections, *m_projectStore, *m_log);
    m_surfaceActions = std::make_unique<SurfaceActions>(
        m_commandRegistry, *m_sideEffects, *m_pendingInputs, *m_interactionHosts,
        [this](const QString& chatID, const BridgeConfig& config,
               std::shared_ptr<const TelegramMessage> inbound, std::optional<PendingInput> pending) {
            return makeCommandContext(chatID, config, std::move(inbound), std::move(pending));
        });
    m_callbackQueries = std::make_unique<CallbackQueries>(*m_frontAdapter, *m_surfaceActions, *m_delivery,
                                                          *m_interactionHosts, *m_statusPanel, *m_log);
    TelegramInboundRouter::Hooks routing;
    routing.submitInput = [this](QString chatID, QString text, BridgeConfig config,
                                 std::shared_ptr<const TelegramMessage> inbound) {
        return submitInput(std::move(chatID), std::move(text), std::move(config), std::move(inbound));
    };
    routing.redacted = [this](QString text) { return redacted(std::move(text)); };
    m_inboundRouter =
        std::make_unique<TelegramInboundRouter>(*m_botAPI, *m_callbackQueries, *m_delivery, *m_liveResponses,
                                                *m_pendingInputs, *m_statusPanel, *m_log, routing);

    TelegramPoller::Hooks polling;
    polling.loadConfig = [this] { return loadBridgeConfig(); };
    polling.handleUpdate = [this](const TelegramUpdate& update, const BridgeConfig& config) {
        handleUpdate(update, config);
    };
    polling.started = [this](const BridgeConfig& config) { announceFreshBuild(config); };
    m_poller = std::make_unique<TelegramPoller>(*m_botAPI, m_defaults, *m_log, polling);
    connect(m_poller.get(), &TelegramPoller::runningChanged, this, &BridgeRuntimeModel::runningChanged);
    connect(m_poller.get(), &TelegramPoller::lastErrorMessageChanged, this,
            &BridgeRuntimeModel::lastErrorMessageChanged);

    CLISurface::Hooks terminal;
    terminal.loadConfig = [this] { return loadBridgeConfig(); };
    terminal.submitInput = [this](QString chatID, QString text, BridgeConfig config,
                                  std::shared_ptr<const TelegramMessage> inbound) {
        return submitInput(std::move(chatID), std::move(text), std::move(config), std::move(inbound));
    };
    terminal.cancelExecutions = [this] {
        return m_sideEffects->apply({BridgeSideEffect::CancelExecutors{}}, cliSurfaceChatID);
    };
    terminal.redact = [this](QString text) { return redacted(std::move(text)); };
    terminal.log = [this](const QString& text) { m_log->append(BridgeLogEntry::Kind::system, text); };
    m_cliSurface = std::make_unique<CLISurface>(*m_pendingInputs, std::move(terminal));

    // Store changes redraw the sidebar.
    connect(m_projectStore, &RemoteProjectStore::stateDidChange, m_selections.get(),
            &RuntimeSelections::bumpSidebarStateRevision);

    m_modelPickers = std::make_unique<ModelPickers>(*m_selections, m_defaults);
    m_agentPrograms = std::make_unique<AgentPrograms>(m_defaults);
    // The built-in agents' definitions, until the store of registered providers replaces this catalog.
    m_customProviders = std::make_unique<CustomProviderStore>();
    m_customProviderStoreCatalog = std::make_unique<CustomProviderStoreCatalog>(*m_customProviders);
    setCustomProviderCatalog(m_customProviderStoreCatalog.get());

    registerCommandFeatures(m_commandRegistry);
    buildPromptPipeline();
}

BridgeRuntimeModel::~BridgeRuntimeModel() {
    // The poller first, so that its loop ends; then every exchange still open is aborted while everything
    // its waiting task may touch still exists, so that no task is left suspended on a reply the network
    // manager would delete without finishing.
    m_poller.reset();
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
        reply->abort();
}

QString BridgeRuntimeModel::redacted(QString text) const {
    return TelegramBotAPI::redactToken(std::move(text),
                                       VocabularySettings::telegramBotToken.read(m_defaults));
}

bool BridgeRuntimeModel::isRunning() const {
    return m_poller->isRunning();
}

std::optional<QString> BridgeRuntimeModel::lastErrorMessage() const {
    return m_poller->lastErrorMessage();
}

std::optional<qint64> BridgeRuntimeModel::lastHandledUpdateID() const {
    return m_poller->lastHandledUpdateID();
}

std::optional<LastUsageSnapshot> BridgeRuntimeModel::appLastUsage() const {
    if (m_appLastUsage)
        return m_appLastUsage;
    const auto found = m_lastUsageByChatID.constFind(appSurfaceChatID);
    if (found == m_lastUsageByChatID.cend())
        return std::nullopt;
    return *found;
}

BridgeConfig BridgeRuntimeModel::loadBridgeConfig() const {
    return m_selections->loadBridgeConfig();
}

void BridgeRuntimeModel::updateBotToken(const QString& token) {
    VocabularySettings::telegramBotToken.write(m_defaults, token.trimmed());
    VocabularySettings::telegramLastUpdateID.remove(m_defaults);
    m_poller->forgetPosition();
    m_selections->bumpSidebarStateRevision();
}

void BridgeRuntimeModel::startBridge() {
    m_poller->start();
}

void BridgeRuntimeModel::emitSurfaceEvent(const BridgeSurfaceEvent& event) {
    m_surfacePublishing->emitSurfaceEvent(event);
}

void BridgeRuntimeModel::announceFreshBuild(const BridgeConfig& config) {
    if (m_didAnnounceFreshBuild || config.chatID.trimmed().isEmpty())
        return;
    const auto text = freshBuildAnnouncement(QDateTime::currentDateTimeUtc());
    if (!text)
        return;
    // Set before sending: a failed announcement is not repeated.
    m_didAnnounceFreshBuild = true;
    [](QPointer<BridgeRuntimeModel> self, QString token, QString chatID, QString text) -> QCoro::Task<void> {
        auto sent = co_await self->m_botAPI->sendMessage(token, chatID, text);
        if (!self)
            co_return;
        if (sent)
            self->m_log->append(BridgeLogEntry::Kind::outbound, text);
        else
            self->m_log->append(BridgeLogEntry::Kind::error,
                                QStringLiteral("Failed to announce fresh build: ") +
                                    sent.error().description());
    }(this, config.botToken.trimmed(), config.chatID.trimmed(), *text);
}

void BridgeRuntimeModel::handleUpdate(const TelegramUpdate& update, const BridgeConfig& config) {
    emit updateArrived(update.updateID);
    runUpdateTask(update, config); // one task per update; the loop does not wait for it
}

QCoro::Task<void> BridgeRuntimeModel::runUpdateTask(TelegramUpdate update, BridgeConfig config) {
    QPointer<BridgeRuntimeModel> self(this);
    QString failure;
    try {
        co_await routeTelegramUpdate(update, config);
        co_return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!self)
        co_return;
    failure = redacted(failure);
    m_log->append(BridgeLogEntry::Kind::error,
                  QStringLiteral("Failed to handle update %1: %2").arg(update.updateID).arg(failure));
    if (const TelegramMessage* message = inboundMessageOf(update)) {
        const QString chatID = QString::number(message->chat.id);
        co_await m_delivery->sendText(config.botToken, chatID,
                                      QStringLiteral("Failed to process message: ") + failure);
    }
}

QCoro::Task<void> BridgeRuntimeModel::routeTelegramUpdate(TelegramUpdate update, BridgeConfig config) {
    const auto routed = co_await m_inboundRouter->route(std::move(update), std::move(config));
    if (!routed)
        throw std::runtime_error(routed.error().toStdString());
}

QCoro::Task<std::optional<BridgeSurfaceMessage>>
BridgeRuntimeModel::submitInput(QString conversationID, QString text, BridgeConfig config,
                                std::shared_ptr<const TelegramMessage> inbound) {
    QPointer<BridgeRuntimeModel> self(this);
    const TelegramBridgeCommand command = TelegramBridgeCommand::parse(text);
    const BridgeCommandSurface surface = surfaceFor(conversationID);

    CommandResult result;
    const bool answersPendingInput =
        !text.startsWith(QLatin1Char('/')) && m_pendingInputs->input(conversationID);
    if (answersPendingInput) {
        // The chat's question is handed over: a feature that wants more asks again.
        const PendingInput pending = *m_pendingInputs->take(conversationID);
        auto context = makeCommandContext(conversationID, config, inbound, pending);
        result = co_await m_commandRegistry.dispatchPendingInput(pending, text, std::move(context));
    } else {
        auto context =
            makeCommandContext(conversationID, config, inbound, m_pendingInputs->input(conversationID));
        result = co_await m_commandRegistry.dispatchCommand(command, std::move(context));
    }
    if (!self)
        co_return std::nullopt;

    if (!result) {
        const QString description = redacted(result.error().description());
        m_log->append(BridgeLogEntry::Kind::error,
                      QStringLiteral("Failed to process message: ") + description);
        BridgeSurfaceMessage failure;
        failure.text = QStringLiteral("Failed to process message: ") + description;
        co_return failure;
    }
    if (!*result) {
        if (answersPendingInput)
            co_return std::nullopt;
        BridgeSurfaceMessage notHandled;
        notHandled.text = notHandledText(command, surface);
        co_return notHandled;
    }
    BridgeCommandOutput output = std::move(**result);
    co_await m_sideEffects->apply(output.sideEffects, conversationID);
    if (!self)
        co_return std::nullopt;
    output.message.text = redacted(output.message.text);
    co_return output.message;
}

QString BridgeRuntimeModel::notHandledText(const TelegramBridgeCommand& command,
                                           BridgeCommandSurface surface) {
    if (const auto* unknown = std::get_if<TelegramBridgeCommand::Unknown>(&command.value))
        return unknown->message + QStringLiteral("\n\n") + helpText(surface);
    return QStringLiteral("Command is not handled by the active feature registry.\n\n") + helpText(surface);
}

BridgeCommandSurface BridgeRuntimeModel::surfaceFor(const QString& conversationID) {
    if (conversationID == appSurfaceChatID)
        return BridgeCommandSurface::app;
    if (conversationID == cliSurfaceChatID)
        return BridgeCommandSurface::cli;
    return BridgeCommandSurface::telegram;
}

void BridgeRuntimeModel::setCustomProviderCatalog(CustomProviderCatalog* catalog) {
    m_customProviderCatalog = catalog;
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
    m_customProviderCatalog->reload();
    const auto selected = m_selections->customProviderID();
    if (selected && !m_customProviderCatalog->contains(*selected))
        m_selections->selectCustomProvider(m_customProviderCatalog->builtInCodexDefinitionID(), false);
}

CommandContext BridgeRuntimeModel::makeCommandContext(const QString& conversationID,
                                                      const BridgeConfig& config,
                                                      std::shared_ptr<const TelegramMessage> inboundMessage,
                                                      std::optional<PendingInput> pendingInput) {
    validateSelectedCustomProvider();
    CommandContext context;
    context.surface = surfaceFor(conversationID);
    context.conversationID = conversationID;
    context.bridge.provider = m_selections->provider();
    context.bridge.modelProvider = m_selections->modelProvider();
    context.bridge.customProviderID = m_selections->customProviderID();
    context.bridge.selectedWorkProfile = m_selections->workProfile();
    context.bridge.isRunning = isRunning();
    if (const auto usage = m_lastUsageByChatID.constFind(conversationID); usage != m_lastUsageByChatID.cend())
        context.bridge.lastUsage = *usage;
    context.stores.projectStore = m_projectStore;
    context.stores.customProviderStore = m_customProviders.get();
    context.config = config;
    context.services = makeCommandServices(context.surface);
    context.inboundMessage = std::move(inboundMessage);
    context.pendingInput = std::move(pendingInput);
    context.defaults = &m_defaults;
    return context;
}

} // namespace corvane
