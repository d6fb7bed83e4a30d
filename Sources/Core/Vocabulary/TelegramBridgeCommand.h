/*
 * Defines the result of parsing a chat text as a variant with one small struct per command, so the
 * held type says which command it is and its fields carry just the arguments that command can
 * have. Text goes in through parse(), and consumers then look at value to choose what to do. An
 * absent optional means the user gave no such argument, and it is left to the consumer to decide
 * what the bare command does.
 */
#pragma once

#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/ModelProvider.h"

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

// What one text from a chat, the desktop composer or the terminal asks the bridge to do. Optional texts
// the parser fills are never empty: absent instead.
struct TelegramBridgeCommand {
    struct CustomProvider {
        std::optional<QString> query;
        bool operator==(const CustomProvider&) const = default;
    };
    struct WorkProfiles {
        std::optional<QString> query;
        bool operator==(const WorkProfiles&) const = default;
    };
    struct TaskPlan {
        std::optional<QString> query;
        bool operator==(const TaskPlan&) const = default;
    };
    // Has the same shape as TaskPlan but is a separate type, because the type alone tells the two
    // commands apart.
    struct TaskPlanPrompt {
        std::optional<QString> query;
        bool operator==(const TaskPlanPrompt&) const = default;
    };
    struct TaskPlanResume {
        std::optional<QString> query;
        bool operator==(const TaskPlanResume&) const = default;
    };
    struct Memory {
        std::optional<QString> query;
        bool operator==(const Memory&) const = default;
    };
    struct ProjectAdd {
        // Absent when the command came without an argument or with nothing before the bar.
        std::optional<QString> path;
        std::optional<QString> name;
        bool operator==(const ProjectAdd&) const = default;
    };
    struct ProjectUse {
        std::optional<QString> query;
        bool operator==(const ProjectUse&) const = default;
    };
    struct CommandRun {
        std::optional<QString> query;
        // Handed on with inner and extra leading blanks intact, apart from the one that ends the
        // query.
        std::optional<QString> arguments;
        bool operator==(const CommandRun&) const = default;
    };
    // Plain text: a prompt for the agent.
    struct Ask {
        // parse() always sets this, as empty messages are turned into Unknown before a prompt is
        // made.
        std::optional<QString> prompt;
        bool operator==(const Ask&) const = default;
    };
    struct Run {
        std::optional<QString> command;
        bool operator==(const Run&) const = default;
    };
    struct SetProvider {
        // parse() makes this type only with a provider it recognised; the bare command gives
        // Providers instead.
        std::optional<ModelProvider> provider;
        bool operator==(const SetProvider&) const = default;
    };
    struct SetModel {
        std::optional<QString> model;
        bool operator==(const SetModel&) const = default;
    };
    struct SetReasoning {
        std::optional<QString> effort;
        bool operator==(const SetReasoning&) const = default;
    };
    struct SetSandbox {
        // Absent for the bare command; a mode that is not recognised gives Unknown and never
        // reaches this type.
        std::optional<CodexSandboxMode> mode;
        bool operator==(const SetSandbox&) const = default;
    };
    // A slash word that is no built-in command, e.g. one of the user's script commands.
    struct Custom {
        // Without the leading slash and without any "@" suffix.
        QString name;
        std::optional<QString> arguments;
        bool operator==(const Custom&) const = default;
    };
    // Input the parser refused; `message` says why.
    struct Unknown {
        QString message;
        bool operator==(const Unknown&) const = default;
    };
    // The alternatives from here to Cancel have no data, yet each declares equality because
    // comparing the variant requires it of every alternative.
    struct Help {
        bool operator==(const Help&) const = default;
    };
    struct ChatInfo {
        bool operator==(const ChatInfo&) const = default;
    };
    struct Status {
        bool operator==(const Status&) const = default;
    };
    struct Telegram {
        bool operator==(const Telegram&) const = default;
    };
    struct Usage {
        bool operator==(const Usage&) const = default;
    };
    struct Update {
        bool operator==(const Update&) const = default;
    };
    struct CleanBuildData {
        bool operator==(const CleanBuildData&) const = default;
    };
    struct Providers {
        bool operator==(const Providers&) const = default;
    };
    struct MdPreview {
        bool operator==(const MdPreview&) const = default;
    };
    struct Projects {
        bool operator==(const Projects&) const = default;
    };
    struct Scripts {
        bool operator==(const Scripts&) const = default;
    };
    struct BotFatherCommands {
        bool operator==(const BotFatherCommands&) const = default;
    };
    struct AgentSettings {
        bool operator==(const AgentSettings&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };

    using Value = std::variant<CustomProvider, WorkProfiles, TaskPlan, TaskPlanPrompt, TaskPlanResume, Memory,
                               ProjectAdd, ProjectUse, CommandRun, Ask, Run, SetProvider, SetModel,
                               SetReasoning, SetSandbox, Custom, Unknown, Help, ChatInfo, Status, Telegram,
                               Usage, Update, CleanBuildData, Providers, MdPreview, Projects, Scripts,
                               BotFatherCommands, AgentSettings, Cancel>;
    // A new alternative has to be added to the Value list too, and to build() if a slash command
    // should produce it.
    Value value;

    // Lets parse() and its helpers return an alternative directly, as in "return Help{}". The
    // constraint keeps this template from taking over copies of a command, since Value cannot be
    // made from a TelegramBridgeCommand. Declaring it also means there is no default constructor,
    // so a command starts out with a chosen alternative.
    template <typename T>
    requires std::is_constructible_v<Value, T&&> TelegramBridgeCommand(T&& alternative)
        : value(std::forward<T>(alternative)) {}

    // Never fails: refused input comes back as `Unknown` with a message for the user.
    static TelegramBridgeCommand parse(const QString& text);

    // Equal means the same alternative with equal fields: TaskPlan and TaskPlanPrompt with the
    // same query still differ.
    bool operator==(const TelegramBridgeCommand&) const = default;
};

} // namespace corvane
