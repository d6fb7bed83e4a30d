#include "Vocabulary/TelegramBridgeCommand.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using C = TelegramBridgeCommand;
using std::nullopt;

const QString providerMessage =
    QStringLiteral("Provider must be one of: codex, claude, antigravity, ollama, local-llm");
const QString sandboxMessage =
    QStringLiteral("Sandbox mode must be one of: read-only, workspace-write, danger-full-access");

struct Case {
    const char* text;
    TelegramBridgeCommand expected;
};

const std::vector<Case> cases = {
    // Empty input and plain text.
    {"", C::Unknown{"Empty message"}},
    {"   \n\t ", C::Unknown{"Empty message"}},
    {"hello /status", C::Ask{"hello /status"}},
    {"help", C::Ask{"help"}},
    {"  fix  the\nbuild  ", C::Ask{"fix  the\nbuild"}},
    // The one word recognised without a slash.
    {"chat_info", C::ChatInfo{}},
    {" Chat_Info ", C::ChatInfo{}},
    {"/CHAT_INFO@MyBot", C::ChatInfo{}},
    {"chat_info please", C::Ask{"chat_info please"}},
    // Commands without payload drop any argument; case and bot suffix do not matter.
    {"/help", C::Help{}},
    {"/start", C::Help{}},
    {"/help me", C::Help{}},
    {"/status", C::Status{}},
    {"/status@OtherBot", C::Status{}},
    {"/telegram", C::Telegram{}},
    {"/usage", C::Usage{}},
    {"/update now", C::Update{}},
    {"/clean_build_data", C::CleanBuildData{}},
    {"/md_preview", C::MdPreview{}},
    {"/projects", C::Projects{}},
    {"/scripts", C::Scripts{}},
    {"/commands", C::BotFatherCommands{}},
    {"/command", C::BotFatherCommands{}},
    {"/agent_settings", C::AgentSettings{}},
    {"/cancel", C::Cancel{}},
    // Provider: lowercased match against the raw values, "litellm" included.
    {"/provider", C::Providers{}},
    {"/Provider  Claude ", C::SetProvider{ModelProvider::claude}},
    {"/provider LiteLLM", C::SetProvider{ModelProvider::litellm}},
    {"/provider local-llm", C::SetProvider{ModelProvider::localLLM}},
    {"/provider gpt", C::Unknown{providerMessage}},
    // Sandbox: exact raw values, letter case counts.
    {"/set_sandbox", C::SetSandbox{nullopt}},
    {"/set_sandbox read-only", C::SetSandbox{CodexSandboxMode::readOnly}},
    {"/set_sandbox danger-full-access", C::SetSandbox{CodexSandboxMode::dangerFullAccess}},
    {"/set_sandbox Read-Only", C::Unknown{sandboxMessage}},
    // Optional texts: absent when empty, otherwise trimmed at the ends only and kept as typed.
    {"/custom_provider", C::CustomProvider{nullopt}},
    {"/custom_provider My CLI", C::CustomProvider{"My CLI"}},
    {"/profile Backend", C::WorkProfiles{"Backend"}},
    {"/task_plan    fix the build   ", C::TaskPlan{"fix the build"}},
    {"/task_plan_prompt Goal", C::TaskPlanPrompt{"Goal"}},
    {"/task_plan_resume", C::TaskPlanResume{nullopt}},
    {"/memory  ", C::Memory{nullopt}},
    {"/memory swift  concurrency", C::Memory{"swift  concurrency"}},
    {"/project_use App", C::ProjectUse{"App"}},
    {"/run\nls -la", C::Run{"ls -la"}},
    {"/run", C::Run{nullopt}},
    {"/set_model GPT-5 Codex", C::SetModel{"GPT-5 Codex"}},
    {"/reasoning High", C::SetReasoning{"High"}},
    {"/reasoning", C::SetReasoning{nullopt}},
    // Project add: cut at the first bar only.
    {"/project_add", C::ProjectAdd{nullopt, nullopt}},
    {"/project_add ~/src/app | My App", C::ProjectAdd{"~/src/app", "My App"}},
    {"/project_add ~/src/app", C::ProjectAdd{"~/src/app", nullopt}},
    {"/project_add |My App", C::ProjectAdd{nullopt, "My App"}},
    {"/project_add ~/src/app|", C::ProjectAdd{"~/src/app", nullopt}},
    {"/project_add a|b|c", C::ProjectAdd{"a", "b|c"}},
    // Command run: the arguments are not trimmed a second time.
    {"/command_run", C::CommandRun{nullopt, nullopt}},
    {"/command_run build --fast", C::CommandRun{"build", "--fast"}},
    {"/command_run build   --fast", C::CommandRun{"build", "  --fast"}},
    {"/command_run build", C::CommandRun{"build", nullopt}},
    // Not built in: a custom command, named as typed.
    {"/deploy@MyBot now", C::Custom{"deploy", "now"}},
    {"/Deploy", C::Custom{"Deploy", nullopt}},
    {"/", C::Custom{"", nullopt}},
    {"/set_reasoning high", C::Custom{"set_reasoning", "high"}},
    {"/helpme", C::Custom{"helpme", nullopt}},
};

TEST(TelegramBridgeCommandTest, ParsesEveryRuleOfTheTable) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = TelegramBridgeCommand::parse(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.value.index(), c.expected.value.index());
        EXPECT_TRUE(parsed == c.expected);
    }
}

} // namespace
} // namespace corvane
