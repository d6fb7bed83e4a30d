/*
 * Translates between button id texts and CallbackAction values through one table that serves both
 * directions. Each row pairs a fixed text or a prefix with a decoder and an encoder; small rule
 * templates supply these for free text, integers, UUIDs, enumerations and key pairs. Reading walks
 * the rows from the top, strips the prefix and lets the row's rule accept or refuse the payload.
 * Writing asks the rows in turn until one recognises the held alternative. The table is constant,
 * so neither direction depends on an earlier call. The variant's costly members are compiled here
 * as well.
 */
#include "Vocabulary/CallbackAction.h"

#include "Vocabulary/BridgeSurfaceKeyboard.h"

#include <QLatin1StringView>
#include <QStringList>
#include <array>

namespace corvane {

// std::in_place_type names the alternative outright, so the variant does not have to weigh T
// against all its types. The body stands in this source file only; other files link to the
// instantiations listed below the table.
template <typename T>
CallbackAction::CallbackAction(T alternative) requires isAlternative<T>
    : value(std::in_place_type<T>, std::move(alternative)) {}

namespace {

using A = CallbackAction;

// --- payload rules -------------------------------------------------------------------------------

// An optional sign and ASCII digits only, within 64 bits: a blank, a stray letter or an overflow must not
// select some other row or page.
std::optional<qint64> parseStrictInteger(const QString& text) {
    // Index of the first character that must be a digit: 1 after a sign, so "-12" is checked from
    // its "1" on.
    qsizetype digitsStart = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        digitsStart = 1;
    // Refuses the empty text and a lone sign alike: "-" has size 1 and digitsStart 1.
    if (text.size() <= digitsStart)
        return std::nullopt;
    // Checked before the conversion, so " 7" and "7a" stop here, and so do the digits of other
    // scripts, which lie outside "0" to "9".
    for (qsizetype i = digitsStart; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    // After the checks above only an overflow can still fail: 9223372036854775807 converts, one
    // more leaves `ok` false.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// Only the 36-character form; QUuid alone would also take braces and other spellings.
std::optional<QUuid> parseStrictUuid(const QString& text) {
    // With the length fixed, the loop can go by position: 32 hexadecimal digits and four dashes.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The dashes follow groups of 8, 4, 4 and 4 digits, which puts them at 8, 13, 18 and 23;
        // the last 12 digits run to the end.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return std::nullopt;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                     (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return std::nullopt;
        }
    }
    // Letter case is lost here: the upper-case and lower-case spellings of one UUID give equal
    // values.
    return QUuid::fromString(text);
}

// Splits at ":" leaving out empty pieces, which use up no split; once `maxSplits` pieces are cut the
// remainder, colons and all, is the last piece. A negative `maxSplits` splits everywhere.
QStringList splitAtColons(const QString& text, qsizetype maxSplits) {
    // With `maxSplits` 2, "ap::k:x:y" gives "ap", "k" and "x:y": the second colon ends an empty
    // piece and does not count, the third reaches the limit.
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char(':'))
            continue;
        // False for a colon at the very start or right after another one, where the piece before
        // it is empty.
        const bool cut = i > start;
        if (cut)
            pieces.append(text.mid(start, i - start));
        // Moved past the colon before the limit is tested, so that the remainder does not begin
        // with the colon that was just cut.
        start = i + 1;
        if (cut && maxSplits >= 0 && pieces.size() == maxSplits)
            break;
    }
    // A text ending in a colon gets no empty last piece: "ap:k:" gives two pieces, and a caller
    // that wants three refuses it.
    if (start < text.size())
        pieces.append(text.mid(start));
    return pieces;
}

// Takes the payload as it stands, the empty one included: "profile:select:" decodes to a
// WorkProfileSelect with an empty profileID.
template <typename T> struct Text {
    static std::optional<T> decode(const QString&, const QString& rest) { return T{rest}; }
    static QString encode(const T& action) {
        // This binding fits only a struct with exactly one field. A second field added to such an
        // action stops the build here instead of being silently left out of the id.
        const auto& [payload] = action;
        return payload;
    }
};

