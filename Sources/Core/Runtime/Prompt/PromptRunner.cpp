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
#include "Projects/RecentConversationJournal.h"
#include "Projects/RecentProgressBatch.h"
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
#include "Vocabulary/AgentText.h"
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
    : QObject(parent), m_c(collaborators), m_hooks(std::move(hooks)) {
    QPointer<PromptRunner> self(this);
    m_memoryWrites = std::make_unique<RecentConversationJournal>(
        m_c.memory, [self](const RecentConversationWrite& write, const ProjectMemoryError& error) {
            if (!self)
                return;
            using Kind = RecentConversationWrite::Kind;
            const QString what = write.kind == Kind::prompt
                                     ? QStringLiteral("Failed to record recent prompt memory for ")
                                 : write.kind == Kind::sections
                                     ? QStringLiteral("Failed to record recent progress memory for ")
                                     : QStringLiteral("Failed to update recent conversation memory for ");
            self->m_c.log.append(BridgeLogEntry::Kind::error,
                                 what + write.projectPath + QStringLiteral(": ") + error.description());
        });
    m_progressMemory = std::make_unique<RecentProgressBatch>(*m_memoryWrites, recentProgressMemoryLimit);
}

PromptRunner::~PromptRunner() = default;

std::optional<LastAskContext> PromptRunner::lastAskContext(const QString& chatID) const {
    const auto found = m_lastAskByChatID.constFind(chatID);
    return found == m_lastAskByChatID.cend() ? std::nullopt : std::optional<LastAskContext>(*found);
}

std::optional<WorkProfile> PromptRunner::activeWorkProfile(const QString& chatID) const {
    const auto found = m_activeWorkProfileByChatID.constFind(chatID);
    return found == m_activeWorkProfileByChatID.cend() ? std::nullopt : std::optional<WorkProfile>(*found);
}

void PromptRunner::setExecuting(bool executing) {
    // Counted, so that the first of two overlapping runs to finish does not report the bridge idle.
    const bool before = isExecuting();
    m_executing = std::max(0, m_executing + (executing ? 1 : -1));
    if (before != isExecuting())
        emit executingChanged(isExecuting());
}

void PromptRunner::recordRecentPromptMemory(const QString& prompt, const QString& projectPath,
                                            const QString& exchange) {
    // What runs before has its progress in the memory before the next agent may read it.
    m_progressMemory->flush();
    m_memoryWrites->add(
        RecentConversationWrite::prompt(projectPath, exchange, prompt, QDateTime::currentDateTimeUtc()));
}

void PromptRunner::recordRecentProgressMemory(const QString& text, BridgeSurfaceEvent::Kind kind,
                                              const QString& conversationID,
                                              const std::optional<QString>& projectPath,
                                              const QString& exchange) {
    // Only the window and the terminal keep their progress: a Telegram chat has its own history. Progress
    // of no run's prompt belongs to no exchange.
    if (!Conversation::fromID(conversationID).isLocal() || exchange.isEmpty())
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
    using AgentText = RecentProgressBatch::AgentText;
    const AgentText agentText = kind == BridgeSurfaceEvent::Kind::streamingResponse ? AgentText::snapshot
                                : isAgentText(kind)                                 ? AgentText::message
                                                                                    : AgentText::none;
    m_progressMemory->add(path, exchange, label, text, agentText);
}

void PromptRunner::recordRecentReplyMemory(const QString& reply, const QString& projectPath,
                                           const QString& exchange) {
    m_progressMemory->settle(projectPath, exchange, reply);
    m_memoryWrites->add(RecentConversationWrite::reply(projectPath, exchange, reply, recentReplyMemoryLimit));
}

