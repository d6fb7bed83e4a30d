#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Inspector/InspectorPartSupport.h"

#include <QList>
#include <QString>

namespace corvane {

class InspectorDesktopServices;
class InspectorGitCommandFlow;
enum class GitInspectorAction;

// The git tab's actions on changed files: stage, unstage, discard, hunks, the merge tool, opening and
// revealing them, and the commit with its message. Each checks what it needs and asks where it destroys
// work; git runs through the command flow.
//
// The actions that ask first take their targets by value: the question spins an event loop in which a
// refresh replaces the snapshot, and with it whatever a reference pointed into. Once answered, each acts
// only on a target the new snapshot still holds.
class InspectorGitChangeActions {
public:
    InspectorGitChangeActions(InspectorGitCommandFlow& flow, InspectorDesktopServices& desktop,
                              InspectorProjectSource project, InspectorSnapshotSource snapshot);

    const QString& commitMessage() const { return m_commitMessage; }
    void setCommitMessage(const QString& text) { m_commitMessage = text; }

    void stage(const QList<BridgeGitScopedChange>& changes);
    void unstage(const QList<BridgeGitScopedChange>& changes);
    void discard(QList<BridgeGitScopedChange> changes);
    void openMergeTool(const QList<BridgeGitScopedChange>& changes);
    void open(const QList<BridgeGitScopedChange>& changes);
    void reveal(const QList<BridgeGitScopedChange>& changes);
    void stageHunk(const BridgeGitScopedChange& change, const QByteArray& patch);
    void revertHunk(const BridgeGitScopedChange& change, const QByteArray& patch);
    void commit(const QString& message);
    void reset();

private:
    bool hasRepository() const;
    // Drops the paths git cannot be handed back, naming each in `leftOut`; false when none is left.
    bool keepReadablePaths(QStringList& paths, QStringList& leftOut, GitInspectorAction action);
    // Open and reveal run no git: what they leave out is told at once.
    void tellLeftOut(const QList<BridgeGitScopedChange>& changes);

    InspectorGitCommandFlow& m_flow;
    InspectorDesktopServices& m_desktop;
    InspectorProjectSource m_project;
    InspectorSnapshotSource m_snapshot;
    QString m_commitMessage;
};

} // namespace corvane
