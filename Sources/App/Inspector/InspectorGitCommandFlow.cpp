/*
 * Runs a git action from start to banner text. start() shows the progress and launches
 * commandTask(), which does the git work in a worker step, reloads the snapshot there and comes
 * back to turn the outcome into an error or success through failureText() and finish(). Progress,
 * error and success are separate optionals that feedback() folds into one banner, and changed()
 * announces updates to them. Because waits and questions can outlast this object or its project,
 * the code holds a QPointer to itself and compares project ids before it touches members again.
 */
#include "Inspector/InspectorGitCommandFlow.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitSnapshotLoader.h"
#include "Git/GitText.h"
#include "Inspector/InspectorClock.h"
#include "Inspector/InspectorGitWorker.h"
#include "Localization/LocalizedText.h"
#include "Process/StepInFlight.h"

#include <QPointer>

#include <algorithm>
#include <optional>

namespace corvane {

// The lines are built before removal, while the names are still in the list. Given three paths of
// which one is unreadable, `paths` keeps two and one line comes back; an unreadable folder gets
// its own wording.
QStringList takeUnreadablePaths(QStringList& paths) {
    QStringList lines;
    for (const QString& path : paths)
        if (isUnreadableGitPath(path))
            lines.append(localizedText(isUnreadableFolderPath(path)
                                           ? QStringLiteral("inspector.git.unreadableName.folderAction")
                                           : QStringLiteral("inspector.git.unreadableName.action"),
                                       QStringLiteral("App"), {path}));
    paths.removeIf([](const QString& path) { return isUnreadableGitPath(path); });
    return lines;
}

// The worker and the clock are held by reference, so both must outlive this object.
InspectorGitCommandFlow::InspectorGitCommandFlow(InspectorGitWorker& git, InspectorClock& clock,
                                                 InspectorConfirmationHandler confirm, Sources sources,
                                                 QObject* parent)
    : QObject(parent), m_git(git), m_clock(clock), m_confirm(std::move(confirm)),
      m_sources(std::move(sources)) {}

std::optional<BridgeGitCommandFeedback> InspectorGitCommandFlow::feedback() const {
    using Status = BridgeGitCommandFeedback::Status;
    // Progress outranks an error, and an error outranks a success, so at most one of them is
    // shown.
    if (m_progress)
        return BridgeGitCommandFeedback{Status::progress, *m_progress, m_tone};
    if (m_error)
        return BridgeGitCommandFeedback{Status::failure, *m_error, m_tone};
    if (m_success)
        return BridgeGitCommandFeedback{Status::success, *m_success, m_tone};
    return std::nullopt;
}

// ---- Feedback

void InspectorGitCommandFlow::begin(const QString& title, BridgeGitCommandFeedbackTone tone) {
    // Clearing the instant makes a wait left over from an earlier success find a mismatch and end
    // without touching this command's banner.
    m_successExpiresAt.reset();
    m_title = title;
    m_tone = tone;
    m_error.reset();
    m_errorAction.reset();
    m_success.reset();
    m_progress = localizedText(QStringLiteral("inspector.git.progress"), QStringLiteral("App"), {title});
    emit changed();
}

// Null and empty text both mean success. An error stays until something replaces or dismisses it,
// while a success gets an expiry of now plus 5000 ms.
void InspectorGitCommandFlow::finish(const std::optional<QString>& errorText) {
    m_progress.reset();
    if (errorText && !errorText->isEmpty()) {
        m_error = *errorText;
        m_success.reset();
        emit changed();
        return;
    }
    m_error.reset();
    const QDateTime expiresAt = m_clock.now().addMSecs(kSuccessDuration.count());
    m_successExpiresAt = expiresAt;
    const QString title = m_title ? *m_title : localizedText(QStringLiteral("inspector.git.operation"));
    m_success = localizedText(QStringLiteral("inspector.git.success"), QStringLiteral("App"), {title});
    // The instant and the text are set before this call because expireSuccess() checks both when
    // it wakes. QCoro starts the coroutine at once and lets it run on after the task handle is
    // dropped.
    auto task = expireSuccess(expiresAt);
    Q_UNUSED(task);
    emit changed();
}

QCoro::Task<> InspectorGitCommandFlow::expireSuccess(QDateTime expiresAt) {
    QPointer<InspectorGitCommandFlow> self(this);
    // An instant already past gives a negative difference, which becomes a wait of zero.
    const qint64 wait = std::max<qint64>(0, m_clock.now().msecsTo(expiresAt));
    auto sleep = m_clock.sleep(*this, std::chrono::milliseconds(wait));
    co_await std::move(sleep);
    // A newer command replaced the instant, and with it this wait.
    if (!self || m_successExpiresAt != expiresAt || !m_success)
        co_return;
    m_success.reset();
    emit changed();
}

// Leaves `m_errorAction` empty, so the error is tied to no action. A running task is not cancelled
// here, though its progress disappears from the banner.
void InspectorGitCommandFlow::showError(const QString& message, const std::optional<QString>& title,
                                        BridgeGitCommandFeedbackTone tone) {
    m_title = title;
    m_tone = tone;
    m_progress.reset();
    m_success.reset();
    m_error = message;
    m_errorAction.reset();
    emit changed();
}

void InspectorGitCommandFlow::showError(GitInspectorAction action, const QString& message) {
    m_title.reset();
    m_tone = BridgeGitCommandFeedbackTone::safe;
    m_progress.reset();
    m_success.reset();
    m_error = message;
    m_errorAction = action;
    emit changed();
}

// Progress is left alone, so a command still running keeps its banner.
void InspectorGitCommandFlow::dismiss() {
    m_success.reset();
    m_error.reset();
    m_errorAction.reset();
    emit changed();
}

void InspectorGitCommandFlow::cancel() {
    cancelInspectorTask(m_task);
}

// The task is cancelled first, so that a step finishing later takes the dropped path in
// commandTask() and cannot fill the cleared banner again. No changed() is emitted here.
void InspectorGitCommandFlow::reset() {
    cancel();
    m_error.reset();
    m_errorAction.reset();
    m_progress.reset();
    m_success.reset();
    m_title.reset();
    m_tone = BridgeGitCommandFeedbackTone::safe;
}

// ---- Running

bool InspectorGitCommandFlow::confirm(const InspectorConfirmation& confirmation) {
    // Read before the question so the answer can be held against what is shown afterwards. Only
    // the project id and the repository root are compared: a refresh of the same repository during
    // the question still passes, and callers must check their own targets again.
    const auto project = m_sources.project();
    const auto snapshot = m_sources.snapshot();
    if (!project || !snapshot)
        return false;
    QPointer<InspectorGitCommandFlow> self(this);
    // A missing handler counts as a refusal.
    const bool agreed = m_confirm && m_confirm(confirmation);
    // The question spun an event loop: the pane may be gone, or show another project by now.
    if (!self || !agreed)
        return false;
    const auto projectNow = m_sources.project();
    const auto snapshotNow = m_sources.snapshot();
    return m_sources.isShown() && projectNow && projectNow->id == project->id && snapshotNow &&
           snapshotNow->root == snapshot->root;
}

// The operation runs under the generic `runCommand` action, whose row supplies the tone and
// decides how completion is judged.
void InspectorGitCommandFlow::run(const BridgeGitOperation& operation, const QString& title) {
    start(GitCommandRun(GitInspectorAction::runCommand, {operation}, title));
}

void InspectorGitCommandFlow::start(GitCommandRun run) {
    const auto project = m_sources.project();
    const auto snapshot = m_sources.snapshot();
    if (!project || !snapshot)
        return;
    if (run.title.isEmpty())
        run.title = localizedText(QString::fromLatin1(gitInspectorActionRow(run.action).titleKey));
    begin(run.title, gitInspectorActionRow(run.action).tone);
    // The earlier task is cancelled before the new flag takes its place. The coroutine gets the
    // same flag, which is how it learns later that it was replaced.
    cancelInspectorTask(m_task);
    CancellationFlag flag;
    m_task = flag;
    auto task = commandTask(flag, project->id, snapshot->root, snapshot->gitRoot(), std::move(run));
    Q_UNUSED(task);
}

QCoro::Task<> InspectorGitCommandFlow::commandTask(CancellationFlag flag, QUuid projectID,
                                                   QString snapshotRoot, QString workTree,
                                                   GitCommandRun run) {
    QPointer<InspectorGitCommandFlow> self(this);
    // The step captures its own copies, while `run` stays with the coroutine for the work after
    // the await: `onSuccess`, `leftOut` and the action.
    auto work = run.work;
    const auto operations = run.operations;
    const QString title = run.title;
    auto step = m_git.runStep(workTree, [work, operations, workTree, snapshotRoot, title] {
        GitCommandOutcome outcome;
        {
            // Git ends with the program: the program's end waits for a step that would be left half
            // done (a commit's hook, the merge after its checkout, the removals after the discard), and
            // stops one that loses nothing by it (a fetch).
            std::optional<StepInFlight> held;
            // A list of only stoppable operations is not held, nor is an empty one, since all_of
            // is true for it. One operation of another kind is enough to hold the whole list.
            if (work || !std::all_of(operations.begin(), operations.end(), isStoppedAtProgramEnd))
                held.emplace(title);
            if (work) {
                outcome = work(workTree);
            } else {
                // Stops at the first error, so `result` belongs to the last operation that ran.
                // With three operations and an error in the second, the third never starts and the
                // second's result is reported.
                for (const auto& operation : operations) {
                    outcome.result = runGitOperation(operation, workTree);
                    if (outcome.result->error)
                        break;
                }
            }
        }
        // Loaded after a failure too, because earlier operations may already have changed the
        // repository. The hold has ended by now, so the program's end does not wait for this
        // reload.
        outcome.snapshot = loadRepositorySnapshot(snapshotRoot, kCommandReloadLimit);
        return outcome;
    });
    const GitCommandOutcome outcome = co_await std::move(step);
    if (!self)
        co_return;
    const auto project = m_sources.project();
    // A replaced run must leave without touching progress or `m_task`, which may already belong to
    // the newer command.
    if (flag.isCancelled() || !project || project->id != projectID) {
        logDroppedInspectorResult("git command", project);
        emit dropped();
        co_return;
    }
    // Judged from the whole outcome, so conflicts or failed deletions also keep `onSuccess` from
    // running when git itself reported no error.
    auto failure = failureText(run, outcome);
    if (!failure && run.onSuccess)
        run.onSuccess(outcome.snapshot);
    // "Finished" alone would claim the files the action left out: the result names them, and stays
    // until it is read, as a failure does.
    if (!run.leftOut.isEmpty()) {
        QStringList lines{failure ? *failure
                                  : localizedText(QStringLiteral("inspector.git.success.leftOut"),
                                                  QStringLiteral("App"), {run.title})};
        lines += run.leftOut;
        failure = lines.join(QLatin1Char('\n'));
    }
    // Set before finish(), which emits changed(): listeners then see the error together with its
    // action.
    m_errorAction = failure ? std::optional(run.action) : std::nullopt;
    finish(failure);
    emit completed(outcome.snapshot);
    // A listener to completed() may have deleted this object.
    if (!self)
        co_return;
    m_task.reset();
    emit changed();
}

// Gathers git's error first, then what the action's completion rule adds, then the step's own
// lines. No lines at all means success.
std::optional<QString> InspectorGitCommandFlow::failureText(const GitCommandRun& run,
                                                            const GitCommandOutcome& outcome) const {
    const auto& row = gitInspectorActionRow(run.action);
    QStringList lines;
    if (outcome.result && outcome.result->error)
        lines.append(gitErrorMessage(*outcome.result->error));
    switch (row.completion) {
    case GitCommandCompletion::plain:
        break;
    // Conflicts are looked for in the reloaded snapshot, not in git's message, so one conflicted
    // file makes the run a failure even without a git error.
    case GitCommandCompletion::conflictAware: {
        const auto changes = outcome.snapshot.scopedChanges();
        const bool conflicted = std::any_of(changes.begin(), changes.end(), [](const auto& change) {
            return change.kind == BridgeGitChangeKind::conflicted;
        });
        if (conflicted)
            lines.append(localizedText(QString::fromLatin1(row.conflictKey)));
        break;
    }
    case GitCommandCompletion::discard:
        if (!outcome.deletionFailures.isEmpty())
            lines.append(localizedText(QStringLiteral("inspector.git.error.deleteUntracked"),
                                       QStringLiteral("App"),
                                       {outcome.deletionFailures.join(QLatin1Char('\n'))}));
        break;
    }
    lines.append(outcome.failureLines);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane
