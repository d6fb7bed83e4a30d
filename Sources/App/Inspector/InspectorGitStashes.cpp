/*
 * Keeps the stash selection, loads the files and patch of an inspected stash, and turns create,
 * apply, pop and drop into runs for the command flow. The selection is a stash name, but names
 * shift as stashes come and go, so loads and actions on an existing stash go by its commit ID as
 * well. Detail loads run in a coroutine whose result is dropped once its flag, project or
 * selection no longer matches. followSnapshot has to see new snapshots for selection and detail to
 * keep up with the renumbering.
 */
#include "Inspector/InspectorGitStashes.h"

#include "Git/GitCommandRunner.h"
#include "Git/GitOutputParsers.h"
#include "Git/GitRefNameCheck.h"
#include "Inspector/InspectorGitCommandFlow.h"
#include "Inspector/InspectorGitWorker.h"
#include "Localization/LocalizedText.h"

#include <QPointer>

#include <algorithm>

namespace corvane {
namespace {

QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

// Takes the first entry as the newest, which holds as long as the entries keep the order of git's
// own stash listing.
std::optional<QString> newestStash(const BridgeGitRepositorySnapshot& snapshot) {
    if (snapshot.stashEntries.isEmpty())
        return std::nullopt;
    return snapshot.stashEntries.front().refName;
}

} // namespace

InspectorGitStashes::InspectorGitStashes(InspectorGitWorker& git, InspectorGitCommandFlow& flow,
                                         InspectorProjectSource project, InspectorSnapshotSource snapshot,
                                         QObject* parent)
    : QObject(parent), m_git(git), m_flow(flow), m_project(std::move(project)),
      m_snapshot(std::move(snapshot)) {}

// ---- Selection and detail

void InspectorGitStashes::select(const BridgeGitStashEntry& entry) {
    // Selecting the same name again leaves its detail, or a load under way, untouched.
    if (m_selectedID != entry.refName)
        clearDetail();
    m_selectedID = entry.refName;
}

void InspectorGitStashes::inspect(const BridgeGitStashEntry& entry) {
    // The selection is set before the load, because detailTask drops a result whose stash is not
    // the selected one.
    m_selectedID = entry.refName;
    loadDetail(entry);
}

// Emits no signal, so callers announce the change themselves. The loading flag is cleared here
// because a cancelled load leaves it alone when it returns.
void InspectorGitStashes::clearDetail() {
    cancelInspectorTask(m_detailTask);
    m_detail.reset();
    m_detailError.reset();
    m_isDetailLoading = false;
}

void InspectorGitStashes::loadDetail(const BridgeGitStashEntry& entry) {
    const auto project = m_project();
    const auto snapshot = m_snapshot();
    if (!project || !snapshot)
        return;
    cancelInspectorTask(m_detailTask);
    m_detail.reset();
    m_detailError.reset();
    m_isDetailLoading = true;
    // Remembered before the result is there, so that followSnapshot can tell which commit a load
    // under way is for.
    m_detailCommitID = entry.commitID;
    CancellationFlag flag;
    m_detailTask = flag;
    auto task = detailTask(flag, project->id, snapshot->gitRoot(), entry);
    Q_UNUSED(task);
    emit changed();
}

QCoro::Task<> InspectorGitStashes::detailTask(CancellationFlag flag, QUuid projectID, QString workTree,
                                              BridgeGitStashEntry entry) {
    QPointer<InspectorGitStashes> self(this);
    // Read by the stash's commit: its "stash@{n}" may name another stash by the time git runs.
    auto load = m_git.run([workTree, entry] {
        const auto files = runGitOperation(GitOp::StashChangedFiles{entry.commitID}, workTree);
        const auto patch = runGitOperation(GitOp::StashDiff{entry.commitID}, workTree);
        return BridgeGitStashDetail{entry.refName, entry.commitID, nonEmptyLines(files.stdout), patch.stdout,
                                    patch.error};
    });
    const BridgeGitStashDetail detail = co_await std::move(load);
    if (!self)
        co_return;
    const auto project = m_project();
    const bool current =
        !flag.isCancelled() && project && project->id == projectID && m_selectedID == detail.stashID;
    if (!current) {
        // A dropped result of the load still in the slot ends its loading state: nothing else will.
        if (m_detailTask && !flag.isCancelled()) {
            m_detailTask.reset();
            m_isDetailLoading = false;
            emit changed();
        }
        logDroppedInspectorResult("stash detail", project);
        emit dropped();
        co_return;
    }
    m_isDetailLoading = false;
    m_detail = detail;
    m_detailError = detail.error ? std::optional(gitErrorMessage(*detail.error)) : std::nullopt;
    m_detailTask.reset();
    emit changed();
}

// Handles three cases: the selected name is gone, the detail belongs to another name, or the name
// stayed but its commit changed. For the last, say stash@{0} is inspected at commit A and a new
// stash B arrives: stash@{0} stays selected, now means B, and B's files are loaded.
void InspectorGitStashes::followSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    if (m_selectedID && !snapshot.stashRefNames().contains(*m_selectedID)) {
        m_selectedID.reset();
        clearDetail();
    } else if (m_selectedID && m_detail && m_detail->stashID != *m_selectedID) {
        clearDetail();
    } else if (m_selectedID && (m_detail || m_isDetailLoading)) {
        // A new stash renumbers the others: the selected name now stands for another stash, whose
        // files the detail shows instead.
        const auto selected =
            std::find_if(snapshot.stashEntries.cbegin(), snapshot.stashEntries.cend(),
                         [&](const BridgeGitStashEntry& entry) { return entry.refName == *m_selectedID; });
        // During a load there is no detail yet, so the commit being loaded is compared instead; a
        // load that is already for the right commit is not restarted.
        const QString shown = m_detail ? m_detail->commitID : m_detailCommitID;
        if (selected != snapshot.stashEntries.cend() && shown != selected->commitID)
            loadDetail(*selected);
    }
}

