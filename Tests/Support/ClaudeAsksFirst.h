#pragma once

#include "Claude/ClaudeSettings.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Support/FakeMessagesServer.h"
#include "Support/InstalledAgents.h"
#include "Vocabulary/VocabularySettings.h"

#include <QJsonObject>
#include <optional>
#include <string>

namespace corvane::test {

// Makes the real Claude Code, where it is installed, the agent of the settings file of `env`, answering
// from `model`, whose first answer runs "echo checking" in Bash: Claude asks before it runs it. Why the
// test cannot go on when it cannot (the skip's text when Claude is not installed).
struct ClaudeAsksFirst {
    std::optional<std::string> skipped;
    bool written = false;
};

inline ClaudeAsksFirst selectClaudeAskingFirst(IsolatedEnvironment& env, FakeMessagesServer& model) {
    if (!QFileInfo(installedClaude).isExecutable())
        return {missingAgentSkipText("claude", "The Claude Code CLI"), false};
    model.toolCall = FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo checking"}}};
    if (!pointClaudeAtFakeModel(env, model.baseURL()))
        return {};
    JsonFileSettingsStore settings(env.settingsFile());
    VocabularySettings::selectedCustomProviderID.remove(settings);
    for (const auto& written : {VocabularySettings::selectedProvider.write(settings, "claude"),
                                VocabularySettings::selectedModelProvider.write(settings, "claude"),
                                ClaudeSettings::executablePath.write(settings, installedClaude)})
        if (!written)
            return {};
    return {std::nullopt, true};
}

} // namespace corvane::test
