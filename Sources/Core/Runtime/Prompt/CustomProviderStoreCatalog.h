#pragma once

#include "Runtime/Base/RuntimeServiceInterfaces.h"

namespace corvane {

class CustomProviderStore;

// The runtime's view of a provider store: what the selection checks before every dispatch.
class CustomProviderStoreCatalog : public CustomProviderCatalog {
public:
    explicit CustomProviderStoreCatalog(CustomProviderStore& store) : m_store(store) {}

    void reload() override;
    bool hasRead() const override;
    bool contains(const QUuid& id) const override;
    std::optional<AgentProvider> builtInAgent(const QUuid& id) const override;
    QUuid builtInCodexDefinitionID() const override;

private:
    CustomProviderStore& m_store;
};

} // namespace corvane
