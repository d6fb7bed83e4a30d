/*
 * Turns requests on branches, tags and commits into git operations and hands them to the command
 * flow. An action reads the project and snapshot through their sources at the moment it is called
 * and returns quietly when the target does not fit, while a bad typed name or an unknown remote is
 * reported as an error. Deleting, tagging, merging, rebasing and aborting read the snapshot again
 * after the user's answer, because it may have changed meanwhile. Typed names are cleared by a
 * successful run or by reset, so a failed run leaves them for another try.
 */
#include "Inspector/InspectorGitBranchActions.h"

#include "Git/GitRefNameCheck.h"
#include "Inspector/InspectorGitCommandFlow.h"
#include "Localization/LocalizedText.h"

#include <algorithm>

namespace corvane {
namespace {

QString text(const char* key, const QStringList& arguments = {}) {
    return localizedText(QString::fromLatin1(key), QStringLiteral("App"), arguments);
}

QString currentName(const BridgeGitRepositorySnapshot& snapshot) {
    // A missing and an empty branch name both count as detached. The result is only for the
    // wording of questions, never an argument for git.
    return snapshot.branch && !snapshot.branch->isEmpty() ? *snapshot.branch : text("inspector.git.detached");
}

QString commitSummary(const BridgeGitCommit& commit) {
    // Falls back to the id so that a question about a commit without a subject has no gap in it.
    return commit.subject.isEmpty() ? commit.id : commit.subject;
}

// Chooses the wording of a refusal only; branch and tag names pass the same check.
enum class RefKind { branch, tag };

// Why a typed branch or tag name cannot be used, or nothing when it can: an empty name asks for one, and
// any other refused name is called not valid, so "a..b" does not read as a missing name.
std::optional<QString> refNameRefusal(const QString& name, RefKind kind) {
    if (isAcceptableRefName(name))
        return std::nullopt;
    const bool tag = kind == RefKind::tag;
    if (name.isEmpty())
        return text(tag ? "inspector.git.tag.create.needsName" : "inspector.git.branch.create.needsName");
    return text(tag ? "inspector.git.tag.create.invalidName" : "inspector.git.branch.create.invalidName",
                {name});
}

// Compares the whole name with case. createTag asks twice, before and after its question.
bool hasTag(const BridgeGitRepositorySnapshot& snapshot, const QString& name) {
    return std::any_of(snapshot.tags.begin(), snapshot.tags.end(),
                       [&](const BridgeGitTag& tag) { return tag.name == name; });
}

// A branch of `ref`'s kind and name is in `snapshot` and is not its current branch.
bool isBranchRefShown(const std::optional<BridgeGitRepositorySnapshot>& snapshot, const BridgeGitRef& ref) {
    // With no current branch the optional is empty and equals no name, so nothing is ruled out
    // here. The comparison is by name alone, whatever the kind of the ref.
    if (!snapshot || ref.name == snapshot->branch)
        return false;
    return std::any_of(snapshot->refs.begin(), snapshot->refs.end(), [&](const BridgeGitRef& each) {
        return each.kind == ref.kind && each.name == ref.name;
    });
}

// mergeRef and rebase refuse every other kind of ref through this, before they ask anything.
bool isBranchRef(const BridgeGitRef& ref) {
    return ref.kind == BridgeGitRefKind::localBranch || ref.kind == BridgeGitRefKind::remoteBranch;
}

} // namespace

// The sources are kept as functions and called anew for each action, so no snapshot is held
// between actions. The flow is held by reference and must outlive this object.
InspectorGitBranchActions::InspectorGitBranchActions(InspectorGitCommandFlow& flow,
                                                     InspectorProjectSource project,
                                                     InspectorSnapshotSource snapshot)
    : m_flow(flow), m_project(std::move(project)), m_snapshot(std::move(snapshot)) {}

// Forgets the typed names only; a command already handed to the flow is not touched.
void InspectorGitBranchActions::reset() {
    m_newBranchName.clear();
    m_newTagName.clear();
}

// ---- Branches

void InspectorGitBranchActions::checkout(const BridgeGitBranch& branch) {
    // A name git could take for an option instead of a branch is never passed on. The same check
    // guards the other targets in this class.
    if (!m_project() || !m_snapshot() || branch.isCurrent || looksLikeOption(branch.name))
        return;
    BridgeGitOperation operation = GitOp::CheckoutLocal{branch.name};
    // A remote branch needs its own operation, since a plain checkout of a remote ref would not
    // put the user on a local branch that tracks it.
    if (branch.kind == BridgeGitBranchKind::remote)
        operation = GitOp::CheckoutRemoteTracking{branch.name};
    m_flow.start(GitCommandRun(GitInspectorAction::checkoutBranch, {operation},
                               text("inspector.git.checkout", {branch.name})));
}

void InspectorGitBranchActions::checkoutRecentLocation(const BridgeGitRecentLocation& location) {
    if (!m_project() || !m_snapshot() || location.isCurrent)
        return;
    // The commit is the fallback for a location that is neither a local nor a remote branch.
    // `target` follows the choice, so the option check below looks at the very string git will
    // get: for a local branch "main" that is "main", for a bare commit its id.
    BridgeGitOperation operation = GitOp::CheckoutCommit{location.commitID};
    QString target = location.commitID;
    if (location.kind == BridgeGitRecentLocationKind::localBranch) {
        operation = GitOp::CheckoutLocal{location.name};
        target = location.name;
    } else if (location.kind == BridgeGitRecentLocationKind::remoteBranch) {
        operation = GitOp::CheckoutRemoteTracking{location.name};
        target = location.name;
    }
    if (looksLikeOption(target))
        return;
    // The label uses the location's name even when the commit id is what gets checked out.
    m_flow.start(GitCommandRun(GitInspectorAction::checkoutRecentLocation, {operation},
                               text("inspector.git.checkout", {location.name})));
}

void InspectorGitBranchActions::deleteBranch(BridgeGitBranch branch) {
    if (!m_project() || !m_snapshot() || branch.kind != BridgeGitBranchKind::local || branch.isCurrent ||
        looksLikeOption(branch.name))
        return;
    if (!m_flow.confirm({text("inspector.git.branch.delete.title"),
                         text("inspector.git.branch.delete.message", {branch.name}),
                         text("inspector.git.branch.delete.confirm"),
                         text("inspector.git.branch.delete.cancel"), true}))
        return;
    // The branch may have been deleted or checked out while the question stood. If "topic" became
    // the current branch meanwhile, no entry matches any more and nothing is run.
    const auto snapshot = m_snapshot();
    if (!snapshot ||
        std::none_of(snapshot->branches.begin(), snapshot->branches.end(), [&](const BridgeGitBranch& each) {
            return each.kind == BridgeGitBranchKind::local && each.name == branch.name && !each.isCurrent;
        }))
        return;
    m_flow.start(GitCommandRun(GitInspectorAction::deleteBranch, {GitOp::DeleteBranch{branch.name}}));
}

void InspectorGitBranchActions::createBranch(const QString& startPoint) {
    // An unsuitable start point ends the action silently, before the typed name is looked at; only
    // the name leads to a message.
    if (!m_project() || !m_snapshot() || looksLikeOption(startPoint))
        return;
    // Blanks around the typed name are dropped first, so " topic " becomes "topic" and a name of
    // blanks alone is reported as missing.
    const QString name = m_newBranchName.trimmed();
    if (const auto refused = refNameRefusal(name, RefKind::branch)) {
        m_flow.showError(*refused);
        return;
    }
    GitCommandRun run(GitInspectorAction::createBranch, {GitOp::CreateBranch{name, startPoint}});
    // Runs only after success, so a refused creation keeps the typed name. The callback holds
    // `this`, so this object must live as long as the flow may call it.
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_newBranchName.clear(); };
    m_flow.start(std::move(run));
}

