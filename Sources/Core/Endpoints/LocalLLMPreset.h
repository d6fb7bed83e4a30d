#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// A known local server whose endpoint a registration pre-fills.
struct LocalLLMPreset {
    QString id;
    QString displayName;
    QString endpointURL;
    QString modelHint;
    bool requiresAPIKey = false;

    bool operator==(const LocalLLMPreset&) const = default;

    // The fixed table, in the order the catalogue panel shows it.
    static const QList<LocalLLMPreset>& all();
    // Exact, case-sensitive id match.
    static std::optional<LocalLLMPreset> preset(const QString& id);
};

} // namespace corvane
