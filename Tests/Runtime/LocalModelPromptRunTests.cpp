#include "Endpoints/LocalLLMModelStore.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Input/SurfaceActions.h"
#include "Runtime/Prompt/LocalModelPromptRun.h"
#include "RuntimeTestFixture.h"
#include "Support/AwaitTask.h"
#include "Support/FakeChatCompletionsServer.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

using RunResult = std::expected<CodexExecutionResult, LocalModelRunError>;

// The local agent selected with one registered model served by the fake endpoint.
class LocalModelPromptRunTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        register_(QStringLiteral("http://127.0.0.1:%1/v1").arg(endpoint.port()), QStringLiteral("   "));
        runtime->selections().selectProvider(AgentProvider::localLLM, std::nullopt);
        runtime->selections().setConfiguredModel(QStringLiteral("QWEN2.5:32b"));
    }

    void register_(const QString& endpointURL, std::optional<QString> key = std::nullopt) {
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:32b", "note", endpointURL, std::move(key), {"English"}});
    }

    RunResult run(const QString& prompt, std::optional<QString> thread = std::nullopt, bool omit = false) {
        auto result = awaitTask(runtime->localModelPromptRun().run(prompt, project, std::move(thread), omit));
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::unexpected(LocalModelRunError{}));
    }

    InMemorySettingsStore settings{configured()};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    FakeChatCompletionsServer endpoint;
    RemoteProject project{
        QUuid::createUuid(), QStringLiteral("Corvane"), QStringLiteral("/src/corvane"), {}, {}};
};

TEST_F(LocalModelPromptRunTest, AnswersWithTheStreamedTextOfTheSelectedModel) {
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"He", "llo"})};
    const RunResult first = run(QStringLiteral("  Cafe\u0301?\n"));
    ASSERT_TRUE(first.has_value()) << first.error().description().toStdString();
    EXPECT_EQ(first->message, "Hello");
    EXPECT_TRUE(first->threadID->startsWith("local-"));
    const RunResult second = run(QStringLiteral("again"));
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(first->threadID, second->threadID);

    ASSERT_EQ(endpoint.requests.size(), 2);
    const auto& request = endpoint.requests.first();
    EXPECT_FALSE(request.headers.contains("authorization")) << "a key of spaces is no key";
    EXPECT_EQ(request.body.value("model"), "qwen2.5:32b");
    const QJsonArray messages = request.body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value("role"), "system");
    EXPECT_TRUE(messages[0].toObject().value("content").toString().endsWith(
        "Reply in the same language the user used.\n- If the user is asking about code, treat the active "
        "project "
        "context as relevant.\n- If the user is greeting, chatting, or asking general questions, answer "
        "naturally "
        "without forcing a code-related response.\n\n[Active Project]\nname: Corvane\npath: /src/corvane"));
    EXPECT_EQ(messages[1].toObject(), (QJsonObject{{"role", "user"}, {"content", QStringLiteral("Café?")}}));
    EXPECT_TRUE(
        logContains(*runtime, QStringLiteral("Local LLM dispatching to http://127.0.0.1:%1/v1 with model "
                                             "qwen2.5:32b.")
                                  .arg(endpoint.port())));
    EXPECT_EQ(LocalLLMModelStore(settings).recentModels().value(0), "QWEN2.5:32b");

    endpoint.replies = {FakeChatCompletionsServer::streamedText({"  "})};
    const RunResult empty = run(QStringLiteral("hi"), QStringLiteral(" thread-7 "), true);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->message, LocalModelPromptRun::emptyAnswerText);
    EXPECT_EQ(empty->threadID, " thread-7 ");
    EXPECT_EQ(endpoint.requests.last().body.value("messages").toArray().size(), 1);
}

