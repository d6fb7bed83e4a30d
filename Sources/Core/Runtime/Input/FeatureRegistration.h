#pragma once

#include <array>
#include <memory>

namespace corvane {

class BridgeFeature;
class CommandRegistry;

// Every chat command feature has a fixed place in the registry: the first feature that claims an input and
// answers it wins, so the order decides between features that claim the same input. The 33 places, in
// order; a feature not built yet keeps its place empty and joins there when it lands.
enum class FeatureSlot {
    help,                          // /help
    status,                        // /status
    telegramSettings,              // /telegram and its buttons, pending setting values
    usage,                         // /usage
    cancel,                        // /cancel
    chatInfo,                      // /chat_info
    markdownPreview,               // /md_preview
    setSandbox,                    // /set_sandbox and its buttons
    provider,                      // /provider, /providers and their buttons
    profile,                       // /profile and its buttons
    projects,                      // /projects, /project_use and their buttons
    scripts,                       // /scripts, /commands and their buttons
    localModels,                   // local endpoint buttons, pending endpoint settings
    memory,                        // /memory and its buttons
    setModel,                      // /set_model, model buttons, a typed model id
    setReasoning,                  // /reasoning and its buttons
    agentSettings,                 // /agent_settings and the agent hub buttons
    dismissInlineKeyboard,         // "ui:cancel"
    executionCancel,               // the stop button of a running prompt
    codexUpdate,                   // the Codex CLI update buttons
    appUpdate,                     // /update and its buttons
    buildDataCleanup,              // /clean_build_data and its buttons (keeps per-chat state)
    run,                           // /run, a typed command line
    taskPlan,                      // /task_plan, /task_plan_prompt, /task_plan_resume, pending items
    ask,                           // plain text prompts, a pending prompt
    executionRetryDanger,          // retry without sandbox
    approvalResponse,              // an agent's approval buttons
    providerProgressInputResponse, // choices offered by an agent's progress output
    scriptRun,                     // custom script commands and their buttons
    statusPanel,                   // the status panel buttons
    projectAdd,                    // /project_add, pending project path and name
    customProvider,                // custom CLI providers, pending definition fields
    customCommandAdd,              // custom command registration dialogue (keeps per-chat state)
};
inline constexpr std::size_t featureSlotCount = 33;

// The feature built for a slot, or null while that feature is not part of the build.
std::shared_ptr<BridgeFeature> makeFeature(FeatureSlot slot);

// Registers every built feature in slot order; done once per runtime.
void registerCommandFeatures(CommandRegistry& registry);

} // namespace corvane