std::optional<QString> InspectorGitStashes::commandError() const {
    const auto& action = m_flow.errorAction();
    if (!action)
        return std::nullopt;
    switch (*action) {
    case GitInspectorAction::createStash:
    case GitInspectorAction::applyStash:
    case GitInspectorAction::popStash:
    case GitInspectorAction::dropStash:
        return m_flow.error();
    default:
        return std::nullopt;
    }
}

void InspectorGitStashes::cancel() {
    cancelInspectorTask(m_detailTask);
}

void InspectorGitStashes::reset() {
    cancel();
    m_selectedID.reset();
    clearDetail();
    m_message.clear();
}

// ---- Actions

void InspectorGitStashes::create(const QList<BridgeGitScopedChange>& targets) {
    if (!m_project() || !m_snapshot())
        return;
    QStringList paths = uniqueChangePaths(targets);
    if (paths.isEmpty())
        return;
    // A name git printed in bytes that are not UTF-8 cannot be handed back to it; that file stays where
    // it is, in the changes, the others are stashed and the result names it.
    const QStringList leftOut = takeUnreadablePaths(paths);
    // The unreadable names have been taken out of the list, which may leave it empty. A git stash
    // push without paths takes in all tracked changes, so nothing is run and the names are shown
    // as the error.
    if (paths.isEmpty()) {
        m_flow.showError(GitInspectorAction::createStash, leftOut.join(QLatin1Char('\n')));
        return;
    }
    // A message of nothing but blanks counts as no message.
    const QString message = m_message.trimmed();
    GitCommandRun run(GitInspectorAction::createStash,
                      {GitOp::CreateStash{message.isEmpty() ? std::nullopt : std::optional(message), paths}});
    run.leftOut = leftOut;
    // The message is cleared only on success, so a failed attempt keeps what was typed.
    run.onSuccess = [this](const BridgeGitRepositorySnapshot& snapshot) {
        m_message.clear();
        m_selectedID = newestStash(snapshot);
    };
    m_flow.start(std::move(run));
}

