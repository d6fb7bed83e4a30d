#include "Inspector/InspectorFilesTree.h"

#include "Inspector/InspectorClock.h"
#include "Inspector/InspectorGitWorker.h"

#include <QPointer>

namespace corvane {

InspectorFilesTree::InspectorFilesTree(InspectorGitWorker& git, InspectorClock& clock, Sources sources,
                                       QObject* parent)
    : QObject(parent), m_git(git), m_clock(clock), m_sources(std::move(sources)) {}

void InspectorFilesTree::refresh() {
    load(false);
}

// A quiet load is the monitor's: it leaves a load under way alone, and its tree replaces the shown one
// only when something differs, so the rows are not made again every beat.
void InspectorFilesTree::load(bool quiet) {
    if (quiet && m_task)
        return;
    cancelInspectorTask(m_task);
    const auto project = m_sources.project();
    // The tree of another folder never stands under this project's name, not even while the new one
    // loads: a click on it would open a file of the project left behind.
    const bool foreign = !m_items.isEmpty() && (!project || m_items.front().rootPath != project->path);
    if (foreign || !project) {
        m_items.clear();
        ++m_revision;
        emit changed();
    }
    if (!project)
        return;
    CancellationFlag flag;
    m_task = flag;
    // Only the newest load of the project still shown may store its tree: each load cancels the one
    // before it, and the project is compared once the load is back.
    auto loading = m_git.run([path = project->path] { return loadFileTree(path); });
    auto task = [](QPointer<InspectorFilesTree> self, QCoro::Task<QList<BridgeInspectorFileNode>> load,
                   CancellationFlag flag, QString path, QUuid projectID, bool quiet) -> QCoro::Task<> {
        QList<BridgeInspectorFileNode> items = co_await std::move(load);
        if (!self || flag.isCancelled())
            co_return;
        self->m_task.reset();
        const auto current = self->m_sources.project();
        if (!current || current->id != projectID || current->path != path)
            co_return;
        if (quiet && items == self->m_items)
            co_return;
        self->m_items = std::move(items);
        ++self->m_revision;
        emit self->changed();
    }(this, std::move(loading), flag, project->path, project->id, quiet);
    Q_UNUSED(task);
}

void InspectorFilesTree::setExpanded(const QString& id, bool expanded) {
    if (m_expandedIDs.contains(id) == expanded)
        return;
    if (expanded)
        m_expandedIDs.insert(id);
    else
        m_expandedIDs.remove(id);
    emit changed();
}

void InspectorFilesTree::updateMonitor() {
    if (!m_sources.monitorWanted()) {
        cancelInspectorTask(m_monitorTask);
        return;
    }
    keepInspectorMonitor(m_monitorTask, this, m_clock, kMonitorInterval, [this] {
        if (m_sources.monitorWanted())
            load(true);
    });
}

void InspectorFilesTree::cancel() {
    cancelInspectorTask(m_task);
    cancelInspectorTask(m_monitorTask);
}

void InspectorFilesTree::reset() {
    cancelInspectorTask(m_task);
    m_expandedIDs.clear();
}

} // namespace corvane