// Like Text, but the bare prefix is refused: "build-data:remove:" decodes to nothing. Its decode
// hides the one of Text, while encode is inherited.
template <typename T> struct NonEmptyText : Text<T> {
    static std::optional<T> decode(const QString&, const QString& rest) {
        return rest.isEmpty() ? std::nullopt : std::optional<T>(T{rest});
    }
};

// Checks the spelling, not the range: "model:select:-1" decodes to index -1, and only the code
// that acts on the value knows how long its list is.
template <typename T> struct Integer {
    static std::optional<T> decode(const QString&, const QString& rest) {
        if (const auto value = parseStrictInteger(rest))
            return T{*value};
        return std::nullopt;
    }
    static QString encode(const T& action) {
        const auto& [payload] = action;
        // Writes the plain decimal form, so an id read as "+07" is written back as "7".
        return QString::number(payload);
    }
};

// Both letter cases are read, but one is written, so an id in lower case decodes and comes back
// from data() in upper case.
template <typename T> struct Uuid {
    static std::optional<T> decode(const QString&, const QString& rest) {
        if (const auto value = parseStrictUuid(rest))
            return T{*value};
        return std::nullopt;
    }
    static QString encode(const T& action) {
        const auto& [payload] = action;
        // The braces must go: with them the text would have 38 characters and parseStrictUuid
        // would refuse it. QUuid writes lower-case letters, hence the conversion.
        return payload.toString(QUuid::WithoutBraces).toUpper();
    }
};

// The default filter of Enum, so that a row which takes each case its parser knows need not name
// one.
template <typename E> bool acceptAll(E) {
    return true;
}

// An enumeration payload; `accepts` narrows the cases a button may carry.
template <typename T, typename E, std::optional<E> (*parse)(const QString&),
          bool (*accepts)(E) = &acceptAll<E>>
struct Enum {
    // Refuses in two steps: a name that `parse` does not know, then a known case that `accepts`
    // turns down.
    static std::optional<T> decode(const QString&, const QString& rest) {
        const auto value = parse(rest);
        if (!value || !accepts(*value))
            return std::nullopt;
        return T{*value};
    }
    static QString encode(const T& action) {
        const auto& [payload] = action;
        // The text from toString must be one that `parse` reads; otherwise data() would write an
        // id that fromData cannot decode.
        return toString(payload);
    }
};

// "prefix:key:option"; the option may itself hold colons, the key may not.
template <typename T> struct KeyAndOption {
    // Works from `data`, not from the stripped rest, because stripping also removes the prefix
    // text from inside an option. For "ap:k:ap:x" the option is "ap:x" here, while the rest would
    // be "k:x".
    static std::optional<T> decode(const QString& data, const QString&) {
        const QStringList pieces = splitAtColons(data, 2);
        // The first piece is the prefix itself, so this rule fits prefixes of one word, such as
        // "ap:". A missing key or option leaves fewer than three pieces.
        if (pieces.size() != 3)
            return std::nullopt;
        return T{pieces[1], pieces[2]};
    }
    // A colon inside the key would move the border on the way back: key "a:b" with option "c" is
    // written "a:b:c" and read as key "a" with option "b:c".
    static QString encode(const T& action) { return action.key + QLatin1Char(':') + action.optionID; }
};

// "cmd:run-mode:key:mode": asking again is not a run mode, so `ask` is refused.
template <typename T> struct KeyAndRunMode {
    // Splits at each colon, because here neither the key nor the mode may hold one.
    static std::optional<T> decode(const QString& data, const QString&) {
        const QStringList pieces = splitAtColons(data, -1);
        // The prefix alone accounts for two pieces, "cmd" and "run-mode", so the key is piece 2
        // and the mode piece 3. A key with a colon makes five pieces, and the id is refused.
        if (pieces.size() != 4)
            return std::nullopt;
        const auto mode = parseCustomScriptExecutionMode(pieces[3]);
        if (!mode || *mode == CustomScriptExecutionMode::ask)
            return std::nullopt;
        return T{pieces[2], *mode};
    }
    static QString encode(const T& action) { return action.key + QLatin1Char(':') + toString(action.mode); }
};