void InspectorGitBranchActions::moveChanges(const BridgeGitBranch& branch) {
    const auto snapshot = m_snapshot();
    // Without uncommitted changes there is nothing to move, and a plain checkout is left to
    // checkout().
    if (!m_project() || !snapshot || snapshot->scopedChanges().isEmpty() || branch.isCurrent ||
        branch.kind != BridgeGitBranchKind::local || looksLikeOption(branch.name))
        return;
    // The move is a single checkout, with no stash or commit around it: git carries uncommitted
    // changes along to the other branch and refuses when that would overwrite them.
    m_flow.start(GitCommandRun(GitInspectorAction::moveChanges, {GitOp::CheckoutLocal{branch.name}}));
}

void InspectorGitBranchActions::createBranchWithChanges(const BridgeGitBranch& start) {
    const auto snapshot = m_snapshot();
    if (!m_project() || !snapshot)
        return;
    const QString name = m_newBranchName.trimmed();
    // The name is checked before the changes and the start branch, so a bad name is reported even
    // when the action would otherwise end silently.
    if (const auto refused = refNameRefusal(name, RefKind::branch)) {
        m_flow.showError(*refused);
        return;
    }
    if (snapshot->scopedChanges().isEmpty() || start.kind != BridgeGitBranchKind::local ||
        looksLikeOption(start.name))
        return;
    // Creating the branch and switching to it are one operation, so there is no state in between
    // where the branch exists but the changes are still on the old one.
    GitCommandRun run(GitInspectorAction::createBranchWithChanges,
                      {GitOp::CheckoutNewBranchFrom{name, start.name}});
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_newBranchName.clear(); };
    m_flow.start(std::move(run));
}

