/*
 * Labels a bare text with an output category by comparing it with labelled traces, then lets a
 * confident label change the kind of a progress update. Traces with a known category become
 * feature examples, each example is scored against the text, and nearestNeighborVote picks the
 * label. The resolver then decides which updates the label may move, so a prediction by itself
 * changes nothing.
 */
#include "Progress/ProviderOutputCategoryClassifier.h"

#include "Platform/JsonDecoding.h"
#include "Progress/FileChangeExtraction.h"
#include "Progress/NearestNeighborVote.h"
#include "Progress/ProviderProgressLocalKNNClassifier.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

namespace corvane {

namespace {

using U = ProviderProgressUpdate;

const QString modelName = QStringLiteral("ProviderOutputKNN");

// The reason is what marks a prediction as unusable: the resolver checks it before it looks at the
// category.
ProviderOutputCategoryPrediction unavailable(const char* reason) {
    return ProviderOutputCategoryPrediction{QString(), 0.0, modelName, QString::fromLatin1(reason)};
}

// Unlike the family features, an empty side here means "nothing to compare", not "equal".
double jaccard(const QSet<QString>& a, const QSet<QString>& b) {
    // This also keeps the division below from becoming 0 / 0 when both sets are empty.
    if (a.isEmpty() || b.isEmpty())
        return 0.0;
    const QSet<QString>& smaller = a.size() <= b.size() ? a : b;
    const QSet<QString>& larger = a.size() <= b.size() ? b : a;
    qsizetype common = 0;
    for (const QString& member : smaller)
        common += larger.contains(member) ? 1 : 0;
    // The union is counted, not built: sets of 3 and 4 members that share 2 give 2 / (3 + 4 - 2) =
    // 0.4.
    return double(common) / double(a.size() + b.size() - common);
}

// The weights add up to 1, so the score stays between 0 and 1: a shape overlap of 0.5 and a token
// overlap of 0.25 give 0.34 + 0.08 = 0.42. When either side has no shape the tokens count in full,
// as the weighted sum could then not exceed 0.32.
double similarity(const ProviderOutputFeatureVector& example, const ProviderOutputFeatureVector& query) {
    if (!example.shape.isEmpty() && !query.shape.isEmpty())
        return 0.68 * jaccard(example.shape, query.shape) + 0.32 * jaccard(example.tokens, query.tokens);
    return jaccard(example.tokens, query.tokens);
}

} // namespace

std::optional<ProviderOutputCategoryPrediction>
ProviderOutputCategoryPrediction::fromJson(const QJsonObject& o) {
    using namespace json;
    // Filled member by member and handed out only when every read succeeded. The category is not
    // checked against the vocabulary here; the resolver does that.
    ProviderOutputCategoryPrediction p;
    const bool ok = readText(o, QLatin1String("category"), p.category) &&
                    readDouble(o, QLatin1String("confidence"), p.confidence) &&
                    readText(o, QLatin1String("modelName"), p.modelName) &&
                    readOptionalText(o, QLatin1String("unavailableReason"), p.unavailableReason);
    if (!ok)
        return std::nullopt;
    return p;
}

QJsonObject ProviderOutputCategoryPrediction::toJson() const {
    QJsonObject o{{QStringLiteral("category"), category},
                  {QStringLiteral("confidence"), confidence},
                  {QStringLiteral("modelName"), modelName}};
    json::insertOptional(o, QStringLiteral("unavailableReason"), unavailableReason);
    return o;
}

QList<ProviderOutputLabeledExample>
providerOutputLabeledExamples(const QList<ProviderProgressNormalizedTraceEntry>& entries) {
    QList<ProviderOutputLabeledExample> examples;
    for (const auto& entry : entries)
        if (entry.outputCategory && parseProviderOutputCategory(*entry.outputCategory))
            examples.append({*entry.outputCategory, outputFeatureVector(entry.text)});
    return examples;
}

// Computes the features of all usable entries again on each call; for many texts, build the
// examples once and use the other overload.
ProviderOutputCategoryPrediction
classifyProviderOutputCategory(const QString& text,
                               const QList<ProviderProgressNormalizedTraceEntry>& entries) {
    return classifyProviderOutputCategory(text, providerOutputLabeledExamples(entries));
}

ProviderOutputCategoryPrediction
classifyProviderOutputCategory(const QString& text, const QList<ProviderOutputLabeledExample>& examples) {
    if (examples.isEmpty())
        return unavailable("no output labels");
    const ProviderOutputFeatureVector query = outputFeatureVector(text);
    QList<std::pair<QString, double>> neighbors;
    neighbors.reserve(examples.size());
    // Examples with a similarity of 0 are passed on as well; it is the vote that may find no
    // neighbour.
    for (const ProviderOutputLabeledExample& example : examples)
        neighbors.append({example.category, similarity(example.features, query)});
    const auto verdict = nearestNeighborVote(std::move(neighbors));
    if (!verdict)
        return unavailable("no local neighbor");
    return ProviderOutputCategoryPrediction{verdict->label, verdict->confidence, modelName, std::nullopt};
}

// The guards come first, so the switch sees only updates that may move. A confidence of exactly
// 0.65 is enough, since only lower values are turned away.
ProviderProgressUpdate
resolveProgressUpdateWithOutputCategory(const ProviderProgressUpdate& update,
                                        const std::optional<ProviderOutputCategoryPrediction>& prediction) {
    if (std::holds_alternative<U::FileChange>(update.value) || isToolResult(update) || !prediction ||
        prediction->unavailableReason || prediction->confidence < progressPredictionThreshold)
        return update;
    // What the agent wrote is its own text, whatever a neighbour's words make of it: it is typed by the
    // event that carried it, never by what it says.
    if (std::holds_alternative<U::StreamingResponse>(update.value) ||
        std::holds_alternative<U::AssistantMessage>(update.value) ||
        std::holds_alternative<U::FinalResponse>(update.value))
        return update;
    // The category is plain text and may have been read from JSON, so a word outside the
    // vocabulary has to be expected.
    const auto category = parseProviderOutputCategory(prediction->category);
    if (!category)
        return update;
    const QString text = update.text();
    switch (*category) {
    case ProviderOutputCategory::message:
        if (std::holds_alternative<U::WorkInfo>(update.value) ||
            std::holds_alternative<U::StatusUpdate>(update.value))
            return U{U::AssistantMessage{text}};
        return update;
    case ProviderOutputCategory::fileChange:
        // The category alone cannot make a file change: without a summary extracted from the text
        // there is nothing to put in it, and the update stays as it was.
        if (auto summary = extractFileChangeSummary(text))
            return U{U::FileChange{std::move(*summary)}};
        return update;
    case ProviderOutputCategory::workInfo:
        return U{U::WorkInfo{text}};
    // Both kinds of question end in the same update; which of the two was predicted is not kept.
    case ProviderOutputCategory::userInputText:
    case ProviderOutputCategory::userInputChoice:
        return U{U::UserActionRequired{text}};
    case ProviderOutputCategory::systemError:
        // A usage limit is a failure too, but one the run waits out and resumes after; as a plain
        // error the pause and its reminder would be lost.
        if (std::holds_alternative<U::UsageLimit>(update.value))
            return update;
        return U{U::Error{text}};
    }
    return update;
}

} // namespace corvane
