/*
 * Checks how a bridge configuration is assembled from stored settings, the current selections and
 * an optional provider, and what is derived from it. The provider argument beats the selected one,
 * a usable stored value beats a selection or default, and a value of the wrong type counts as not
 * stored. The allowed user id is the exception: when it is set but unreadable it shuts everyone
 * out. Settings come from an in-memory store, except in the last test, which passes them through a
 * file.
 */
#include "Vocabulary/BridgeConfig.h"

#include "Platform/InMemorySettingsStore.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Support/TestEnvironment.h"

#include <QJsonObject>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;

namespace {

// The store is local and gone once this returns, so the configuration has to hold its values
// itself.
BridgeConfig configWith(const QJsonObject& stored, BridgeSelections selections = {},
                        std::optional<AgentProvider> provider = std::nullopt) {
    InMemorySettingsStore settings(stored);
    return loadBridgeConfig(settings, selections, provider);
}

} // namespace

TEST(BridgeConfig, DefaultsWhenNothingIsStored) {
    const BridgeConfig config = configWith({});
    EXPECT_EQ(config.provider, AgentProvider::codex);
    EXPECT_EQ(config.modelProvider, ModelProvider::codex);
    EXPECT_EQ(config.botToken, "");
    EXPECT_EQ(config.allowedUserID, std::nullopt);
    EXPECT_FALSE(config.restrictsUsers());
    // With no allowed id stored, even a sender without an id gets through.
    EXPECT_TRUE(config.allowsUser(std::nullopt));
    EXPECT_EQ(config.pollingInterval, 6.0);
    EXPECT_EQ(config.sandbox, CodexSandboxMode::workspaceWrite);
    EXPECT_TRUE(config.skipGitRepoCheck);
    EXPECT_FALSE(config.allowShellCommand);
    EXPECT_EQ(config.model, "");
}

TEST(BridgeConfig, FieldsComeFromSettingsAndSelections) {
    const QUuid custom = QUuid::createUuid();
    const BridgeConfig config = configWith(
        {
            {"telegram.botToken", " 123:abc "},
            {"telegram.chatID", " -100123 "},
            {"codex.modelReasoningEffort", "not-validated"},
            {"codex.defaultSandbox", "read-only"},
            {"claude.effort", "high"},
            {"claude.permissionMode", "plan"},
            {"codex.defaultWorkspace", "/work"},
            {"claude.skipGitRepoCheck", false},
            {"codex.skipGitRepoCheck", true},
            {"codex.allowShellRunCommand", true},
            {"claude.defaultModel.ollama", "qwen3"},
        },
        BridgeSelections{AgentProvider::codex, ModelProvider::ollama, custom,
                         CodexSandboxMode::dangerFullAccess},
        AgentProvider::claude);
    EXPECT_EQ(config.provider, AgentProvider::claude); // the argument wins over the selection
    EXPECT_EQ(config.modelProvider, ModelProvider::ollama);
    EXPECT_EQ(config.customProviderID, custom);
    EXPECT_EQ(config.botToken, " 123:abc "); // kept untrimmed
    EXPECT_EQ(config.chatID, " -100123 ");
    EXPECT_TRUE(config.hasChatID());
    // The effort is passed on as it was stored, with no check against known levels.
    EXPECT_EQ(config.codexReasoningEffort, "not-validated");
    // The stored mode beats the selected dangerFullAccess, and the codex key applies although the
    // agent is Claude.
    EXPECT_EQ(config.sandbox, CodexSandboxMode::readOnly);
    EXPECT_EQ(config.claudeEffort, "high");
    EXPECT_EQ(config.claudePermissionMode, "plan");
    EXPECT_EQ(config.defaultWorkspace, "/work");
    EXPECT_FALSE(config.skipGitRepoCheck); // claude's key, not codex's
    // This flag also comes from the codex key whichever agent runs, unlike the repository check
    // above it.
    EXPECT_TRUE(config.allowShellCommand);
    // The key is built from both choices: agent Claude and model provider Ollama give
    // claude.defaultModel.ollama.
    EXPECT_EQ(config.model, "qwen3");
}

TEST(BridgeConfig, StoredValuesOfTheWrongKindFallBack) {
    // Nothing is converted: "Read-Only" differs in case from the known mode, so the selection
    // stands; the text "false" is no boolean, so the check stays at its default of true; the
    // number 1 does not turn on shell commands; and a numeric token reads as empty.
    const BridgeConfig config =
        configWith({{"codex.defaultSandbox", "Read-Only"},
                    {"codex.skipGitRepoCheck", "false"},
                    {"codex.allowShellRunCommand", 1},
                    {"telegram.botToken", 42}},
                   BridgeSelections{AgentProvider::codex, ModelProvider::codex, std::nullopt,
                                    CodexSandboxMode::dangerFullAccess});
    EXPECT_EQ(config.sandbox, CodexSandboxMode::dangerFullAccess);
    EXPECT_TRUE(config.skipGitRepoCheck);
    EXPECT_FALSE(config.allowShellCommand);
    EXPECT_EQ(config.botToken, "");

    InMemorySettingsStore settings(QJsonObject{{"codex.skipGitRepoCheck", false}});
    // A real boolean false is obeyed under the same key, so the fallback above comes from the type
    // of the value.
    EXPECT_FALSE(skipGitRepoCheckSetting(settings, AgentProvider::codex));
    InMemorySettingsStore skipAll(
        QJsonObject{{"codex.skipGitRepoCheck", true}, {"claude.skipGitRepoCheck", true}});
    // These two agents answer false even when both stored keys are true.
    EXPECT_FALSE(skipGitRepoCheckSetting(skipAll, AgentProvider::antigravity));
    EXPECT_FALSE(skipGitRepoCheckSetting(skipAll, AgentProvider::localLLM));
}

