#pragma once

#include "Commands/AppUpdateCheckResult.h"
#include "Commands/ClaudeCapabilities.h"
#include "CustomProviders/CustomProviderProbeResult.h"
#include "Endpoints/LocalLLMModelCatalogEntry.h"
#include "Process/ShellCommandResult.h"
#include "Projects/ProjectListItem.h"
#include "Projects/RemoteProject.h"
#include "Projects/RemoteProjectStore.h"
#include "Scripts/PendingCustomScriptExecutionModeRequest.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/CodexUpdateMethod.h"
#include "Vocabulary/WorkProfile.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct TelegramMessage;

// How a project came to be selected; the second half of the selection's audit source.
enum class ProjectSelectionAction { projectUse, projectPicker };
QString toString(ProjectSelectionAction action);

// What a feature may ask of the runtime, grouped by concern so that a feature sees the few operations it
// uses. The runtime hands each dispatch its front's set; each operation holds the runtime weakly and,
// once the runtime is gone, answers a fixed fallback and does nothing (asynchronous ones check again after
// every suspension). A feature never keeps a service beyond its dispatch.
// What removing a script command did: the command's display title, or why the file kept it; none when
// the selected project cannot see that command.
using ScriptRemoval = std::optional<std::expected<QString, QString>>;

struct CommandServices {
    // Panels, selection and registration of projects.
    struct Projects {
        std::function<BridgeSurfaceMessage(qint64 page)> listMessage;
        std::function<BridgeSurfaceMessage()> removalListMessage;
        // Selects the item's project and returns the confirmation text. A selection the settings
        // could not store is no selection, and says why (here and below).
        std::function<std::expected<QString, RemoteProjectStoreError>(const ProjectListItem&,
                                                                      ProjectSelectionAction)>
            selectItem;
        // By list number, id, name or path; nothing when none matches.
        std::function<std::expected<std::optional<RemoteProject>, RemoteProjectStoreError>(
            const QString& query)>
            selectStoredByQuery;
        std::function<QString(const QString& text, const std::optional<QString>& detail)> selectionMessage;
        std::function<std::expected<RemoteProject, RemoteProjectStoreError>(
            const QString& path, const std::optional<QString>& name)>
            add;
        // The removed project's name; nothing when it was already gone.
        std::function<std::expected<std::optional<QString>, RemoteProjectStoreError>(const QUuid& id)>
            removeStoredByID;
    };

    // The model of the selected agent and the picker that chooses it. A picker's numbered buttons mean
    // the entries of the list that conversation was shown last.
    struct Models {
        std::function<QString(AgentProvider)> configuredModel;
        std::function<BridgeSurfaceMessage(const QString& conversationID)> pickerMessage;
        struct Selection {
            AgentProvider provider;
            QString modelID;
            bool operator==(const Selection&) const = default;
        };
        // Entry `index` of the list the conversation's last picker showed.
        std::function<std::optional<Selection>(const QString& conversationID, qint64 index)> selection;
        std::function<BridgeSurfaceMessage()> localModelCatalogMessage;
        // The local model catalogue: entries, lookup by exact id, registration and removal (which also
        // clears the local agent's model when it was the removed entry's).
        std::function<QList<LocalLLMModelCatalogEntry>()> localModelEntries;
        std::function<std::optional<LocalLLMModelCatalogEntry>(const QString& id)> localModelEntry;
        std::function<void(const LocalLLMModelCatalogEntry&)> saveLocalModelEntry;
        std::function<void(const LocalLLMModelCatalogEntry&)> removeLocalModelEntry;
    };

    // The agents' command-line programs and the probes of their abilities.
    struct Agents {
        // Whether the agent's program can be found; the OpenAI-compatible agent needs none. The lookups
        // run off the main thread, each step with a time limit.
        std::function<QCoro::Task<bool>(AgentProvider)> programFound;
        // Where the agent's program is, looked up anew; nothing when it is found nowhere.
        std::function<QCoro::Task<std::optional<QString>>(AgentProvider)> programPath;
        std::function<QCoro::Task<ClaudeCapabilities>()> claudeCapabilities;
        // Empty when the Claude CLI is missing or prints no version.
        std::function<QCoro::Task<QString>()> claudeVersion;
        std::function<QCoro::Task<CustomProviderProbeResult>(QString name, QString command)>
            probeCustomProvider;
    };

    // Prompt runs and what they leave behind.
    struct Ask {
        std::function<QCoro::Task<BridgeSurfaceMessage>(
            QString prompt, QString conversationID, std::optional<QString> replyContext, bool bypass,
            std::optional<BridgeSurfaceEvent::Origin> origin, bool autoApprove)>
            execute;
        std::function<QCoro::Task<BridgeSurfaceMessage>(QString prompt, QString conversationID,
                                                        RemoteProject project,
                                                        std::optional<BridgeSurfaceEvent::Origin> origin)>
            executeForProject;
        // With a command, a usage limit's recovery offer runs that command again rather than the prompt.
        std::function<QCoro::Task<BridgeSurfaceMessage>(
            QString prompt, QString conversationID, std::optional<QString> replyContext, bool bypass,
            std::optional<BridgeSurfaceEvent::Origin> origin, WorkProfile profile, bool autoApprove,
            std::optional<QString> limitRetryCommand)>
            executeWithProfile;
        std::function<QCoro::Task<BridgeSurfaceMessage>(QString prompt, QString conversationID)>
            executeProviderControlPrompt;
        std::function<quint64()> cancellationRevision;
        // What a cancel from the conversation ends now: the prompt runs under way, whoever started them,
        // with their agents by name (in the order the runs started, each once), the conversation's own
        // runs that wait their turn, and the scripts that run, by their commands.
        struct CancelScope {
            QStringList agents;
            int runningPrompts = 0;
            int waitingPrompts = 0;
            // Prompts a front still holds (their files on their way): they go to the picked agent.
            int promptsOnTheirWay = 0;
            QStringList scripts;
            bool operator==(const CancelScope&) const = default;
        };
        std::function<CancelScope(const QString& conversationID)> whatACancelEnds;
        struct LastAsk {
            QString prompt;
            std::optional<QString> replyContext;
            // The approval or sandbox policy stopped this run: only such a prompt is offered again
            // without them, never a later prompt that merely came last.
            bool blocked = false;
            bool operator==(const LastAsk&) const = default;
        };
        std::function<std::optional<LastAsk>(const QString& conversationID)> lastAskContext;
        std::function<std::optional<QString>(const TelegramMessage&)> telegramReplyContext;
        std::function<BridgeSurfaceMessage(const QString& limitText, const QString& conversationID,
                                           const std::optional<QString>& retryPrompt)>
            rateLimitRecoveryMessage;
    };

