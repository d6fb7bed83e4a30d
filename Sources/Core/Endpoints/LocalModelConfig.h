#pragma once

#include "Endpoints/LocalLLMModelCatalogEntry.h"
#include "Endpoints/LocalLLMPreset.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace corvane {

// Why a typed endpoint configuration was refused; only the description is shown.
struct LocalModelConfigError {
    enum class Code { endpoint = 1, model = 2, keyOverPlainHTTP = 3 };

    Code code = Code::endpoint;
    QString description;

    bool operator==(const LocalModelConfigError&) const = default;
};

// Reading the configuration a user types to register a local model: "key: value" or "key = value" lines.
namespace LocalModelConfig {

// The full form, in reply to "+ Custom…": endpoint and model required.
std::expected<LocalLLMModelCatalogEntry, LocalModelConfigError> parse(const QString& text);
// A preset's form: the model name (a bare first line will do), the endpoint pre-filled.
std::expected<LocalLLMModelCatalogEntry, LocalModelConfigError> parsePreset(const QString& text,
                                                                            const LocalLLMPreset& preset);

QString configInstructions();
QString presetInstructions(const LocalLLMPreset& preset);

// Lower case, every run of characters that are not letters or digits made one "-", no "-" at either
// end; a random UUID when nothing is left.
QString entrySlug(const QString& text);
// Separated by ",", "|" or "/", first spelling of each language kept; English when none.
QStringList parseLanguages(const std::optional<QString>& value);
// The two texts trimmed, with an empty line between them when both have something.
QString joinSections(const QString& first, const QString& second);

} // namespace LocalModelConfig

} // namespace corvane
