#include "Endpoints/EndpointsSettings.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Endpoints/LocalModelConfig.h"
#include "FuzzSupport.h"
#include "Platform/InMemorySettingsStore.h"

// The stored local model entries and recent models as a hand edit may leave them, and a typed endpoint
// configuration. An entry the store reads back must still read after a save, and a configuration that
// reads must have a model, an id and a language.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvane;
    const QString text = fuzz::text(data, size);

    InMemorySettingsStore settings;
    EndpointsSettings::localLLMConfiguredModels.write(settings, text);
    EndpointsSettings::localLLMRecentModels.write(settings, text);
    LocalLLMModelStore store(settings);
    const auto entries = store.configuredModels();
    (void)store.recentModels();
    if (!entries.isEmpty()) {
        store.saveConfiguredModel(entries.first());
        if (store.configuredModels().isEmpty())
            fuzz::finding("a stored entry was lost on its way through a save");
    }

    if (const auto entry = LocalModelConfig::parse(text)) {
        if (entry->modelID.trimmed().isEmpty() || entry->id.isEmpty() || entry->supportedLanguages.isEmpty())
            fuzz::finding("a configuration read without a model, an id or a language");
    }
    (void)LocalModelConfig::parsePreset(text, LocalLLMPreset::all().first());
    return 0;
}
