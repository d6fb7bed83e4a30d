/*
 * One fixed table gives each inspector git action its title key, its feedback tone and the way its
 * outcome becomes text. The lookup scans that table from the front and hands back a reference into
 * it, so callers share the stored rows.
 */
#include "Inspector/GitInspectorAction.h"

namespace corvane {

const QList<GitInspectorActionRow>& gitInspectorActionTable() {
    using A = GitInspectorAction;
    using C = GitCommandCompletion;
    constexpr auto safe = BridgeGitCommandFeedbackTone::safe;
    constexpr auto destructive = BridgeGitCommandFeedbackTone::destructive;
    // Built on the first call and kept until the program ends, so references to its rows outlast
    // the call. The conflict-aware rows (both merges, rebase and cherryPick) carry a conflict key;
    // the others leave it empty. Tone does not decide completion: dropStash is destructive yet
    // plain, while discard is destructive with its own completion.
    static const QList<GitInspectorActionRow> table{
        {A::stage, "inspector.git.action.stage", safe, C::plain, ""},
        {A::unstage, "inspector.git.action.unstage", safe, C::plain, ""},
        {A::discard, "inspector.git.action.discard", destructive, C::discard, ""},
        {A::stageHunk, "inspector.git.diffPreview.stageHunk", safe, C::plain, ""},
        {A::revertHunk, "inspector.git.diffPreview.revertHunk", destructive, C::plain, ""},
        {A::openMergeTool, "inspector.git.action.openMergeTool", safe, C::plain, ""},
        {A::runCommand, "", safe, C::plain, ""},
        {A::push, "inspector.git.action.push", safe, C::plain, ""},
        {A::commit, "inspector.git.action.commit", safe, C::plain, ""},
        {A::checkoutBranch, "inspector.git.checkout", safe, C::plain, ""},
        {A::checkoutRecentLocation, "inspector.git.checkout", safe, C::plain, ""},
        {A::moveChanges, "inspector.git.branch.moveWithChanges", safe, C::plain, ""},
        {A::deleteBranch, "inspector.git.branch.delete", destructive, C::plain, ""},
        {A::createBranch, "inspector.git.branch.create.selected", safe, C::plain, ""},
        {A::createBranchWithChanges, "inspector.git.branch.create.withChanges", safe, C::plain, ""},
        {A::createTag, "inspector.git.tag.create.action", safe, C::plain, ""},
        {A::mergeRef, "inspector.git.merge.action", destructive, C::conflictAware,
         "inspector.git.merge.conflict"},
        {A::mergeCurrentBranch, "inspector.git.merge.action", destructive, C::conflictAware,
         "inspector.git.merge.conflict"},
        {A::rebase, "inspector.git.rebase.action", destructive, C::conflictAware,
         "inspector.git.rebase.conflict"},
        {A::cherryPick, "inspector.git.cherryPick.action", destructive, C::conflictAware,
         "inspector.git.cherryPick.conflict"},
        {A::abort, "", destructive, C::plain, ""},
        {A::createStash, "inspector.git.stash.create", safe, C::plain, ""},
        {A::applyStash, "inspector.git.stash.apply", safe, C::plain, ""},
        {A::popStash, "inspector.git.stash.pop", safe, C::plain, ""},
        {A::dropStash, "inspector.git.stash.drop", destructive, C::plain, ""},
    };
    return table;
}

const GitInspectorActionRow& gitInspectorActionRow(GitInspectorAction action) {
    // Bound by reference because the function returns a reference: a row copied in the loop would
    // be gone on return.
    for (const auto& row : gitInspectorActionTable())
        if (row.action == action)
            return row;
    // An action without a row gets the stage row, with its title and plain completion, and nothing
    // reports the miss. Add the row together with the enumerator.
    return gitInspectorActionTable().front();
}

} // namespace corvane