// The filter for "provider:ollama-agent:": an agent that parseAgentProvider knows but that is not
// listed here makes the id decode to nothing.
bool isOllamaAgent(AgentProvider agent) {
    return agent == AgentProvider::claude || agent == AgentProvider::codex;
}

// --- the table -----------------------------------------------------------------------------------

using Decoder = std::optional<CallbackAction> (*)(const QString& data, const QString& rest);
// The payload text this row writes for `action`, or nothing when the row does not write it.
using Encoder = std::optional<QString> (*)(const CallbackAction& action);

// Both directions of one id form. fromData calls `decode` only after `form` has matched; data()
// calls `encode` row by row until one answers, so an encoder must return nothing for an action
// that is not its own. These are plain function pointers, which is why the lambdas below capture
// nothing.
struct Row {
    // The whole id for an exact row; for a prefix row, the start of the id up to and including the
    // colon before the payload. It is read as Latin-1.
    const char* form;
    // Decides whether `form` is compared with the whole text or only with its start, and so
    // whether `decode` receives a payload.
    bool isPrefix;
    Decoder decode;
    Encoder encode;
};

// The row of an action without a payload: a match of the whole text says everything, so the
// decoder ignores both arguments.
template <typename T> constexpr Row exact(const char* form) {
    return {form, false, [](const QString&, const QString&) -> std::optional<CallbackAction> { return T{}; },
            [](const CallbackAction& action) -> std::optional<QString> {
                // An empty string is an answer and differs from nothing: it tells data() that this
                // row writes the action, with no text after `form`.
                return std::holds_alternative<T>(action.value) ? std::optional<QString>(QString())
                                                               : std::nullopt;
            }};
}

// Sandbox has a payload but no prefix, so each mode gets a fixed text and a row of its own. The
// mode is a template parameter because a lambda that captured it could not become a function
// pointer.
template <CodexSandboxMode mode> constexpr Row exactSandbox(const char* form) {
    return {form, false,
            [](const QString&, const QString&) -> std::optional<CallbackAction> { return A::Sandbox{mode}; },
            [](const CallbackAction& action) -> std::optional<QString> {
                const auto* sandbox = std::get_if<A::Sandbox>(&action.value);
                // The type alone is not enough here: Sandbox with workspaceWrite must pass over
                // the read-only row and be written by its own.
                return sandbox && sandbox->mode == mode ? std::optional<QString>(QString()) : std::nullopt;
            }};
}

// T is taken from the return type of Rule::decode, so a row names its action only once, inside the
// rule.
template <typename Rule, typename T = decltype(Rule::decode(QString(), QString()))::value_type>
constexpr Row prefix(const char* form) {
    return {form, true,
            [](const QString& data, const QString& rest) -> std::optional<CallbackAction> {
                // The rule gets the whole text and the stripped rest and uses whichever it needs.
                // Its refusal is passed on as nothing, which sends fromData to the next row.
                if (auto action = Rule::decode(data, rest))
                    return CallbackAction{std::move(*action)};
                return std::nullopt;
            },
            [](const CallbackAction& action) -> std::optional<QString> {
                if (const auto* payload = std::get_if<T>(&action.value))
                    return Rule::encode(*payload);
                return std::nullopt;
            }};
}

using Field = PendingInput::TelegramSettingsField;

