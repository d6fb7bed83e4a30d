#pragma once

#include "Git/BridgeGitCommandResult.h"
#include "Git/BridgeGitOperation.h"
#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitCommandFeedback.h"
#include "Inspector/GitInspectorAction.h"
#include "Inspector/InspectorConfirmation.h"
#include "Inspector/InspectorPartSupport.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>

namespace corvane {

class InspectorClock;
class InspectorGitWorker;

// What an action's git step produced: the last operation's result (absent when none had to run),
// untracked paths that could not be removed, lines the banner adds after git's own error, and the
// repository as the step left it.
struct GitCommandOutcome {
    std::optional<BridgeGitCommandResult> result;
    QStringList deletionFailures;
    QStringList failureLines;
    BridgeGitRepositorySnapshot snapshot;
};

// One action to run through the command flow.
struct GitCommandRun {
    GitCommandRun(GitInspectorAction action, QList<BridgeGitOperation> operations, QString title = {})
        : action(action), title(std::move(title)), operations(std::move(operations)) {}

    GitInspectorAction action = GitInspectorAction::runCommand;
    // Empty: the action's own title.
    QString title;
    // Run in order in the work tree; each after the previous one only when it reported no error.
    QList<BridgeGitOperation> operations;
    // Replaces `operations` for a step that does more than run git (a discard's deletions).
    // It, or an operation the program's end does not simply stop (isStoppedAtProgramEnd), makes that end
    // wait for the step (StepInFlight): git ends with the program, and the step would be left half done.
    std::function<GitCommandOutcome(const QString& workTree)> work;
    // Runs on the window's thread once the step succeeded, before its snapshot is stored.
    std::function<void(const BridgeGitRepositorySnapshot&)> onSuccess;
    // One line per file the action leaves out, naming it and why; the result tells them however git did.
    QStringList leftOut;
};

// Takes out of `paths` every name git printed in bytes that are not UTF-8: read as replacement
// characters, it no longer leads to its file and would make git or the disk act on another. Gives one
// line per name taken out, saying so.
QStringList takeUnreadablePaths(QStringList& paths);

// The way every git action of the pane goes: the question where it destroys work, one git step at a
// time on the worker, the banner's progress, error and success, and the repository as the step left it.
// A newer action replaces a running one, whose result then no longer counts.
class InspectorGitCommandFlow : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kCommandReloadLimit = 120;
    static constexpr std::chrono::milliseconds kSuccessDuration{5000};

    struct Sources {
        InspectorProjectSource project;
        InspectorSnapshotSource snapshot;
        // The pane is in the window.
        std::function<bool()> isShown;
    };

    InspectorGitCommandFlow(InspectorGitWorker& git, InspectorClock& clock,
                            InspectorConfirmationHandler confirm, Sources sources, QObject* parent = nullptr);

    bool hasTask() const { return m_task.has_value(); }
    bool isRunning() const { return m_progress.has_value(); }
    const std::optional<QString>& progress() const { return m_progress; }
    const std::optional<QString>& error() const { return m_error; }
    // The action whose failure `error` tells of; absent for a problem found before any action began.
    const std::optional<GitInspectorAction>& errorAction() const { return m_errorAction; }
    const std::optional<QString>& success() const { return m_success; }
    const std::optional<QDateTime>& successExpiresAt() const { return m_successExpiresAt; }
    const std::optional<QString>& title() const { return m_title; }
    BridgeGitCommandFeedbackTone tone() const { return m_tone; }
    std::optional<BridgeGitCommandFeedback> feedback() const;

    // Asks `confirmation`; true only when the user agreed and the same project and repository are still
    // shown once the question has returned.
    bool confirm(const InspectorConfirmation& confirmation);
    // Starts `run` unless the project or snapshot is missing. The action's own checks come first.
    void start(GitCommandRun run);
    // Fetch, pull and the other actions given as a plain operation with a title.
    void run(const BridgeGitOperation& operation, const QString& title);

    void begin(const QString& title, BridgeGitCommandFeedbackTone tone);
    void finish(const std::optional<QString>& errorText);
    void showError(const QString& message, const std::optional<QString>& title = std::nullopt,
                   BridgeGitCommandFeedbackTone tone = BridgeGitCommandFeedbackTone::safe);
    // A problem that stops `action` before any git runs.
    void showError(GitInspectorAction action, const QString& message);
    void dismiss();
    // The running step's result no longer counts; the banner stays as it is.
    void cancel();
    // Another project: no banner is left of the last one's actions.
    void reset();

signals:
    // The step ended and left the repository as `snapshot`; the banner already tells how it went.
    void completed(const BridgeGitRepositorySnapshot& snapshot);
    void dropped();
    void changed();

private:
    QCoro::Task<> commandTask(CancellationFlag flag, QUuid projectID, QString snapshotRoot, QString workTree,
                              GitCommandRun run);
    QCoro::Task<> expireSuccess(QDateTime expiresAt);
    std::optional<QString> failureText(const GitCommandRun& run, const GitCommandOutcome& outcome) const;

    InspectorGitWorker& m_git;
    InspectorClock& m_clock;
    InspectorConfirmationHandler m_confirm;
    Sources m_sources;
    InspectorTaskHandle m_task;
    std::optional<QString> m_error;
    std::optional<GitInspectorAction> m_errorAction;
    std::optional<QString> m_progress;
    std::optional<QString> m_success;
    std::optional<QDateTime> m_successExpiresAt;
    std::optional<QString> m_title;
    BridgeGitCommandFeedbackTone m_tone = BridgeGitCommandFeedbackTone::safe;
};

} // namespace corvane
