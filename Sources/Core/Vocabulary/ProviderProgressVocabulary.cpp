/*
 * Holds the fixed table of enumerator and text pairs for each of the four classification enums,
 * and converts in both directions through it. Every toString and its parse function use the same
 * table, so the two directions cannot drift apart. The tables are compile-time constants, so
 * nothing has to be set up before the first call.
 */
#include "Vocabulary/ProviderProgressVocabulary.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {
// These texts are also what stored records carry, for example in the text fields of
// ProviderProgressSurfaceTrace, so changing one here affects how existing data is read. The number
// in the type is the row count: a new enumerator needs a row and a higher number.
constexpr EnumTexts<ProviderProgressInputSource, 3> inputSourceTexts{{{
    {ProviderProgressInputSource::aiPrompt, "aiPrompt"},
    {ProviderProgressInputSource::script, "script"},
    {ProviderProgressInputSource::shell, "shell"},
}}};
constexpr EnumTexts<ProviderProgressObservationSource, 3> observationSourceTexts{{{
    {ProviderProgressObservationSource::providerAdapter, "providerAdapter"},
    {ProviderProgressObservationSource::tuiCLI, "tuiCLI"},
    {ProviderProgressObservationSource::scriptOutput, "scriptOutput"},
}}};
// Some texts occur in more than one vocabulary: "message" is both a family and an output category.
// A raw text does not say which enum it belongs to, so the caller must pick the matching parse
// function.
constexpr EnumTexts<ProviderProgressTrainingFamily, 7> familyTexts{{{
    {ProviderProgressTrainingFamily::message, "message"},
    {ProviderProgressTrainingFamily::status, "status"},
    {ProviderProgressTrainingFamily::workspaceChange, "workspaceChange"},
    {ProviderProgressTrainingFamily::approvalRequest, "approvalRequest"},
    {ProviderProgressTrainingFamily::usage, "usage"},
    {ProviderProgressTrainingFamily::error, "error"},
    {ProviderProgressTrainingFamily::ignore, "ignore"},
}}};
constexpr EnumTexts<ProviderOutputCategory, 6> categoryTexts{{{
    {ProviderOutputCategory::message, "message"},
    {ProviderOutputCategory::fileChange, "fileChange"},
    {ProviderOutputCategory::workInfo, "workInfo"},
    {ProviderOutputCategory::userInputText, "userInputText"},
    {ProviderOutputCategory::userInputChoice, "userInputChoice"},
    {ProviderOutputCategory::systemError, "systemError"},
}}};
} // namespace

QString toString(ProviderProgressInputSource value) {
    return inputSourceTexts.text(value);
}
// The result is optional because raw may come from outside the program, so callers have to decide
// what to do when there is no value.
std::optional<ProviderProgressInputSource> parseProviderProgressInputSource(const QString& raw) {
    return inputSourceTexts.parse(raw);
}
QString toString(ProviderProgressObservationSource value) {
    return observationSourceTexts.text(value);
}
std::optional<ProviderProgressObservationSource> parseProviderProgressObservationSource(const QString& raw) {
    return observationSourceTexts.parse(raw);
}
QString toString(ProviderProgressTrainingFamily value) {
    return familyTexts.text(value);
}
std::optional<ProviderProgressTrainingFamily> parseProviderProgressTrainingFamily(const QString& raw) {
    return familyTexts.parse(raw);
}
QString toString(ProviderOutputCategory value) {
    return categoryTexts.text(value);
}
std::optional<ProviderOutputCategory> parseProviderOutputCategory(const QString& raw) {
    return categoryTexts.parse(raw);
}

} // namespace corvane
