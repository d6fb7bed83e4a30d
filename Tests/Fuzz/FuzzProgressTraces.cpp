#include "FuzzSupport.h"
#include "Progress/FileChangeExtraction.h"
#include "Progress/ProgressOutputFeatures.h"
#include "Progress/ProviderProgressNormalizedTraceEntry.h"

#include <QJsonDocument>

// A line of the progress trace file, which outside edits may have written, and the agent text it
// carries, which the feature builders and the file-change reader take as it comes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QString text = fuzz::text(data, size);
    (void)progressCueFeatures(QStringLiteral("workInfo"), text);
    (void)outputFeatureVector(text);
    (void)extractFileChangeSummary(text);

    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    const auto entry = ProviderProgressNormalizedTraceEntry::fromJson(document.object());
    if (!entry)
        return 0;
    const auto line = encodeTraceLine(*entry);
    if (!line)
        return 0;
    if (line->count('\n') != 1 || !line->endsWith('\n'))
        fuzz::finding("a trace entry is not written as exactly one line");
    const auto back = ProviderProgressNormalizedTraceEntry::fromJson(QJsonDocument::fromJson(*line).object());
    if (!back || !(*back == *entry))
        fuzz::finding("a decoded trace entry does not decode to itself after it is written");
    return 0;
}
