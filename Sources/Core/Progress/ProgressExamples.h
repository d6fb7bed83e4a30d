#pragma once

#include "Progress/ProviderOutputCategoryClassifier.h"
#include "Progress/ProviderProgressLocalKNNClassifier.h"

#include <QList>
#include <memory>

namespace corvane {

// The seed merged with the user's traces, with the features of every example built once. Immutable, so
// it may be shared between threads; a new one replaces it when the trace file changes, which keeps the
// cost of classifying one step independent of how many steps a turn has.
class ProgressExamples {
public:
    explicit ProgressExamples(QList<ProviderProgressNormalizedTraceEntry> entries);

    const QList<ProviderProgressNormalizedTraceEntry>& entries() const { return m_entries; }
    const QList<ProviderProgressLocalKNNClassifier::LabeledExample>& familyExamples() const {
        return m_familyExamples;
    }
    const QList<ProviderOutputLabeledExample>& outputExamples() const { return m_outputExamples; }

private:
    QList<ProviderProgressNormalizedTraceEntry> m_entries;
    QList<ProviderProgressLocalKNNClassifier::LabeledExample> m_familyExamples;
    QList<ProviderOutputLabeledExample> m_outputExamples;
};

// The compiled-in seed merged with the trace file, rebuilt only when the trace file has changed.
std::shared_ptr<const ProgressExamples> loadProgressExamples();

} // namespace corvane