// Tried from top to bottom; the first row that matches and whose payload decodes wins.
const std::array rows{
    exact<A::StatusRefresh>("status:refresh"),
    exact<A::TelegramSettingsRoot>("telegram:root"),
    exact<A::TelegramSettingsBotFatherTemplate>("telegram:botfather"),
    prefix<Enum<A::TelegramSettingsEdit, Field, &parseTelegramSettingsField>>("telegram:edit:"),
    exact<A::StatusProjects>("status:projects"),
    exact<A::StatusProviders>("status:providers"),
    exact<A::StatusCommands>("status:commands"),
    exact<A::MemoryRoot>("memory:root"),
    exact<A::MemoryShowIndex>("memory:index"),
    exact<A::MemoryExport>("memory:export"),
    prefix<Text<A::WorkProfileSelect>>("profile:select:"),
    exact<A::CodexUpdateSkip>("codex:update:skip"),
    prefix<Enum<A::CodexUpdateRun, CodexUpdateMethod, &parseCodexUpdateMethod>>("codex:update:run:"),
    exact<A::AppUpdateInstall>("app:update:install"),
    exact<A::AppUpdateSkip>("app:update:skip"),
    prefix<NonEmptyText<A::BuildDataCleanupRemove>>("build-data:remove:"),
    prefix<NonEmptyText<A::BuildDataCleanupCancel>>("build-data:cancel:"),
    prefix<KeyAndOption<A::ApprovalResponse>>("ap:"),
    prefix<KeyAndOption<A::ScriptInteractiveChoice>>("sir:"),
    prefix<KeyAndOption<A::ProviderProgressInput>>("ppi:"),
    exact<A::ProjectAdd>("project:add"),
    prefix<Integer<A::ProjectPage>>("project:page:"),
    prefix<Enum<A::ProviderOllamaAgent, AgentProvider, &parseAgentProvider, &isOllamaAgent>>(
        "provider:ollama-agent:"),
    prefix<Enum<A::ProviderSelect, ModelProvider, &parseModelProvider>>("provider:select:"),
    exact<A::ProviderCustomProviders>("provider:custom"),
    exact<A::ProviderCustomProviderAdd>("provider:custom:add"),
    exact<A::ProviderCustomProviderRemoveList>("provider:custom:remove-list"),
    prefix<Uuid<A::ProviderCustomProviderUse>>("provider:custom:use:"),
    prefix<Uuid<A::ProviderCustomProviderRemove>>("provider:custom:remove:"),
    prefix<Integer<A::ModelSelect>>("model:select:"),
    exact<A::ModelClear>("model:clear"),
    exact<A::ModelManualInput>("model:manual"),
    exact<A::ReasoningClear>("reasoning:clear"),
    prefix<Enum<A::ReasoningSelect, CodexReasoningEffort, &parseCodexReasoningEffort>>("reasoning:select:"),
    exact<A::LocalModelAdd>("llm:add"),
    prefix<Text<A::LocalModelAddPreset>>("llm:add:"),
    prefix<Text<A::LocalModelUse>>("llm:use:"),
    prefix<Text<A::LocalModelDelete>>("llm:delete:"),
    prefix<Uuid<A::ProjectSelect>>("project:select:"),
    exact<A::ProjectRemoveList>("project:remove-list"),
    prefix<Uuid<A::ProjectRemove>>("project:remove:"),
    prefix<Integer<A::CustomCommandPage>>("cmd:page:"),
    prefix<Integer<A::CustomCommandRun>>("cmd:run:"),
    prefix<KeyAndRunMode<A::CustomCommandRunMode>>("cmd:run-mode:"),
    exact<A::CustomCommandAdd>("cmd:add"),
    exact<A::CustomCommandRemoveList>("cmd:remove-list"),
    prefix<Uuid<A::CustomCommandRemove>>("cmd:remove:"),
    exact<A::CustomCommandCancelFlow>("cmd:add-cancel-flow"),
    exact<A::DismissInlineKeyboard>("ui:cancel"),
    exact<A::CustomCommandBotFatherTemplate>("cmd:botfather"),
    prefix<Enum<A::CustomCommandAddScope, CustomScriptScope, &parseCustomScriptScope>>("cmd:add-scope:"),
    exact<A::CustomCommandSkipDescription>("cmd:add-skip-desc"),
    prefix<Enum<A::CustomCommandExecutionMode, CustomScriptExecutionMode, &parseCustomScriptExecutionMode>>(
        "cmd:add-mode:"),
    prefix<Text<A::CustomCommandConfirmRegistration>>("cmd:add-confirm:"),
    prefix<Text<A::CustomCommandCancelRegistration>>("cmd:add-cancel:"),
    prefix<Text<A::CustomCommandCreateMissingScript>>("cmd:create-script:"),
    prefix<Text<A::CustomCommandCancelMissingScript>>("cmd:cancel-script:"),
    exactSandbox<CodexSandboxMode::readOnly>("sandbox:read-only"),
    exactSandbox<CodexSandboxMode::workspaceWrite>("sandbox:workspace-write"),
    exactSandbox<CodexSandboxMode::dangerFullAccess>("sandbox:danger-full-access"),
    exact<A::ExecutionRetryDanger>("execution:retry-danger"),
    exact<A::ExecutionCancel>("execution:cancel"),
    prefix<Text<A::RateLimitRemind>>("limit:remind:"),
    prefix<Text<A::RateLimitRetry>>("limit:retry:"),
    prefix<Text<A::RateLimitDismiss>>("limit:dismiss:"),
    prefix<Text<A::TaskPlanDraftRun>>("taskdraft:run:"),
    prefix<Text<A::TaskPlanDraftCancel>>("taskdraft:cancel:"),
    exact<A::AgentSettingsHub>("agent:hub"),
    prefix<Integer<A::AgentRunSettingsCommand>>("agent:run:"),
    exact<A::AgentRefreshSettingsCommands>("agent:refresh-commands"),
    exact<A::AgentOpenModelPicker>("agent:open:model"),
    exact<A::AgentOpenReasoningPicker>("agent:open:reasoning"),
    exact<A::AgentOpenSandboxPicker>("agent:open:sandbox"),
    exact<A::AgentOpenClaudeEffortPicker>("agent:open:claude-effort"),
    exact<A::AgentOpenClaudePermissionPicker>("agent:open:claude-permission"),
    prefix<Integer<A::AgentApplyModelSelect>>("agent:apply:model:select:"),
    exact<A::AgentApplyModelClear>("agent:apply:model:clear"),
    exact<A::AgentApplyModelManual>("agent:apply:model:manual"),
    prefix<Enum<A::AgentApplyReasoningSelect, CodexReasoningEffort, &parseCodexReasoningEffort>>(
        "agent:apply:reasoning:select:"),
    exact<A::AgentApplyReasoningClear>("agent:apply:reasoning:clear"),
    prefix<Enum<A::AgentApplySandbox, CodexSandboxMode, &parseCodexSandboxMode>>("agent:apply:sandbox:"),
    prefix<Text<A::AgentApplyEffortSelect>>("agent:apply:effort:select:"),
    exact<A::AgentApplyEffortClear>("agent:apply:effort:clear"),
    prefix<Text<A::AgentApplyPermissionSelect>>("agent:apply:permission:select:"),
    exact<A::AgentApplyPermissionClear>("agent:apply:permission:clear"),
};

