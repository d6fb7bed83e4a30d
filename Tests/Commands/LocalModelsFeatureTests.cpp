/*
 * Covers registering, selecting and deleting local model endpoints from a chat. Button taps and
 * typed answers go through the registry to LocalModelsFeature, whose service callbacks lead to one
 * LocalLLMModelStore kept in memory, so a test can act through the chat and then look at the
 * store, or the other way round. Pending input is passed in by the test with each answer, since
 * the fixture does not carry it over from the side effects.
 */
#include "Commands/CommandRegistry.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/LocalModelsFeature.h"
#include "Commands/ModelSelectionPanels.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Endpoints/LocalModelConfig.h"
#include "Platform/InMemorySettingsStore.h"
#include "Support/AwaitTask.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Effect = BridgeSideEffect;

// The feature over a store in memory, reached through the command services as the runtime wires them.
class LocalModelsFeatureTest : public ::testing::Test {
protected:
    LocalModelsFeatureTest() {
        registry.registerFeature(std::make_shared<LocalModelsFeature>());
        auto& models = services->models;
        models.localModelCatalogMessage = [this] { return localModelCatalogMessage(store.catalog()); };
        models.localModelEntries = [this] { return store.catalog(); };
        models.localModelEntry = [this](const QString& id) { return store.entry(id); };
        models.saveLocalModelEntry = [this](const LocalLLMModelCatalogEntry& e) {
            store.saveConfiguredModel(e);
        };
        models.removeLocalModelEntry = [this](const LocalLLMModelCatalogEntry& e) {
            store.removeConfiguredModel(e);
        };
        services->projects.listMessage = [](qint64 page) {
            // The page number is put into the text so that a test can tell which page the feature
            // asked for.
            BridgeSurfaceMessage panel = plainMessage(QStringLiteral("Projects page %1").arg(page));
            panel.keyboard = BridgeSurfaceKeyboard{{{regularButton("Project A", "project:select:0")}}};
            return panel;
        };
        context.services = services;
    }

    BridgeCommandOutput tap(const QString& data) {
        const auto action = CallbackAction::fromData(data);
        EXPECT_TRUE(action) << data.toStdString();
        auto result = awaitTask(registry.dispatchCallback(*action, context));
        // Stricter than a check for errors alone: a dispatch that nobody answered fails too, and
        // the test goes on with an empty output.
        EXPECT_TRUE(result && *result && result->value()) << data.toStdString();
        return result && *result && result->value() ? *result->value() : BridgeCommandOutput();
    }

    BridgeCommandOutput reply(const PendingInput& pending, const QString& text) {
        auto result = awaitTask(registry.dispatchPendingInput(pending, text, context));
        EXPECT_TRUE(result && *result && result->value()) << text.toStdString();
        return result && *result && result->value() ? *result->value() : BridgeCommandOutput();
    }

    // Has to stay ahead of the store, which is constructed from it; members are initialised in the
    // order they are declared.
    InMemorySettingsStore settings;
    LocalLLMModelStore store{settings};
    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
};

TEST_F(LocalModelsFeatureTest, RegistrationDialogueKeepsAskingUntilTheConfigReads) {
    const auto add = tap("llm:add");
    EXPECT_EQ(add.message.text, LocalModelConfig::configInstructions());
    EXPECT_EQ(add.sideEffects,
              (QList<BridgeSideEffect>{Effect::SetPendingInput{PendingInput::LocalModelAddConfig{}}}));
    EXPECT_EQ(add.callbackToast, "Add custom");
    EXPECT_EQ(add.presentation, BridgeCommandOutput::Presentation::edit);
    EXPECT_TRUE(add.message.text.endsWith("defaults to English)"));

    // The endpoint line is missing. The reason comes first, then the full instructions again, and
    // the same pending input is set once more so the next message is read as another try.
    const auto wrong = reply(PendingInput::LocalModelAddConfig{}, "model: foo");
    EXPECT_EQ(wrong.message.text, "Invalid local model config.\nendpoint must be an http(s) URL (e.g. "
                                  "http://localhost:11434/v1).\n\n" +
                                      LocalModelConfig::configInstructions());
    EXPECT_EQ(wrong.sideEffects, add.sideEffects);

    const auto done =
        reply(PendingInput::LocalModelAddConfig{}, "endpoint: http://localhost:1234/v1\nmodel: foo");
    // No display name was given, so the model name stands in for it, and the summary falls back to
    // "User configured model".
    EXPECT_TRUE(done.message.text.startsWith("Local model registered: foo\n\nOpenAI-compatible endpoints:"));
    EXPECT_TRUE(done.message.text.endsWith("Registered:\n1. foo\n   User configured model\n   model: foo\n   "
                                           "endpoint: http://localhost:1234/v1"));
    EXPECT_EQ(done.message.keyboard, localModelCatalogMessage(store.catalog()).keyboard);
    // Registering alone does not select the model, so no provider or model change is returned.
    EXPECT_TRUE(done.sideEffects.isEmpty());
    EXPECT_EQ(store.configuredModels().size(), 1);

    // Registering the same model name again, in another case and at another endpoint, replaces it.
    reply(PendingInput::LocalModelAddConfig{}, "endpoint: http://localhost:8080/v1\nmodel: FOO");
    ASSERT_EQ(store.configuredModels().size(), 1);
    EXPECT_EQ(store.configuredModels().first().endpointURL, "http://localhost:8080/v1");
}