// What one run holds from its request to its reply; the steps of `runPrompt` share it. The members come
// in the order the run sets them up, so they go in the reverse order, as the run's own values did.
struct PromptRunner::Run {
    PromptRunRequest request;
    quint64 number = 0;
    // The name of the run's exchange in its project's transcript: its reply and progress go there.
    QString memoryExchange;
    CancellationFlag cancelled;
    // Raised once the run has ended, however it ended: the agent's questions still open close with it.
    CancellationFlag ended;
    // The run waits for its turn behind others, and a cancel of its conversation took it out of the line:
    // it ends without a reply of its own.
    bool waitingForTurn = false;
    bool dropped = false;
    // The run's place among its conversation's runs, held until the run has replied.
    std::optional<ConversationRunTurns::Turn> turn;
    // The run's place among its agent's runs, held until the agent has answered.
    std::optional<ConversationRunTurns::Turn> agentTurn;
    AgentProvider provider = AgentProvider::codex;
    std::optional<QUuid> customExecutorDefinition;
    QString agentName;
    std::optional<BridgeSurfaceEvent::Origin> origin;
    std::optional<RemoteProject> project;
    std::optional<QString> mirrorChatID;
    std::unique_ptr<TypingIndicator> typing;
    QList<PreparedTelegramAttachment> attachments;
    std::optional<QString> quotedReply;
    // The chat's live message of this run, and whether the run got as far as its agent (a terminal run's
    // reply then goes to the chat as well).
    std::optional<quint64> liveRun;
    bool liveStarted = false;
    bool replyStaysOnTerminal = false;
    std::optional<QString> memoryBlock;
    // Installs the command-line shim when it is missing, so it is worked out once per run.
    QString cliCommand;
    WorkProfile workProfile;
    std::optional<FileDeliverySession> delivery;
    std::function<void()> stopDeliveryWatcher;
    // Lives until the run has replied: the agent's run holds it.
    std::optional<TUIRawCaptureSession> rawLog;
};

PromptRunner::CancelledRuns
PromptRunner::runsACancelEnds(const std::optional<QString>& conversationID) const {
    CancelledRuns ends;
    for (auto each = m_runningAgents.cbegin(); each != m_runningAgents.cend(); ++each) {
        const auto notStarted = m_notStarted.value(each.key()).lock();
        if (notStarted && notStarted->waitingForTurn) {
            if (!conversationID || notStarted->request.chatID == *conversationID)
                ++ends.waiting;
            continue;
        }
        ++ends.running;
        if (!ends.agents.contains(each.value()))
            ends.agents.append(each.value());
    }
    return ends;
}

void PromptRunner::cancelRunsNotStarted(const std::optional<QString>& conversationID) {
    for (auto each = m_notStarted.begin(); each != m_notStarted.end();) {
        const auto run = each->lock();
        if (!run) {
            each = m_notStarted.erase(each);
            continue;
        }
        if (run->waitingForTurn) {
            // Another front's prompt waits for the agent, not for what this cancel stops.
            if (conversationID && run->request.chatID != *conversationID) {
                ++each;
                continue;
            }
            run->dropped = true;
        }
        run->cancelled.cancel();
        each = m_notStarted.erase(each);
    }
}