    // Questions that running work asked the chat.
    struct Interactions {
        struct ProgressAnswer {
            QString promptText;
            QString selectedText;
            bool operator==(const ProgressAnswer&) const = default;
        };
        std::function<std::optional<ProgressAnswer>(const QString& requestKey, const QString& optionID)>
            consumeProviderProgressInput;
        // An agent's approval request or question answered by one of its buttons.
        struct ApprovalAnswer {
            enum class Status {
                resolved,      // the agent has the option's decision
                expired,       // not known here: long ended, or never asked
                ended,         // answered or closed already
                unknownOption, // still waiting: the button names no option of the request
                notAllowed,    // still waiting: asked in another conversation
                notItsMessage, // the tapped message does not show the question the button names
            };
            Status status = Status::expired;
            // The option chosen, when resolved; what answered it, when it had ended (empty when nothing
            // did).
            QString selectedTitle{};
            bool operator==(const ApprovalAnswer&) const = default;
        };
        // The tapped message, by its interaction host key, is the one the button was on.
        std::function<ApprovalAnswer(const QString& conversationID, const QString& requestKey,
                                     const QString& optionID, const std::optional<QString>& tappedHostKey)>
            resolveUserInputRequest;
    };

    // Status texts and panels.
    struct Status {
        // Looks the agents' programs up, so it suspends.
        std::function<QCoro::Task<BridgeSurfaceMessage>()> appFullStatusMessage;
        std::function<BridgeSurfaceMessage()> telegramStatusPanelMessage;
    };

    // Project scripts and custom commands. Lookups by number mean the list the last panel showed.
    struct Scripts {
        std::function<BridgeSurfaceMessage(qint64 page)> listMessage;
        std::function<BridgeSurfaceMessage()> removePromptMessage;
        // Waits, off the event loop, while the other program holds the commands' file.
        std::function<QCoro::Task<ScriptRemoval>(const QUuid& id)> removeByID;
        std::function<std::optional<CustomScriptCommand>(const QString& query, const QUuid& projectID)>
            commandByQuery;
        std::function<std::optional<CustomScriptCommand>(const QString& name, const QUuid& projectID)>
            commandByName;
        // Row `index` of the last scripts panel; none once the selected project's list is no longer that one.
        std::function<std::optional<CustomScriptCommand>(qint64 index)> commandAtIndex;
        std::function<bool()> shellRunnerBusy;
        // The key of the staged run.
        std::function<QString(const PendingCustomScriptExecutionModeRequest&)> stageExecutionModeRequest;
        std::function<std::optional<PendingCustomScriptExecutionModeRequest>(const QString& key)>
            consumeExecutionModeRequest;
        std::function<QCoro::Task<void>(CustomScriptCommand, std::optional<QString> rawArguments,
                                        QString chatID, std::optional<qint64> replyToMessageID)>
            sendStartMessage;
        std::function<QCoro::Task<std::expected<BridgeSurfaceMessage, QString>>(
            CustomScriptCommand, std::optional<QString> rawArguments, QString chatID)>
            execute;
        // Starts the run and returns; the run sends its own reply.
        std::function<void(CustomScriptCommand, std::optional<QString> rawArguments, QString chatID,
                           std::optional<qint64> replyToMessageID)>
            startExecution;
        std::function<qint64(const QUuid& projectID)> countForProject;
    };

    // The one shell job the bridge runs at a time (/run, shell scripts). The busy test can be stale by
    // the time a run starts: a run refused because another one holds the runner answers alreadyRunning.
    struct Shell {
        using Outcome = std::expected<ShellCommandResult, ShellCommandRunnerError>;
        std::function<QCoro::Task<bool>()> runnerBusy;
        // Through "/bin/zsh -lc"; no working directory means the bridge's own.
        std::function<QCoro::Task<Outcome>(QString commandLine, std::optional<QString> workingDirectory)>
            runCommand;
        // The executable itself, no shell in between.
        std::function<QCoro::Task<Outcome>(QString executable, QStringList arguments,
                                           std::optional<QString> workingDirectory)>
            runExecutable;
    };

    // Updates of the Codex CLI and of the application.
    struct Updates {
        std::function<QCoro::Task<QString>(CodexUpdateMethod)> runCodexUpdate;
        std::function<QCoro::Task<CorvaneAppUpdateCheckResult>()> checkAppUpdate;
        std::function<QCoro::Task<QString>()> installAppUpdate;
    };

    Projects projects;
    Models models;
    Agents agents;
    Ask ask;
    Interactions interactions;
    Status status;
    Scripts scripts;
    Shell shell;
    Updates updates;
};

} // namespace corvane
