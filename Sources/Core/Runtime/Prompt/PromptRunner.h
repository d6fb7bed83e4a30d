#pragma once

#include "Platform/CancellationFlag.h"
#include "Runtime/Base/ConversationRunTurns.h"
#include "Runtime/Prompt/PromptRun.h"
#include "Runtime/Prompt/RunCompletion.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/FileDeliverySession.h"
#include "Vocabulary/PreparedTelegramAttachment.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <expected>
#include <functional>
#include <memory>

namespace corvane {

class BridgeLog;
class LiveResponseMessages;
class ProjectMemoryQueue;
class RecentConversationJournal;
class RecentProgressBatch;
class ProviderDecisionService;
class ProviderDispatch;
class ProviderProgressHandling;
class RemoteProjectStore;
class RuntimeSelections;
class SettingsStore;
class TelegramBotAPI;
struct CodexUserDecision;
struct CodexUserInputRequest;
struct ProgressTarget;
struct ProviderRunRequest;
struct TUIRawCaptureMetadata;

// Turns one request into one agent run and returns the reply. It decides the agent and the project,
// stages attachments, prepares the project's memory, builds the envelope, shows that work started (working
// indicator, typing, live message, echo), hands over to the dispatch and finishes with the run completion,
// undoing everything it set up. It never fails: every failure becomes the reply's text, and so does a cancel
// that comes before the agent starts. Memory calls go through the memory queue, never onto the event loop.
// Main thread only.
class PromptRunner : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Keeps the selected custom provider valid before the run looks it up.
        std::function<void()> validateSelectedCustomProvider;
        // Ends once the registered CLIs' read still on its way (at the start, or after another program
        // changed them) has landed; says why the chosen one cannot run when that read failed.
        std::function<QCoro::Task<std::optional<QString>>(QUuid chosen)> customProvidersRead;
        // The definition that needs its own executor, when the configured custom provider has one.
        std::function<std::optional<QUuid>(const std::optional<QUuid>& customProviderID)>
            customExecutorDefinition;
        // The command of the configured custom provider's definition, when one is found: its run's raw
        // capture is labelled with that command and no agent.
        std::function<std::optional<QString>(const std::optional<QUuid>& customProviderID)>
            customProviderCommand;
        // What the fronts call the agent of a run: a registered CLI by its own name, a built-in agent by
        // its display name.
        std::function<QString(AgentProvider provider, const std::optional<QUuid>& customProviderID)>
            agentName;
        std::function<void(bool working, BridgeSurfaceEvent::Origin origin)> setSurfaceWorking;
        std::function<void(const BridgeSurfaceEvent&)> emitSurfaceEvent;
        // A status of the bridge's own about a terminal run (that it waits, that its agent works), printed
        // on the terminal as it comes.
        std::function<void(const QString& line)> printOnTerminal;
        std::function<BridgeSurfaceMessage(qint64 page)> projectsListMessage;
        std::function<BridgeSurfaceMessage(const QString& chatID)> localModelRequiredMessage;
        // Stages the chat's pending attachments into the project; the run removes the copies when it ends.
        std::function<std::expected<QList<PreparedTelegramAttachment>, QString>(const QString& chatID,
                                                                                const RemoteProject& project)>
            prepareAttachments;
        std::function<void(const QList<PreparedTelegramAttachment>&)> removeStagedAttachments;
        // Drops the chat's pending attachments: a run cancelled before it staged them takes them along.
        std::function<void(const QString& chatID)> removePendingAttachments;
        // Serves the run's file hand-offs until the returned stop is called. Without it a run offers no
        // file delivery: an agent told to deliver would wait for a receipt nobody writes. The files are
        // shown as sent by `agentName`, the agent of the run.
        std::function<std::function<void()>(const FileDeliverySession&, const BridgeConfig&,
                                            const std::optional<QString>& mirrorChatID,
                                            const QString& agentName)>
            watchFileDelivery;
        // Sends a reply that its front shows alone (the terminal's) to the chat that showed the run's live
        // message, which the reply then replaces there; it goes on by itself.
        std::function<void(QString token, QString chatID, BridgeSurfaceMessage reply)> copyReplyToChat;
        // Done once the copies of what was typed in the window are in the chat: a window run's live
        // message follows the copy of the prompt that started it.
        std::function<QCoro::Task<void>()> windowCopiesSent;
        RunCompletionHooks completion;
    };

    struct Collaborators {
        SettingsStore& defaults;
        RuntimeSelections& selections;
        RemoteProjectStore& projects;
        BridgeLog& log;
        LiveResponseMessages& live;
        TelegramBotAPI& botAPI;
        ProviderDispatch& dispatch;
        ProviderProgressHandling& progress;
        ProjectMemoryQueue& memory;
    };

    PromptRunner(Collaborators collaborators, Hooks hooks, QObject* parent = nullptr);
    ~PromptRunner() override;

    QCoro::Task<BridgeSurfaceMessage> runPrompt(PromptRunRequest request);

    // Not owned; without one every agent question is answered with the cancel decision.
    void setDecisionService(ProviderDecisionService* service) { m_decisions = service; }

    // What a cancel ends: the runs under way, whoever started them, and the runs of the cancelling
    // conversation that wait their turn. Another conversation's waiting runs stay in their places.
    struct CancelledRuns {
        // The agents of the runs under way, in the order the runs started, each once.
        QStringList agents;
        int running = 0;
        int waiting = 0;
    };
    CancelledRuns runsACancelEnds(const std::optional<QString>& conversationID) const;
    // A cancel, from a front's conversation (every conversation without one), as the running agents get
    // it: a run under way whose agent has not started yet ends at the wait it is in (the live message, the
    // memory), says so like a cancelled agent, and starts none; a waiting run of that conversation leaves
    // its place and ends without a word, since the cancel's own answer tells it.
    void cancelRunsNotStarted(const std::optional<QString>& conversationID);
    // The program is quitting: a run asked for from now on is not started and answers nothing.
    void close() { m_closed = true; }

    bool isExecuting() const { return m_executing > 0; }
    std::optional<LastAskContext> lastAskContext(const QString& chatID) const;
    std::optional<WorkProfile> activeWorkProfile(const QString& chatID) const;

    // Project memory of the running prompts, each in the exchange of the run it names: failures are
    // logged, and told through the journal's `saveAttempted`.
    void recordRecentPromptMemory(const QString& prompt, const QString& projectPath, const QString& exchange);
    void recordRecentProgressMemory(const QString& text, BridgeSurfaceEvent::Kind kind,
                                    const QString& conversationID, const std::optional<QString>& projectPath,
                                    const QString& exchange);
    void recordRecentReplyMemory(const QString& reply, const QString& projectPath, const QString& exchange);
    RecentConversationJournal& memoryWrites() const { return *m_memoryWrites; }

    static inline const QString noProjectText =
        QStringLiteral("No project selected. Run /projects and tap one first.\n\n");
    // How many runs of one conversation go at once; the rest wait their turn.
    static constexpr int runsAtOncePerConversation = 4;
    // The file descriptors a run may take (its agent's connections or child, the memory database, the
    // file hand-offs): a run starts only while this many are free.
    static constexpr long descriptorsPerRun = 64;
    // What a run that must wait for its turn shows meanwhile.
    static QString queuedText(int runsAhead);
    // What a run shows while its agent works for runs before it (another front's among them).
    static QString queuedForAgentText(const QString& agentName, int runsAhead);