QCoro::Task<BridgeSurfaceMessage> PromptRunner::runPrompt(PromptRunRequest request) {
    QPointer<PromptRunner> self(this);
    if (m_closed)
        co_return BridgeSurfaceMessage();
    const auto run = std::make_shared<Run>();
    run->request = std::move(request);
    // Until the agent starts, a cancel ends the run at the wait it is in: the user's cancel never finds
    // nothing to stop while their request is still on its way to the agent.
    run->number = ++m_runCount;
    run->memoryExchange = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_notStarted.insert(run->number, run);
    const auto started = qScopeGuard([self, runNumber = run->number] {
        if (self)
            self->m_notStarted.remove(runNumber);
    });
    const auto closesQuestions = qScopeGuard([ended = run->ended] { ended.cancel(); });
    run->provider = run->request.providerOverride.value_or(m_c.selections.provider());
    if (m_hooks.validateSelectedCustomProvider)
        m_hooks.validateSelectedCustomProvider();
    // A CLI registered by the other program, or the list of a window just opened, is on its way: a lookup
    // in the list shown meanwhile would not find the one chosen.
    if (m_hooks.customProvidersRead && run->request.config.customProviderID) {
        auto reading = m_hooks.customProvidersRead(*run->request.config.customProviderID);
        const std::optional<QString> unreadable = co_await std::move(reading);
        if (!self)
            co_return BridgeSurfaceMessage();
        // Not found because it could not be read: another agent must not answer in its place. The
        // refusal is the prompt's answer, given in the chosen CLI's name.
        if (unreadable) {
            BridgeSurfaceMessage reply;
            reply.text = *unreadable;
            if (m_hooks.agentName)
                reply.agentName = m_hooks.agentName(run->provider, run->request.config.customProviderID);
            co_return reply;
        }
    }
    nameAgent(*run);
    const auto leftRunning = qScopeGuard([self, runNumber = run->number] {
        if (self)
            self->m_runningAgents.remove(runNumber);
    });

    // Each task is made before it is awaited: GCC 12 may destroy a temporary of an awaited expression
    // twice.
    auto starting = startRun(run);
    std::optional<BridgeSurfaceMessage> endedBeforeAgent = co_await std::move(starting);
    if (!self)
        co_return BridgeSurfaceMessage();
    if (endedBeforeAgent)
        co_return std::move(*endedBeforeAgent);

    auto running = runAgent(run);
    const ProviderRunResult result = co_await std::move(running);
    if (!self)
        co_return BridgeSurfaceMessage();
    BridgeSurfaceMessage reply = completeRun(*run, result);
    finishRun(*run);
    co_return reply;
}

void PromptRunner::nameAgent(Run& run) {
    // The configuration was read before the check, so a correction applies from the next run on.
    if (run.request.config.customProviderID && m_hooks.customExecutorDefinition)
        run.customExecutorDefinition = m_hooks.customExecutorDefinition(run.request.config.customProviderID);
    run.agentName = m_hooks.agentName ? m_hooks.agentName(run.provider, run.request.config.customProviderID)
                                      : displayName(run.provider);
    // Until the run replies, whatever ends it names this agent, whichever agent is picked meanwhile.
    m_runningAgents.insert(run.number, run.agentName);
}

void PromptRunner::setWorking(const Run& run, bool working) const {
    if (run.origin && m_hooks.setSurfaceWorking)
        m_hooks.setSurfaceWorking(working, *run.origin);
}

BridgeSurfaceMessage PromptRunner::cancelledReply(const Run& run) {
    // What a run cancelled before its agent started answers, once it has undone what it set up so far.
    if (run.dropped)
        return BridgeSurfaceMessage();
    RunOutcomeContext outcome;
    outcome.provider = run.provider;
    outcome.agentName = run.agentName;
    outcome.chatID = run.request.chatID;
    return completeCancelledRun(outcome);
}

ProgressTarget PromptRunner::progressTarget(const Run& run) {
    return ProgressTarget{run.request.chatID, run.mirrorChatID,        run.request.config.botToken,
                          run.project->path,  run.liveRun.value_or(0), run.number,
                          run.agentName,      run.memoryExchange};
}

QCoro::Task<std::optional<BridgeSurfaceMessage>> PromptRunner::startRun(RunPointer run) {
    QPointer<PromptRunner> self(this);
    run->origin = inferredOrigin(run->request);
    if (run->origin) {
        setWorking(*run, true);
        // Lets the indicator reach the fronts before the run goes on.
        auto yielding = unlessCancelled(sleepUnlessGone(*this, std::chrono::milliseconds(0)), run->cancelled);
        co_await std::move(yielding);
        if (!self)
            co_return std::nullopt;
        if (run->cancelled.isCancelled()) {
            // The files it would have staged go with it, as they do once staged.
            if (run->request.usePromptContext && m_hooks.removePendingAttachments)
                m_hooks.removePendingAttachments(run->request.chatID);
            setWorking(*run, false);
            co_return cancelledReply(*run);
        }
    }

    if (auto refused = refusalBeforeStart(*run))
        co_return refused;
    rememberAsk(*run);
    startLiveMessage(*run);

    auto waiting = waitForTurn(run);
    std::optional<BridgeSurfaceMessage> endedWaiting = co_await std::move(waiting);
    if (!self || endedWaiting)
        co_return endedWaiting;
    auto preparing = prepareMemory(run);
    co_return co_await std::move(preparing);
}

