#pragma once

#include "CustomProviders/CustomProviderDefinition.h"
#include "Runtime/Prompt/ProviderDispatch.h"

#include <QUuid>
#include <functional>
#include <optional>

namespace corvane {

class CustomProviderExecutor;

// Registered CLI providers as the dispatch's custom entry: the selected definition is looked up when the
// prompt runs, and one that stands for Codex or Claude is never run here. No thread is resumed: every
// dispatch starts a fresh conversation.
ProviderDispatch::CustomRunner
customProviderRunner(CustomProviderExecutor& executor,
                     std::function<std::optional<CustomProviderDefinition>(const QUuid&)> definition);

} // namespace corvane