signals:
    void executingChanged(bool executing);

private:
    struct Run;
    // Every step that can suspend holds the run itself, so none depends on how its caller awaits it; the
    // steps that cannot are handed the run and keep nothing of it.
    using RunPointer = std::shared_ptr<Run>;

    void setExecuting(bool executing);
    // The steps of a run, in the order they come.
    void nameAgent(Run& run);
    void setWorking(const Run& run, bool working) const;
    static BridgeSurfaceMessage cancelledReply(const Run& run);
    static ProgressTarget progressTarget(const Run& run);
    // Everything before the agent: the working indicator, the refusals, the live message, the turn and the
    // memory. A reply when the run ends there, undone as far as it was set up.
    QCoro::Task<std::optional<BridgeSurfaceMessage>> startRun(RunPointer run);
    // What ends a run before its agent is asked: no local model, no project, attachments that could not
    // be staged. Otherwise the run has its project, its chat and its staged attachments.
    std::optional<BridgeSurfaceMessage> refusalBeforeStart(Run& run);
    void startTyping(Run& run);
    void rememberAsk(Run& run);
    void startLiveMessage(Run& run);
    void endLive(const Run& run, const BridgeSurfaceMessage& reply);
    BridgeSurfaceMessage endBeforeAgent(Run& run, BridgeSurfaceMessage reply);
    QCoro::Task<std::optional<BridgeSurfaceMessage>> waitForTurn(RunPointer run);
    QCoro::Task<std::optional<BridgeSurfaceMessage>> prepareMemory(RunPointer run);
    QString buildAgentPrompt(Run& run);
    TUIRawCaptureMetadata rawCaptureMetadata(const Run& run) const;
    void echoPrompt(const Run& run) const;
    ProviderRunRequest providerRunRequest(Run& run, const QString& agentPrompt);
    QCoro::Task<std::expected<CodexExecutionResult, ProviderRunError>> runAgent(RunPointer run);
    BridgeSurfaceMessage completeRun(const Run& run,
                                     const std::expected<CodexExecutionResult, ProviderRunError>& result);
    void finishRun(Run& run);
    // The executor a run's agent runs in, which takes one run at a time; none for an agent that takes
    // any number at once (a local model).
    static std::optional<QString> agentLine(const Run& run);
    // A turn, and whether the run had to wait for it.
    struct TakenTurn {
        std::optional<ConversationRunTurns::Turn> turn;
        bool waited = false;
    };
    // The run's turn among its conversation's runs (`forAgent`: among its agent's runs, from every front);
    // a run that must wait says so.
    QCoro::Task<TakenTurn> takeTurn(RunPointer run, bool forAgent, QString line);
    // A status of the bridge's own about a run: in the chat's live message of the run and on the fronts.
    void tellRunStatus(const QString& text, const ProgressTarget& target,
                       std::optional<BridgeSurfaceEvent::Origin> origin);
    // An agent's question during a run. The executor holds the handler that asks it and may drop it before
    // the answer comes, so the asking keeps its values itself; the question closes when `runEnded` is
    // raised.
    static QCoro::Task<CodexUserDecision> decide(QPointer<PromptRunner> self, CodexUserInputRequest question,
                                                 bool autoApprove, BridgeConfig config, ProgressTarget target,
                                                 CancellationFlag runEnded);

    Collaborators m_c;
    Hooks m_hooks;
    // The transcript writes, kept until their database takes them; the batch hands its progress to them,
    // so it goes first.
    std::unique_ptr<RecentConversationJournal> m_memoryWrites;
    // A run's progress, on its way to the transcripts in batches.
    std::unique_ptr<RecentProgressBatch> m_progressMemory;
    ProviderDecisionService* m_decisions = nullptr;
    int m_executing = 0;
    bool m_closed = false;
    QHash<QString, LastAskContext> m_lastAskByChatID;
    // The newest run of each chat: only it may mark the chat's last prompt as blocked.
    QHash<QString, quint64> m_newestRunByChatID;
    quint64 m_runCount = 0;
    QHash<QString, WorkProfile> m_activeWorkProfileByChatID;
    // The runs whose agent has not started yet, by run number: what a cancel ends.
    QHash<quint64, std::weak_ptr<Run>> m_notStarted;
    // The agent of each run under way, by run number, from its start to its reply.
    QMap<quint64, QString> m_runningAgents;
    ConversationRunTurns m_turns{runsAtOncePerConversation};
    // Each executor runs one agent turn at a time and refuses a second: a prompt for an agent at work waits
    // here for it, in the order the prompts came, whichever front they came from.
    ConversationRunTurns m_agentTurns{1};
};

} // namespace corvane
