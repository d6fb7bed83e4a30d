#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/BridgeGitPushRequest.h"
#include "Inspector/InspectorPartSupport.h"

#include <QString>

namespace corvane {

class InspectorGitCommandFlow;

// The git tab's actions on branches, tags and history: checkout, create, delete, move changes, push,
// merge, rebase, cherry-pick and abort, with the names typed for a new branch or tag. Each checks what
// it needs and asks where it changes history; git runs through the command flow.
//
// The actions that ask first take their targets by value: the question spins an event loop in which a
// refresh replaces the snapshot, and with it whatever a reference pointed into. Once answered, each acts
// only on a target the new snapshot still holds.
class InspectorGitBranchActions {
public:
    InspectorGitBranchActions(InspectorGitCommandFlow& flow, InspectorProjectSource project,
                              InspectorSnapshotSource snapshot);

    const QString& newBranchName() const { return m_newBranchName; }
    void setNewBranchName(const QString& text) { m_newBranchName = text; }
    const QString& newTagName() const { return m_newTagName; }
    void setNewTagName(const QString& text) { m_newTagName = text; }

    void checkout(const BridgeGitBranch& branch);
    void checkoutRecentLocation(const BridgeGitRecentLocation& location);
    void deleteBranch(BridgeGitBranch branch);
    void createBranch(const QString& startPoint);
    void moveChanges(const BridgeGitBranch& branch);
    void createBranchWithChanges(const BridgeGitBranch& start);
    void createTag(BridgeGitCommit commit);
    void push(const BridgeGitPushRequest& request);
    void mergeRef(BridgeGitRef ref);
    void mergeIntoCurrent(const BridgeGitBranch& branch);
    void mergeCurrentInto(BridgeGitBranch target);
    void rebase(BridgeGitRef ref);
    void cherryPick(BridgeGitCommit commit);
    void abort(BridgeGitRepositoryOperationState state);
    void reset();

private:
    InspectorGitCommandFlow& m_flow;
    InspectorProjectSource m_project;
    InspectorSnapshotSource m_snapshot;
    QString m_newBranchName;
    QString m_newTagName;
};

} // namespace corvane