std::optional<BridgeSurfaceMessage> PromptRunner::refusalBeforeStart(Run& run) {
    if (run.provider == AgentProvider::localLLM &&
        VocabularySettings::localLLMDefaultModel.read(m_c.defaults).isEmpty()) {
        setWorking(run, false);
        return m_hooks.localModelRequiredMessage ? m_hooks.localModelRequiredMessage(run.request.chatID)
                                                 : BridgeSurfaceMessage();
    }

    run.project = run.request.projectOverride ? run.request.projectOverride : selectedProject(m_c.projects);
    if (!run.project) {
        setWorking(run, false);
        const BridgeSurfaceMessage list =
            m_hooks.projectsListMessage ? m_hooks.projectsListMessage(0) : BridgeSurfaceMessage();
        BridgeSurfaceMessage reply;
        reply.text = noProjectText + list.text;
        reply.keyboard = list.keyboard;
        return reply;
    }

    run.mirrorChatID =
        telegramChatIDForConversation(Conversation::fromID(run.request.chatID), run.request.config);
    // A run that waits for its turn says so in its live message, and types once its turn has come.
    const auto line = agentLine(run);
    if (m_turns.runsAhead(run.request.chatID) == 0 && (!line || m_agentTurns.runsAhead(*line) == 0))
        startTyping(run);

    if (run.request.usePromptContext && m_hooks.prepareAttachments) {
        auto prepared = m_hooks.prepareAttachments(run.request.chatID, *run.project);
        if (!prepared) {
            run.typing.reset();
            setWorking(run, false);
            BridgeSurfaceMessage reply;
            reply.text = QStringLiteral("Failed to prepare attached files: ") + prepared.error();
            return reply;
        }
        run.attachments = std::move(*prepared);
    }
    return std::nullopt;
}

void PromptRunner::startTyping(Run& run) {
    if (!run.mirrorChatID || run.typing)
        return;
    run.typing =
        std::make_unique<TypingIndicator>(m_c.botAPI, run.request.config.botToken, *run.mirrorChatID);
    run.typing->start();
}

void PromptRunner::rememberAsk(Run& run) {
    setExecuting(true);
    m_c.progress.reset(run.request.chatID, run.number);

    m_newestRunByChatID.insert(run.request.chatID, run.number);
    if (run.request.usePromptContext) {
        run.quotedReply = truncateQuotedMessage(run.request.replyContext);
        m_lastAskByChatID.insert(run.request.chatID, LastAskContext{run.request.prompt, run.quotedReply});
    } else if (const auto last = m_lastAskByChatID.find(run.request.chatID);
               last != m_lastAskByChatID.end()) {
        // Any later run retires the offer to rerun a refused prompt without the policy.
        last->blocked = false;
    }
}

void PromptRunner::startLiveMessage(Run& run) {
    run.replyStaysOnTerminal = Conversation::fromID(run.request.chatID).isTerminal();
    if (!run.mirrorChatID)
        return;
    run.liveRun = m_c.live.beginRun(*run.mirrorChatID);
    // The agent does not wait for the chat: the live message is shown whenever the chat takes it (a
    // window's below the window's copy of the prompt), and told of the cancel too, so that one still
    // on its way then never stays in the chat.
    const bool fromWindow = Conversation::fromID(run.request.chatID).isWindow() && m_hooks.windowCopiesSent;
    m_c.live.start(run.request.config.botToken, *run.mirrorChatID, std::nullopt, run.cancelled,
                   fromWindow ? m_hooks.windowCopiesSent : std::function<QCoro::Task<void>()>(),
                   *run.liveRun); // goes on by itself
    run.liveStarted = !run.replyStaysOnTerminal;
}

