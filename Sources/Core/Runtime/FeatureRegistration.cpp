#include "Runtime/FeatureRegistration.h"

#include "Commands/CancelFeature.h"
#include "Commands/ChatInfoFeature.h"
#include "Commands/CommandRegistry.h"
#include "Commands/HelpFeature.h"

namespace corvane {

std::shared_ptr<BridgeFeature> makeFeature(FeatureSlot slot) {
    switch (slot) {
    case FeatureSlot::help:
        return std::make_shared<HelpFeature>();
    case FeatureSlot::cancel:
        return std::make_shared<CancelFeature>();
    case FeatureSlot::chatInfo:
        return std::make_shared<ChatInfoFeature>();
    default:
        return nullptr;
    }
}

void registerCommandFeatures(CommandRegistry& registry) {
    for (std::size_t index = 0; index < featureSlotCount; ++index)
        if (auto feature = makeFeature(FeatureSlot(index)))
            registry.registerFeature(std::move(feature));
}

} // namespace corvane
