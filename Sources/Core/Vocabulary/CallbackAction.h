/*
 * Models a pressed button as a value: one small struct per action, holding just the payload its id
 * text carries, with all of them gathered in one variant. fromData turns text into such a value,
 * code then asks which alternative it holds, and data() turns a value back into text; both go
 * through the same table in CallbackAction.cpp. A new action therefore needs a struct, a place in
 * Value, a table row and a constructor instantiation. A separate function uses the same decoding
 * to recognise a keyboard that offers recovery from a usage limit.
 */
#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/CodexUpdateMethod.h"
#include "Vocabulary/CustomScriptExecutionMode.h"
#include "Vocabulary/CustomScriptScope.h"
#include "Vocabulary/ModelProvider.h"
#include "Vocabulary/PendingInput.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

// The decoded form of a button's action id: the callback data of a Telegram inline button, or the id a
// tapped button of the desktop window sends back. Every button builder writes the texts that
// `fromData` reads; `data()` writes them from a value.
struct CallbackAction {
    // Actions with a payload.
    struct TelegramSettingsEdit {
        // Read from the text after "telegram:edit:" by parseTelegramSettingsField; a name it does
        // not know leaves the whole id undecoded.
        PendingInput::TelegramSettingsField field;
        bool operator==(const TelegramSettingsEdit&) const = default;
    };
    struct WorkProfileSelect {
        // Free text, not checked by the decoder: the bare prefix "profile:select:" gives an empty
        // profileID.
        QString profileID;
        bool operator==(const WorkProfileSelect&) const = default;
    };
    struct ProviderSelect {
        // Comes from parseModelProvider without a further filter, so each provider that parser
        // knows can be selected.
        ModelProvider provider;
        bool operator==(const ProviderSelect&) const = default;
    };
    struct ProviderCustomProviderUse {
        // Decoded only from the 36-character form without braces, in either letter case.
        QUuid providerID;
        bool operator==(const ProviderCustomProviderUse&) const = default;
    };
    // Carries the same payload as ProviderCustomProviderUse; only the type keeps using a provider
    // apart from removing it.
    struct ProviderCustomProviderRemove {
        QUuid providerID;
        bool operator==(const ProviderCustomProviderRemove&) const = default;
    };
    struct ProviderOllamaAgent {
        // fromData yields only claude or codex here. A value built directly is not checked.
        AgentProvider agent;
        bool operator==(const ProviderOllamaAgent&) const = default;
    };
    struct ModelSelect {
        // Any signed 64-bit number can arrive, negative ones too, so the range has to be checked
        // against the list the index points into.
        qint64 index;
        bool operator==(const ModelSelect&) const = default;
    };
    struct ReasoningSelect {
        // An enumeration, so an unknown effort name is already refused while decoding;
        // AgentApplyEffortSelect keeps its effort as text instead.
        CodexReasoningEffort effort;
        bool operator==(const ReasoningSelect&) const = default;
    };
    // Shares its stem with LocalModelAdd: "llm:add" is that action, "llm:add:" followed by a
    // preset is this one.
    struct LocalModelAddPreset {
        QString presetID;
        bool operator==(const LocalModelAddPreset&) const = default;
    };
    struct LocalModelUse {
        // May hold colons, since all the text after the prefix is the payload: "llm:use:name:tag"
        // gives "name:tag".
        QString modelID;
        bool operator==(const LocalModelUse&) const = default;
    };
    struct LocalModelDelete {
        QString modelID;
        bool operator==(const LocalModelDelete&) const = default;
    };
    struct ProjectPage {
        // The decoder does not limit the page, so a negative one or one past the last page is
        // possible.
        qint64 page;
        bool operator==(const ProjectPage&) const = default;
    };
    struct ProjectSelect {
        // A UUID and not a position, so a button in an old message still names the same project
        // after the list has changed.
        QUuid projectID;
        bool operator==(const ProjectSelect&) const = default;
    };
    struct ProjectRemove {
        QUuid projectID;
        bool operator==(const ProjectRemove&) const = default;
    };
    struct CustomCommandPage {
        qint64 page;
        bool operator==(const CustomCommandPage&) const = default;
    };
    struct CustomCommandRun {
        // A number, whereas CustomCommandRunMode names its command by a key and
        // CustomCommandRemove by a UUID; the three cannot stand in for one another.
        qint64 index;
        bool operator==(const CustomCommandRun&) const = default;
    };
    struct CustomCommandRunMode {
        // Must not hold a colon: the id is split at each one and has to give exactly four pieces.
        QString key;
        // Never `ask` when it comes from fromData, which refuses an id with that mode.
        CustomScriptExecutionMode mode;
        bool operator==(const CustomCommandRunMode&) const = default;
    };
    struct CustomCommandRemove {
        QUuid commandID;
        bool operator==(const CustomCommandRemove&) const = default;
    };
    struct CustomCommandAddScope {
        CustomScriptScope scope;
        bool operator==(const CustomCommandAddScope&) const = default;
    };
    struct CustomCommandExecutionMode {
        // Not filtered as in CustomCommandRunMode: `ask` is a valid choice here if the parser
        // reads it.
        CustomScriptExecutionMode mode;
        bool operator==(const CustomCommandExecutionMode&) const = default;
    };
    struct CustomCommandConfirmRegistration {
        // Free text that may be empty when decoded, as in the three key structs that follow.
        QString key;
        bool operator==(const CustomCommandConfirmRegistration&) const = default;
    };
    struct CustomCommandCancelRegistration {
        QString key;
        bool operator==(const CustomCommandCancelRegistration&) const = default;
    };
    struct CustomCommandCreateMissingScript {
        QString key;
        bool operator==(const CustomCommandCreateMissingScript&) const = default;
    };
    struct CustomCommandCancelMissingScript {
        QString key;
        bool operator==(const CustomCommandCancelMissingScript&) const = default;
    };
    // Written as "sir:key:option". The key ends at the first colon after it and the option takes
    // the rest: "sir:k:a:b" gives key "k" and option "a:b". Both must be non-empty to decode.
    struct ScriptInteractiveChoice {
        QString key;
        QString optionID;
        bool operator==(const ScriptInteractiveChoice&) const = default;
    };
    // Split by the same rule as ScriptInteractiveChoice, under the prefix "ppi:".
    struct ProviderProgressInput {
        QString key;
        QString optionID;
        bool operator==(const ProviderProgressInput&) const = default;
    };
    // The one action with a payload whose ids are fixed texts: each mode has its own table row, so
    // a mode added to the enumeration needs a row here too. AgentApplySandbox carries the same
    // mode behind a prefix.
    struct Sandbox {
        CodexSandboxMode mode;
        bool operator==(const Sandbox&) const = default;
    };
    // One of the three actions by which offersUsageLimitRecovery recognises a keyboard;
    // RateLimitRetry and RateLimitDismiss are the others.
    struct RateLimitRemind {
        QString key;
        bool operator==(const RateLimitRemind&) const = default;
    };
    struct RateLimitRetry {
        QString key;
        bool operator==(const RateLimitRetry&) const = default;
    };
    struct RateLimitDismiss {
        QString key;
        bool operator==(const RateLimitDismiss&) const = default;
    };
    struct TaskPlanDraftRun {
        // Taken as it stands, with no check that it is non-empty or names an existing draft.
        QString draftID;
        bool operator==(const TaskPlanDraftRun&) const = default;
    };
    struct TaskPlanDraftCancel {
        QString draftID;
        bool operator==(const TaskPlanDraftCancel&) const = default;
    };
    struct CodexUpdateRun {
        // Follows the prefix "codex:update:run:", while CodexUpdateSkip is the fixed text
        // "codex:update:skip".
        CodexUpdateMethod method;
        bool operator==(const CodexUpdateRun&) const = default;
    };
    struct BuildDataCleanupRemove {
        // Never empty when it comes from fromData: the bare prefix is refused here, unlike with
        // the other single text payloads.
        QString key;
        bool operator==(const BuildDataCleanupRemove&) const = default;
    };
    struct BuildDataCleanupCancel {
        QString key;
        bool operator==(const BuildDataCleanupCancel&) const = default;
    };
    struct ApprovalResponse {
        QString key;
        // May hold colons, which the key may not, because the key ends at the first colon that
        // follows it.
        QString optionID;
        bool operator==(const ApprovalResponse&) const = default;
    };
    // The same payload as ModelSelect under another prefix. As a type of its own it never compares
    // equal to ModelSelect, even with the same index.
    struct AgentApplyModelSelect {
        qint64 index;
        bool operator==(const AgentApplyModelSelect&) const = default;
    };
    struct AgentApplyReasoningSelect {
        CodexReasoningEffort effort;
        bool operator==(const AgentApplyReasoningSelect&) const = default;
    };
    struct AgentApplySandbox {
        CodexSandboxMode mode;
        bool operator==(const AgentApplySandbox&) const = default;
    };
    struct AgentApplyEffortSelect {
        // Plain text, so decoding does not check it against a list of efforts; the same holds for
        // permissionMode below.
        QString effort;
        bool operator==(const AgentApplyEffortSelect&) const = default;
    };
    struct AgentApplyPermissionSelect {
        QString permissionMode;
        bool operator==(const AgentApplyPermissionSelect&) const = default;
    };
    struct AgentRunSettingsCommand {
        // A position, not a command name, so it means something only together with the list the
        // button was built from.
        qint64 index;
        bool operator==(const AgentRunSettingsCommand&) const = default;
    };

