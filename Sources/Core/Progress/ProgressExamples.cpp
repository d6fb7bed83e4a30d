/*
 * Pairs the merged examples with their features and keeps the latest set for reuse. A set stays
 * current as long as the trace store hands out the same list.
 */
#include "Progress/ProgressExamples.h"

#include "Progress/ProgressTraceStore.h"

#include <QMutex>

namespace corvane {

ProgressExamples::ProgressExamples(QList<ProviderProgressNormalizedTraceEntry> entries)
    : m_entries(std::move(entries)),
      m_familyExamples(ProviderProgressLocalKNNClassifier::labeledExamples(m_entries)),
      m_outputExamples(providerOutputLabeledExamples(m_entries)) {}

std::shared_ptr<const ProgressExamples> loadProgressExamples() {
    static QMutex mutex;
    static std::shared_ptr<const QList<ProviderProgressNormalizedTraceEntry>> builtFrom;
    static std::shared_ptr<const ProgressExamples> built;

    const auto traces = loadSharedNormalizedTraceEntries();
    {
        QMutexLocker locker(&mutex);
        // Compares pointers, not contents. `builtFrom` keeps its list alive, so a new list cannot
        // turn up at the old address.
        if (built && builtFrom == traces)
            return built;
    }
    // Built outside the lock: features take a while and other threads may go on with the older set.
    auto examples =
        std::make_shared<const ProgressExamples>(mergeTraceEntries(loadProgressSeedExamples(), *traces));
    QMutexLocker locker(&mutex);
    builtFrom = traces;
    built = examples;
    return built;
}

} // namespace corvane