void InspectorGitBranchActions::createTag(BridgeGitCommit commit) {
    const auto snapshot = m_snapshot();
    if (!m_project() || !snapshot)
        return;
    const QString name = m_newTagName.trimmed();
    if (const auto refused = refNameRefusal(name, RefKind::tag)) {
        m_flow.showError(*refused);
        return;
    }
    // Checked before the question, so the user is not asked to confirm a tag that cannot be made.
    if (hasTag(*snapshot, name)) {
        m_flow.showError(text("inspector.git.tag.create.exists", {name}));
        return;
    }
    if (looksLikeOption(commit.id))
        return;
    if (!m_flow.confirm(
            {text("inspector.git.tag.create.title"),
             text("inspector.git.tag.create.message", {name, commit.abbreviatedID, commitSummary(commit)}),
             text("inspector.git.tag.create.confirm"), text("inspector.git.tag.create.cancel"), false}))
        return;
    // The same tag may have appeared while the question was open, so the check is made again on a
    // fresh snapshot. `name` is still the text the user confirmed, even if the typed field has
    // changed since.
    const auto snapshotNow = m_snapshot();
    if (!snapshotNow)
        return;
    if (hasTag(*snapshotNow, name)) {
        m_flow.showError(text("inspector.git.tag.create.exists", {name}));
        return;
    }
    GitCommandRun run(GitInspectorAction::createTag, {GitOp::CreateTag{name, commit.id}});
    run.onSuccess = [this](const BridgeGitRepositorySnapshot&) { m_newTagName.clear(); };
    m_flow.start(std::move(run));
}

void InspectorGitBranchActions::push(const BridgeGitPushRequest& request) {
    const auto snapshot = m_snapshot();
    // A detached head has no branch to push, so the action ends without a message.
    if (!snapshot || !snapshot->branch)
        return;
    const auto& remotes = snapshot->remotes;
    // The requested remote must be one the snapshot lists. With no remotes at all the search is
    // false too, and both cases give the same error.
    const bool known = std::any_of(remotes.begin(), remotes.end(), [&](const BridgeGitRemote& remote) {
        return remote.name == request.remoteName && !looksLikeOption(remote.name);
    });
    if (!known) {
        m_flow.showError(text("inspector.git.push.noRemote"));
        return;
    }
    const QString branch = *snapshot->branch;
    if (looksLikeOption(branch))
        return;
    // The target name in the request is ignored here: on "topic" with remote "origin" the
    // operation gets "origin" and "topic". Only a push to another name, below, checks and uses it.
    if (request.usesCurrentBranchName) {
        m_flow.run(GitOp::PushSetUpstream{request.remoteName, branch}, text("inspector.git.action.push"));
        return;
    }
    if (const auto refused = refNameRefusal(request.targetBranchName, RefKind::branch)) {
        m_flow.showError(*refused);
        return;
    }
    m_flow.run(GitOp::PushSetUpstreamTo{request.remoteName, branch, request.targetBranchName},
               text("inspector.git.action.push"));
}

// ---- Merge, rebase and history

void InspectorGitBranchActions::mergeRef(BridgeGitRef ref) {
    const auto snapshot = m_snapshot();
    if (!m_project() || !snapshot)
        return;
    if (!isBranchRef(ref) || ref.name == snapshot->branch || looksLikeOption(ref.name))
        return;
    if (!m_flow.confirm({text("inspector.git.merge.title"),
                         text("inspector.git.merge.message", {ref.name, currentName(*snapshot)}),
                         text("inspector.git.merge.confirm"), text("inspector.git.merge.cancel"), true}))
        return;
    // The ref must still exist with the same kind and name, and must not have become the current
    // branch during the question.
    if (!isBranchRefShown(m_snapshot(), ref))
        return;
    m_flow.start(GitCommandRun(GitInspectorAction::mergeRef, {GitOp::Merge{ref.name}}));
}

void InspectorGitBranchActions::mergeIntoCurrent(const BridgeGitBranch& branch) {
    const auto snapshot = m_snapshot();
    if (!snapshot || branch.isCurrent)
        return;
    const auto kind = branch.kind == BridgeGitBranchKind::local ? BridgeGitRefKind::localBranch
                                                                : BridgeGitRefKind::remoteBranch;
    // A branch and a ref are separate records, so the ref is looked up by kind and name; without a
    // match nothing happens. mergeRef then does the remaining checks and the asking, and the
    // return keeps a second match from asking again.
    for (const auto& ref : snapshot->refs)
        if (ref.kind == kind && ref.name == branch.name) {
            mergeRef(ref);
            return;
        }
}

