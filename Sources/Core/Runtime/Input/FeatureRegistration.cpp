/*
 * Maps each slot of the chat's command features to a new feature object and fills a registry with
 * them. The switch decides only what is built; the order of registration comes from the slot's
 * number, as the loop counts from 0 up to the slot count. The build data feature is the one that
 * needs parts handed to it, so a helper of its own assembles it.
 */
#include "Runtime/Input/FeatureRegistration.h"

#include "BuildData/XcodeBuildDataCleaner.h"
#include "Commands/AgentSettingsFeature.h"
#include "Commands/AppUpdateFeature.h"
#include "Commands/ApprovalResponseFeature.h"
#include "Commands/AskFeature.h"
#include "Commands/BuildDataCleanupFeature.h"
#include "Commands/CancelFeature.h"
#include "Commands/ChatInfoFeature.h"
#include "Commands/CodexUpdateFeature.h"
#include "Commands/CommandRegistry.h"
#include "Commands/CustomProviderFeature.h"
#include "Commands/DismissInlineKeyboardFeature.h"
#include "Commands/ExecutionCancelFeature.h"
#include "Commands/HelpFeature.h"
#include "Commands/LocalModelsFeature.h"
#include "Commands/MarkdownPreviewFeature.h"
#include "Commands/MemoryFeature.h"
#include "Commands/ProfileFeature.h"
#include "Commands/ProjectAddFeature.h"
#include "Commands/ProjectsFeature.h"
#include "Commands/ProviderFeature.h"
#include "Commands/ProviderProgressInputResponseFeature.h"
#include "Commands/RetryDangerFeature.h"
#include "Commands/RunFeature.h"
#include "Commands/ScriptAddFeature.h"
#include "Commands/ScriptRunFeature.h"
#include "Commands/ScriptsFeature.h"
#include "Commands/SetModelFeature.h"
#include "Commands/SetReasoningFeature.h"
#include "Commands/SetSandboxFeature.h"
#include "Commands/StatusFeature.h"
#include "Commands/StatusPanelFeature.h"
#include "Commands/TaskPlanFeature.h"
#include "Commands/TelegramSettingsFeature.h"
#include "Commands/UsageFeature.h"

namespace corvane {

namespace {

// One cleaner for the current user's home folder; each scan and removal runs on a copy of it.
std::shared_ptr<BridgeFeature> makeBuildDataCleanupFeature() {
    // The home folder is looked up once, when the feature is made, and not again for a later scan.
    const XcodeBuildDataCleaner cleaner(XcodeBuildDataCleaner::currentUserHomeDirectory());
    // Both lambdas capture the cleaner by value, as the local one is gone once this function
    // returns, while the feature keeps the callbacks for later use. A capture by reference would
    // dangle.
    return std::make_shared<BuildDataCleanupFeature>(
        [cleaner](QList<XcodeBuildDataProjectReference> projects) {
            // The project list is taken by value and moved on, so the scan does not depend on the
            // caller's list staying alive.
            return cleaner.scanDetached(std::move(projects));
        },
        [cleaner](XcodeBuildDataScanReport report) { return cleaner.removeDetached(std::move(report)); });
}

} // namespace

// The order of the cases has no effect: cancel is the second case here but has slot number 4, so
// status, Telegram settings and usage are registered before it. A call makes a new object, so
// state kept inside a feature is not shared between two calls for the same slot.
std::shared_ptr<BridgeFeature> makeFeature(FeatureSlot slot) {
    switch (slot) {
    case FeatureSlot::help:
        return std::make_shared<HelpFeature>();
    case FeatureSlot::cancel:
        return std::make_shared<CancelFeature>();
    case FeatureSlot::chatInfo:
        return std::make_shared<ChatInfoFeature>();
    case FeatureSlot::dismissInlineKeyboard:
        return std::make_shared<DismissInlineKeyboardFeature>();
    case FeatureSlot::executionCancel:
        return std::make_shared<ExecutionCancelFeature>();
    case FeatureSlot::codexUpdate:
        return std::make_shared<CodexUpdateFeature>();
    case FeatureSlot::setSandbox:
        return std::make_shared<SetSandboxFeature>();
    case FeatureSlot::projects:
        return std::make_shared<ProjectsFeature>();
    case FeatureSlot::localModels:
        return std::make_shared<LocalModelsFeature>();
    case FeatureSlot::projectAdd:
        return std::make_shared<ProjectAddFeature>();
    case FeatureSlot::provider:
        return std::make_shared<ProviderFeature>();
    case FeatureSlot::setModel:
        return std::make_shared<SetModelFeature>();
    case FeatureSlot::setReasoning:
        return std::make_shared<SetReasoningFeature>();
    case FeatureSlot::agentSettings:
        return std::make_shared<AgentSettingsFeature>();
    case FeatureSlot::scripts:
        return std::make_shared<ScriptsFeature>();
    case FeatureSlot::scriptRun:
        return std::make_shared<ScriptRunFeature>();
    case FeatureSlot::customProvider:
        return std::make_shared<CustomProviderFeature>();
    // The slot for adding a custom command is served by the script feature; the two names mean the
    // same place.
    case FeatureSlot::customCommandAdd:
        return std::make_shared<ScriptAddFeature>();
    case FeatureSlot::approvalResponse:
        return std::make_shared<ApprovalResponseFeature>();
    case FeatureSlot::providerProgressInputResponse:
        return std::make_shared<ProviderProgressInputResponseFeature>();
    case FeatureSlot::status:
        return std::make_shared<StatusFeature>();
    case FeatureSlot::run:
        return std::make_shared<RunFeature>();
    case FeatureSlot::taskPlan:
        return std::make_shared<TaskPlanFeature>();
    case FeatureSlot::ask:
        return std::make_shared<AskFeature>();
    case FeatureSlot::executionRetryDanger:
        return std::make_shared<RetryDangerFeature>();
    case FeatureSlot::statusPanel:
        return std::make_shared<StatusPanelFeature>();
    case FeatureSlot::telegramSettings:
        return std::make_shared<TelegramSettingsFeature>();
    case FeatureSlot::usage:
        return std::make_shared<UsageFeature>();
    case FeatureSlot::markdownPreview:
        return std::make_shared<MarkdownPreviewFeature>();
    case FeatureSlot::profile:
        return std::make_shared<ProfileFeature>();
    case FeatureSlot::memory:
        return std::make_shared<MemoryFeature>();
    case FeatureSlot::appUpdate:
        return std::make_shared<AppUpdateFeature>();
    case FeatureSlot::buildDataCleanup:
        return makeBuildDataCleanupFeature();
    // A value without a case gives null, which the loop below skips. This also means that the
    // compiler need not point out a newly added slot that lacks a case here.
    default:
        return nullptr;
    }
}

// Calling this twice on one registry would offer it a second set of new features.
void registerCommandFeatures(CommandRegistry& registry) {
    // The count is kept by hand beside the enumeration. With 33 slots the indexes run from 0 to
    // 32; a slot added at the end has index 33 and is reached only once the count is raised as
    // well.
    for (std::size_t index = 0; index < featureSlotCount; ++index)
        if (auto feature = makeFeature(FeatureSlot(index)))
            registry.registerFeature(std::move(feature));
}

} // namespace corvane