TEST_F(LocalModelsFeatureTest, PresetButtonsAndReplies) {
    const auto add = tap("llm:add:ollama");
    EXPECT_EQ(add.message.text,
              "Register a Ollama endpoint.\nEndpoint will default to: http://localhost:11434/v1\n\n"
              "Send the model name on the first line, e.g. `qwen2.5:32b`.\nOptional second line: "
              "`apiKey: <token>` if your backend needs auth.\nOptional extras (one per line): "
              "displayName, summary, languages, endpoint (override).");
    EXPECT_EQ(add.callbackToast, "Add Ollama");
    const PendingInput awaiting{PendingInput::LocalModelAddPresetConfig{"ollama"}};
    EXPECT_EQ(add.sideEffects, (QList<BridgeSideEffect>{Effect::SetPendingInput{awaiting}}));

    // Preset ids are matched exactly. With a capital letter the data still parses as a button
    // action, but no preset is found and no question is left pending.
    const auto unknown = tap("llm:add:Ollama");
    EXPECT_EQ(unknown.message.text, "Unknown preset.");
    EXPECT_TRUE(unknown.sideEffects.isEmpty());
    EXPECT_EQ(unknown.callbackToast, std::nullopt);
    // The id travels inside the pending input, so it is checked again when the answer arrives.
    EXPECT_EQ(reply(PendingInput::LocalModelAddPresetConfig{"gone"}, "m").message.text, "Unknown preset.");

    const auto wrong = reply(awaiting, "apiKey: sk-1");
    EXPECT_TRUE(
        wrong.message.text.startsWith("Invalid preset config.\nmodel is required (e.g. qwen2.5:32b).\n\n"
                                      "Register a Ollama endpoint."));
    EXPECT_EQ(wrong.sideEffects, add.sideEffects);

    const auto done = reply(awaiting, "qwen2.5:32b");
    EXPECT_TRUE(done.message.text.startsWith("Local model registered: Ollama: qwen2.5:32b\n\n"));
    // The entry's id is the preset id joined to the model name, with dot and colon turned into
    // hyphens: qwen2.5:32b gives qwen2-5-32b.
    EXPECT_TRUE(store.entry("ollama-qwen2-5-32b").has_value());
}

TEST_F(LocalModelsFeatureTest, UseAndDeleteByEntryID) {
    // Id, display name and model name are three different values here, so the checks below show
    // which is used where: box in the button, GPU box in the message, llama3 in the side effect.
    store.saveConfiguredModel(
        {"box", "GPU box", "llama3", "note", "http://localhost:8080/v1", std::nullopt, {"English"}});
    const auto used = tap("llm:use:box");
    EXPECT_EQ(used.message.text,
              "Local LLM model selected: GPU box\nEndpoint: http://localhost:8080/v1\n\nProjects page 0");
    EXPECT_EQ(used.message.keyboard->rows[0][0].title, "Project A");
    EXPECT_EQ(used.sideEffects, (QList<BridgeSideEffect>{Effect::SetProvider{AgentProvider::localLLM},
                                                         Effect::SetModel{"llama3"}}));
    EXPECT_EQ(used.callbackToast, "Selected");

    // An id too long for Telegram's button data travels as a digest.
    const QString longID = QString(70, QLatin1Char('x'));
    store.saveConfiguredModel(
        {longID, "Long", "long-model", "note", "http://localhost:8080/v1", std::nullopt, {}});
    // The prefix llm:delete: takes 11 bytes and the id 70, which makes 81 against Telegram's limit
    // of 64. The data is read off the drawn keyboard, so the test does not have to compute the
    // digest itself.
    const QString deleteData = localModelCatalogMessage(store.catalog()).keyboard->rows[3][1].actionID;
    ASSERT_TRUE(deleteData.startsWith("llm:delete:#"));
    const auto removed = tap(deleteData);
    EXPECT_TRUE(removed.message.text.startsWith("Removed: Long\n\nOpenAI-compatible endpoints:"));
    EXPECT_EQ(removed.callbackToast, "Removed");
    // The lookup by full id shows that the digest led back to the right entry.
    EXPECT_EQ(store.entry(longID), std::nullopt);

    // An id that matches nothing gets an answer rather than an error, and the conversation's
    // settings are left alone.
    for (const char* data : {"llm:use:nope", "llm:delete:nope"}) {
        const auto missing = tap(data);
        EXPECT_EQ(missing.message.text, "Model not found.");
        EXPECT_TRUE(missing.sideEffects.isEmpty());
    }
}

} // namespace
} // namespace corvane::test
