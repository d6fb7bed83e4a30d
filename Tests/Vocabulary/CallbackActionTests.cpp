/*
 * Checks the text codec for callback actions in both directions against shared tables. Rows of
 * validCases pair a canonical text with its action and serve the decoding test and, reversed, the
 * encoding test. The rows of lenientCases are only decoded, and the texts in malformedCases must
 * give no action. The last test covers the equality on which the other comparisons rely. A new
 * kind of action needs a row in validCases, because the encoding test counts the kinds it has met
 * against the size of the variant.
 */
#include "Vocabulary/CallbackAction.h"

#include <gtest/gtest.h>
#include <set>

namespace corvane {
namespace {

using A = CallbackAction;
using Field = PendingInput::TelegramSettingsField;

// Canonical rows spell this id in upper-case hex with dashes and no braces, which is the form
// data() has to write. A lower-case spelling decodes to the same value, as QUuid holds the number
// and not the text.
const QUuid someUuid = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

struct Case {
    const char* data;
    // Has to be set in each row, since the tests dereference it without asking first.
    std::optional<CallbackAction> expected;
};

// Every row of the table decoding, in table order, with the payload the builders write.
const std::vector<Case> validCases = {
    {"status:refresh", A::StatusRefresh{}},
    {"telegram:root", A::TelegramSettingsRoot{}},
    {"telegram:botfather", A::TelegramSettingsBotFatherTemplate{}},
    {"telegram:edit:botToken", A::TelegramSettingsEdit{Field::botToken}},
    {"telegram:edit:pollingInterval", A::TelegramSettingsEdit{Field::pollingInterval}},
    {"status:projects", A::StatusProjects{}},
    {"status:providers", A::StatusProviders{}},
    {"status:commands", A::StatusCommands{}},
    {"memory:root", A::MemoryRoot{}},
    {"memory:index", A::MemoryShowIndex{}},
    {"memory:export", A::MemoryExport{}},
    {"profile:select:backend", A::WorkProfileSelect{"backend"}},
    {"codex:update:skip", A::CodexUpdateSkip{}},
    {"codex:update:run:brew", A::CodexUpdateRun{CodexUpdateMethod::brew}},
    {"codex:update:run:npm", A::CodexUpdateRun{CodexUpdateMethod::npm}},
    {"app:update:install", A::AppUpdateInstall{}},
    {"app:update:skip", A::AppUpdateSkip{}},
    {"build-data:remove:t1", A::BuildDataCleanupRemove{"t1"}},
    {"build-data:cancel:t1", A::BuildDataCleanupCancel{"t1"}},
    {"ap:k1:opt", A::ApprovalResponse{"k1", "opt"}},
    {"sir:k1:opt", A::ScriptInteractiveChoice{"k1", "opt"}},
    {"ppi:k1:opt", A::ProviderProgressInput{"k1", "opt"}},
    {"project:add", A::ProjectAdd{}},
    {"project:page:2", A::ProjectPage{2}},
    {"provider:ollama-agent:claude", A::ProviderOllamaAgent{AgentProvider::claude}},
    {"provider:ollama-agent:codex", A::ProviderOllamaAgent{AgentProvider::codex}},
    {"provider:select:local-llm", A::ProviderSelect{ModelProvider::localLLM}},
    {"provider:select:litellm", A::ProviderSelect{ModelProvider::litellm}},
    {"provider:custom", A::ProviderCustomProviders{}},
    {"provider:custom:add", A::ProviderCustomProviderAdd{}},
    {"provider:custom:remove-list", A::ProviderCustomProviderRemoveList{}},
    {"provider:custom:use:6F9619FF-8B86-D011-B42D-00C04FC964FF", A::ProviderCustomProviderUse{someUuid}},
    {"provider:custom:remove:6F9619FF-8B86-D011-B42D-00C04FC964FF",
     A::ProviderCustomProviderRemove{someUuid}},
    {"model:select:3", A::ModelSelect{3}},
    {"model:clear", A::ModelClear{}},
    {"model:manual", A::ModelManualInput{}},
    {"reasoning:clear", A::ReasoningClear{}},
    {"reasoning:select:high", A::ReasoningSelect{CodexReasoningEffort::high}},
    {"llm:add", A::LocalModelAdd{}},
    {"llm:add:qwen", A::LocalModelAddPreset{"qwen"}},
    {"llm:use:m1", A::LocalModelUse{"m1"}},
    {"llm:delete:m1", A::LocalModelDelete{"m1"}},
    {"project:select:6F9619FF-8B86-D011-B42D-00C04FC964FF", A::ProjectSelect{someUuid}},
    {"project:remove-list", A::ProjectRemoveList{}},
    {"project:remove:6F9619FF-8B86-D011-B42D-00C04FC964FF", A::ProjectRemove{someUuid}},
    {"cmd:page:1", A::CustomCommandPage{1}},
    {"cmd:run:4", A::CustomCommandRun{4}},
    {"cmd:run-mode:k1:system", A::CustomCommandRunMode{"k1", CustomScriptExecutionMode::system}},
    {"cmd:run-mode:k1:app", A::CustomCommandRunMode{"k1", CustomScriptExecutionMode::app}},
    {"cmd:add", A::CustomCommandAdd{}},
    {"cmd:remove-list", A::CustomCommandRemoveList{}},
    {"cmd:remove:6F9619FF-8B86-D011-B42D-00C04FC964FF", A::CustomCommandRemove{someUuid}},
    {"cmd:add-cancel-flow", A::CustomCommandCancelFlow{}},
    {"ui:cancel", A::DismissInlineKeyboard{}},
    {"cmd:botfather", A::CustomCommandBotFatherTemplate{}},
    {"cmd:add-scope:project", A::CustomCommandAddScope{CustomScriptScope::project}},
    {"cmd:add-skip-desc", A::CustomCommandSkipDescription{}},
    {"cmd:add-mode:ask", A::CustomCommandExecutionMode{CustomScriptExecutionMode::ask}},
    {"cmd:add-confirm:k1", A::CustomCommandConfirmRegistration{"k1"}},
    {"cmd:add-cancel:k1", A::CustomCommandCancelRegistration{"k1"}},
    {"cmd:create-script:k1", A::CustomCommandCreateMissingScript{"k1"}},
    {"cmd:cancel-script:k1", A::CustomCommandCancelMissingScript{"k1"}},
    {"sandbox:read-only", A::Sandbox{CodexSandboxMode::readOnly}},
    {"sandbox:workspace-write", A::Sandbox{CodexSandboxMode::workspaceWrite}},
    {"sandbox:danger-full-access", A::Sandbox{CodexSandboxMode::dangerFullAccess}},
    {"execution:retry-danger", A::ExecutionRetryDanger{}},
    {"execution:cancel", A::ExecutionCancel{}},
    {"limit:remind:abc", A::RateLimitRemind{"abc"}},
    {"limit:retry:abc", A::RateLimitRetry{"abc"}},
    {"limit:dismiss:abc", A::RateLimitDismiss{"abc"}},
    {"taskdraft:run:d1", A::TaskPlanDraftRun{"d1"}},
    {"taskdraft:cancel:d1", A::TaskPlanDraftCancel{"d1"}},
    {"agent:hub", A::AgentSettingsHub{}},
    {"agent:run:7", A::AgentRunSettingsCommand{7}},
    {"agent:refresh-commands", A::AgentRefreshSettingsCommands{}},
    {"agent:open:model", A::AgentOpenModelPicker{}},
    {"agent:open:reasoning", A::AgentOpenReasoningPicker{}},
    {"agent:open:sandbox", A::AgentOpenSandboxPicker{}},
    {"agent:open:claude-effort", A::AgentOpenClaudeEffortPicker{}},
    {"agent:open:claude-permission", A::AgentOpenClaudePermissionPicker{}},
    {"agent:apply:model:select:0", A::AgentApplyModelSelect{0}},
    {"agent:apply:model:clear", A::AgentApplyModelClear{}},
    {"agent:apply:model:manual", A::AgentApplyModelManual{}},
    {"agent:apply:reasoning:select:xhigh", A::AgentApplyReasoningSelect{CodexReasoningEffort::xhigh}},
    {"agent:apply:reasoning:clear", A::AgentApplyReasoningClear{}},
    {"agent:apply:sandbox:workspace-write", A::AgentApplySandbox{CodexSandboxMode::workspaceWrite}},
    {"agent:apply:effort:select:high", A::AgentApplyEffortSelect{"high"}},
    {"agent:apply:effort:clear", A::AgentApplyEffortClear{}},
    {"agent:apply:permission:select:plan", A::AgentApplyPermissionSelect{"plan"}},
    {"agent:apply:permission:clear", A::AgentApplyPermissionClear{}},
};

// Texts that are not the canonical form but still decode, and the rules that make them do so.
const std::vector<Case> lenientCases = {
    {"profile:select:", A::WorkProfileSelect{""}},
    {"llm:add:", A::LocalModelAddPreset{""}},
    {"limit:remind:limit:remind:abc", A::RateLimitRemind{"abc"}},
    {"limit:remind:limit:reminlimit:remind:d:abc", A::RateLimitRemind{"abc"}},
    {"limit:remind:a-limit:remind:b", A::RateLimitRemind{"a-b"}},
    {"model:select:-1", A::ModelSelect{-1}},
    {"model:select:+2", A::ModelSelect{2}},
    {"model:select:007", A::ModelSelect{7}},
    {"model:select:9223372036854775807", A::ModelSelect{9223372036854775807LL}},
    {"cmd:page:-9223372036854775808", A::CustomCommandPage{std::numeric_limits<qint64>::min()}},
    {"project:select:6f9619ff-8b86-d011-b42d-00c04fc964ff", A::ProjectSelect{someUuid}},
    {"ap:k1:opt:more", A::ApprovalResponse{"k1", "opt:more"}},
    {"ap::k1:opt", A::ApprovalResponse{"k1", "opt"}},
    {"ap:k1::opt", A::ApprovalResponse{"k1", ":opt"}},
    {"sir:k1:opt:", A::ScriptInteractiveChoice{"k1", "opt:"}},
    {"cmd:run-mode::k1:terminal:", A::CustomCommandRunMode{"k1", CustomScriptExecutionMode::terminal}},
};

// Each must decode to nothing: above all never to some other action.
const std::vector<const char*> malformedCases = {
    "",
    "status:refresh ",
    " status:refresh",
    "Status:refresh",
    "status:",
    "x-limit:remind:abc",
    "app:logs:refresh",
    "app:logs:clear",
    "telegram:edit:bottoken",
    "telegram:edit:",
    "codex:update:run:NPM",
    "codex:update:run:",
    "build-data:remove:",
    "build-data:cancel:",
    "ap:k1",
    "ap:k1:",
    "ap:",
    "ap:::",
    "project:page:",
    "project:page:1.5",
    "provider:ollama-agent:antigravity",
    "provider:ollama-agent:local-llm",
    "provider:ollama-agent:Claude",
    "provider:select:localLLM",
    "provider:select:",
    "provider:custom:use:6F9619FF8B86D011B42D00C04FC964FF",
    "provider:custom:use:{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
    "provider:custom:remove:6F9619FF-8B86-D011-B42D-00C04FC964FG",
    "model:select:",
    "model:select:3a",
    "model:select: 3",
    "model:select:3 ",
    "model:select:12345678901234567890",
    "model:select:9223372036854775808",
    "model:select:+-2",
    "model:select:-",
    "model:select:\xd9\xa3", // an Arabic-Indic digit three is no ASCII digit
    "reasoning:select:HIGH",
    "project:select:",
    "project:select:6F9619FF-8B86-D011-B42D-00C04FC964F",
    "project:remove:6F9619FF-8B86-D011-B42D-00C04FC964FF0",
    "project:remove:6F9619FF_8B86_D011_B42D_00C04FC964FF",
    "cmd:run:",
    "cmd:run:x",
    "cmd:run-mode:k1:ask",
    "cmd:run-mode:k:1:app",
    "cmd:run-mode:k1",
    "cmd:run-mode:k1:App",
    "cmd:remove:not-a-uuid",
    "cmd:add-scope:Project",
    "cmd:add-mode:never",
    "sandbox:",
    "sandbox:full",
    "sandbox:read-only ",
    "agent:run:",
    "agent:apply:model:select:one",
    "agent:apply:reasoning:select:",
    "agent:apply:sandbox:read_only",
    "agent:open",
    "unknown:thing",
};

// The lenient rows fix how payloads are cut. The limit:remind: prefix is removed wherever it
// occurs, even where taking one out forms another: "limit:reminlimit:remind:d:abc" closes up to
// "limit:remind:abc" and ends as "abc". For ap, empty parts before the key are skipped, and the
// rest after the key's colon is the option, colons included: "ap:k1:opt:more" gives k1 and
// "opt:more", while "ap:k1::opt" gives k1 and ":opt".
TEST(CallbackActionTest, DecodesEveryFormOfTheTable) {
    // Both tables go through the same checks. In them cmd:run-mode also drops an empty part at the
    // end, so "cmd:run-mode::k1:terminal:" is k1 and terminal, whereas "sir:k1:opt:" keeps the
    // last colon in its option.
    for (const auto& cases : {validCases, lenientCases}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.data);
            // Integer payloads are signed 64-bit decimals with an optional sign and leading zeros:
            // "+2" gives 2 and "007" gives 7. The index is not checked for sense here, as
            // "model:select:-1" decodes to -1; whoever uses the number has to check its range.
            const auto decoded = CallbackAction::fromData(QString::fromUtf8(c.data));
            // Must end the test on failure, because the next two lines dereference decoded.
            ASSERT_TRUE(decoded.has_value());
            // Compared apart from the payload, so that a failure tells a wrong kind of action from
            // the right kind with wrong contents.
            EXPECT_EQ(decoded->value.index(), c.expected->value.index());
            EXPECT_TRUE(*decoded == *c.expected);
        }
    }
}