void PromptRunner::endLive(const Run& run, const BridgeSurfaceMessage& reply) {
    // Whatever ends the run, the chat's live message ends with it: the reply takes its place. The chat
    // and the window send their replies there themselves; the terminal's is copied here, without the
    // buttons that act on the terminal's conversation. A usage limit's recovery offer keeps its buttons:
    // they act on the offer, from whichever front.
    if (!run.mirrorChatID || !run.liveRun)
        return;
    const bool replyCopied = run.liveStarted && run.replyStaysOnTerminal && m_hooks.copyReplyToChat;
    // A terminal run that ends before its live message is there sends the chat no reply to take the
    // live message's place: nothing is waited for, and the message goes as soon as it lands. Nor does a
    // run a cancel took out of its line.
    if ((run.replyStaysOnTerminal && !replyCopied) || run.dropped)
        m_c.live.endRunWithoutReply(run.request.config.botToken, *run.mirrorChatID, *run.liveRun,
                                    run.dropped);
    else
        m_c.live.endRun(run.request.config.botToken, *run.mirrorChatID, *run.liveRun);
    if (replyCopied) {
        BridgeSurfaceMessage copy;
        copy.text = reply.text;
        copy.followUpTexts = reply.followUpTexts;
        copy.liveRun = reply.liveRun;
        copy.tellsUsageLimit = reply.tellsUsageLimit;
        if (reply.keyboard && offersUsageLimitRecovery(*reply.keyboard))
            copy.keyboard = reply.keyboard;
        m_hooks.copyReplyToChat(run.request.config.botToken, *run.mirrorChatID, std::move(copy));
    }
}

BridgeSurfaceMessage PromptRunner::endBeforeAgent(Run& run, BridgeSurfaceMessage reply) {
    // Undoes what the run set up before its agent, for a cancel that came first or a run that cannot start.
    setExecuting(false);
    if (m_hooks.removeStagedAttachments && !run.attachments.isEmpty())
        m_hooks.removeStagedAttachments(run.attachments);
    run.typing.reset();
    setWorking(run, false);
    endLive(run, reply);
    return reply;
}

QCoro::Task<std::optional<BridgeSurfaceMessage>> PromptRunner::waitForTurn(RunPointer run) {
    QPointer<PromptRunner> self(this);
    auto waitingForTurn = takeTurn(run, false, run->request.chatID);
    TakenTurn taken = co_await std::move(waitingForTurn);
    if (!self)
        co_return std::nullopt;
    run->turn = std::move(taken.turn);
    if (run->cancelled.isCancelled() || !run->turn)
        co_return endBeforeAgent(*run, cancelledReply(*run));
    bool waited = taken.waited;
    // Then the agent's own turn: a prompt for an agent at work waits for it rather than be refused.
    if (const auto line = agentLine(*run)) {
        auto waitingForAgent = takeTurn(run, true, *line);
        TakenTurn agent = co_await std::move(waitingForAgent);
        if (!self)
            co_return std::nullopt;
        run->agentTurn = std::move(agent.turn);
        if (run->cancelled.isCancelled() || !run->agentTurn)
            co_return endBeforeAgent(*run, cancelledReply(*run));
        waited = waited || agent.waited;
    }
    if (waited)
        tellRunStatus(run->agentName + QStringLiteral(" is working..."), progressTarget(*run), run->origin);
    if (const auto shortage = descriptorShortage()) {
        m_c.log.append(BridgeLogEntry::Kind::error, QStringLiteral("Prompt not run: ") + *shortage);
        RunOutcomeContext outcome;
        outcome.provider = run->provider;
        outcome.agentName = run->agentName;
        outcome.chatID = run->request.chatID;
        co_return endBeforeAgent(*run,
                                 completeFailedRun(outcome, ProviderRunError{*shortage}, m_hooks.completion));
    }
    startTyping(*run);
    co_return std::nullopt;
}