    // Actions without a payload.
    struct StatusRefresh {
        // Two values of a struct without fields are always equal. The operator is still needed,
        // because std::variant compares through the == of each alternative.
        bool operator==(const StatusRefresh&) const = default;
    };
    struct TelegramSettingsRoot {
        bool operator==(const TelegramSettingsRoot&) const = default;
    };
    struct TelegramSettingsBotFatherTemplate {
        bool operator==(const TelegramSettingsBotFatherTemplate&) const = default;
    };
    struct StatusProviders {
        bool operator==(const StatusProviders&) const = default;
    };
    struct StatusProjects {
        bool operator==(const StatusProjects&) const = default;
    };
    struct StatusCommands {
        bool operator==(const StatusCommands&) const = default;
    };
    struct MemoryRoot {
        bool operator==(const MemoryRoot&) const = default;
    };
    struct MemoryShowIndex {
        bool operator==(const MemoryShowIndex&) const = default;
    };
    struct MemoryExport {
        bool operator==(const MemoryExport&) const = default;
    };
    // Its id "provider:custom" is also the start of longer ids, which does no harm: exact rows
    // compare the whole text.
    struct ProviderCustomProviders {
        bool operator==(const ProviderCustomProviders&) const = default;
    };
    struct ProviderCustomProviderAdd {
        bool operator==(const ProviderCustomProviderAdd&) const = default;
    };
    struct ProviderCustomProviderRemoveList {
        bool operator==(const ProviderCustomProviderRemoveList&) const = default;
    };
    struct ModelClear {
        bool operator==(const ModelClear&) const = default;
    };
    struct ModelManualInput {
        bool operator==(const ModelManualInput&) const = default;
    };
    struct ReasoningClear {
        bool operator==(const ReasoningClear&) const = default;
    };
    struct LocalModelAdd {
        bool operator==(const LocalModelAdd&) const = default;
    };
    struct ProjectAdd {
        bool operator==(const ProjectAdd&) const = default;
    };
    struct ProjectRemoveList {
        bool operator==(const ProjectRemoveList&) const = default;
    };
    struct CustomCommandAdd {
        bool operator==(const CustomCommandAdd&) const = default;
    };
    struct CustomCommandRemoveList {
        bool operator==(const CustomCommandRemoveList&) const = default;
    };
    // Its id "cmd:add-cancel-flow" is not caught by the prefix "cmd:add-cancel:" of
    // CustomCommandCancelRegistration, because that prefix ends in a colon.
    struct CustomCommandCancelFlow {
        bool operator==(const CustomCommandCancelFlow&) const = default;
    };
    struct DismissInlineKeyboard {
        bool operator==(const DismissInlineKeyboard&) const = default;
    };
    struct CustomCommandBotFatherTemplate {
        bool operator==(const CustomCommandBotFatherTemplate&) const = default;
    };
    struct CustomCommandSkipDescription {
        bool operator==(const CustomCommandSkipDescription&) const = default;
    };
    struct ExecutionRetryDanger {
        bool operator==(const ExecutionRetryDanger&) const = default;
    };
    struct ExecutionCancel {
        bool operator==(const ExecutionCancel&) const = default;
    };
    struct CodexUpdateSkip {
        bool operator==(const CodexUpdateSkip&) const = default;
    };
    struct AppUpdateInstall {
        bool operator==(const AppUpdateInstall&) const = default;
    };
    struct AppUpdateSkip {
        bool operator==(const AppUpdateSkip&) const = default;
    };
    struct AgentSettingsHub {
        bool operator==(const AgentSettingsHub&) const = default;
    };
    struct AgentOpenModelPicker {
        bool operator==(const AgentOpenModelPicker&) const = default;
    };
    struct AgentOpenReasoningPicker {
        bool operator==(const AgentOpenReasoningPicker&) const = default;
    };
    struct AgentOpenSandboxPicker {
        bool operator==(const AgentOpenSandboxPicker&) const = default;
    };
    struct AgentOpenClaudeEffortPicker {
        bool operator==(const AgentOpenClaudeEffortPicker&) const = default;
    };
    struct AgentOpenClaudePermissionPicker {
        bool operator==(const AgentOpenClaudePermissionPicker&) const = default;
    };
    // The counterpart of AgentApplyModelSelect, with a type of its own instead of a special index
    // such as -1, which is a number the decoder accepts.
    struct AgentApplyModelClear {
        bool operator==(const AgentApplyModelClear&) const = default;
    };
    struct AgentApplyModelManual {
        bool operator==(const AgentApplyModelManual&) const = default;
    };
    struct AgentApplyReasoningClear {
        bool operator==(const AgentApplyReasoningClear&) const = default;
    };
    struct AgentApplyEffortClear {
        bool operator==(const AgentApplyEffortClear&) const = default;
    };
    struct AgentApplyPermissionClear {
        bool operator==(const AgentApplyPermissionClear&) const = default;
    };
    struct AgentRefreshSettingsCommands {
        bool operator==(const AgentRefreshSettingsCommands&) const = default;
    };

