#pragma once

#include "Git/BridgeGitRepositorySnapshot.h"
#include "Inspector/InspectorPartSupport.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>

namespace corvane {

class InspectorClock;
class InspectorGitWorker;

// The repository as the git tab shows it: the snapshot, its refreshes and the monitor that refreshes it
// while the tab is in view. Each refresh takes a new generation; only the newest one may deliver its
// snapshot, and only while its project is still the pane's.
class InspectorGitSnapshot : public QObject {
    Q_OBJECT

public:
    enum class RefreshReason { manual, command, monitor };
    Q_ENUM(RefreshReason)

    static constexpr qint64 kHistoryStep = 40;
    static constexpr std::chrono::milliseconds kMonitorInterval{2000};

    struct Sources {
        InspectorProjectSource project;
        // The monitor beats: the git tab is the pane's selected tab and there is a project.
        std::function<bool()> monitorWanted;
        // A monitor beat passes without a refresh: a command runs or a preview is open.
        std::function<bool()> deferMonitor;
    };

    InspectorGitSnapshot(InspectorGitWorker& git, InspectorClock& clock, Sources sources,
                         QObject* parent = nullptr);

    const std::optional<BridgeGitRepositorySnapshot>& snapshot() const { return m_snapshot; }
    // The folder git runs in for the shown snapshot; empty without one.
    QString workTree() const;
    bool isRefreshing() const { return m_isRefreshing; }
    qint64 generation() const { return m_generation; }
    qint64 historyLimit() const { return m_historyLimit; }
    bool hasRefreshTask() const { return m_refreshTask.has_value(); }
    bool hasMonitorTask() const { return m_monitorTask.has_value(); }
    bool canLoadMoreCommits() const;

    void refresh(RefreshReason reason);
    // The one place a snapshot is stored. A command's snapshot is newer than any refresh in flight,
    // which therefore stops.
    void store(BridgeGitRepositorySnapshot snapshot, RefreshReason reason);
    void updateMonitor();
    void stopMonitor();
    // Widens the history by a step and refreshes, unless a refresh runs or fewer commits came than asked.
    void loadMoreHistory();
    // The pane left the view: a refresh under way no longer counts, the monitor stops.
    void cancel();
    // Another project: nothing of the last one's repository is kept.
    void reset();

signals:
    // A refresh brought the snapshot of its generation; the receiver stores it.
    void loaded(const BridgeGitRepositorySnapshot& snapshot, InspectorGitSnapshot::RefreshReason reason);
    void dropped();
    void changed();

private:
    QCoro::Task<> refreshTask(CancellationFlag flag, QString path, qint64 limit, QUuid projectID,
                              qint64 generation, RefreshReason reason);

    InspectorGitWorker& m_git;
    InspectorClock& m_clock;
    Sources m_sources;
    std::optional<BridgeGitRepositorySnapshot> m_snapshot;
    bool m_isRefreshing = false;
    qint64 m_generation = 0;
    qint64 m_historyLimit = kHistoryStep;
    InspectorTaskHandle m_refreshTask;
    InspectorTaskHandle m_monitorTask;
};

} // namespace corvane
