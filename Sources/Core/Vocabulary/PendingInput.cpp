#include "Vocabulary/PendingInput.h"

#include "Platform/EnumTexts.h"

namespace corvane {

namespace {

using Field = PendingInput::TelegramSettingsField;

constexpr EnumTexts<Field, 5> fieldTexts{{{
    {Field::botToken, "botToken"},
    {Field::chatID, "chatID"},
    {Field::botUsername, "botUsername"},
    {Field::allowedUserID, "allowedUserID"},
    {Field::pollingInterval, "pollingInterval"},
}}};

template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };

std::optional<BridgeAppInputMode> key(const char* text) {
    return BridgeAppInputMode{BridgeAppInputMode::LocalizedKey{QString::fromLatin1(text)}};
}

} // namespace

QString toString(PendingInput::TelegramSettingsField field) {
    return fieldTexts.text(field);
}

std::optional<PendingInput::TelegramSettingsField> parseTelegramSettingsField(const QString& raw) {
    return fieldTexts.parse(raw);
}

std::optional<BridgeAppInputMode> PendingInput::appInputMode() const {
    using P = PendingInput;
    return std::visit(Overloaded{
                          [](const P::ProjectAddName&) { return key("projectName"); },
                          [](const P::TelegramSettings& input) {
                              return std::optional<BridgeAppInputMode>{BridgeAppInputMode::LocalizedKey{
                                  QStringLiteral("telegram.") + toString(input.field)}};
                          },
                          [](const P::CustomCommandAddDisplayName&) { return key("scriptDisplayName"); },
                          [](const P::CustomCommandAddScriptPath&) { return key("scriptPath"); },
                          [](const P::CustomCommandAddExecutionMode&) { return key("scriptExecutionMode"); },
                          [](const P::CustomCommandAddDescription&) { return key("scriptDescription"); },
                          [](const P::LocalModelAddPresetConfig&) { return key("localModelConfig"); },
                          [](const P::CustomProviderAddCommand&) { return key("customProviderCommand"); },
                          [](const P::ProjectAddPath&) { return key("projectPath"); },
                          [](const P::AskPrompt&) { return std::optional<BridgeAppInputMode>{}; },
                          [](const P::RunCommand&) { return key("shellCommand"); },
                          [](const P::SetModel&) { return key("modelID"); },
                          [](const P::LocalModelAddConfig&) { return key("localModelConfig"); },
                          [](const P::CustomProviderAddName&) { return key("customProviderName"); },
                          [](const P::TaskPlanItems&) { return key("taskPlanItems"); },
                          [](const P::TaskPlanPrompt&) { return key("taskPlanPrompt"); },
                      },
                      value);
}

} // namespace corvane