// 82 alternatives have one row each and Sandbox has three, which makes 85. The number has to
// change together with the table. It guards the count only and cannot tell which alternative lost
// its row.
static_assert(rows.size() == 85);

} // namespace

// One constructor per alternative, compiled here so that includers only call them; an alternative missing
// from this list fails to link wherever it is used.
template CallbackAction::CallbackAction(CallbackAction::TelegramSettingsEdit);
// A new alternative needs its own line in this list as well as its row in the table: the row alone
// covers this file, not a constructor call made from another one.
template CallbackAction::CallbackAction(CallbackAction::WorkProfileSelect);
template CallbackAction::CallbackAction(CallbackAction::ProviderSelect);
template CallbackAction::CallbackAction(CallbackAction::ProviderCustomProviderUse);
template CallbackAction::CallbackAction(CallbackAction::ProviderCustomProviderRemove);
template CallbackAction::CallbackAction(CallbackAction::ProviderOllamaAgent);
template CallbackAction::CallbackAction(CallbackAction::ModelSelect);
template CallbackAction::CallbackAction(CallbackAction::ReasoningSelect);
template CallbackAction::CallbackAction(CallbackAction::LocalModelAddPreset);
template CallbackAction::CallbackAction(CallbackAction::LocalModelUse);
template CallbackAction::CallbackAction(CallbackAction::LocalModelDelete);
template CallbackAction::CallbackAction(CallbackAction::ProjectPage);
template CallbackAction::CallbackAction(CallbackAction::ProjectSelect);
template CallbackAction::CallbackAction(CallbackAction::ProjectRemove);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandPage);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandRun);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandRunMode);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandRemove);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandAddScope);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandExecutionMode);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandConfirmRegistration);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandCancelRegistration);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandCreateMissingScript);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandCancelMissingScript);
template CallbackAction::CallbackAction(CallbackAction::ScriptInteractiveChoice);
template CallbackAction::CallbackAction(CallbackAction::ProviderProgressInput);
// One constructor serves all three sandbox rows, since the mode is a value and not part of the
// type.
template CallbackAction::CallbackAction(CallbackAction::Sandbox);
template CallbackAction::CallbackAction(CallbackAction::RateLimitRemind);
template CallbackAction::CallbackAction(CallbackAction::RateLimitRetry);
template CallbackAction::CallbackAction(CallbackAction::RateLimitDismiss);
template CallbackAction::CallbackAction(CallbackAction::TaskPlanDraftRun);
template CallbackAction::CallbackAction(CallbackAction::TaskPlanDraftCancel);
template CallbackAction::CallbackAction(CallbackAction::CodexUpdateRun);
template CallbackAction::CallbackAction(CallbackAction::BuildDataCleanupRemove);
template CallbackAction::CallbackAction(CallbackAction::BuildDataCleanupCancel);
template CallbackAction::CallbackAction(CallbackAction::ApprovalResponse);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyModelSelect);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyReasoningSelect);
template CallbackAction::CallbackAction(CallbackAction::AgentApplySandbox);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyEffortSelect);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyPermissionSelect);
template CallbackAction::CallbackAction(CallbackAction::AgentRunSettingsCommand);
// From here on come the actions without a payload: 41 of them, after 42 with one, make up the 83
// alternatives of Value.
template CallbackAction::CallbackAction(CallbackAction::StatusRefresh);
template CallbackAction::CallbackAction(CallbackAction::TelegramSettingsRoot);
template CallbackAction::CallbackAction(CallbackAction::TelegramSettingsBotFatherTemplate);
template CallbackAction::CallbackAction(CallbackAction::StatusProviders);
template CallbackAction::CallbackAction(CallbackAction::StatusProjects);
template CallbackAction::CallbackAction(CallbackAction::StatusCommands);
template CallbackAction::CallbackAction(CallbackAction::MemoryRoot);
template CallbackAction::CallbackAction(CallbackAction::MemoryShowIndex);
template CallbackAction::CallbackAction(CallbackAction::MemoryExport);
template CallbackAction::CallbackAction(CallbackAction::ProviderCustomProviders);
template CallbackAction::CallbackAction(CallbackAction::ProviderCustomProviderAdd);
template CallbackAction::CallbackAction(CallbackAction::ProviderCustomProviderRemoveList);
template CallbackAction::CallbackAction(CallbackAction::ModelClear);
template CallbackAction::CallbackAction(CallbackAction::ModelManualInput);
template CallbackAction::CallbackAction(CallbackAction::ReasoningClear);
template CallbackAction::CallbackAction(CallbackAction::LocalModelAdd);
template CallbackAction::CallbackAction(CallbackAction::ProjectAdd);
template CallbackAction::CallbackAction(CallbackAction::ProjectRemoveList);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandAdd);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandRemoveList);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandCancelFlow);
template CallbackAction::CallbackAction(CallbackAction::DismissInlineKeyboard);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandBotFatherTemplate);
template CallbackAction::CallbackAction(CallbackAction::CustomCommandSkipDescription);
template CallbackAction::CallbackAction(CallbackAction::ExecutionRetryDanger);
template CallbackAction::CallbackAction(CallbackAction::ExecutionCancel);
template CallbackAction::CallbackAction(CallbackAction::CodexUpdateSkip);
template CallbackAction::CallbackAction(CallbackAction::AppUpdateInstall);
template CallbackAction::CallbackAction(CallbackAction::AppUpdateSkip);
template CallbackAction::CallbackAction(CallbackAction::AgentSettingsHub);
template CallbackAction::CallbackAction(CallbackAction::AgentOpenModelPicker);
template CallbackAction::CallbackAction(CallbackAction::AgentOpenReasoningPicker);
template CallbackAction::CallbackAction(CallbackAction::AgentOpenSandboxPicker);
template CallbackAction::CallbackAction(CallbackAction::AgentOpenClaudeEffortPicker);
template CallbackAction::CallbackAction(CallbackAction::AgentOpenClaudePermissionPicker);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyModelClear);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyModelManual);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyReasoningClear);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyEffortClear);
template CallbackAction::CallbackAction(CallbackAction::AgentApplyPermissionClear);
template CallbackAction::CallbackAction(CallbackAction::AgentRefreshSettingsCommands);

