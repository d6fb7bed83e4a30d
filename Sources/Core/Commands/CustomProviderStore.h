#pragma once

#include "Vocabulary/AgentProvider.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <expected>
#include <optional>

namespace corvane {

// A titled prompt that asks an agent to show or change settings only it manages.
struct AgentSettingsCommandSpec {
    QString id;
    QString title;
    QString prompt;

    bool operator==(const AgentSettingsCommandSpec&) const = default;
};

// How a probe learned to drive a provider; only its settings commands matter to the chat commands.
struct CustomProviderAdapterSpec {
    QList<AgentSettingsCommandSpec> settingsCommands;

    bool operator==(const CustomProviderAdapterSpec&) const = default;
};

struct CustomProviderProbeAttempt {
    QString commandLine;
    bool succeeded = false;
    QString summary;

    bool operator==(const CustomProviderProbeAttempt&) const = default;
};

struct CustomProviderProbeResult {
    QString status;
    std::optional<QString> command;
    std::optional<QString> detectedPreset;
    QStringList argumentTemplate;
    std::optional<CustomProviderAdapterSpec> adapterSpec;
    QList<CustomProviderProbeAttempt> attempts;
    QDateTime probedAt;

    bool operator==(const CustomProviderProbeResult&) const = default;
};

// A CLI provider the user registered, or one of the built-in agents' definitions.
struct CustomProviderDefinition {
    QUuid id;
    QString name;
    QString command;
    std::optional<AgentProvider> builtInAgent;
    std::optional<QString> detectedPreset;
    QStringList argumentTemplate;
    std::optional<CustomProviderProbeResult> lastProbe;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const CustomProviderDefinition&) const = default;
};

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
