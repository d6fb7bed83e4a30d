/*
 * Drives a whole runtime with chat messages and button taps, then checks three views of the
 * outcome: the reply, the runtime's selections and the raw texts in the settings store. Messages
 * go through the runtime's normal submission, while taps go straight to the command registry and
 * give back their output for inspection. The settings store is created before the runtime that
 * uses it, and one test hands the same store to two runtimes in turn to imitate a restart. Agents
 * are replaced by runners that only record that they were called.
 */
#include "CustomProviders/CustomProviderStore.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "RuntimeTestFixture.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class ProviderSelectionTest : public IsolatedTest {
protected:
    // Blocks until the message is answered. The outer result is dereferenced unchecked, so the
    // task has to finish; the inner optional is left for the caller, since a message may bring no
    // reply.
    std::optional<BridgeSurfaceMessage> submit(BridgeRuntimeModel& runtime, const QString& text,
                                               const QString& chat = Conversation::terminal().id()) {
        return *awaitTask(submitInput(runtime, chat, text));
    }

    // Builds a fresh context from the current configuration for each tap. The data must parse as a
    // callback action, because the parsed value is dereferenced at once.
    std::optional<BridgeCommandOutput> tap(BridgeRuntimeModel& runtime, const QString& chat,
                                           const QString& data) {
        auto context = runtime.makeCommandContext(chat, runtime.loadBridgeConfig(), nullptr, std::nullopt);
        auto result =
            awaitTask(runtime.commandRegistry().dispatchCallback(*CallbackAction::fromData(data), context));
        // Two layers can be empty, the wait and the dispatch itself; both come back as an empty
        // optional.
        return result && *result ? **result : std::optional<BridgeCommandOutput>();
    }
};

// Applies what a "provider:select:claude" tap answers (the feature's own test pins these effects), through
// the runtime's side-effect path; button taps reach the runtime through their own route.
class ClaudeButtonEffects : public BridgeFeature {
public:
    // Claims a command that can be sent as plain text, so a submitted message sets off the effects
    // that a button would have answered.
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext&) override {
        BridgeCommandOutput output;
        output.sideEffects = {BridgeSideEffect::SetProvider{AgentProvider::claude},
                              BridgeSideEffect::SetModelProvider{ModelProvider::claude},
                              BridgeSideEffect::SetCustomProviderID{std::nullopt}};
        co_return output;
    }
};

TEST_F(ProviderSelectionTest, AnAgentChosenByButtonStaysChosenOnTheNextMessage) {
    InMemorySettingsStore settings;
    BridgeRuntimeModel runtime(settings);
    // Registered ahead of the other features, so that the command gets this answer.
    runtime.commandRegistry().registerFeature(std::make_shared<ClaudeButtonEffects>(),
                                              CommandRegistry::Order::first);
    submit(runtime, "/clean_build_data");
    ASSERT_EQ(runtime.selections().provider(), AgentProvider::claude);

    // This second message is the point of the test: handling it must not put the earlier agent
    // back.
    const auto hub = submit(runtime, "/agent_settings");
    EXPECT_TRUE(hub->text.startsWith("Agent settings — Claude\nProvider: Claude\n"))
        << hub->text.toStdString();
    EXPECT_EQ(runtime.selections().provider(), AgentProvider::claude);
    EXPECT_EQ(runtime.selections().customProviderID(), std::nullopt);
    EXPECT_EQ(settings.string("bridge.selectedProvider"), "claude");

    // A definition that no longer exists is still replaced by the built-in Codex one, once the read of
    // the definitions that the message asked for has landed; on a busy machine the first read may land
    // after the message is answered, and bring the list there was.
    runtime.selections().selectCustomProvider(QUuid::createUuid(), true);
    // The random id selected above matches no definition. This message asks for the read that
    // finds that out, and the wait below lets the read end before the selection is checked.
    submit(runtime, "/help");
    awaitTask(CustomProviderStore::untilReadEnds(&runtime.customProviderStore(), QUuid()));
    EXPECT_EQ(runtime.selections().customProviderID(),
              CustomProviderStore::builtInProviderID(AgentProvider::codex));
    EXPECT_EQ(runtime.selections().provider(), AgentProvider::codex);
}

TEST_F(ProviderSelectionTest, ReasoningAndSandboxAreStoredThroughTheRuntime) {
    InMemorySettingsStore settings;
    BridgeRuntimeModel runtime(settings);
    // The upper-case argument is accepted, and both the reply and the stored value are lower case.
    EXPECT_EQ(submit(runtime, "/reasoning HIGH")->text, "Codex reasoning effort set: high");
    EXPECT_EQ(settings.string("codex.modelReasoningEffort"), "high");
    submit(runtime, "/set_sandbox read-only");
    EXPECT_EQ(settings.string("codex.defaultSandbox"), "read-only");

    runtime.selections().selectProvider(AgentProvider::claude, std::nullopt);
    // With Claude active the command is refused before anything is written, so the stored effort
    // stays "high" and not "low".
    EXPECT_EQ(submit(runtime, "/reasoning low")->text,
              "Reasoning effort is available only when the active provider is Codex.");
    EXPECT_EQ(settings.string("codex.modelReasoningEffort"), "high");
}

