#include "Inspector/InspectorFilesTree.h"

#include "Inspector/InspectorGitWorker.h"

#include <QPointer>

namespace corvane {

InspectorFilesTree::InspectorFilesTree(InspectorGitWorker& git, InspectorProjectSource project,
                                       QObject* parent)
    : QObject(parent), m_git(git), m_project(std::move(project)) {}

void InspectorFilesTree::refresh() {
    cancelInspectorTask(m_task);
    const auto project = m_project();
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
    // Only the newest refresh of the project still shown may store its tree: each refresh cancels the one
    // before it, and the project is compared once the load is back.
    auto task = [](QPointer<InspectorFilesTree> self, InspectorGitWorker& git, CancellationFlag flag,
                   QString path, QUuid projectID) -> QCoro::Task<> {
        auto load = git.run([path] { return loadFileTree(path); });
        QList<BridgeInspectorFileNode> items = co_await std::move(load);
        if (!self || flag.isCancelled())
            co_return;
        const auto current = self->m_project();
        if (!current || current->id != projectID || current->path != path)
            co_return;
        self->m_items = std::move(items);
        ++self->m_revision;
        emit self->changed();
    }(this, m_git, flag, project->path, project->id);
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

void InspectorFilesTree::cancel() {
    cancelInspectorTask(m_task);
}

void InspectorFilesTree::reset() {
    cancel();
    m_expandedIDs.clear();
}

} // namespace corvane
