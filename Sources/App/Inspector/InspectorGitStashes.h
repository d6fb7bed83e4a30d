#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Git/BridgeGitStashDetail.h"
#include "Inspector/GitInspectorAction.h"
#include "Inspector/InspectorPartSupport.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace corvane {

class InspectorGitCommandFlow;
class InspectorGitWorker;

// The git tab's stashes: which one is selected, the files and patch of the one inspected, the message
// of the next stash, and the stash actions, which run through the command flow.
class InspectorGitStashes : public QObject {
    Q_OBJECT

public:
    InspectorGitStashes(InspectorGitWorker& git, InspectorGitCommandFlow& flow,
                        InspectorProjectSource project, InspectorSnapshotSource snapshot,
                        QObject* parent = nullptr);

    const std::optional<QString>& selectedID() const { return m_selectedID; }
    void setSelectedID(const std::optional<QString>& refName) { m_selectedID = refName; }
    const std::optional<BridgeGitStashDetail>& detail() const { return m_detail; }
    const std::optional<QString>& detailError() const { return m_detailError; }
    bool isDetailLoading() const { return m_isDetailLoading; }
    const QString& message() const { return m_message; }
    // The failure of the last stash action, while the banner still tells of it; another action's failure
    // is not the card's to show.
    std::optional<QString> commandError() const;
    void setMessage(const QString& text) { m_message = text; }

    // Another stash than the selected one leaves no detail behind.
    void select(const BridgeGitStashEntry& entry);
    void inspect(const BridgeGitStashEntry& entry);
    void loadDetail(const BridgeGitStashEntry& entry);
    void clearDetail();

    // Stashes `targets`, the changes the selection picks.
    void create(const QList<BridgeGitScopedChange>& targets);
    void apply(const BridgeGitStashEntry& entry);
    void pop(const BridgeGitStashEntry& entry);
    void drop(BridgeGitStashEntry entry);

    void followSnapshot(const BridgeGitRepositorySnapshot& snapshot);
    void cancel();
    void reset();

signals:
    void changed();
    void dropped();

private:
    void runStashCommand(GitInspectorAction action, const BridgeGitStashEntry& entry,
                         BridgeGitOperation operation, bool keepsSelection);
    QCoro::Task<> detailTask(CancellationFlag flag, QUuid projectID, QString workTree,
                             BridgeGitStashEntry entry);

    InspectorGitWorker& m_git;
    InspectorGitCommandFlow& m_flow;
    InspectorProjectSource m_project;
    InspectorSnapshotSource m_snapshot;
    std::optional<QString> m_selectedID;
    std::optional<BridgeGitStashDetail> m_detail;
    std::optional<QString> m_detailError;
    bool m_isDetailLoading = false;
    QString m_detailCommitID; // the stash the detail shows or loads
    QString m_message;
    InspectorTaskHandle m_detailTask;
};

} // namespace corvane
