#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// A registered OpenAI-compatible endpoint and the model it serves.
struct LocalLLMModelCatalogEntry {
    QString id;
    QString displayName;
    QString modelID;
    QString summary;
    QString endpointURL;
    std::optional<QString> apiKey;
    QStringList supportedLanguages;

    bool operator==(const LocalLLMModelCatalogEntry&) const = default;

    // Whether a local run of `model` goes to this endpoint: the one match the run and the model picker share.
    bool serves(const QString& model) const { return modelID.compare(model, Qt::CaseInsensitive) == 0; }

    // Every member is required but "apiKey"; a member of the wrong type fails the entry.
    static std::optional<LocalLLMModelCatalogEntry> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

} // namespace corvane