TEST(BridgeConfig, AllowedUserID) {
    struct Case {
        // Held as a JSON value so that a row can store something other than text, as the last one
        // does.
        QJsonValue stored;
        std::optional<qint64> id;
        bool invalid;
    };
    // A valid id is decimal digits with at most one sign, and outer whitespace is ignored. The
    // greatest 64-bit value is accepted and the next number up is invalid, not clamped. A blank
    // text counts as not set.
    const std::vector<Case> cases = {
        {" 42 \n", 42, false},
        {"+42", 42, false},
        {"-7", -7, false},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), false},
        {"   ", std::nullopt, false},
        {"", std::nullopt, false},
        // Set but unreadable: nobody, never everybody.
        {"42a", std::nullopt, true},
        {"9223372036854775808", std::nullopt, true},
        {"4 2", std::nullopt, true},
        {"0x2a", std::nullopt, true},
        {"+", std::nullopt, true},
        {"+-1", std::nullopt, true},
        {42, std::nullopt, true}, // not a text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.stored.toString()));
        const BridgeConfig config = configWith({{"telegram.allowedUserID", c.stored}});
        EXPECT_EQ(config.allowedUserID, c.id);
        // An empty id alone cannot tell "not set" from "unreadable", and the two have opposite
        // results, so the flag has to be checked along with it.
        EXPECT_EQ(config.allowedUserIDInvalid, c.invalid);
        // Without the second condition, a slip such as "42a" would open the bot to everyone.
        EXPECT_EQ(config.restrictsUsers(), c.id.has_value() || c.invalid);
    }

    const BridgeConfig restricted = configWith({{"telegram.allowedUserID", "42"}});
    EXPECT_TRUE(restricted.allowsUser(42));
    EXPECT_FALSE(restricted.allowsUser(43));
    // Once a restriction applies, a sender without an id is refused, the reverse of the default.
    EXPECT_FALSE(restricted.allowsUser(std::nullopt));
    const BridgeConfig nobody = configWith({{"telegram.allowedUserID", "42a"}});
    EXPECT_FALSE(nobody.allowsUser(42));
    EXPECT_FALSE(nobody.allowsUser(std::nullopt));
}

TEST(BridgeConfig, PollingInterval) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An interval has to be a number above 0 and no more than 3600. Anything else becomes 6 and is
    // not moved to the nearest limit: 3600 is kept, but 3600.5 gives 6.
    const std::vector<std::pair<QJsonValue, double>> cases = {
        {2.5, 2.5}, {"5", 6.0}, {3600, 3600}, {0, 6.0}, {-1, 6.0}, {3600.5, 6.0}, {nan, 6.0}, {true, 6.0},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.toVariant().toString().toStdString());
        EXPECT_EQ(configWith({{"telegram.pollingIntervalSeconds", stored}}).pollingInterval, expected);
    }
    InMemorySettingsStore settings;
    // Infinity is set through setNumber(), a way into the store that the table does not use.
    settings.setNumber("telegram.pollingIntervalSeconds", std::numeric_limits<double>::infinity());
    EXPECT_EQ(loadBridgeConfig(settings, {}).pollingInterval, 6.0);
}

TEST(BridgeConfig, DerivedValues) {
    const std::vector<std::pair<QString, QString>> usernames = {
        {" @my_bot \n", "my_bot"},    {"@@bot", "@bot"},
        {"@", "your_bot_username"},   {"", "your_bot_username"},
        {"   ", "your_bot_username"}, {"plain", "plain"},
    };
    for (const auto& [stored, expected] : usernames) {
        BridgeConfig config;
        // The field is set directly, without loading, since the name is worked out when it is
        // asked for.
        config.botUsername = stored;
        EXPECT_EQ(config.normalizedBotUsername(), expected) << qPrintable(stored);
    }
    BridgeConfig config;
    config.chatID = " \n\t";
    config.botToken = "   ";
    // Text made only of whitespace counts as absent, which matters because loading keeps the chat
    // id and token untrimmed.
    EXPECT_FALSE(config.hasChatID());
    EXPECT_FALSE(config.hasBotToken());
    config.chatID = "-100123";
    config.botToken = "1:x";
    EXPECT_TRUE(config.hasChatID());
    EXPECT_TRUE(config.hasBotToken());
}

class BridgeConfigFileTest : public test::IsolatedTest {};

// The settings file is shared by both programs: what one writes the other reads with its types.
TEST_F(BridgeConfigFileTest, SettingsWrittenByOneStoreAreReadByAnother) {
    {
        // The writer is destroyed before the reader opens the file, so the values read below have
        // to come from the disk.
        JsonFileSettingsStore writer(env.settingsFile());
        writer.setString("telegram.pollingIntervalSeconds", "5");
        writer.setString("telegram.allowedUserID", " +42 ");
        writer.setString("codex.defaultModel", "gpt-5");
    }
    JsonFileSettingsStore reader(env.settingsFile());
    const BridgeConfig config = loadBridgeConfig(reader, {});
    // The interval was written as the text "5" and is still text when read back, so it falls back
    // to 6 and does not become 5.
    EXPECT_EQ(config.pollingInterval, 6.0);
    EXPECT_EQ(config.allowedUserID, 42);
    EXPECT_EQ(config.model, "gpt-5");
    EXPECT_EQ(configuredModel(reader, AgentProvider::codex, ModelProvider::codex), "gpt-5");
    // Each pair has its own model key: the model stored for Codex's own provider is not used for
    // Ollama, and an unset one reads as empty.
    EXPECT_EQ(configuredModel(reader, AgentProvider::codex, ModelProvider::ollama), "");
}