void InspectorGitBranchActions::mergeCurrentInto(BridgeGitBranch target) {
    const auto snapshot = m_snapshot();
    if (!m_project() || !snapshot || target.kind != BridgeGitBranchKind::local || target.isCurrent ||
        !snapshot->branch || looksLikeOption(target.name) || looksLikeOption(*snapshot->branch))
        return;
    // Keeps the name the question will show, to compare with the branch that is current after the
    // answer.
    const QString current = *snapshot->branch;
    if (!m_flow.confirm({text("inspector.git.merge.title"),
                         text("inspector.git.merge.message", {current, target.name}),
                         text("inspector.git.merge.confirm"), text("inspector.git.merge.cancel"), true}))
        return;
    const auto snapshotNow = m_snapshot();
    // If another branch was checked out meanwhile, the merge would take in something other than
    // what was confirmed, so it is dropped. The target must also still be a local branch.
    if (!snapshotNow || snapshotNow->branch != current ||
        std::none_of(snapshotNow->branches.begin(), snapshotNow->branches.end(),
                     [&](const BridgeGitBranch& each) {
                         return each.kind == BridgeGitBranchKind::local && each.name == target.name;
                     }))
        return;
    // The order matters, as git merges into whatever is checked out. On "topic" with target
    // "main", main is checked out first and then topic merged into it, which leaves the user on
    // main.
    m_flow.start(GitCommandRun(GitInspectorAction::mergeCurrentBranch,
                               {GitOp::CheckoutLocal{target.name}, GitOp::Merge{current}}));
}

void InspectorGitBranchActions::rebase(BridgeGitRef ref) {
    const auto snapshot = m_snapshot();
    if (!m_project() || !snapshot)
        return;
    if (!isBranchRef(ref) || ref.name == snapshot->branch || looksLikeOption(ref.name))
        return;
    if (!m_flow.confirm({text("inspector.git.rebase.title"),
                         text("inspector.git.rebase.message", {currentName(*snapshot), ref.name}),
                         text("inspector.git.rebase.confirm"), text("inspector.git.rebase.cancel"), true}))
        return;
    // Repeats the test mergeRef makes after its question, since the branch may have gone or become
    // current.
    if (!isBranchRefShown(m_snapshot(), ref))
        return;
    m_flow.start(GitCommandRun(GitInspectorAction::rebase, {GitOp::Rebase{ref.name}}));
}

void InspectorGitBranchActions::cherryPick(BridgeGitCommit commit) {
    if (!m_project() || !m_snapshot() || looksLikeOption(commit.id))
        return;
    if (!m_flow.confirm(
            {text("inspector.git.cherryPick.title"),
             text("inspector.git.cherryPick.message", {commit.abbreviatedID, commitSummary(commit)}),
             text("inspector.git.cherryPick.confirm"), text("inspector.git.cherryPick.cancel"), true}))
        return;
    // The question shows the abbreviated id for reading; git gets the full one, which cannot be
    // ambiguous.
    m_flow.start(GitCommandRun(GitInspectorAction::cherryPick, {GitOp::CherryPick{commit.id}}));
}

void InspectorGitBranchActions::abort(BridgeGitRepositoryOperationState state) {
    if (!m_project() || !m_snapshot())
        return;
    // Only a merge or a rebase can be aborted here; any other state ends the action before a
    // question is asked.
    const bool merging = state == BridgeGitRepositoryOperationState::merging;
    if (!merging && state != BridgeGitRepositoryOperationState::rebasing)
        return;
    if (!m_flow.confirm({text("inspector.git.recovery.abort.title"),
                         merging ? text("inspector.git.recovery.abortMerge.message")
                                 : text("inspector.git.recovery.abortRebase.message"),
                         text("inspector.git.recovery.abort.confirm"),
                         text("inspector.git.recovery.abort.cancel"), true}))
        return;
    // The operation may have ended, or another begun, while the question stood. Requiring the same
    // state keeps a confirmed merge abort from being run against a rebase.
    const auto snapshot = m_snapshot();
    if (!snapshot || snapshot->operationState != state)
        return;
    // Only two states reach this point, so whatever is not a merge is a rebase.
    BridgeGitOperation operation = GitOp::AbortRebase{};
    if (merging)
        operation = GitOp::AbortMerge{};
    m_flow.start(GitCommandRun(GitInspectorAction::abort, {operation},
                               merging ? text("inspector.git.recovery.abortMerge")
                                       : text("inspector.git.recovery.abortRebase")));
}

} // namespace corvane
