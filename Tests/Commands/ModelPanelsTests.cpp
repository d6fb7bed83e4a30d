/*
 * Checks the text and the keyboards of the panels for choosing a model or a local endpoint. A
 * panel returns its model IDs beside the message, and a select button carries an index into that
 * list, so the list and the buttons must keep the same order. Endpoint buttons carry the
 * endpoint's ID instead, or a short key where the ID would not fit.
 */
#include "Commands/ButtonData.h"
#include "Commands/ClaudeCapabilities.h"
#include "Commands/ModelSelectionPanels.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Entries share one address and differ in ID, name and model, so a repeated ID is what makes two
// of them duplicates.
LocalLLMModelCatalogEntry entry(const QString& id, const QString& name, const QString& model) {
    return LocalLLMModelCatalogEntry{id, name, model, "summary of " + name, "http://127.0.0.1:11434/v1",
                                     {}, {}};
}

TEST(ModelPanelsTest, PresetPanelMarksTheConfiguredModelAndNumbersFromZero) {
    const QList<ProviderModelSelectionOption> options{{"sonnet", "Claude Sonnet (latest)"},
                                                      {"opus", "Claude Opus (latest)"},
                                                      {"x", QString(40, QLatin1Char('n'))}};
    // The last two arguments play different parts: "sonnet" appears as the example, while "opus"
    // is the current model and gets the star.
    const auto panel =
        modelPresetPanel(AgentProvider::claude, ModelProvider::claude, options, "sonnet", "opus");
    EXPECT_EQ(panel.modelIDs, QStringList({"sonnet", "opus", "x"}));
    EXPECT_EQ(panel.message.text,
              "Claude/Anthropic model presets for Claude agent:\nTap a model to select.\nCurrent: "
              "opus\n1. Claude Sonnet (latest)\n   sonnet\n2. Claude Opus (latest) *\n   opus\n3. " +
                  QString(40, QLatin1Char('n')) +
                  "\n   x\n\nUse Default to clear the custom model.\nUse Manual input to send "
                  "another model id directly.\nExample: sonnet");
    const auto& rows = panel.message.keyboard->rows;
    EXPECT_EQ(rows[1][0].title, "2. Claude Opus (latest) *");
    // The text counts from 1 and the action from 0, so number 2 selects modelIDs[1].
    EXPECT_EQ(rows[1][0].actionID, "model:select:1");
    // The label is cut before the number is added: 27 of its 40 letters stay, then three dots. The
    // message text above keeps all 40.
    EXPECT_EQ(rows[2][0].title, "3. " + QString(27, QLatin1Char('n')) + "...");
    // Three model rows and two control rows; the panel without models below keeps just the latter
    // two.
    EXPECT_EQ(rows.size(), 5);

    const auto none = modelPresetPanel(AgentProvider::codex, ModelProvider::ollama, {}, "qwen2.5-coder", "");
    EXPECT_TRUE(none.modelIDs.isEmpty());
    EXPECT_EQ(none.message.keyboard->rows.size(), 2);
    EXPECT_TRUE(none.message.text.endsWith("\nExample: qwen2.5-coder"));
}

TEST(ModelPanelsTest, LocalListJoinsRegisteredAndRecentModels) {
    // "Dup" repeats the ID "e1" and is dropped. The recent "qwen" is dropped because "Qwen" is
    // registered, ignoring case. The repeated "llama3" stays twice, and both copies are marked as
    // current.
    const auto panel = localModelListPanel({entry("e1", "Box", "Qwen"), entry("e1", "Dup", "other")},
                                           {"qwen", "llama3", "llama3"}, "llama3");
    EXPECT_EQ(panel.modelIDs, QStringList({"Qwen", "llama3", "llama3"}));
    EXPECT_EQ(panel.message.text,
              "Local LLM models:\nTap a model to select.\n1. Box\n   http://127.0.0.1:11434/v1 · "
              "Qwen\n2. llama3 *\n3. llama3 *\n\nUse /provider local-llm to register more.");
    const auto empty = localModelListPanel({}, {}, "");
    EXPECT_FALSE(empty.message.keyboard);
    // The required-model message puts its sentence in front of whatever text the given panel has.
    EXPECT_EQ(
        localModelRequiredMessage(empty.message).text,
        "Local LLM needs a selected model before project selection.\n\nNo Local LLM models registered yet.\n"
        "Register one with /provider local-llm.");
}

TEST(ModelPanelsTest, EndpointPanelListsPresetsAndRegisteredEndpoints) {
    const auto empty = localModelCatalogMessage({});
    EXPECT_TRUE(empty.text.endsWith("\n\nNo endpoints registered yet."));
    EXPECT_EQ(empty.keyboard->rows.size(), 4);
    EXPECT_EQ(empty.keyboard->rows[0][1].title, "+ LM Studio");
    EXPECT_EQ(empty.keyboard->rows[1][0].actionID, "llm:add:llama-server");

    // The name has 25 characters. The button keeps 19, including the blank after "char", before
    // the dots, while the text shows the name whole.
    const QString longName = "A twenty-five char name!!";
    const auto registered = localModelCatalogMessage({entry("e1", longName, "m"), entry("e1", "Dup", "m2")});
    // Matching the end of the text also proves that the second entry with ID "e1" is not listed.
    EXPECT_TRUE(registered.text.endsWith("Registered:\n1. " + longName + "\n   summary of " + longName +
                                         "\n   model: m\n   endpoint: "
                                         "http://127.0.0.1:11434/v1"));
    // Three rows of add buttons come first, so the first registered endpoint is in row 3.
    const auto& use = registered.keyboard->rows[3];
    EXPECT_EQ(use[0].title, "Use " + longName.left(19) + "...");
    EXPECT_EQ(use[1].actionID, "llm:delete:e1");
    EXPECT_EQ(use[1].role, BridgeSurfaceButton::Role::destructive);
}

TEST(ModelPanelsTest, ButtonDataOverTelegramsLimitTravelsAsAKeyThatMapsBack) {
    // With "llm:delete:" in front, 70 letters make 81 bytes, over Telegram's limit of 64 bytes for
    // callback data. The limit counts bytes, hence the UTF-8 size below.
    const QString longID = QString(70, QLatin1Char('e'));
    const auto panel = localModelCatalogMessage({entry(longID, "Long", "m"), entry("short", "Short", "m")});
    const auto& rows = panel.keyboard->rows;
    for (const auto& button : rows[3] + rows[4])
        EXPECT_LE(button.actionID.toUtf8().size(), 64) << button.actionID.toStdString();
    EXPECT_EQ(rows[4][0].actionID, "llm:use:short") << "data that fits keeps its form";
    // Without its prefix the data is a key, which is turned back into an ID by comparing it with
    // the known IDs. The endpoint must therefore still be among the candidates.
    const QString key = rows[3][1].actionID.mid(QStringLiteral("llm:delete:").size());
    EXPECT_EQ(resolveButtonValue(key, {"short", longID}), longID);
    EXPECT_EQ(resolveButtonValue("#0000000000000000", {"short", longID}), std::nullopt);
}

} // namespace
} // namespace corvane::test
