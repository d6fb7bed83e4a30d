#pragma once

#include "CustomProviders/CustomProviderDefinition.h"
#include "Vocabulary/AgentProvider.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <optional>

namespace corvane {

// Up to three "<command line>: <summary>" lines of the failed attempts (else of the first ones), or the
// advice to probe again.
QString probeAttemptsSummary(const std::optional<CustomProviderProbeResult>& probe);

enum class CustomProviderStoreError { notFound, invalidCommand };
QString description(CustomProviderStoreError error);

// The provider definitions: the built-in agents' first, then the user's that do not collide with them.
// Main thread only.
class CustomProviderStore {
public:
    CustomProviderStore();

    const QList<CustomProviderDefinition>& providers() const { return m_providers; }
    std::optional<CustomProviderDefinition> provider(const QUuid& id) const;
    // Replaces the user's definitions; one whose id a built-in or an earlier definition has is left out.
    void setStoredDefinitions(const QList<CustomProviderDefinition>& definitions);

    // Writes a probe's findings into the user's definition with the definition's id.
    std::expected<CustomProviderDefinition, CustomProviderStoreError>
    recordProbeResult(const CustomProviderProbeResult& result, const CustomProviderDefinition& definition);

    // The built-in agents' definitions and their fixed ids.
    static const QList<CustomProviderDefinition>& builtInProviderDefinitions();
    static QUuid builtInProviderID(AgentProvider agent);

private:
    QList<CustomProviderDefinition> m_providers;
};

} // namespace corvane
