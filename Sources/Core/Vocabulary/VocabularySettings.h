#pragma once

#include "Platform/Setting.h"
#include "Vocabulary/BridgeConfig.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The settings that make up the bridge configuration and the agent selection, shared by both programs.
struct VocabularySettings {
    static inline const Setting<QString> telegramBotToken{"telegram.botToken"};
    static inline const Setting<QString> telegramBotUsername{"telegram.botUsername"};
    static inline const Setting<QString> telegramChatID{"telegram.chatID"};
    // Stored as text or number by older versions; read raw and parsed by the configuration.
    static inline const Setting<QJsonValue> telegramAllowedUserID{"telegram.allowedUserID"};
    static inline const Setting<double> telegramPollingIntervalSeconds{"telegram.pollingIntervalSeconds",
                                                                       defaultPollingIntervalSeconds};
    // A 64-bit integer; older versions stored a floating-point number, which still reads.
    static inline const Setting<QJsonValue> telegramLastUpdateID{"telegram.lastUpdateID"};

    static inline const Setting<QString> codexReasoningEffort{"codex.modelReasoningEffort"};
    static inline const Setting<QString> codexDefaultSandbox{"codex.defaultSandbox"};
    static inline const Setting<QString> codexDefaultWorkspace{"codex.defaultWorkspace"};
    static inline const Setting<bool> codexAllowShellRunCommand{"codex.allowShellRunCommand", false};
    static inline const Setting<bool> codexSkipGitRepoCheck{"codex.skipGitRepoCheck", true};
    static inline const Setting<bool> claudeSkipGitRepoCheck{"claude.skipGitRepoCheck", true};
    static inline const Setting<QString> claudeEffort{"claude.effort"};
    static inline const Setting<QString> claudePermissionMode{"claude.permissionMode"};

    static inline const Setting<QString> selectedProvider{"bridge.selectedProvider"};
    static inline const Setting<QString> selectedModelProvider{"bridge.selectedModelProvider"};
    static inline const Setting<QString> selectedCustomProviderID{"bridge.selectedCustomProviderID"};
    // The chosen CLI's name as last read, with its id ({"id": ..., "name": ...}): a run that cannot read
    // the registered CLIs still names the one it did not run.
    static inline const Setting<QJsonValue> selectedCustomProviderName{"bridge.selectedCustomProviderName"};
    static inline const Setting<bool> selectedModelProviderMigrationV1{
        "bridge.selectedModelProviderMigrationV1", false};

    // Moved into the application data folder on first read; only the migration names it.
    static inline const Setting<QByteArray> legacyLastUsageByChat{"codex.lastUsageByChatJSON"};

    // The default model of an agent and model provider: "<agent>.defaultModel[.<model provider>]", with
    // the Antigravity agent always suffixed and the OpenAI-compatible agent under one key.
    static constexpr const char* defaultModelSuffix = ".defaultModel";
    static constexpr const char* antigravityDefaultModelPrefix = "antigravity.defaultModel.";
    static inline const Setting<QString> localLLMDefaultModel{"localLLM.defaultModel"};

    static QStringList keys() {
        return {telegramBotToken.name(),
                telegramBotUsername.name(),
                telegramChatID.name(),
                telegramAllowedUserID.name(),
                telegramPollingIntervalSeconds.name(),
                telegramLastUpdateID.name(),
                codexReasoningEffort.name(),
                codexDefaultSandbox.name(),
                codexDefaultWorkspace.name(),
                codexAllowShellRunCommand.name(),
                codexSkipGitRepoCheck.name(),
                claudeSkipGitRepoCheck.name(),
                claudeEffort.name(),
                claudePermissionMode.name(),
                selectedProvider.name(),
                selectedModelProvider.name(),
                selectedCustomProviderID.name(),
                selectedCustomProviderName.name(),
                selectedModelProviderMigrationV1.name(),
                legacyLastUsageByChat.name(),
                QString::fromLatin1(antigravityDefaultModelPrefix),
                localLLMDefaultModel.name()};
    }
};

} // namespace corvane
