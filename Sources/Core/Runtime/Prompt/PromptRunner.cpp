#include "Runtime/Prompt/PromptRunner.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/DescriptorHeadroom.h"
#include "Platform/OwnedSleep.h"
#include "Platform/SettingsStore.h"
#include "Platform/UnlessCancelled.h"
#include "Process/TUIRawCaptureSession.h"
#include "Projects/CLIShim.h"
#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryInstructions.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RecentConversation.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/PromptEnvelope.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Delivery/TypingIndicator.h"
#include "Runtime/Prompt/PromptConversationContext.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/Prompt/ProviderProgressHandling.h"
#include "Runtime/Questions/ProviderDecisionService.h"
#include "Vocabulary/CallbackAction.h"
#include "Vocabulary/Conversation.h"
#include "Vocabulary/VocabularySettings.h"

#include <QPointer>
#include <QScopeGuard>

namespace corvane {

namespace {

constexpr int recentProgressMemoryLimit = 4000;
constexpr int recentReplyMemoryLimit = 4000;

std::optional<RemoteProject> selectedProject(const RemoteProjectStore& store) {
    const QString selected = store.selectedProjectIDValue();
    if (selected.isEmpty())
        return std::nullopt;
    for (const auto& project : store.projects())
        if (canonicalUuidString(project.id) == selected)
            return project;
    return std::nullopt;
}

std::optional<BridgeSurfaceEvent::Origin> inferredOrigin(const PromptRunRequest& request) {
    return request.origin ? request.origin : Conversation::fromID(request.chatID).origin();
}

// What the memory queue prepares before a run: the block is built even after a failed bootstrap.
struct MemoryPreparation {
    std::optional<ProjectMemoryError> bootstrapError;
    QString block;
};

// Why a run is not started for want of file descriptors: short of them, its agent's start could fail
// anywhere, and a thread started without one ends the whole program.
std::optional<QString> descriptorShortage() {
    const auto use = descriptorUse();
    if (!use || use->free() >= PromptRunner::descriptorsPerRun)
        return std::nullopt;
    return QStringLiteral("the bridge has too few file descriptors left to start it (%1 of %2 in use). "
                          "Send the prompt again once the running prompts have ended.")
        .arg(use->open)
        .arg(use->limit);
}

CodexUserDecision cancelDecision() {
    return CodexUserDecision{CodexUserDecision::Cancel{}};
}

QCoro::Task<void> handleProgress(QPointer<ProviderProgressHandling> progress, ProgressTarget target,
                                 ProviderProgressUpdate update) {
    if (progress)
        progress->handle(update, target);
    co_return;
}

} // namespace

PromptRunner::PromptRunner(Collaborators collaborators, Hooks hooks, QObject* parent)
    : QObject(parent), m_c(collaborators), m_hooks(std::move(hooks)) {}

PromptRunner::~PromptRunner() = default;

std::optional<LastAskContext> PromptRunner::lastAskContext(const QString& chatID) const {
    const auto found = m_lastAskByChatID.constFind(chatID);
    return found == m_lastAskByChatID.cend() ? std::nullopt : std::optional<LastAskContext>(*found);
}

std::optional<WorkProfile> PromptRunner::activeWorkProfile(const QString& chatID) const {
    const auto found = m_activeWorkProfileByChatID.constFind(chatID);
    return found == m_activeWorkProfileByChatID.cend() ? std::nullopt : std::optional<WorkProfile>(*found);
}

std::optional<QString> PromptRunner::runningAgentName() const {
    if (m_runningAgents.isEmpty())
        return std::nullopt;
    return m_runningAgents.last();
}

void PromptRunner::setExecuting(bool executing) {
    // Counted, so that the first of two overlapping runs to finish does not report the bridge idle.
    const bool before = isExecuting();
    m_executing = std::max(0, m_executing + (executing ? 1 : -1));
    if (before != isExecuting())
        emit executingChanged(isExecuting());
}

void PromptRunner::recordRecentPromptMemory(const QString& prompt, const QString& projectPath) {
    QPointer<PromptRunner> self(this);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_c.memory.post(
        [prompt, projectPath, now] {
            return ProjectMemoryStore::recordRecentConversationPrompt(prompt, projectPath, now);
        },
        [self, projectPath](const ProjectMemoryError& error) {
            if (self)
                self->m_c.log.append(BridgeLogEntry::Kind::error,
                                     QStringLiteral("Failed to record recent prompt memory for ") +
                                         projectPath + QStringLiteral(": ") + error.description());
        });
}

void PromptRunner::recordRecentProgressMemory(const QString& text, BridgeSurfaceEvent::Kind kind,
                                              const QString& conversationID,
                                              const std::optional<QString>& projectPath) {
    // Only the window and the terminal keep their progress: a Telegram chat has its own history.
    if (!Conversation::fromID(conversationID).isLocal())
        return;
    QString path;
    if (projectPath) {
        path = *projectPath;
    } else if (const auto project = selectedProject(m_c.projects)) {
        path = project->path;
    } else {
        return;
    }
    const QString kindText = toString(kind).trimmed();
    const QString label = kindText.isEmpty() ? QStringLiteral("Progress")
                                             : QStringLiteral("Progress (") + kindText + QLatin1Char(')');
    QPointer<PromptRunner> self(this);
    m_c.memory.post(
        [label, text, path] {
            return ProjectMemoryStore::recordRecentConversationResponse(label, text,
                                                                        recentProgressMemoryLimit, path);
        },
        [self, path](const ProjectMemoryError& error) {
            if (self)
                self->m_c.log.append(BridgeLogEntry::Kind::error,
                                     QStringLiteral("Failed to record recent progress memory for ") + path +
                                         QStringLiteral(": ") + error.description());
        });
}

void PromptRunner::recordRecentReplyMemory(const QString& reply, const QString& projectPath) {
    QPointer<PromptRunner> self(this);
    m_c.memory.post(
        [reply, projectPath] {
            return ProjectMemoryStore::recordRecentConversationResponse(QStringLiteral("Assistant"), reply,
                                                                        recentReplyMemoryLimit, projectPath);
        },
        [self, projectPath](const ProjectMemoryError& error) {
            if (self)
                self->m_c.log.append(BridgeLogEntry::Kind::error,
                                     QStringLiteral("Failed to update recent conversation memory for ") +
                                         projectPath + QStringLiteral(": ") + error.description());
        });
}

void PromptRunner::cancelRunsNotStarted() {
    for (const CancellationFlag& run : std::exchange(m_notStarted, {}))
        run.cancel();
}

QCoro::Task<BridgeSurfaceMessage> PromptRunner::runPrompt(PromptRunRequest request) {
    QPointer<PromptRunner> self(this);
    if (m_closed)
        co_return BridgeSurfaceMessage();
    // Until the agent starts, a cancel ends the run at the wait it is in: the user's cancel never finds
    // nothing to stop while their request is still on its way to the agent.
    const quint64 runNumber = ++m_runCount;
    const CancellationFlag cancelled;
    m_notStarted.insert(runNumber, cancelled);
    const auto started = qScopeGuard([self, runNumber] {
        if (self)
            self->m_notStarted.remove(runNumber);
    });
    const AgentProvider provider = request.providerOverride.value_or(m_c.selections.provider());
    if (m_hooks.validateSelectedCustomProvider)
        m_hooks.validateSelectedCustomProvider();
    // A CLI registered by the other program, or the list of a window just opened, is on its way: a lookup
    // in the list shown meanwhile would not find the one chosen.
    if (m_hooks.customProvidersRead && request.config.customProviderID) {
        auto reading = m_hooks.customProvidersRead(*request.config.customProviderID);
        const std::optional<QString> unreadable = co_await std::move(reading);
        if (!self)
            co_return BridgeSurfaceMessage();
        // Not found because it could not be read: another agent must not answer in its place. The
        // refusal is the prompt's answer, given in the chosen CLI's name.
        if (unreadable) {
            BridgeSurfaceMessage reply;
            reply.text = *unreadable;
            if (m_hooks.agentName)
                reply.agentName = m_hooks.agentName(provider, request.config.customProviderID);
            co_return reply;
        }
    }
    // The configuration was read before the check, so a correction applies from the next run on.
    std::optional<QUuid> customExecutorDefinition;
    if (request.config.customProviderID && m_hooks.customExecutorDefinition)
        customExecutorDefinition = m_hooks.customExecutorDefinition(request.config.customProviderID);

    const QString agentName = m_hooks.agentName ? m_hooks.agentName(provider, request.config.customProviderID)
                                                : displayName(provider);
    // Until the run replies, whatever ends it names this agent, whichever agent is picked meanwhile.
    m_runningAgents.insert(runNumber, agentName);
    const auto leftRunning = qScopeGuard([self, runNumber] {
        if (self)
            self->m_runningAgents.remove(runNumber);
    });

    const auto origin = inferredOrigin(request);
    const auto setWorking = [this, origin](bool working) {
        if (origin && m_hooks.setSurfaceWorking)
            m_hooks.setSurfaceWorking(working, *origin);
    };
    // What a run cancelled before its agent started answers, once it has undone what it set up so far.
    const auto cancelledReply = [&] {
        RunOutcomeContext outcome;
        outcome.provider = provider;
        outcome.agentName = agentName;
        outcome.chatID = request.chatID;
        return completeCancelledRun(outcome);
    };
    if (origin) {
        setWorking(true);
        // Lets the indicator reach the fronts before the run goes on.
        auto yielding = unlessCancelled(sleepUnlessGone(*this, std::chrono::milliseconds(0)), cancelled);
        co_await std::move(yielding);
        if (!self)
            co_return BridgeSurfaceMessage();
        if (cancelled.isCancelled()) {
            // The files it would have staged go with it, as they do once staged.
            if (request.usePromptContext && m_hooks.removePendingAttachments)
                m_hooks.removePendingAttachments(request.chatID);
            setWorking(false);
            co_return cancelledReply();
        }
    }

    if (provider == AgentProvider::localLLM &&
        VocabularySettings::localLLMDefaultModel.read(m_c.defaults).isEmpty()) {
        setWorking(false);
        co_return m_hooks.localModelRequiredMessage ? m_hooks.localModelRequiredMessage(request.chatID)
                                                    : BridgeSurfaceMessage();
    }

    const auto project = request.projectOverride ? request.projectOverride : selectedProject(m_c.projects);
    if (!project) {
        setWorking(false);
        const BridgeSurfaceMessage list =
            m_hooks.projectsListMessage ? m_hooks.projectsListMessage(0) : BridgeSurfaceMessage();
        BridgeSurfaceMessage reply;
        reply.text = noProjectText + list.text;
        reply.keyboard = list.keyboard;
        co_return reply;
    }

    const auto mirrorChatID =
        telegramChatIDForConversation(Conversation::fromID(request.chatID), request.config);
    std::unique_ptr<TypingIndicator> typing;
    const auto startTyping = [&] {
        if (!mirrorChatID || typing)
            return;
        typing = std::make_unique<TypingIndicator>(m_c.botAPI, request.config.botToken, *mirrorChatID);
        typing->start();
    };
    // A run that waits for its turn says so in its live message, and types once its turn has come.
    if (m_turns.runsAhead(request.chatID) == 0)
        startTyping();

    QList<PreparedTelegramAttachment> attachments;
    if (request.usePromptContext && m_hooks.prepareAttachments) {
        auto prepared = m_hooks.prepareAttachments(request.chatID, *project);
        if (!prepared) {
            typing.reset();
            setWorking(false);
            BridgeSurfaceMessage reply;
            reply.text = QStringLiteral("Failed to prepare attached files: ") + prepared.error();
            co_return reply;
        }
        attachments = std::move(*prepared);
    }

    setExecuting(true);
    m_c.progress.reset(request.chatID, runNumber);

    m_newestRunByChatID.insert(request.chatID, runNumber);
    std::optional<QString> quotedReply;
    if (request.usePromptContext) {
        quotedReply = truncateQuotedMessage(request.replyContext);
        m_lastAskByChatID.insert(request.chatID, LastAskContext{request.prompt, quotedReply});
    } else if (const auto last = m_lastAskByChatID.find(request.chatID); last != m_lastAskByChatID.end()) {
        // Any later run retires the offer to rerun a refused prompt without the policy.
        last->blocked = false;
    }

    // The chat's live message of this run, and whether the run got as far as its agent (a terminal run's
    // reply then goes to the chat as well).
    std::optional<quint64> liveRun;
    bool liveStarted = false;
    const bool replyStaysOnTerminal = Conversation::fromID(request.chatID).isTerminal();
    // Whatever ends the run, the chat's live message ends with it: the reply takes its place. The chat
    // and the window send their replies there themselves; the terminal's is copied here, without the
    // buttons that act on the terminal's conversation. A usage limit's recovery offer keeps its buttons:
    // they act on the offer, from whichever front.
    const auto endLive = [&](const BridgeSurfaceMessage& reply) {
        if (!mirrorChatID || !liveRun)
            return;
        const bool replyCopied = liveStarted && replyStaysOnTerminal && m_hooks.copyReplyToChat;
        // A terminal run that ends before its live message is there sends the chat no reply to take the
        // live message's place: nothing is waited for, and the message goes as soon as it lands.
        if (replyStaysOnTerminal && !replyCopied)
            m_c.live.endRunWithoutReply(request.config.botToken, *mirrorChatID, *liveRun);
        else
            m_c.live.endRun(request.config.botToken, *mirrorChatID, *liveRun);
        if (replyCopied) {
            BridgeSurfaceMessage copy;
            copy.text = reply.text;
            copy.followUpTexts = reply.followUpTexts;
            copy.liveRun = reply.liveRun;
            copy.tellsUsageLimit = reply.tellsUsageLimit;
            if (reply.keyboard && offersUsageLimitRecovery(*reply.keyboard))
                copy.keyboard = reply.keyboard;
            m_hooks.copyReplyToChat(request.config.botToken, *mirrorChatID, std::move(copy));
        }
    };

    // Undoes what the run set up before its agent, for a cancel that came first or a run that cannot start.
    const auto endBeforeAgent = [&](BridgeSurfaceMessage reply) {
        setExecuting(false);
        if (m_hooks.removeStagedAttachments && !attachments.isEmpty())
            m_hooks.removeStagedAttachments(attachments);
        typing.reset();
        setWorking(false);
        endLive(reply);
        return reply;
    };
    const auto endCancelled = [&] { return endBeforeAgent(cancelledReply()); };

    if (mirrorChatID) {
        liveRun = m_c.live.beginRun(*mirrorChatID);
        // The agent does not wait for the chat: the live message is shown whenever the chat takes it (a
        // window's below the window's copy of the prompt), and told of the cancel too, so that one still
        // on its way then never stays in the chat.
        const bool fromWindow = Conversation::fromID(request.chatID).isWindow() && m_hooks.windowCopiesSent;
        m_c.live.start(request.config.botToken, *mirrorChatID, std::nullopt, cancelled,
                       fromWindow ? m_hooks.windowCopiesSent : std::function<QCoro::Task<void>()>(),
                       *liveRun); // goes on by itself
        liveStarted = !replyStaysOnTerminal;
    }

    const ProgressTarget target{request.chatID, mirrorChatID,        request.config.botToken,
                                project->path,  liveRun.value_or(0), runNumber,
                                agentName};
    auto waitingForTurn = takeTurn(cancelled, target, origin);
    const std::optional<ConversationRunTurns::Turn> turn = co_await std::move(waitingForTurn);
    if (!self)
        co_return BridgeSurfaceMessage();
    if (cancelled.isCancelled() || !turn)
        co_return endCancelled();
    if (const auto shortage = descriptorShortage()) {
        m_c.log.append(BridgeLogEntry::Kind::error, QStringLiteral("Prompt not run: ") + *shortage);
        RunOutcomeContext outcome;
        outcome.provider = provider;
        outcome.agentName = agentName;
        outcome.chatID = request.chatID;
        co_return endBeforeAgent(completeFailedRun(outcome, ProviderRunError{*shortage}, m_hooks.completion));
    }
    startTyping();

    std::optional<QString> memoryBlock;
    // Installs the command-line shim when it is missing, so it is worked out once per run.
    const QString cliCommand = request.usePromptContext ? cliCommandPath() : QString();
    if (request.usePromptContext) {
        const QString path = project->path;
        // Both steps read the database, so both run on the memory queue: the instructions quote the
        // project's current conversation topics, which means loading its memory.
        std::function<MemoryResult<MemoryPreparation>()> work = [path, cliCommand] {
            MemoryPreparation prepared;
            // Creates and upgrades the database and the project's folder when missing; reading no record
            // avoids loading a large memory only to drop it.
            const auto location = ProjectMemoryStore::ProjectLocation::of(path);
            auto ready = ProjectMemoryStore::read(location, ProjectMemoryStore::Selection{});
            if (!ready)
                prepared.bootstrapError = ready.error();
            else if (auto folder = location.directory(); !folder)
                prepared.bootstrapError = folder.error();
            prepared.block = ProjectMemoryStore::promptInstructions(cliCommand, path);
            return MemoryResult<MemoryPreparation>(std::move(prepared));
        };
        // Each task is made before it is awaited: GCC 12 may destroy a temporary of an awaited
        // expression twice.
        auto preparing = unlessCancelled(m_c.memory.run<MemoryPreparation>(std::move(work)), cancelled);
        const std::optional<MemoryResult<MemoryPreparation>> prepared = co_await std::move(preparing);
        if (!self)
            co_return BridgeSurfaceMessage();
        if (cancelled.isCancelled() || !prepared)
            co_return endCancelled();
        if ((*prepared)->bootstrapError)
            m_c.log.append(BridgeLogEntry::Kind::error,
                           QStringLiteral("Failed to bootstrap project memory for ") + path +
                               QStringLiteral(": ") + (*prepared)->bootstrapError->description());
        memoryBlock = (*prepared)->block;
    }

    const WorkProfile workProfile = request.workProfileOverride.value_or(m_c.selections.workProfile());
    QString agentPrompt = request.prompt;
    std::optional<FileDeliverySession> delivery;
    std::function<void()> stopDeliveryWatcher;
    if (request.usePromptContext) {
        m_activeWorkProfileByChatID.insert(request.chatID, workProfile);
        writeConversationContext(ConversationContextSnapshot{
            .conversationID = request.chatID,
            .provider = provider,
            .projectName = project->name,
            .projectPath = project->path,
            .model =
                m_c.selections.configuredModel(m_c.selections.provider(), m_c.selections.modelProvider()),
            .prompt = request.prompt,
            .replyContext = quotedReply,
            .attachments = attachments,
            .updatedAt = QDateTime::currentDateTimeUtc(),
        });
        recordRecentPromptMemory(request.prompt, project->path);
        if (m_hooks.watchFileDelivery) {
            if (const auto dataFolder = appDataDirectory()) {
                if (auto session = FileDeliverySession::start(*dataFolder)) {
                    delivery = std::move(*session);
                    stopDeliveryWatcher =
                        m_hooks.watchFileDelivery(*delivery, request.config, mirrorChatID, agentName);
                }
            }
        }
        const std::optional<QString> appUsage =
            delivery ? std::optional<QString>(appUsageDeliveryBlock(delivery->id(), cliCommand))
                     : std::nullopt;
        agentPrompt = buildPromptEnvelope(request.prompt, quotedReply, attachments, workProfile.promptBlock(),
                                          memoryBlock, appUsage);
    }

    const auto customCommand = request.config.customProviderID && m_hooks.customProviderCommand
                                   ? m_hooks.customProviderCommand(request.config.customProviderID)
                                   : std::nullopt;
    TUIRawCaptureSession rawLog(TUIRawCaptureMetadata::forAgent(
        customCommand ? std::nullopt : std::optional(provider),
        {customCommand.value_or(toString(provider)), QStringLiteral("prompt")}, project->path));

    if (request.origin) {
        const QString echoed = request.prompt.trimmed();
        if (!echoed.isEmpty() || !attachments.isEmpty()) {
            BridgeSurfaceEvent echo;
            echo.id = QUuid::createUuid();
            echo.origin = *request.origin;
            echo.kind = BridgeSurfaceEvent::Kind::promptSubmitted;
            echo.message.text = echoed;
            echo.message.replyContext = truncateQuotedMessage(quotedReply);
            for (const auto& attachment : attachments)
                echo.message.attachments.append(BridgeSurfaceAttachment{.fileURL = attachment.sourceURL,
                                                                        .fileName = attachment.displayName});
            if (m_hooks.emitSurfaceEvent)
                m_hooks.emitSurfaceEvent(echo);
        }
    }

    ProviderRunRequest run;
    run.provider = provider;
    run.customExecutorDefinition = customExecutorDefinition;
    run.config = request.config;
    run.workingDirectory = project->path;
    run.project = *project;
    run.agentPrompt = agentPrompt;
    run.memoryBlock = memoryBlock;
    run.rawLog = &rawLog;
    run.bypassApprovalsAndSandbox = request.bypassApprovalsAndSandbox;
    run.usePromptContext = request.usePromptContext;
    QPointer<ProviderProgressHandling> progress(&m_c.progress);
    run.progressHandler = [progress, target](ProviderProgressUpdate update) {
        return handleProgress(progress, target, std::move(update));
    };
    run.decisionHandler = [self, autoApprove = request.autoApproveRequests, config = request.config,
                           target](CodexUserInputRequest question) {
        return decide(self, std::move(question), autoApprove, config, target);
    };

    // From here on a cancel is the agent's to answer, and the run's reply the live message's end.
    m_notStarted.remove(runNumber);
    liveStarted = liveRun.has_value();
    auto dispatching = m_c.dispatch.dispatch(std::move(run));
    const ProviderRunResult result = co_await std::move(dispatching);
    if (!rawLog.hasEnded()) {
        const std::optional<QString> note =
            result ? std::nullopt : std::optional<QString>(result.error().description());
        auto ending = rawLog.end(std::nullopt, note);
        co_await std::move(ending);
    }
    if (!self)
        co_return BridgeSurfaceMessage();

    RunOutcomeContext outcome;
    outcome.provider = provider;
    outcome.agentName = agentName;
    if (request.usePromptContext)
        outcome.workProfileID = workProfile.id;
    outcome.chatID = request.chatID;
    outcome.mirrorChatID = mirrorChatID;
    outcome.projectName = project->name;
    outcome.projectPath = project->path;
    outcome.model = request.config.model;
    outcome.bypassApprovalsAndSandbox = request.bypassApprovalsAndSandbox;
    outcome.usePromptContext = request.usePromptContext;
    if (request.limitRetryCommand)
        outcome.retry = RateLimitRecoveryAction{RateLimitRecoveryAction::Command{*request.limitRetryCommand}};
    else
        outcome.retry = RateLimitRecoveryAction{PromptRetry{
            request.prompt, quotedReply, request.bypassApprovalsAndSandbox, request.workProfileOverride}};
    BridgeSurfaceMessage reply;
    if (result)
        reply = completeSuccessfulRun(outcome, *result, m_hooks.completion);
    else if (result.error().cancelled)
        reply = completeCancelledRun(outcome);
    else
        reply = completeFailedRun(outcome, result.error(), m_hooks.completion);
    reply.liveRun = liveRun;
    // A reply that offers the recovery from a limit, or tells one, tells the limits the agent reported.
    m_c.progress.endRun(request.chatID, reply.text, reply.tellsUsageLimit, runNumber);
    endLive(reply);

    // Only a prompt the policy refused may be rerun without it, and only until the chat runs another.
    if (request.usePromptContext && reply.keyboard == dangerRetryKeyboard() &&
        m_newestRunByChatID.value(request.chatID) == runNumber)
        if (const auto last = m_lastAskByChatID.find(request.chatID); last != m_lastAskByChatID.end())
            last->blocked = true;

    if (stopDeliveryWatcher)
        stopDeliveryWatcher();
    if (delivery)
        delivery->end();
    if (request.usePromptContext)
        m_activeWorkProfileByChatID.remove(request.chatID);
    setExecuting(false);
    if (m_hooks.removeStagedAttachments && !attachments.isEmpty())
        m_hooks.removeStagedAttachments(attachments);
    typing.reset();
    setWorking(false);
    co_return reply;
}

QString PromptRunner::queuedText(int runsAhead) {
    return runsAhead == 1 ? QStringLiteral("Queued: 1 prompt of this chat goes first.")
                          : QStringLiteral("Queued: %1 prompts of this chat go first.").arg(runsAhead);
}

void PromptRunner::tellRunStatus(const QString& text, const ProgressTarget& target,
                                 std::optional<BridgeSurfaceEvent::Origin> origin) {
    if (target.telegramChatID && target.liveRun != 0)
        m_c.live.scheduleUpdate(target.botToken, *target.telegramChatID, text, target.liveRun);
    if (!origin || !m_hooks.emitSurfaceEvent)
        return;
    BridgeSurfaceEvent event;
    event.id = QUuid::createUuid();
    event.origin = BridgeSurfaceEvent::Origin::provider;
    event.kind = BridgeSurfaceEvent::Kind::statusUpdate;
    event.message.text = text;
    event.message.agentName = target.agentName;
    event.presentation =
        BridgeSurfaceEvent::Presentation::replace(QString::fromLatin1(surfacekeys::statusUpdate));
    m_hooks.emitSurfaceEvent(event);
}

QCoro::Task<std::optional<ConversationRunTurns::Turn>>
PromptRunner::takeTurn(CancellationFlag cancelled, ProgressTarget target,
                       std::optional<BridgeSurfaceEvent::Origin> origin) {
    QPointer<PromptRunner> self(this);
    const int ahead = m_turns.runsAhead(target.conversationID);
    if (ahead > 0)
        tellRunStatus(queuedText(ahead), target, origin);
    auto taking = m_turns.take(target.conversationID, cancelled);
    std::optional<ConversationRunTurns::Turn> turn = co_await std::move(taking);
    if (!self)
        co_return std::nullopt;
    if (turn && ahead > 0 && !cancelled.isCancelled())
        tellRunStatus(target.agentName + QStringLiteral(" is working..."), target, origin);
    co_return turn;
}

QCoro::Task<CodexUserDecision> PromptRunner::decide(QPointer<PromptRunner> self,
                                                    CodexUserInputRequest question, bool autoApprove,
                                                    BridgeConfig config, ProgressTarget target) {
    if (!self || !self->m_decisions)
        co_return cancelDecision();
    if (auto automatic = self->m_decisions->autoApprovedDecision(question, autoApprove))
        co_return *automatic;
    // What the agent said or reported before it asks comes before the question in the chat.
    self->m_c.progress.releaseHeldLimits(target.conversationID, target.run);
    if (target.telegramChatID) {
        auto releasing = self->m_c.live.releaseHeld(config.botToken, *target.telegramChatID, target.liveRun);
        co_await std::move(releasing);
        if (!self || !self->m_decisions)
            co_return cancelDecision();
    }
    auto asking = self->m_decisions->requestDecision(std::move(question), config, target.conversationID,
                                                     target.agentName);
    co_return co_await std::move(asking);
}

} // namespace corvane