QCoro::Task<std::optional<BridgeSurfaceMessage>> PromptRunner::prepareMemory(RunPointer run) {
    QPointer<PromptRunner> self(this);
    run->cliCommand = run->request.usePromptContext ? cliCommandPath() : QString();
    if (!run->request.usePromptContext)
        co_return std::nullopt;
    const QString path = run->project->path;
    // Both steps read the database, so both run on the memory queue: the instructions quote the
    // project's current conversation topics, which means reading that one record.
    std::function<MemoryResult<MemoryPreparation>()> work = [path, cliCommand = run->cliCommand] {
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
    auto preparing = unlessCancelled(m_c.memory.run<MemoryPreparation>(std::move(work)), run->cancelled);
    const std::optional<MemoryResult<MemoryPreparation>> prepared = co_await std::move(preparing);
    if (!self)
        co_return std::nullopt;
    if (run->cancelled.isCancelled() || !prepared)
        co_return endBeforeAgent(*run, cancelledReply(*run));
    if ((*prepared)->bootstrapError)
        m_c.log.append(BridgeLogEntry::Kind::error,
                       QStringLiteral("Failed to bootstrap project memory for ") + path +
                           QStringLiteral(": ") + (*prepared)->bootstrapError->description());
    run->memoryBlock = (*prepared)->block;
    co_return std::nullopt;
}

QString PromptRunner::buildAgentPrompt(Run& run) {
    run.workProfile = run.request.workProfileOverride.value_or(m_c.selections.workProfile());
    if (!run.request.usePromptContext)
        return run.request.prompt;
    const RemoteProject& project = *run.project;
    m_activeWorkProfileByChatID.insert(run.request.chatID, run.workProfile);
    writeConversationContext(ConversationContextSnapshot{
        .conversationID = run.request.chatID,
        .provider = run.provider,
        .projectName = project.name,
        .projectPath = project.path,
        .model = m_c.selections.configuredModel(m_c.selections.provider(), m_c.selections.modelProvider()),
        .prompt = run.request.prompt,
        .replyContext = run.quotedReply,
        .attachments = run.attachments,
        .updatedAt = QDateTime::currentDateTimeUtc(),
    });
    recordRecentPromptMemory(run.request.prompt, project.path, run.memoryExchange);
    if (m_hooks.watchFileDelivery) {
        if (const auto dataFolder = appDataDirectory()) {
            if (auto session = FileDeliverySession::start(*dataFolder)) {
                run.delivery = std::move(*session);
                run.stopDeliveryWatcher = m_hooks.watchFileDelivery(*run.delivery, run.request.config,
                                                                    run.mirrorChatID, run.agentName);
            }
        }
    }
    const std::optional<QString> appUsage =
        run.delivery ? std::optional<QString>(appUsageDeliveryBlock(run.delivery->id(), run.cliCommand))
                     : std::nullopt;
    return buildPromptEnvelope(run.request.prompt, run.quotedReply, run.attachments,
                               run.workProfile.promptBlock(), run.memoryBlock, appUsage);
}

TUIRawCaptureMetadata PromptRunner::rawCaptureMetadata(const Run& run) const {
    const auto customCommand = run.request.config.customProviderID && m_hooks.customProviderCommand
                                   ? m_hooks.customProviderCommand(run.request.config.customProviderID)
                                   : std::nullopt;
    return TUIRawCaptureMetadata::forAgent(
        customCommand ? std::nullopt : std::optional(run.provider),
        {customCommand.value_or(toString(run.provider)), QStringLiteral("prompt")}, run.project->path);
}

void PromptRunner::echoPrompt(const Run& run) const {
    if (!run.request.origin)
        return;
    const QString echoed = run.request.prompt.trimmed();
    if (echoed.isEmpty() && run.attachments.isEmpty())
        return;
    BridgeSurfaceEvent echo;
    echo.id = QUuid::createUuid();
    echo.origin = *run.request.origin;
    echo.kind = BridgeSurfaceEvent::Kind::promptSubmitted;
    echo.message.text = echoed;
    echo.message.replyContext = truncateQuotedMessage(run.quotedReply);
    for (const auto& attachment : run.attachments)
        echo.message.attachments.append(
            BridgeSurfaceAttachment{.fileURL = attachment.sourceURL, .fileName = attachment.displayName});
    if (m_hooks.emitSurfaceEvent)
        m_hooks.emitSurfaceEvent(echo);
}

ProviderRunRequest PromptRunner::providerRunRequest(Run& run, const QString& agentPrompt) {
    ProviderRunRequest agentRun;
    agentRun.provider = run.provider;
    agentRun.customExecutorDefinition = run.customExecutorDefinition;
    agentRun.config = run.request.config;
    agentRun.workingDirectory = run.project->path;
    agentRun.project = *run.project;
    agentRun.agentPrompt = agentPrompt;
    agentRun.memoryBlock = run.memoryBlock;
    agentRun.rawLog = &*run.rawLog;
    agentRun.bypassApprovalsAndSandbox = run.request.bypassApprovalsAndSandbox;
    agentRun.usePromptContext = run.request.usePromptContext;
    const ProgressTarget target = progressTarget(run);
    QPointer<ProviderProgressHandling> progress(&m_c.progress);
    agentRun.progressHandler = [progress, target](ProviderProgressUpdate update) {
        return handleProgress(progress, target, std::move(update));
    };
    agentRun.decisionHandler = [self = QPointer<PromptRunner>(this),
                                autoApprove = run.request.autoApproveRequests, config = run.request.config,
                                target, ended = run.ended](CodexUserInputRequest question) {
        return decide(self, std::move(question), autoApprove, config, target, ended);
    };
    return agentRun;
}

// After the agent it touches only the run, which it holds itself: the runner may be gone by then.
QCoro::Task<ProviderRunResult> PromptRunner::runAgent(RunPointer run) {
    const QString agentPrompt = buildAgentPrompt(*run);
    run->rawLog.emplace(rawCaptureMetadata(*run));
    echoPrompt(*run);
    ProviderRunRequest agentRun = providerRunRequest(*run, agentPrompt);

    // From here on a cancel is the agent's to answer, and the run's reply the live message's end.
    m_notStarted.remove(run->number);
    run->liveStarted = run->liveRun.has_value();
    auto dispatching = m_c.dispatch.dispatch(std::move(agentRun));
    ProviderRunResult result = co_await std::move(dispatching);
    // The agent is free for the next run waiting for it.
    run->agentTurn.reset();
    if (!run->rawLog->hasEnded()) {
        const std::optional<QString> note =
            result ? std::nullopt : std::optional<QString>(result.error().description());
        auto ending = run->rawLog->end(std::nullopt, note);
        co_await std::move(ending);
    }
    co_return result;
}

BridgeSurfaceMessage PromptRunner::completeRun(const Run& run, const ProviderRunResult& result) {
    RunOutcomeContext outcome;
    outcome.provider = run.provider;
    outcome.agentName = run.agentName;
    if (run.request.usePromptContext)
        outcome.workProfileID = run.workProfile.id;
    outcome.chatID = run.request.chatID;
    outcome.mirrorChatID = run.mirrorChatID;
    outcome.projectName = run.project->name;
    outcome.projectPath = run.project->path;
    outcome.memoryExchange = run.memoryExchange;
    outcome.model = run.request.config.model;
    outcome.bypassApprovalsAndSandbox = run.request.bypassApprovalsAndSandbox;
    outcome.usePromptContext = run.request.usePromptContext;
    if (run.request.limitRetryCommand)
        outcome.retry =
            RateLimitRecoveryAction{RateLimitRecoveryAction::Command{*run.request.limitRetryCommand}};
    else
        outcome.retry = RateLimitRecoveryAction{PromptRetry{run.request.prompt, run.quotedReply,
                                                            run.request.bypassApprovalsAndSandbox,
                                                            run.request.workProfileOverride}};
    BridgeSurfaceMessage reply;
    if (result)
        reply = completeSuccessfulRun(outcome, *result, m_hooks.completion);
    else if (result.error().cancelled)
        reply = completeCancelledRun(outcome);
    else
        reply = completeFailedRun(outcome, result.error(), m_hooks.completion);
    reply.liveRun = run.liveRun;
    // A reply that offers the recovery from a limit, or tells one, tells the limits the agent reported.
    m_c.progress.endRun(run.request.chatID, reply.text, reply.tellsUsageLimit, run.number);
    endLive(run, reply);

    // Only a prompt the policy refused may be rerun without it, and only until the chat runs another.
    if (run.request.usePromptContext && reply.keyboard == dangerRetryKeyboard() &&
        m_newestRunByChatID.value(run.request.chatID) == run.number)
        if (const auto last = m_lastAskByChatID.find(run.request.chatID); last != m_lastAskByChatID.end())
            last->blocked = true;
    return reply;
}

void PromptRunner::finishRun(Run& run) {
    if (run.project)
        m_progressMemory->endRun(run.project->path, run.memoryExchange);
    if (run.stopDeliveryWatcher)
        run.stopDeliveryWatcher();
    if (run.delivery)
        run.delivery->end();
    if (run.request.usePromptContext)
        m_activeWorkProfileByChatID.remove(run.request.chatID);
    setExecuting(false);
    if (m_hooks.removeStagedAttachments && !run.attachments.isEmpty())
        m_hooks.removeStagedAttachments(run.attachments);
    run.typing.reset();
    setWorking(run, false);
}

QString PromptRunner::queuedText(int runsAhead) {
    return runsAhead == 1 ? QStringLiteral("Queued: 1 prompt of this chat goes first.")
                          : QStringLiteral("Queued: %1 prompts of this chat go first.").arg(runsAhead);
}

void PromptRunner::tellRunStatus(const QString& text, const ProgressTarget& target,
                                 std::optional<BridgeSurfaceEvent::Origin> origin) {
    if (target.telegramChatID && target.liveRun != 0)
        m_c.live.scheduleUpdate(target.botToken, *target.telegramChatID, text, target.liveRun);
    const bool terminal = Conversation::fromID(target.conversationID).isTerminal();
    if (terminal && m_hooks.printOnTerminal)
        m_hooks.printOnTerminal(QLatin1Char('\n') + text);
    // The terminal's runs have no origin of their own, and the terminal shows the provider's events.
    if ((!origin && !terminal) || !m_hooks.emitSurfaceEvent)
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

QString PromptRunner::queuedForAgentText(const QString& agentName, int runsAhead) {
    return runsAhead == 1
               ? QStringLiteral("Queued: 1 prompt for %1 goes first.").arg(agentName)
               : QStringLiteral("Queued: %1 prompts for %2 go first.").arg(runsAhead).arg(agentName);
}

std::optional<QString> PromptRunner::agentLine(const Run& run) {
    // A registered CLI that needs an executor of its own shares the one custom executor with the others.
    if (run.customExecutorDefinition)
        return QStringLiteral("custom");
    switch (run.provider) {
    case AgentProvider::codex:
    case AgentProvider::claude:
    case AgentProvider::antigravity:
        return toString(run.provider);
    case AgentProvider::localLLM:
        break;
    }
    return std::nullopt;
}

QCoro::Task<PromptRunner::TakenTurn> PromptRunner::takeTurn(RunPointer run, bool forAgent, QString line) {
    QPointer<PromptRunner> self(this);
    ConversationRunTurns& turns = forAgent ? m_agentTurns : m_turns;
    const int ahead = turns.runsAhead(line);
    if (ahead > 0) {
        const ProgressTarget target = progressTarget(*run);
        tellRunStatus(forAgent ? queuedForAgentText(target.agentName, ahead) : queuedText(ahead), target,
                      run->origin);
    }
    run->waitingForTurn = ahead > 0;
    auto taking = turns.take(line, run->cancelled);
    std::optional<ConversationRunTurns::Turn> turn = co_await std::move(taking);
    run->waitingForTurn = false;
    if (!self)
        co_return TakenTurn{};
    co_return TakenTurn{std::move(turn), ahead > 0};
}

QCoro::Task<CodexUserDecision> PromptRunner::decide(QPointer<PromptRunner> self,
                                                    CodexUserInputRequest question, bool autoApprove,
                                                    BridgeConfig config, ProgressTarget target,
                                                    CancellationFlag runEnded) {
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
    // A question asked after its run ended is closed as soon as it is shown.
    auto asking = self->m_decisions->requestDecision(std::move(question), config, target.conversationID,
                                                     target.agentName, std::move(runEnded));
    co_return co_await std::move(asking);
}

} // namespace corvane
