/*
 * Predicts a training family for a progress update from labelled traces and applies a confident
 * prediction to it. Update and examples are reduced to cue features made from a kind word and a
 * text, compared by the overlap of these sets and put to a vote. The resolver then re-files the
 * update, leaves it alone or drops it, depending on the family and on the kind the update already
 * has.
 */
#include "Progress/ProviderProgressLocalKNNClassifier.h"

#include "Progress/NearestNeighborVote.h"
#include "Progress/ProgressOutputFeatures.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

namespace corvane {

namespace {

using U = ProviderProgressUpdate;

const QString modelName = QStringLiteral("ProviderProgressLocalKNN");

// Family and model name stay empty; the reason alone makes the resolver pass over the prediction.
ProviderProgressMLPrediction unavailable(const char* reason) {
    return ProviderProgressMLPrediction{QString(), 0.0, std::nullopt, QString::fromLatin1(reason)};
}

// Shared members divided by the size of the union: sets of 2 and 3 members that share 1 give 1 / 4
// = 0.25. Two empty sets score 0, which avoids 0 / 0.
double jaccard(const QSet<QString>& a, const QSet<QString>& b) {
    const QSet<QString>& smaller = a.size() <= b.size() ? a : b;
    const QSet<QString>& larger = a.size() <= b.size() ? b : a;
    qsizetype common = 0;
    for (const QString& member : smaller)
        common += larger.contains(member) ? 1 : 0;
    const qsizetype united = a.size() + b.size() - common;
    return united == 0 ? 0.0 : double(common) / double(united);
}

template <typename Case> bool holds(const U& update) {
    return std::holds_alternative<Case>(update.value);
}

bool isWorkOrStatus(const U& update) {
    return holds<U::WorkInfo>(update) || holds<U::StatusUpdate>(update);
}

// workInfo and statusUpdate: the steps a family may re-file as a question or an error. What the agent wrote
// (streamed text, its messages, its answer) is its own text whatever its words say: a note "Running npm
// test now." is no work line.
bool isReportedStep(const U& update) {
    return isWorkOrStatus(update);
}

} // namespace

// This word takes the place in the query that originalKind takes in an example, so both must come
// from the same vocabulary to match.
QString progressSurfaceKindWord(const ProviderProgressUpdate& update) {
    return toString(update.eventKind());
}

QList<ProviderProgressLocalKNNClassifier::LabeledExample> ProviderProgressLocalKNNClassifier::labeledExamples(
    const QList<ProviderProgressNormalizedTraceEntry>& entries) {
    QList<LabeledExample> examples;
    // The features use originalKind; a resolvedKind stored with the entry plays no part.
    for (const auto& entry : entries)
        if (entry.trainingFamily && parseProviderProgressTrainingFamily(*entry.trainingFamily))
            examples.append({*entry.trainingFamily, progressCueFeatures(entry.originalKind, entry.text)});
    return examples;
}

ProviderProgressMLPrediction
ProviderProgressLocalKNNClassifier::classify(const ProviderProgressUpdate& update,
                                             const QList<ProviderProgressNormalizedTraceEntry>& entries) {
    return classify(update, labeledExamples(entries));
}

ProviderProgressMLPrediction
ProviderProgressLocalKNNClassifier::classify(const ProviderProgressUpdate& update,
                                             const QList<LabeledExample>& examples) {
    if (examples.isEmpty())
        return unavailable("no local labels");
    const QSet<QString> query = progressCueFeatures(progressSurfaceKindWord(update), update.text());
    QList<std::pair<QString, double>> neighbors;
    neighbors.reserve(examples.size());
    for (const LabeledExample& example : examples)
        neighbors.append({example.family, jaccard(example.features, query)});
    const auto verdict = nearestNeighborVote(std::move(neighbors));
    if (!verdict)
        return unavailable("no local neighbor");
    return ProviderProgressMLPrediction{verdict->label, verdict->confidence, modelName, std::nullopt};
}

// An empty result means "drop this step", not a failure, and only the ignore family gives it. An
// unusable prediction or an unknown family returns the update itself.
std::optional<ProviderProgressUpdate>
resolveProgressUpdateWithFamily(const ProviderProgressUpdate& update,
                                const std::optional<ProviderProgressMLPrediction>& prediction) {
    if (!prediction || prediction->unavailableReason ||
        prediction->confidence < progressPredictionThreshold || isToolResult(update))
        return update;
    const auto family = parseProviderProgressTrainingFamily(prediction->family);
    if (!family)
        return update;
    // The text of a file change is left empty here, so the ignore case needs this flag: otherwise
    // each file change would look like a blank step and be dropped.
    const bool isFileChange = holds<U::FileChange>(update);
    const QString text = isFileChange ? QString() : update.text();
    switch (*family) {
    case ProviderProgressTrainingFamily::message:
        return isWorkOrStatus(update) ? U{U::AssistantMessage{text}} : update;
    case ProviderProgressTrainingFamily::status:
        // Since a status update is returned as it is, only work info is converted here.
        return isReportedStep(update) && !holds<U::StatusUpdate>(update) ? U{U::StatusUpdate{text}} : update;
    case ProviderProgressTrainingFamily::workspaceChange:
        // A FileChange needs a summary, which the family does not supply, so the kind cannot be
        // changed on its word.
        return update;
    case ProviderProgressTrainingFamily::approvalRequest:
        return isReportedStep(update) ? U{U::UserActionRequired{text}} : update;
    case ProviderProgressTrainingFamily::usage:
        // A usage limit is the agent's own report of it, never a step's words that read like one ("429
        // rate limit, try again later" in a command's output): the step keeps its kind.
        return update;
    case ProviderProgressTrainingFamily::error:
        return isReportedStep(update) ? U{U::Error{text}} : update;
    case ProviderProgressTrainingFamily::ignore:
        // Work and status lines are dropped whatever they say. Other kinds go only when their text
        // is blank, so an error with a message survives a wrong "ignore".
        if (isWorkOrStatus(update))
            return std::nullopt;
        if (!isFileChange && text.trimmed().isEmpty())
            return std::nullopt;
        return update;
    }
    return update;
}

} // namespace corvane
