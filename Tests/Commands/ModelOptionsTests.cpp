/*
 * Checks which models a provider offers for selection and what text a failed provider run gives.
 * The Codex cases first write a models cache under the test's own home directory and then ask for
 * options, so the write has to come before the query. A usable cache replaces the built-in
 * presets, and an unusable one falls back to them. The failure cases need no files: they pass a
 * description to the classifier and a kind to the message builder.
 */
#include "Commands/ModelOptions.h"
#include "Commands/ProviderFailureMessages.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

class ModelOptionsTest : public IsolatedTest {
protected:
    // Opening with WriteOnly truncates, so a later call replaces the earlier cache. The file is
    // flushed when it goes out of scope, before the caller queries it. A failed ASSERT leaves just
    // this helper, and the calling test goes on.
    void writeCache(const QByteArray& json) {
        QDir(env.home()).mkpath(QStringLiteral(".codex"));
        QFile file(env.home() + QStringLiteral("/.codex/models_cache.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }

    static QStringList ids(const QList<ProviderModelSelectionOption>& options) {
        QStringList ids;
        for (const auto& option : options)
            ids.append(option.modelID);
        return ids;
    }

    // Order counts here, because the tests compare whole lists.
    const QStringList codexPresets{
        "gpt-5.5", "gpt-5.4", "gpt-5.4-mini", "gpt-5.4-nano", "gpt-5.3-codex-spark", "gpt-5.3-codex"};
};

TEST_F(ModelOptionsTest, ListedCacheEntriesComeByPriorityThenSlug) {
    // "hidden" has the lowest priority number but is dropped for its visibility. "z" and "a" tie
    // at 1, so the slug puts "a" first, and "b" with 5 comes last. The unknown fields "fetched_at"
    // and "extra" must not spoil the parse.
    writeCache(R"({"fetched_at": "x", "models": [
        {"slug": "b", "display_name": "B", "visibility": "list", "priority": 5, "extra": true},
        {"slug": "hidden", "display_name": "H", "visibility": "hide", "priority": 0},
        {"slug": "z", "display_name": "Z", "visibility": "list", "priority": 1},
        {"slug": "a", "display_name": "A", "visibility": "list", "priority": 1}]})");
    const auto options = modelSelectionOptions(ModelProvider::codex, QString());
    EXPECT_EQ(ids(options), QStringList({"a", "z", "b"}));
    EXPECT_EQ(options.first().displayName, "A");
    // With a usable cache the default is the first option, not the first preset.
    EXPECT_EQ(defaultModelID(ModelProvider::codex), "a");
}

TEST_F(ModelOptionsTest, AnUnusableCacheGivesThePresets) {
    // Each cache has one defect: a missing name, "List" instead of "list", a priority given as a
    // string, or text that is not JSON.
    const QByteArray caches[] = {
        R"({"models": [{"slug": "a", "visibility": "list", "priority": 1}]})", // no display name
        R"({"models": [{"slug": "a", "display_name": "A", "visibility": "List", "priority": 1}]})", // none
                                                                                                    // listed
        R"({"models": [{"slug": "a", "display_name": "A", "visibility": "list", "priority": "1"}]})",
        "not json",
    };
    // This has to run before the loop, since the first writeCache leaves a file behind for the
    // rest of the test.
    EXPECT_EQ(ids(modelSelectionOptions(ModelProvider::codex, QString())), codexPresets) << "no cache file";
    for (const QByteArray& cache : caches) {
        writeCache(cache);
        EXPECT_EQ(ids(modelSelectionOptions(ModelProvider::codex, QString())), codexPresets)
            << cache.constData();
    }
}

TEST_F(ModelOptionsTest, TheCurrentModelIsOfferedFirstUnlessListed) {
    // "GPT-5.4" matches the preset "gpt-5.4", so no seventh entry is added.
    EXPECT_EQ(ids(modelSelectionOptions(ModelProvider::codex, "GPT-5.4")), codexPresets)
        << "letter case differs";
    // The surrounding blanks are trimmed, and the ID doubles as the display name. Six entries are
    // this model plus five presets.
    const auto claude = modelSelectionOptions(ModelProvider::claude, "  my-model \n");
    ASSERT_EQ(claude.size(), 6);
    EXPECT_EQ(claude.first(), (ProviderModelSelectionOption{"my-model", "my-model"}));
    EXPECT_EQ(claude[1].modelID, "sonnet");
    // Without presets the list stays empty even though a current model is given, yet a default
    // still exists.
    EXPECT_TRUE(modelSelectionOptions(ModelProvider::ollama, "llama3").isEmpty());
    EXPECT_EQ(defaultModelID(ModelProvider::ollama), "qwen2.5-coder");
    EXPECT_EQ(defaultModelID(ModelProvider::claude), "sonnet");
    EXPECT_EQ(defaultModelID(ModelProvider::litellm), "anthropic/claude-sonnet-4-20250514");
}

TEST(ProviderFailureMessagesTest, KindsAreTriedInOrderAndEachHasItsAdvice) {
    using K = ProviderExecutionFailureKind;
    // The first two rows match two rules at once and so fix the order: a lost thread wins over a
    // denied permission, and the websocket failure wins over the word "sandbox".
    const std::pair<const char*, K> cases[] = {
        {"thread not found; permission denied", K::staleConversation},
        {"app-server websocket failed: sandbox", K::generic},
        {"the message is too long for the model", K::contextTooLarge},
        {"메시지가 너무 깁니다", K::contextTooLarge},
        {"Permission required", K::approvalBlocked},
        {"/tmp/sandbox/x crashed", K::approvalBlocked},
        {"", K::generic},
    };
    for (const auto& [description, kind] : cases)
        EXPECT_EQ(
            classifyProviderExecutionFailure(QString::fromUtf8(description), AgentProvider::claude).kind,
            kind)
            << description;

    // An empty description still leaves the colon and its trailing space.
    EXPECT_EQ(providerExecutionFailureMessage(K::generic, "", "OpenAI Compatible"),
              "OpenAI Compatible execution failed: ");
    EXPECT_EQ(providerExecutionFailureMessage(K::approvalBlocked, "denied", "Codex"),
              "Codex execution was blocked by approval/sandbox policy.\nYou can retry once with dangerous "
              "bypass.\nerror: denied");
    EXPECT_EQ(
        providerExecutionFailureMessage(K::staleConversation, "gone", "Claude"),
        "Claude execution failed: gone\n\nThe provider reported a stale conversation. Send the prompt again "
        "to start a fresh provider run.");
}

} // namespace
} // namespace corvane::test
