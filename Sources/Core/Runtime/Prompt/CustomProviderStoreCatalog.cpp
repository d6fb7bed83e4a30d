/*
 * Passes the runtime's questions about providers straight to the store and keeps no copy of its
 * own.
 */
#include "Runtime/Prompt/CustomProviderStoreCatalog.h"

#include "CustomProviders/CustomProviderStore.h"

namespace corvane {

void CustomProviderStoreCatalog::reload() {
    m_store.reload();
}

bool CustomProviderStoreCatalog::hasRead() const {
    return m_store.hasRead();
}

bool CustomProviderStoreCatalog::contains(const QUuid& id) const {
    return m_store.provider(id).has_value();
}

// Nothing comes back both for an unknown id and for a definition without a built-in agent;
// contains tells the two apart.
std::optional<AgentProvider> CustomProviderStoreCatalog::builtInAgent(const QUuid& id) const {
    const auto definition = m_store.provider(id);
    return definition ? definition->builtInAgent : std::nullopt;
}

QUuid CustomProviderStoreCatalog::builtInCodexDefinitionID() const {
    return CustomProviderStore::builtInProviderID(AgentProvider::codex);
}

} // namespace corvane
