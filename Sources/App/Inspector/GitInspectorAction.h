#pragma once

#include "GitPanel/BridgeGitCommandFeedback.h"

#include <QList>
#include <QString>

namespace corvane {

// Every git action of the inspector. Each has one row in `gitInspectorActionTable`.
enum class GitInspectorAction {
    stage,
    unstage,
    discard,
    stageHunk,
    revertHunk,
    openMergeTool,
    runCommand, // fetch or pull from the action bar; the caller gives the title
    push,
    commit,
    checkoutBranch,
    checkoutRecentLocation,
    moveChanges,
    deleteBranch,
    createBranch,
    createBranchWithChanges,
    createTag,
    mergeRef,
    mergeCurrentBranch,
    rebase,
    cherryPick,
    abort, // the title names the state: merge or rebase
    createStash,
    applyStash,
    popStash,
    dropStash,
};

// How an action's outcome becomes the banner's text.
enum class GitCommandCompletion {
    plain,         // git's error text, or success
    conflictAware, // git's error text and, while conflicts remain, the action's conflict text
    discard,       // git's error text and the files that could not be removed
};

struct GitInspectorActionRow {
    GitInspectorAction action;
    // Empty where the caller passes the title (run) or picks it by state (abort).
    const char* titleKey;
    BridgeGitCommandFeedbackTone tone;
    GitCommandCompletion completion;
    // The conflict text of a conflict-aware action.
    const char* conflictKey;
};

const QList<GitInspectorActionRow>& gitInspectorActionTable();
const GitInspectorActionRow& gitInspectorActionRow(GitInspectorAction action);

} // namespace corvane
