#pragma once

#include "Vocabulary/BridgeCommandSurface.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace corvane {

// The built-in slash commands. Custom script commands are not part of this set.
enum class BridgeSlashCommand {
    help,
    chatInfo,
    status,
    telegram,
    usage,
    update,
    cleanBuildData,
    provider,
    customProvider,
    profile,
    taskPlan,
    taskPlanPrompt,
    taskPlanResume,
    memory,
    mdPreview,
    projects,
    projectAdd,
    projectUse,
    scripts,
    commands,
    commandRun,
    run,
    setModel,
    setReasoning,
    setSandbox,
    agentSettings,
    cancel,
};

inline constexpr std::size_t bridgeSlashCommandCount = 27;

// Every command in declaration order; everything that walks the commands walks this order.
const std::array<BridgeSlashCommand, bridgeSlashCommandCount>& allBridgeSlashCommands();

QString rawValue(BridgeSlashCommand command);
// Exact, case-sensitive raw value ("reasoning", not "set_reasoning").
std::optional<BridgeSlashCommand> parseBridgeSlashCommand(const QString& raw);

std::optional<QString> helpLine(BridgeSlashCommand command);
QString sidebarSubtitle(BridgeSlashCommand command);
QString systemImage(BridgeSlashCommand command);

// One command word as typed ("/Start", "/set_model"), bot-name suffix already removed. Letter case is
// ignored; nothing is trimmed, so anything after the word means it is not a built-in command.
std::optional<BridgeSlashCommand> parseSlashCommand(const QString& token);

QStringList helpLines(BridgeCommandSurface surface);
QList<BridgeSlashCommand> suggestionCommands();
QList<BridgeSlashCommand> sidebarCommands();
// "help - Show command help", ... : the template pasted into BotFather after /setcommands.
QStringList botFatherCommandLines();

} // namespace corvane