TEST_F(LocalModelPromptRunTest, FailuresBeforeAndAfterTheEndpointIsContacted) {
    endpoint.replies = {{401, {"unauthorized\n"}, false}};
    const RunResult refused = run(QStringLiteral("hi"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), "Local server request failed (HTTP 401): unauthorized");
    EXPECT_TRUE(
        logContains(*runtime, QStringLiteral("Local LLM execution failed via http://127.0.0.1:%1/v1: Local "
                                             "server request failed (HTTP 401): unauthorized")
                                  .arg(endpoint.port())));

    // A password written into the endpoint's address stays out of the log.
    register_(QStringLiteral("http://me:hunter2@127.0.0.1:%1/v1").arg(endpoint.port()));
    ASSERT_FALSE(run(QStringLiteral("hi")).has_value());
    EXPECT_TRUE(logContains(*runtime, QStringLiteral("Local LLM dispatching to http://me@127.0.0.1:")));
    EXPECT_FALSE(logContains(*runtime, QStringLiteral("hunter2")));

    const qsizetype logged = runtime->log().entries().size();
    for (const char* bad : {"localhost:11434/v1", "ftp://localhost/v1"}) {
        register_(QString::fromLatin1(bad));
        const RunResult invalid = run(QStringLiteral("hi"));
        ASSERT_FALSE(invalid.has_value());
        EXPECT_EQ(invalid.error().description(), QStringLiteral("Local LLM endpoint URL is invalid: ") + bad);
    }
    runtime->selections().setConfiguredModel(QStringLiteral("gone"));
    const RunResult unregistered = run(QStringLiteral("hi"));
    ASSERT_FALSE(unregistered.has_value());
    EXPECT_EQ(unregistered.error().description(), "Selected Local LLM model is not registered: gone");
    EXPECT_EQ(endpoint.requests.size(), 2);
    EXPECT_EQ(runtime->log().entries().size(), logged);
}

TEST_F(LocalModelPromptRunTest, ARegisteredModelIsSelectedByItsButtonAndAnswersThePrompt) {
    const QString chat = Conversation::terminal().id();
    runtime->selections().selectProvider(AgentProvider::codex, std::nullopt);
    runtime->pendingInputs().set(chat, PendingInput::LocalModelAddPresetConfig{"ollama"});
    const auto registered = awaitTask(
        submitInput(*runtime, chat, QStringLiteral("llama3\nendpoint: %1").arg(endpoint.baseURL())));
    ASSERT_TRUE(registered && *registered);
    EXPECT_TRUE((*registered)->text.startsWith("Local model registered: Ollama: llama3\n\n"));
    EXPECT_FALSE(runtime->pendingInputs().input(chat));

    const auto tapped = awaitTask(
        runtime->surfaceActions().handle("llm:use:ollama-llama3", runtime->loadBridgeConfig(), chat, {}));
    ASSERT_TRUE(tapped && tapped->has_value());
    auto& selections = runtime->selections();
    EXPECT_EQ(selections.provider(), AgentProvider::localLLM);
    EXPECT_EQ(selections.configuredModel(selections.provider(), selections.modelProvider()), "llama3");
    EXPECT_EQ(LocalLLMModelStore(settings).recentModels().value(0), "llama3");

    endpoint.replies = {FakeChatCompletionsServer::streamedText({"He", "llo"})};
    const RunResult answer = run(QStringLiteral("hi"));
    ASSERT_TRUE(answer.has_value()) << answer.error().description().toStdString();
    EXPECT_EQ(answer->message, "Hello");
}

TEST_F(LocalModelPromptRunTest, RemovingTheSelectedModelsEntryClearsItOnlyForTheLocalAgent) {
    const auto services = runtime->makeCommandServices(BridgeCommandSurface::telegram);
    const auto entry = *LocalLLMModelStore(settings).entry("box");
    auto& selections = runtime->selections();

    selections.selectProvider(AgentProvider::codex, std::nullopt);
    selections.setConfiguredModel(QStringLiteral("qwen2.5:32b"));
    services->models.removeLocalModelEntry(entry);
    EXPECT_EQ(selections.configuredModel(AgentProvider::codex, selections.modelProvider()), "qwen2.5:32b");
    EXPECT_EQ(services->models.localModelEntry("box"), std::nullopt);

    services->models.saveLocalModelEntry(entry);
    selections.selectProvider(AgentProvider::localLLM, std::nullopt);
    EXPECT_EQ(selections.configuredModel(AgentProvider::localLLM, selections.modelProvider()), "QWEN2.5:32b");
    services->models.removeLocalModelEntry(entry);
    EXPECT_EQ(selections.configuredModel(AgentProvider::localLLM, selections.modelProvider()), "");
    EXPECT_TRUE(services->models.localModelEntries().isEmpty());
}

} // namespace
} // namespace corvane::test
