/*
 * Builds the command features for six slots and hands them to a registry. Registration walks the
 * slot numbers upwards and asks the factory for each one, so the slot number alone sets the order.
 */
#include "Runtime/FeatureRegistration.h"

#include "Commands/AgentSettingsFeature.h"
#include "Commands/CommandRegistry.h"
#include "Commands/HelpFeature.h"
#include "Commands/ProviderFeature.h"
#include "Commands/SetModelFeature.h"
#include "Commands/SetReasoningFeature.h"
#include "Commands/SetSandboxFeature.h"

namespace corvane {

std::shared_ptr<BridgeFeature> makeFeature(FeatureSlot slot) {
    switch (slot) {
    case FeatureSlot::help:
        return std::make_shared<HelpFeature>();
    case FeatureSlot::setSandbox:
        return std::make_shared<SetSandboxFeature>();
    case FeatureSlot::provider:
        return std::make_shared<ProviderFeature>();
    case FeatureSlot::setModel:
        return std::make_shared<SetModelFeature>();
    case FeatureSlot::setReasoning:
        return std::make_shared<SetReasoningFeature>();
    case FeatureSlot::agentSettings:
        return std::make_shared<AgentSettingsFeature>();
    // Null tells the registering loop that this slot has no feature here.
    default:
        return nullptr;
    }
}

void registerCommandFeatures(CommandRegistry& registry) {
    // Empty slots are skipped without a gap marker, and the features after them keep their
    // relative order.
    for (std::size_t index = 0; index < featureSlotCount; ++index)
        if (auto feature = makeFeature(FeatureSlot(index)))
            registry.registerFeature(std::move(feature));
}

} // namespace corvane