// Defaulted here instead of in the class, so that the code which copies, moves or destroys any of
// the alternatives is generated in this file and merely called elsewhere.
CallbackAction::CallbackAction(const CallbackAction& other) = default;
// A moved-from action still holds the same alternative, with its payload moved out, so it can be
// destroyed or assigned to but no longer tells what the button meant.
CallbackAction::CallbackAction(CallbackAction&& other) noexcept = default;
CallbackAction& CallbackAction::operator=(const CallbackAction& other) = default;
CallbackAction& CallbackAction::operator=(CallbackAction&& other) noexcept = default;
CallbackAction::~CallbackAction() = default;

// Equal only when both hold the same alternative and equal payloads: ModelSelect with index 3
// differs from AgentApplyModelSelect with index 3.
bool CallbackAction::operator==(const CallbackAction& other) const {
    return value == other.value;
}

// For "model:select:3" the exact rows fail to match, the "model:select:" row leaves the rest "3",
// and the Integer rule turns it into ModelSelect with index 3.
std::optional<CallbackAction> CallbackAction::fromData(const QString& data) {
    if (data.isEmpty())
        return std::nullopt;
    for (const Row& row : rows) {
        const QLatin1StringView form(row.form);
        if (!row.isPrefix) {
            // The whole text must match, letter case included. "llm:add" is taken by its exact
            // row, while "llm:add:" with its extra colon goes on to the prefix row below it.
            if (data == form)
                return row.decode(data, QString());
            continue;
        }
        // Nothing is stripped or decoded for a row whose prefix does not stand at the very start
        // of the text.
        if (!data.startsWith(form))
            continue;
        // Every occurrence of the prefix is removed, not only the leading one, and again where a removal
        // joined two pieces into a new one: a payload never holds its prefix, so it encodes back to the
        // same data.
        QString rest = data;
        // "llm:use:llmllm:use::use:x" shows why one pass is not enough: removing both occurrences
        // joins the rest into "llm:use:x", and the second pass leaves "x". Each pass shortens the
        // text, so the loop ends.
        while (rest.contains(form))
            rest.remove(form);
        // A refused payload does not end the search; the rows below are still tried. For
        // "project:page:x" none of them matches, so the result is nothing.
        if (auto action = row.decode(data, rest))
            return action;
    }
    return std::nullopt;
}

// The reverse of fromData: ProjectPage with page 2 becomes "project:page:2". The text is built
// from the value alone, so a differently spelled id that decoded to the same value is not
// reproduced.
QString CallbackAction::data() const {
    // Rows of other alternatives answer with nothing and are passed over. An empty payload still
    // counts as an answer, and then `form` alone is the id.
    for (const Row& row : rows)
        if (const auto payload = row.encode(*this))
            return QLatin1StringView(row.form) + *payload;
    return {}; // unreachable: every alternative has a row
}

// Goes by the decoded action ids, never by the button titles, which may be worded or translated in
// any way. A button whose id does not decode is passed over, and one matching button is enough.
bool offersUsageLimitRecovery(const BridgeSurfaceKeyboard& keyboard) {
    for (const auto& row : keyboard.rows)
        for (const auto& button : row)
            if (const auto action = CallbackAction::fromData(button.actionID))
                if (std::holds_alternative<CallbackAction::RateLimitRemind>(action->value) ||
                    std::holds_alternative<CallbackAction::RateLimitRetry>(action->value) ||
                    std::holds_alternative<CallbackAction::RateLimitDismiss>(action->value))
                    return true;
    // Also the answer for a keyboard without rows or with empty rows.
    return false;
}

} // namespace corvane
