#include "Inspector/InspectorGitWorker.h"

#include "Git/GitSnapshotLoader.h"

namespace corvane {

InspectorGitWorker::InspectorGitWorker() {
    // A refresh, a replaced one still loading, and an action: more would only queue on the disk.
    m_pool.setMaxThreadCount(4);
    m_pool.setObjectName(QStringLiteral("InspectorGit"));
}

InspectorGitWorker::~InspectorGitWorker() {
    // A started git always runs to its end; the window waits for it when it closes.
    m_pool.waitForDone();
}

QCoro::Task<BridgeGitRepositorySnapshot> InspectorGitWorker::loadSnapshot(QString path, qint64 commitLimit) {
    auto task = run([path, commitLimit] { return loadRepositorySnapshot(path, commitLimit); });
    co_return co_await std::move(task);
}

} // namespace corvane
