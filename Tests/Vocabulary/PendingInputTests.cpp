/*
 * Checks the vocabulary of inputs the bridge is waiting for: which hint key each kind of input
 * gives the app's composer, how the Telegram settings fields turn into text and back, and that
 * equality looks at payloads. Each input is built from one of the nested case types, and the tests
 * compare the result of appInputMode with a localisation key.
 */
#include "Vocabulary/PendingInput.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using P = PendingInput;
using Field = PendingInput::TelegramSettingsField;

TEST(PendingInputTest, AppInputModeKeys) {
    // The payload decides the key only for TelegramSettings, where the field name follows
    // "telegram."; in the other rows the kind of input alone is named. Two kinds can share a key:
    // both local model inputs, with and without a preset, give localModelConfig.
    const std::vector<std::pair<PendingInput, const char*>> cases = {
        {P::ProjectAddName{"/src/app"}, "projectName"},
        {P::TelegramSettings{Field::botToken}, "telegram.botToken"},
        {P::TelegramSettings{Field::allowedUserID}, "telegram.allowedUserID"},
        {P::CustomCommandAddDisplayName{CustomScriptScope::general}, "scriptDisplayName"},
        {P::CustomCommandAddScriptPath{CustomScriptScope::project, "Build"}, "scriptPath"},
        {P::CustomCommandAddExecutionMode{CustomScriptScope::project, "Build", "build.sh"},
         "scriptExecutionMode"},
        {P::CustomCommandAddDescription{CustomScriptScope::project, "Build", "build.sh",
                                        CustomScriptExecutionMode::app},
         "scriptDescription"},
        {P::LocalModelAddPresetConfig{"qwen"}, "localModelConfig"},
        {P::CustomProviderAddCommand{"mine"}, "customProviderCommand"},
        {P::ProjectAddPath{}, "projectPath"},
        {P::RunCommand{}, "shellCommand"},
        {P::SetModel{}, "modelID"},
        {P::LocalModelAddConfig{}, "localModelConfig"},
        {P::CustomProviderAddName{}, "customProviderName"},
        {P::TaskPlanItems{}, "taskPlanItems"},
        {P::TaskPlanPrompt{}, "taskPlanPrompt"},
    };
    for (const auto& [input, key] : cases) {
        SCOPED_TRACE(key);
        const auto mode = input.appInputMode();
        // Ends the test on an empty mode, which the comparison below would otherwise dereference.
        ASSERT_TRUE(mode.has_value());
        EXPECT_TRUE(*mode == BridgeAppInputMode{BridgeAppInputMode::LocalizedKey{QString::fromLatin1(key)}});
    }
    // A plain prompt keeps the composer's ordinary hint.
    EXPECT_FALSE(PendingInput{P::AskPrompt{}}.appInputMode().has_value());
}

TEST(PendingInputTest, TelegramSettingsFieldTextsAreTheCaseNames) {
    for (const char* raw : {"botToken", "chatID", "botUsername", "allowedUserID", "pollingInterval"}) {
        const auto field = parseTelegramSettingsField(QString::fromLatin1(raw));
        ASSERT_TRUE(field.has_value()) << raw;
        EXPECT_EQ(toString(*field).toStdString(), raw);
    }
    // Parsing is exact: wrong case, an empty text or one trailing blank gives nothing.
    for (const char* raw : {"bottoken", "chatId", "BotToken", "", "pollingInterval "})
        EXPECT_FALSE(parseTelegramSettingsField(QString::fromLatin1(raw)).has_value()) << raw;
}

TEST(PendingInputTest, EqualityComparesEveryPayloadField) {
    // The two values differ only in their last field, the execution mode, so an equality that
    // stopped after the script path would wrongly call them equal.
    const PendingInput app = P::CustomCommandAddDescription{CustomScriptScope::general, "Build", "build.sh",
                                                            CustomScriptExecutionMode::app};
    const PendingInput terminal = P::CustomCommandAddDescription{
        CustomScriptScope::general, "Build", "build.sh", CustomScriptExecutionMode::terminal};
    EXPECT_TRUE(app == app);
    EXPECT_FALSE(app == terminal);
    EXPECT_FALSE(PendingInput{P::SetModel{}} == PendingInput{P::RunCommand{}});
    // Same key and different title: both parts of a titled mode have to count.
    EXPECT_FALSE((BridgeAppInputMode{BridgeAppInputMode::Titled{"scriptChoice", "A"}} ==
                  BridgeAppInputMode{BridgeAppInputMode::Titled{"scriptChoice", "B"}}));
}

} // namespace
} // namespace corvane
