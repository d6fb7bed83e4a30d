#include "Inspector/InspectorGitWorker.h"

#include "Git/GitSnapshotLoader.h"
#include "Process/ThreadPoolRelease.h"

namespace corvane {

InspectorGitWorker::InspectorGitWorker() : m_pool(new QThreadPool) {
    // A refresh, a replaced one still loading, and an action: more would only queue on the disk.
    m_pool->setMaxThreadCount(4);
    m_pool->setObjectName(QStringLiteral("InspectorGit"));
}

InspectorGitWorker::~InspectorGitWorker() = default;

void InspectorGitWorker::PoolRetirement::operator()(QThreadPool* pool) const {
    // The pool's own destructor would wait for the git still running, and the window's thread with it:
    // every other window would stop answering until a slow hook had ended.
    letThreadPoolGo(pool);
}

QCoro::Task<BridgeGitRepositorySnapshot> InspectorGitWorker::loadSnapshot(QString path, qint64 commitLimit) {
    auto task = run([path, commitLimit] { return loadRepositorySnapshot(path, commitLimit); });
    co_return co_await std::move(task);
}

} // namespace corvane
