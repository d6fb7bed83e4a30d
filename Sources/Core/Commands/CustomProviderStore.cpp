/*
 * Keeps the list of providers in memory, with the built-in definitions at the front and the
 * registered ones behind them. The constructor and setStoredDefinitions establish that order, and
 * recordProbeResult relies on it to leave the built-in entries untouched. Lookups hand out copies,
 * so callers never hold a reference into the list.
 */
#include "Commands/CustomProviderStore.h"

#include "CustomProviders/KnownAdapterTemplates.h"

#include <algorithm>

namespace corvane {

QString probeAttemptsSummary(const std::optional<CustomProviderProbeResult>& probe) {
    if (!probe || probe->attempts.isEmpty())
        return QStringLiteral("Run the provider probe again after updating the command.");
    QList<CustomProviderProbeAttempt> chosen;
    for (const auto& attempt : probe->attempts)
        if (!attempt.succeeded)
            chosen.append(attempt);
    if (chosen.isEmpty())
        chosen = probe->attempts;
    QStringList lines;
    for (const auto& attempt : chosen.first(std::min<qsizetype>(3, chosen.size())))
        lines.append(attempt.commandLine + QStringLiteral(": ") + attempt.summary);
    return lines.join(QLatin1Char('\n'));
}

QString description(CustomProviderStoreError error) {
    switch (error) {
    case CustomProviderStoreError::notFound:
        return QStringLiteral("Provider not found.");
    case CustomProviderStoreError::invalidCommand:
        return QStringLiteral("Provider command is empty.");
    }
    return {};
}

QUuid CustomProviderStore::builtInProviderID(AgentProvider agent) {
    return KnownAdapterTemplates::installed().builtInProviderID(agent);
}

// The list is made on the first call and kept until the program ends, so the returned reference
// stays valid and its size does not change between calls.
const QList<CustomProviderDefinition>& CustomProviderStore::builtInProviderDefinitions() {
    // The agents the bridge drives itself, from the templates installed with the program.
    static const QList<CustomProviderDefinition> definitions =
        KnownAdapterTemplates::installed().builtInProviderDefinitions();
    return definitions;
}

CustomProviderStore::CustomProviderStore() : m_providers(builtInProviderDefinitions()) {}

std::optional<CustomProviderDefinition> CustomProviderStore::provider(const QUuid& id) const {
    const auto found =
        std::find_if(m_providers.begin(), m_providers.end(),
                     [&](const CustomProviderDefinition& definition) { return definition.id == id; });
    if (found == m_providers.end())
        return std::nullopt;
    return *found;
}

// Replaces the list instead of adding to it, so repeated loads do not pile up.
void CustomProviderStore::setStoredDefinitions(const QList<CustomProviderDefinition>& definitions) {
    m_providers = builtInProviderDefinitions();
    for (const auto& definition : definitions)
        if (!provider(definition.id))
            m_providers.append(definition);
}

// Only the ID of the definition passed in is used; the values kept come from the stored entry and
// the result. Both checks come before the first assignment, so a failure changes nothing.
std::expected<CustomProviderDefinition, CustomProviderStoreError>
CustomProviderStore::recordProbeResult(const CustomProviderProbeResult& result,
                                       const CustomProviderDefinition& definition) {
    const qsizetype builtIns = builtInProviderDefinitions().size();
    // The search starts behind the built-in entries, so the ID of a built-in provider ends in
    // notFound.
    const auto found =
        std::find_if(m_providers.begin() + builtIns, m_providers.end(),
                     [&](const CustomProviderDefinition& stored) { return stored.id == definition.id; });
    if (found == m_providers.end())
        return std::unexpected(CustomProviderStoreError::notFound);
    // A result without a command keeps the stored one, while a blank command in the result is an
    // error and not a reason to fall back.
    const QString command = result.command ? result.command->trimmed() : found->command;
    if (command.trimmed().isEmpty())
        return std::unexpected(CustomProviderStoreError::invalidCommand);
    found->command = command;
    // Assigned even when the probe found nothing, so a failed probe clears a preset detected
    // earlier.
    found->detectedPreset = result.detectedPreset;
    found->argumentTemplate = result.argumentTemplate;
    found->lastProbe = result;
    found->updatedAt = QDateTime::currentDateTimeUtc();
    return *found;
}

} // namespace corvane