// Runs `operation` on `entry` only while its name still points at that stash: another program may have
// stashed meanwhile, and "stash@{0}" would then name another stash.
void InspectorGitStashes::runStashCommand(GitInspectorAction action, const BridgeGitStashEntry& entry,
                                          BridgeGitOperation operation, bool keepsSelection) {
    // The run has no operations of its own and uses a work function instead, so that the listing
    // is read from git right before the operation rather than taken from the snapshot.
    GitCommandRun run(action, {});
    // Built here so that the work function captures plain values and does not reach into this
    // object.
    const QString movedText = text("inspector.git.stash.moved", {entry.refName});
    run.work = [entry, operation, movedText](const QString& workTree) {
        GitCommandOutcome outcome;
        const auto listing = runGitOperation(GitOp::StashList{}, workTree);
        const auto entries = parseStashList(listing.stdout);
        const auto current =
            std::find_if(entries.begin(), entries.end(), [&](const BridgeGitStashEntry& candidate) {
                return candidate.refName == entry.refName;
            });
        // A listing that failed is treated like a stash that moved: when the entry cannot be
        // confirmed, the operation does not run.
        if (listing.error || current == entries.end() || current->commitID != entry.commitID) {
            outcome.failureLines.append(movedText);
            return outcome;
        }
        outcome.result = runGitOperation(operation, workTree);
        return outcome;
    };
    const QString refName = entry.refName;
    run.onSuccess = [this, keepsSelection, refName](const BridgeGitRepositorySnapshot& snapshot) {
        // An applied stash stays in the list under its name. Pop and drop remove theirs, so the
        // selection goes to the first entry of the new snapshot: after dropping stash@{2} that is
        // stash@{0}, and with no stash left it is none.
        m_selectedID = keepsSelection ? std::optional(refName) : newestStash(snapshot);
    };
    m_flow.start(std::move(run));
}

void InspectorGitStashes::apply(const BridgeGitStashEntry& entry) {
    if (!m_project() || !m_snapshot())
        return;
    // Set before the run, so this stash is the selected one even when the run fails and onSuccess
    // sets nothing.
    m_selectedID = entry.refName;
    runStashCommand(GitInspectorAction::applyStash, entry, GitOp::ApplyStash{entry.refName}, true);
}

void InspectorGitStashes::pop(const BridgeGitStashEntry& entry) {
    if (!m_project() || !m_snapshot())
        return;
    m_selectedID = entry.refName;
    runStashCommand(GitInspectorAction::popStash, entry, GitOp::PopStash{entry.refName}, false);
}

// The entry is taken by value because the snapshot it came from may be replaced while the question
// is open.
void InspectorGitStashes::drop(BridgeGitStashEntry entry) {
    if (!m_project() || !m_snapshot())
        return;
    m_selectedID = entry.refName;
    // Lets the views show the stash as selected while the user is being asked about it.
    emit changed();
    if (!m_flow.confirm({text("inspector.git.stash.drop.title"),
                         text("inspector.git.stash.drop.message", {entry.refName, entry.message}),
                         text("inspector.git.stash.drop.confirm"), text("inspector.git.stash.drop.cancel"),
                         true}))
        return;
    // Read again after the answer, since the stashes may have changed in the meantime.
    const auto snapshot = m_snapshot();
    if (!snapshot)
        return;
    const auto& stashes = snapshot->stashEntries;
    // Name and commit must both match: the same name with another commit is a different stash from
    // the one the user agreed to drop. runStashCommand repeats this check against git itself.
    if (std::none_of(stashes.begin(), stashes.end(), [&](const BridgeGitStashEntry& stash) {
            return stash.refName == entry.refName && stash.commitID == entry.commitID;
        }))
        return;
    runStashCommand(GitInspectorAction::dropStash, entry, GitOp::DropStash{entry.refName}, false);
}

} // namespace corvane
