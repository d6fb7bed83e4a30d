#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/ModelProvider.h"

#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

class SettingsStore;

// The settings in force for one piece of bridge work. Never stored as a whole: a fresh snapshot is built
// from the settings and the runtime's selections whenever the current settings are needed.
struct BridgeConfig {
    AgentProvider provider = AgentProvider::codex;
    ModelProvider modelProvider = ModelProvider::codex;
    std::optional<QUuid> customProviderID{};
    QString botToken{};
    QString botUsername{};
    QString chatID{};
    // The only Telegram user allowed to use the bot, if any.
    std::optional<qint64> allowedUserID{};
    // A restriction was configured but could not be read. It must not widen access to everyone, so then no
    // user at all is allowed; `allowsUser` takes it into account.
    bool allowedUserIDInvalid = false;
    double pollingInterval = 6.0;
    QString model{};
    QString codexReasoningEffort{};
    CodexSandboxMode sandbox = CodexSandboxMode::workspaceWrite;
    QString claudeEffort{};
    QString claudePermissionMode{};
    QString defaultWorkspace{};
    bool skipGitRepoCheck = true;
    bool allowShellCommand = false;

    // The bot's user name for hints: trimmed, one leading "@" dropped, "your_bot_username" when empty.
    QString normalizedBotUsername() const;
    bool hasChatID() const;
    bool hasBotToken() const;

    // Whether a user restriction is in force (a valid id, or an unreadable one that allows nobody).
    bool restrictsUsers() const { return allowedUserID.has_value() || allowedUserIDInvalid; }
    // Whether the sender passes the user restriction; a message without sender passes only when nothing
    // is restricted.
    bool allowsUser(std::optional<qint64> senderID) const;
};

// The runtime's current selections that a snapshot copies.
struct BridgeSelections {
    AgentProvider provider = AgentProvider::codex;
    ModelProvider modelProvider = ModelProvider::codex;
    std::optional<QUuid> customProviderID{};
    CodexSandboxMode sandbox = CodexSandboxMode::workspaceWrite;
};

// Polling intervals outside (0, maxPollingIntervalSeconds] are replaced by the 6-second default: a zero or
// negative interval would spin the polling loop, a huge one would stall it.
inline constexpr double defaultPollingIntervalSeconds = 6.0;
inline constexpr double maxPollingIntervalSeconds = 3600.0;

// Builds the snapshot; `provider`, when given, overrides the selected agent. Never fails.
BridgeConfig loadBridgeConfig(const SettingsStore& settings, const BridgeSelections& selections,
                              std::optional<AgentProvider> provider = std::nullopt);

// The model stored under the pair's default-model key, or the empty text.
QString configuredModel(const SettingsStore& settings, AgentProvider agent, ModelProvider modelProvider);

// Whether the agent skips its git-repository check: the stored Boolean for codex and claude (true when
// absent), always false for the other agents.
bool skipGitRepoCheckSetting(const SettingsStore& settings, AgentProvider agent);

} // namespace corvane