    using Value = std::variant<
        TelegramSettingsEdit, WorkProfileSelect, ProviderSelect, ProviderCustomProviderUse,
        ProviderCustomProviderRemove, ProviderOllamaAgent, ModelSelect, ReasoningSelect, LocalModelAddPreset,
        LocalModelUse, LocalModelDelete, ProjectPage, ProjectSelect, ProjectRemove, CustomCommandPage,
        CustomCommandRun, CustomCommandRunMode, CustomCommandRemove, CustomCommandAddScope,
        CustomCommandExecutionMode, CustomCommandConfirmRegistration, CustomCommandCancelRegistration,
        CustomCommandCreateMissingScript, CustomCommandCancelMissingScript, ScriptInteractiveChoice,
        ProviderProgressInput, Sandbox, RateLimitRemind, RateLimitRetry, RateLimitDismiss, TaskPlanDraftRun,
        TaskPlanDraftCancel, CodexUpdateRun, BuildDataCleanupRemove, BuildDataCleanupCancel, ApprovalResponse,
        AgentApplyModelSelect, AgentApplyReasoningSelect, AgentApplySandbox, AgentApplyEffortSelect,
        AgentApplyPermissionSelect, AgentRunSettingsCommand, StatusRefresh, TelegramSettingsRoot,
        TelegramSettingsBotFatherTemplate, StatusProviders, StatusProjects, StatusCommands, MemoryRoot,
        MemoryShowIndex, MemoryExport, ProviderCustomProviders, ProviderCustomProviderAdd,
        ProviderCustomProviderRemoveList, ModelClear, ModelManualInput, ReasoningClear, LocalModelAdd,
        ProjectAdd, ProjectRemoveList, CustomCommandAdd, CustomCommandRemoveList, CustomCommandCancelFlow,
        DismissInlineKeyboard, CustomCommandBotFatherTemplate, CustomCommandSkipDescription,
        ExecutionRetryDanger, ExecutionCancel, CodexUpdateSkip, AppUpdateInstall, AppUpdateSkip,
        AgentSettingsHub, AgentOpenModelPicker, AgentOpenReasoningPicker, AgentOpenSandboxPicker,
        AgentOpenClaudeEffortPicker, AgentOpenClaudePermissionPicker, AgentApplyModelClear,
        AgentApplyModelManual, AgentApplyReasoningClear, AgentApplyEffortClear, AgentApplyPermissionClear,
        AgentRefreshSettingsCommands>;
    // Public, so callers look at it with std::holds_alternative or std::get_if. The alternative it
    // holds is the action itself; there is no separate kind field to keep in step.
    Value value;

