#pragma once

#include "CustomProviders/CustomProviderProbeResult.h"
#include "Vocabulary/AgentProvider.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace corvane {

// A CLI provider the user registered, or one of the built-in agents expressed as a provider.
struct CustomProviderDefinition {
    QUuid id;
    QString name;
    QString command;
    // Set only on the built-in definitions: the agent they stand for.
    std::optional<AgentProvider> builtInAgent;
    std::optional<CustomProviderPreset> detectedPreset;
    QStringList argumentTemplate;
    std::optional<CustomProviderProbeResult> lastProbe;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const CustomProviderDefinition&) const = default;

    // False for the Codex and Claude entries, which their own executors run.
    bool usesCustomExecutor() const;
    // The progress stream the provider is expected to print: codexJSONL, claudeJSONL, or nothing when
    // its lines must be looked at (never `none`).
    std::optional<CustomProviderProgressProtocol> progressProtocolHint() const;

    static std::optional<CustomProviderDefinition> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    // A stored list: an element that does not decode is left out, so one damaged definition does not
    // cost the others.
    static QList<CustomProviderDefinition> listFromJson(const QJsonArray& array);
    static QJsonArray listToJson(const QList<CustomProviderDefinition>& definitions);
};

// The canonical upper-case text of an id, as stored.
QString customProviderIDText(const QUuid& id);

// The name every front gives the agent of a request, with `selected` the selected definition when one is
// found: a CLI the user registered by its own name, a built-in definition by the agent it stands for, and
// without a definition the selected agent.
QString runningAgentName(AgentProvider selectedAgent,
                         const std::optional<CustomProviderDefinition>& selected);

} // namespace corvane