TEST_F(ProviderSelectionTest, AModelButtonMeansAnEntryOfTheListThatChatWasShown) {
    QDir(env.home()).mkpath(".codex");
    QFile cache(env.home() + "/.codex/models_cache.json");
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    // The file lists "late" first but gives it priority 9 against 1, so the picker can show
    // "First" on top only by sorting on priority, lowest first.
    cache.write(R"({"models": [{"slug": "late", "display_name": "Late", "visibility": "list", "priority": 9},
                               {"slug": "first", "display_name": "First", "visibility": "list", "priority": 1}]})");
    // Closing flushes the buffered text to disk, where the runtime can read it.
    cache.close();

    InMemorySettingsStore settings;
    BridgeRuntimeModel runtime(settings);
    const QString chat = "1001", other = "2002";
    EXPECT_EQ(tap(runtime, chat, "model:select:0")->callbackToast, "Model list expired.")
        << "nothing shown yet";

    const auto picker = submit(runtime, "/set_model", chat);
    EXPECT_TRUE(picker->text.contains("\n1. First\n   first\n2. Late\n   late\n"))
        << picker->text.toStdString();
    // Button indexes count from 0 while the printed list counts from 1, so index 0 is "1. First"
    // and yields the slug "first".
    const auto chosen = tap(runtime, chat, "model:select:0");
    EXPECT_EQ(chosen->sideEffects, QList<BridgeSideEffect>({BridgeSideEffect::SetModel{"first"}}));
    EXPECT_EQ(tap(runtime, other, "model:select:0")->callbackToast, "Model list expired.")
        << "another chat was shown no list";
    // Two entries give indexes 0 and 1; index 2 is past the end and is answered like a list that
    // was never shown.
    EXPECT_EQ(tap(runtime, chat, "model:select:2")->callbackToast, "Model list expired.");

    EXPECT_EQ(submit(runtime, "/set_model first")->text, "Model set: first");
    EXPECT_EQ(runtime.selections().configuredModel(AgentProvider::codex, ModelProvider::codex), "first");
}

// Yesterday's choice as the settings keep it, and what a bridge started today runs: each agent with its
// model provider, and a prompt reaches that agent. Texts a start cannot run load as Codex with its own
// models, and the stored texts stay as they were.
TEST_F(ProviderSelectionTest, ARestartedBridgeRunsTheAgentAndModelProviderChosenBefore) {
    struct Case {
        const char* name;
        QString storedAgent;
        QString storedModelProvider;
        AgentProvider agent;
        ModelProvider modelProvider;
    };
    // The last row pairs two texts that are each known on their own: it is the combination that
    // falls back to Codex.
    const Case cases[] = {
        {"codex", "codex", "codex", AgentProvider::codex, ModelProvider::codex},
        {"claude", "claude", "claude", AgentProvider::claude, ModelProvider::claude},
        {"local endpoint", "local-llm", "local-llm", AgentProvider::localLLM, ModelProvider::localLLM},
        {"antigravity", "antigravity", "antigravity", AgentProvider::codex, ModelProvider::codex},
        {"unknown agent", "gemini", "codex", AgentProvider::codex, ModelProvider::codex},
        {"pair that cannot run", "codex", "local-llm", AgentProvider::codex, ModelProvider::codex},
    };
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));
    for (const Case& c : cases) {
        InMemorySettingsStore settings;
        {
            // The day before: the choice made, a local model registered and picked.
            BridgeRuntimeModel yesterday(settings);
            // Leaves a model configured for the local endpoint, which the "local endpoint" row
            // relies on when it starts again.
            yesterday.selections().selectProvider(AgentProvider::localLLM, std::nullopt);
            yesterday.selections().setConfiguredModel("qwen2.5:7b");
            // Written as raw text after the selection, so the store ends up with the row's values,
            // including ones such as "gemini" that no enumerator here stands for.
            ASSERT_TRUE(settings.setValue("bridge.selectedProvider", c.storedAgent));
            ASSERT_TRUE(settings.setValue("bridge.selectedModelProvider", c.storedModelProvider));
        }
        BridgeRuntimeModel today(settings);
        EXPECT_EQ(today.selections().provider(), c.agent) << c.name;
        EXPECT_EQ(today.selections().modelProvider(), c.modelProvider) << c.name;
        EXPECT_EQ(today.projectStore().selectedProvider(), c.agent) << c.name;

        // Starts empty for each row, so a prompt that reaches no runner fails the comparison
        // below.
        std::optional<AgentProvider> ran;
        // All three agents get a runner, so a misrouted prompt shows up as the wrong name. Each
        // runner captures its agent by value because the loop variable is gone by the time it
        // runs.
        for (const AgentProvider agent :
             {AgentProvider::codex, AgentProvider::claude, AgentProvider::localLLM})
            today.providerDispatch().setRunner(
                agent,
                [agent, &ran](ProviderRunRequest, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
                    ran = agent;
                    CodexExecutionResult result;
                    result.message = "Answered by " + toString(agent) + ".";
                    co_return result;
                });
        const auto added = today.projectStore().addProject(project, "demo");
        ASSERT_TRUE(added) << c.name;
        today.projectStore().selectProject(added->id, "test");
        const auto reply = submit(today, "hello");
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->text, "Answered by " + toString(c.agent) + ".") << c.name;
        EXPECT_EQ(ran, c.agent) << c.name;
        // Falling back changes only what runs: in the "unknown agent" row Codex answers, yet the
        // store still says "gemini" afterwards.
        EXPECT_EQ(settings.string("bridge.selectedProvider"), c.storedAgent) << c.name;
        EXPECT_EQ(settings.string("bridge.selectedModelProvider"), c.storedModelProvider) << c.name;
    }
}

} // namespace
} // namespace corvane::test