// Most rows are near misses of valid texts. Case and blanks matter, an id needs its dashes and no
// braces, and 9223372036854775808, one above the 64-bit maximum, is refused, not wrapped or
// clamped. Some words are valid in one place only: ask is accepted after cmd:add-mode: but not in
// cmd:run-mode, and local-llm can be selected as provider but not as Ollama agent. An empty
// payload is refused after build-data:remove: although profile:select: takes one.
TEST(CallbackActionTest, MalformedOrUnknownDataDecodesToNothing) {
    // A null QString is tried separately, since the empty literal in the table converts to an
    // empty but non-null string.
    EXPECT_FALSE(CallbackAction::fromData(QString()).has_value());
    for (const char* data : malformedCases) {
        SCOPED_TRACE(data);
        // The conversion must be UTF-8: the two bytes of the Arabic-Indic digit have to arrive as
        // one digit character. Read as Latin-1 they would become two unrelated characters, and the
        // row would no longer test digits.
        EXPECT_FALSE(CallbackAction::fromData(QString::fromUtf8(data)).has_value());
    }
}

// Lenient rows have to stay out of this test: "ap::k1:opt" and "ap:k1:opt" hold the same action,
// and data() can write only one text for it.
TEST(CallbackActionTest, EncoderWritesTheFormsTheDecoderReads) {
    // Collects variant indices, so several rows of one kind, such as the two telegram:edit rows,
    // count once. If the set is as large as the variant, no alternative lacks a canonical text.
    std::set<std::size_t> kinds;
    for (const Case& c : validCases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(c.expected->data().toStdString(), c.data);
        kinds.insert(c.expected->value.index());
    }
    // Every kind of action has a canonical text in the table above.
    EXPECT_EQ(kinds.size(), std::variant_size_v<CallbackAction::Value>);

    // Extremes and payloads with colons survive the round trip too.
    const std::vector<CallbackAction> extremes = {
        A::ModelSelect{std::numeric_limits<qint64>::min()},
        A::AgentRunSettingsCommand{std::numeric_limits<qint64>::max()},
        A::ProviderProgressInput{"k", "a:b:c"},
        A::WorkProfileSelect{""},
        A::ProjectSelect{QUuid()},
    };
    // No text is spelled out for these; only the way there and back is checked. The option "a:b:c"
    // survives because it is the rest after the key. A colon inside the key would not, as the key
    // ends at the first one.
    for (const CallbackAction& action : extremes) {
        SCOPED_TRACE(action.data().toStdString());
        const auto decoded = CallbackAction::fromData(action.data());
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == action);
    }
}

TEST(CallbackActionTest, EqualityComparesCaseAndWholePayload) {
    // Dereferences the result unchecked, so pass it only text that decodes.
    const auto decode = [](const char* data) { return *CallbackAction::fromData(QString::fromLatin1(data)); };
    EXPECT_TRUE(decode("ap:a:b") == decode("ap:a:b"));
    // Both sides hold the strings a and b, so only the kind of action can tell them apart.
    EXPECT_FALSE(decode("ap:a:b") == decode("sir:a:b"));
    EXPECT_FALSE(decode("ap:a:b") == decode("ap:a:c"));
    EXPECT_TRUE(decode("project:select:6f9619ff-8b86-d011-b42d-00c04fc964ff") ==
                decode("project:select:6F9619FF-8B86-D011-B42D-00C04FC964FF"));
}

} // namespace
} // namespace corvane
