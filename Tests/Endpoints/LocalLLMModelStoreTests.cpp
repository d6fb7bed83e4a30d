/*
 * Tests the store of configured and recently used local models on top of in-memory settings, and
 * the lookup of presets. Models are saved, recorded and removed through the store and read back
 * from it, with the newest first in both lists. Some tests write raw text into the settings
 * beneath the store, to show how it reads damaged or untidy data. Model names are matched without
 * regard to case, while looking up an entry or a preset by id is exact.
 */
#include "Endpoints/EndpointsSettings.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Endpoints/LocalLLMPreset.h"
#include "Platform/InMemorySettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane {
namespace {

// Equal arguments build equal entries, so tests can compare whole values and remove an entry by
// building it again. An empty endpoint means the Ollama address, and the key is left unset.
LocalLLMModelCatalogEntry entry(const QString& id, const QString& model, const QString& endpoint = {}) {
    return {id,
            id + QStringLiteral(" name"),
            model,
            QStringLiteral("note"),
            endpoint.isEmpty() ? QStringLiteral("http://localhost:11434/v1") : endpoint,
            std::nullopt,
            {QStringLiteral("English")}};
}

QStringList ids(const QList<LocalLLMModelCatalogEntry>& entries) {
    QStringList result;
    for (const auto& e : entries)
        result.append(e.id);
    return result;
}

class LocalLLMModelStoreTest : public ::testing::Test {
protected:
    InMemorySettingsStore settings;
    // Must stay below `settings`, because members are built in the order of declaration and the
    // store is constructed from it.
    LocalLLMModelStore store{settings};
};

TEST_F(LocalLLMModelStoreTest, SavingPutsTheEntryFirstAndReplacesItsIdOrModelInAnyCase) {
    store.saveConfiguredModel(entry("a", "qwen2.5:32b"));
    store.saveConfiguredModel(entry("b", "llama3"));
    store.saveConfiguredModel(entry("c", "mistral"));
    EXPECT_EQ(ids(store.configuredModels()), (QStringList{"c", "b", "a"}));

    // From c, b, a the first save moves b to the front, giving b, c, a. The second has a new id
    // but the same model as a in other letters, so it takes a's place and the list becomes
    // lm-qwen, b, c.
    auto renamed = entry("b", "llama3.1");
    store.saveConfiguredModel(renamed);                                                     // same id
    store.saveConfiguredModel(entry("lm-qwen", "QWEN2.5:32B", "http://localhost:1234/v1")); // same model
    EXPECT_EQ(ids(store.configuredModels()), (QStringList{"lm-qwen", "b", "c"}));
    EXPECT_EQ(store.entry("b"), renamed);
    EXPECT_EQ(store.entry("B"), std::nullopt);

    // Stored compactly, the key left out when there is none.
    const QString stored = EndpointsSettings::localLLMConfiguredModels.read(settings);
    EXPECT_FALSE(stored.contains('\n'));
    EXPECT_FALSE(stored.contains("apiKey"));
}

TEST_F(LocalLLMModelStoreTest, AnUnreadableEntryIsSkippedAndTheRestKept) {
    auto keyed = entry("k", "with-key");
    keyed.apiKey = QStringLiteral("sk-1");
    QJsonObject noLanguages = entry("x", "broken").toJson();
    noLanguages.remove("supportedLanguages");
    // Two good entries surround one without its languages and a plain number. Only the middle two
    // may be lost, and the order of the rest must hold.
    const QJsonArray stored{keyed.toJson(), noLanguages, 42, entry("b", "fine").toJson()};
    EndpointsSettings::localLLMConfiguredModels.write(
        settings, QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(store.configuredModels(), (QList{keyed, entry("b", "fine")}));

    // Text that is not JSON reads as an empty list, and the next save replaces it, so damaged
    // settings do not block the store.
    EndpointsSettings::localLLMConfiguredModels.write(settings, QStringLiteral("{not json"));
    EXPECT_TRUE(store.configuredModels().isEmpty());
    store.saveConfiguredModel(entry("n", "new"));
    EXPECT_EQ(ids(store.configuredModels()), QStringList{"n"});
}

TEST_F(LocalLLMModelStoreTest, RecentModelsAreUniqueIgnoringCaseAndCapped) {
    // Thirteen names go into a list that holds twelve, so the oldest, m1, drops out.
    for (int index = 1; index <= 13; ++index)
        store.recordRecentModel(QStringLiteral("m%1").arg(index));
    QStringList recent = store.recentModels();
    EXPECT_EQ(recent.size(), 12);
    EXPECT_EQ(recent.first(), "m13");
    EXPECT_FALSE(recent.contains("m1"));

    // The name is trimmed before it is matched: "  M5 \n" replaces m5, moves to the front in its
    // new spelling and leaves the count at 12. The blank name after it is ignored, so M5 stays
    // first.
    store.recordRecentModel(QStringLiteral("  M5 \n"));
    store.recordRecentModel(QStringLiteral("   "));
    recent = store.recentModels();
    EXPECT_EQ(recent.first(), "M5");
    EXPECT_EQ(recent.count(), 12);
    EXPECT_FALSE(recent.contains("m5"));

    // Reading drops blank names but does not trim the others, so " a " comes back with its spaces.
    // Trimming belongs to recording.
    EndpointsSettings::localLLMRecentModels.write(settings, QStringLiteral(R"([" a ", "", "  ", "b"])"));
    EXPECT_EQ(store.recentModels(), (QStringList{" a ", "b"}));
}

TEST_F(LocalLLMModelStoreTest, RemovingAnEntryDropsItsModelFromTheRecentList) {
    store.saveConfiguredModel(entry("a", "Qwen"));
    store.saveConfiguredModel(entry("b", "llama"));
    store.recordRecentModel("qwen");
    store.recordRecentModel("llama");
    // The recent list holds "qwen" and the entry says "Qwen"; the match ignores case, so both go,
    // while llama stays in both lists.
    store.removeConfiguredModel(entry("a", "Qwen"));
    EXPECT_EQ(ids(store.configuredModels()), QStringList{"b"});
    EXPECT_EQ(store.recentModels(), QStringList{"llama"});
}

TEST(LocalLLMPreset, LookupIsExact) {
    EXPECT_EQ(LocalLLMPreset::all().size(), 4);
    EXPECT_EQ(LocalLLMPreset::preset("ollama")->endpointURL, "http://localhost:11434/v1");
    EXPECT_TRUE(LocalLLMPreset::preset("litellm")->requiresAPIKey);
    EXPECT_EQ(LocalLLMPreset::preset("Ollama"), std::nullopt);
}

} // namespace
} // namespace corvane
