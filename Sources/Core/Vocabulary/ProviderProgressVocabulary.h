#pragma once

#include <QString>
#include <optional>

namespace corvane {

// The fixed vocabularies of provider-progress classification; raw values equal the case names.

// What started the observed work.
enum class ProviderProgressInputSource { aiPrompt, script, shell };
QString toString(ProviderProgressInputSource value);
std::optional<ProviderProgressInputSource> parseProviderProgressInputSource(const QString& raw);

// Where the output was observed.
enum class ProviderProgressObservationSource { providerAdapter, tuiCLI, scriptOutput };
QString toString(ProviderProgressObservationSource value);
std::optional<ProviderProgressObservationSource> parseProviderProgressObservationSource(const QString& raw);

// The progress family the local classifier predicts and a user assigns in trace review.
enum class ProviderProgressTrainingFamily {
    message,
    status,
    workspaceChange,
    approvalRequest,
    usage,
    error,
    ignore
};
QString toString(ProviderProgressTrainingFamily value);
std::optional<ProviderProgressTrainingFamily> parseProviderProgressTrainingFamily(const QString& raw);

// The predicted category of an output.
enum class ProviderOutputCategory {
    message,
    fileChange,
    workInfo,
    userInputText,
    userInputChoice,
    systemError
};
QString toString(ProviderOutputCategory value);
std::optional<ProviderOutputCategory> parseProviderOutputCategory(const QString& raw);

} // namespace corvane
