#pragma once

#include "Vocabulary/CustomScriptExecutionMode.h"
#include "Vocabulary/CustomScriptScope.h"

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

// The hint the desktop composer shows while the bridge waits for typed input. The texts are keys under
// "web.inputMode." in the window's string table.
struct BridgeAppInputMode {
    struct LocalizedKey {
        QString key;
        bool operator==(const LocalizedKey&) const = default;
    };
    // A hint formatted with a title, e.g. the question of a running script.
    struct Titled {
        QString kindKey;
        QString title;
        bool operator==(const Titled&) const = default;
    };

    using Value = std::variant<LocalizedKey, Titled>;
    Value value;

    template <typename T>
    requires std::is_constructible_v<Value, T&&> BridgeAppInputMode(T&& alternative)
        : value(std::forward<T>(alternative)) {}

    bool operator==(const BridgeAppInputMode&) const = default;
};

// What a chat's next plain text answers. A registration dialogue copies everything entered so far into
// each later step, so the value alone carries the whole dialogue. Held in memory only, one per chat.
struct PendingInput {
    // Raw texts are the case names; they also appear in button data and string-table keys.
    enum class TelegramSettingsField { botToken, chatID, botUsername, allowedUserID, pollingInterval };

    struct ProjectAddName {
        QString path;
        bool operator==(const ProjectAddName&) const = default;
    };
    struct TelegramSettings {
        TelegramSettingsField field;
        bool operator==(const TelegramSettings&) const = default;
    };
    struct CustomCommandAddDisplayName {
        CustomScriptScope scope;
        bool operator==(const CustomCommandAddDisplayName&) const = default;
    };
    struct CustomCommandAddScriptPath {
        CustomScriptScope scope;
        QString displayName;
        bool operator==(const CustomCommandAddScriptPath&) const = default;
    };
    struct CustomCommandAddExecutionMode {
        CustomScriptScope scope;
        QString displayName;
        QString scriptPath;
        bool operator==(const CustomCommandAddExecutionMode&) const = default;
    };
    struct CustomCommandAddDescription {
        CustomScriptScope scope;
        QString displayName;
        QString scriptPath;
        CustomScriptExecutionMode executionMode;
        bool operator==(const CustomCommandAddDescription&) const = default;
    };
    struct LocalModelAddPresetConfig {
        QString presetID;
        bool operator==(const LocalModelAddPresetConfig&) const = default;
    };
    struct CustomProviderAddCommand {
        QString name;
        bool operator==(const CustomProviderAddCommand&) const = default;
    };
    struct ProjectAddPath {
        bool operator==(const ProjectAddPath&) const = default;
    };
    struct AskPrompt {
        bool operator==(const AskPrompt&) const = default;
    };
    struct RunCommand {
        bool operator==(const RunCommand&) const = default;
    };
    struct SetModel {
        bool operator==(const SetModel&) const = default;
    };
    struct LocalModelAddConfig {
        bool operator==(const LocalModelAddConfig&) const = default;
    };
    struct CustomProviderAddName {
        bool operator==(const CustomProviderAddName&) const = default;
    };
    struct TaskPlanItems {
        bool operator==(const TaskPlanItems&) const = default;
    };
    struct TaskPlanPrompt {
        bool operator==(const TaskPlanPrompt&) const = default;
    };

    using Value = std::variant<ProjectAddName, TelegramSettings, CustomCommandAddDisplayName,
                               CustomCommandAddScriptPath, CustomCommandAddExecutionMode,
                               CustomCommandAddDescription, LocalModelAddPresetConfig,
                               CustomProviderAddCommand, ProjectAddPath, AskPrompt, RunCommand, SetModel,
                               LocalModelAddConfig, CustomProviderAddName, TaskPlanItems, TaskPlanPrompt>;
    Value value;

    template <typename T>
    requires std::is_constructible_v<Value, T&&> PendingInput(T&& alternative)
        : value(std::forward<T>(alternative)) {}

    // The composer hint for this input; none for a plain prompt, which keeps the ordinary hint.
    std::optional<BridgeAppInputMode> appInputMode() const;

    bool operator==(const PendingInput&) const = default;
};

QString toString(PendingInput::TelegramSettingsField field);
// Exact case names only: "bottoken" is no field.
std::optional<PendingInput::TelegramSettingsField> parseTelegramSettingsField(const QString& raw);

} // namespace corvane
