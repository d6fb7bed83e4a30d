/*
 * Loads the git snapshot through the worker and announces it by signal: refresh starts a
 * coroutine, the coroutine emits loaded, and the receiver hands the result back through store. A
 * result counts only while its cancellation flag, its project and its generation still match. The
 * monitor repeats the refresh while its source wants it, and loadMoreHistory repeats it with a
 * larger commit limit.
 */
#include "Inspector/InspectorGitSnapshot.h"

#include "Inspector/InspectorClock.h"
#include "Inspector/InspectorGitWorker.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

InspectorGitSnapshot::InspectorGitSnapshot(InspectorGitWorker& git, InspectorClock& clock, Sources sources,
                                           QObject* parent)
    : QObject(parent), m_git(git), m_clock(clock), m_sources(std::move(sources)) {}

QString InspectorGitSnapshot::workTree() const {
    if (!m_snapshot)
        return {};
    return m_snapshot->gitRoot();
}

// With a limit of 40, 40 stored commits mean there may be more, while 39 mean the history has
// ended.
bool InspectorGitSnapshot::canLoadMoreCommits() const {
    return m_snapshot && m_snapshot->commits.size() >= m_historyLimit;
}

// ---- Refresh

void InspectorGitSnapshot::refresh(RefreshReason reason) {
    // A beat also gives way to a refresh in the slot, so a load slower than the interval is not
    // cut off and restarted by each beat.
    if (reason == RefreshReason::monitor && (m_sources.deferMonitor() || m_refreshTask))
        return;
    cancelInspectorTask(m_refreshTask);
    m_generation += 1;
    const qint64 generation = m_generation;
    const auto project = m_sources.project();
    if (!project) {
        m_snapshot.reset();
        m_isRefreshing = false;
        emit changed();
        return;
    }
    if (reason != RefreshReason::monitor)
        m_isRefreshing = true;
    CancellationFlag flag;
    m_refreshTask = flag;
    auto task = refreshTask(flag, project->path, m_historyLimit, project->id, generation, reason);
    Q_UNUSED(task);
    emit changed();
}

QCoro::Task<> InspectorGitSnapshot::refreshTask(CancellationFlag flag, QString path, qint64 limit,
                                                QUuid projectID, qint64 generation, RefreshReason reason) {
    // The object may be destroyed while git runs, so no member is touched after the await until
    // this pointer has been checked.
    QPointer<InspectorGitSnapshot> self(this);
    auto load = m_git.loadSnapshot(path, limit);
    const auto snapshot = co_await std::move(load);
    if (!self)
        co_return;
    const auto project = m_sources.project();
    const bool current = !flag.isCancelled() && project && project->id == projectID && project->path == path;
    const bool owner = m_generation == generation;
    if (current && owner) {
        emit loaded(snapshot, reason);
    } else {
        logDroppedInspectorResult("refresh", project);
        emit dropped();
    }
    // The receiver of `loaded` may have started a newer refresh, which owns the state from then on.
    if (self && m_generation == generation) {
        if (reason != RefreshReason::monitor)
            m_isRefreshing = false;
        m_refreshTask.reset();
        emit changed();
    }
}

void InspectorGitSnapshot::store(BridgeGitRepositorySnapshot snapshot, RefreshReason reason) {
    // The generation stays as it is: the stopped refresh still owns it and clears the loading
    // state itself when it returns.
    if (reason == RefreshReason::command)
        cancelInspectorTask(m_refreshTask);
    m_snapshot = std::move(snapshot);
}

// ---- Monitor

void InspectorGitSnapshot::updateMonitor() {
    if (!m_sources.monitorWanted()) {
        stopMonitor();
        return;
    }
    keepInspectorMonitor(m_monitorTask, this, m_clock, kMonitorInterval, [this] {
        if (m_sources.monitorWanted())
            refresh(RefreshReason::monitor);
    });
}

void InspectorGitSnapshot::stopMonitor() {
    cancelInspectorTask(m_monitorTask);
}

void InspectorGitSnapshot::loadMoreHistory() {
    if (m_refreshTask || !m_snapshot)
        return;
    // With a limit of 40 and 100 commits stored, the next limit is 140.
    const qint64 loaded = m_snapshot->commits.size();
    if (loaded < m_historyLimit)
        return;
    // After an action's reload more commits may be shown than the limit asks for: widen from what is
    // shown, so the history never gets shorter.
    m_historyLimit = std::max(m_historyLimit, loaded) + kHistoryStep;
    refresh(RefreshReason::manual);
}

void InspectorGitSnapshot::cancel() {
    cancelInspectorTask(m_refreshTask);
    m_generation += 1;
    m_isRefreshing = false;
    stopMonitor();
}

void InspectorGitSnapshot::reset() {
    // Unlike cancel, this leaves the monitor running.
    cancelInspectorTask(m_refreshTask);
    m_generation += 1;
    m_snapshot.reset();
    m_isRefreshing = false;
    m_historyLimit = kHistoryStep;
}

} // namespace corvane