    // True for the types of `Value`, and only for them.
    template <typename T>
    static constexpr bool isAlternative = []<typename... Alternatives>(std::variant<Alternatives...>*) {
        // True when T is exactly one of the listed types: ProjectPage passes, QString does not.
        // The null pointer only lets the lambda deduce the list and is never read.
        return (std::is_same_v<T, Alternatives> || ...);
    }(static_cast<Value*>(nullptr));

    // The special members, the comparison and this constructor are compiled once, in CallbackAction.cpp:
    // each of them instantiates the variant's machinery for all of its alternatives, which made every file
    // that includes this header slow and memory-hungry to compile.
    template <typename T> CallbackAction(T alternative) requires isAlternative<T>;
    CallbackAction(const CallbackAction& other);
    // noexcept lets containers such as std::vector move actions instead of copying them when they
    // grow.
    CallbackAction(CallbackAction&& other) noexcept;
    CallbackAction& operator=(const CallbackAction& other);
    CallbackAction& operator=(CallbackAction&& other) noexcept;
    // Declared by hand for the same reason as the others: an implicit destructor would be
    // generated in each file that destroys an action.
    ~CallbackAction();

    // Nothing for a null or empty text, for a text that is no action id, and for a known prefix whose
    // payload is malformed: an unknown button must never run some other action.
    static std::optional<CallbackAction> fromData(const QString& data);

    // The action id a button carries for this action (UUIDs in upper-case hexadecimal).
    QString data() const;

    // Compares the alternative first and then its payload, so the same key under two different
    // actions is not equal.
    bool operator==(const CallbackAction& other) const;
};

// A declaration is enough for the reference parameter below, which spares includers the keyboard
// header; code that builds a keyboard has to include it.
struct BridgeSurfaceKeyboard;

// Whether a keyboard offers the recovery from a usage limit: a button of it reminds when the limit ends,
// sends the request again then, or closes the offer.
bool offersUsageLimitRecovery(const BridgeSurfaceKeyboard& keyboard);

} // namespace corvane
