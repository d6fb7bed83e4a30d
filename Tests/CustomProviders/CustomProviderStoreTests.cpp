#include "CustomProviders/CustomProviderStore.h"
#include "Projects/CustomProviderDefinitions.h"
#include "Projects/ProjectLocation.h"
#include "Support/TestEnvironment.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

CustomProviderProbeResult
probed(std::optional<QString> command = std::nullopt,
       std::optional<CustomProviderPreset> preset = CustomProviderPreset::printStdin) {
    CustomProviderProbeResult probe;
    probe.status = preset ? QStringLiteral("ok") : QStringLiteral("failed");
    probe.command = std::move(command);
    probe.detectedPreset = preset;
    probe.probedAt = QDateTime::currentDateTimeUtc();
    return probe;
}

QStringList names(const CustomProviderStore& store) {
    QStringList list;
    for (const auto& definition : store.providers())
        list.append(definition.name);
    return list;
}

QStringList builtInNames() {
    QStringList list;
    for (const auto& definition : CustomProviderStore::builtInProviderDefinitions())
        list.append(definition.name);
    return list;
}

class CustomProviderStoreTest : public IsolatedTest {
protected:
    QJsonArray stored() const {
        return ProjectMemoryStore::loadCustomProviderDefinitions(ProjectMemoryStore::globalMemoryProjectPath)
            .value_or(QJsonArray());
    }
    void store(const QJsonArray& definitions) {
        ASSERT_TRUE(ProjectMemoryStore::saveCustomProviderDefinitions(
            definitions, ProjectMemoryStore::globalMemoryProjectPath));
    }
};

TEST_F(CustomProviderStoreTest, UserDefinitionsLiveInTheGlobalMemoryAndBuiltInsAreNeverWritten) {
    ASSERT_FALSE(builtInNames().isEmpty());
    CustomProviderStore first;
    EXPECT_EQ(names(first), builtInNames());
    QSignalSpy changed(&first, &CustomProviderStore::stateDidChange);

    const auto added = first.add("  zeta tool ", "ignored", probed("zeta --quiet"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "zeta tool");
    EXPECT_EQ(added->command, "zeta --quiet");
    EXPECT_EQ(added->detectedPreset, CustomProviderPreset::printStdin);
    ASSERT_TRUE(first.add("Alpha", " alpha ", probed(std::nullopt, std::nullopt)));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(first.lastSaveError(), std::nullopt);
    // After an add the whole list is in name order, built-ins included.
    QStringList sorted = names(first);
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names(first), sorted);

    EXPECT_EQ(stored().size(), 2);
    CustomProviderStore second;
    EXPECT_EQ(names(second), builtInNames() + QStringList({"Alpha", "zeta tool"}))
        << "a reload puts the built-ins first, then the stored order";
    EXPECT_EQ(second.provider(added->id), added);
}

TEST_F(CustomProviderStoreTest, ABadStoredDefinitionCostsNeitherTheOthersNorItself) {
    CustomProviderStore writer;
    const auto good = writer.add("Good", "good", probed());
    ASSERT_TRUE(good);
    const QJsonObject broken{{"name", "Broken"}, {"detectedPreset", "telepathy"}};
    const QJsonObject builtInNamed{{"id", "A1B2C3D4-0000-4000-8000-000000000009"},
                                   {"name", builtInNames().first().toUpper()},
                                   {"command", "x"},
                                   {"argumentTemplate", QJsonArray()},
                                   {"createdAt", 0},
                                   {"updatedAt", 0}};
    store(QJsonArray{good->toJson(), broken, 42, builtInNamed});

    CustomProviderStore reader;
    EXPECT_EQ(names(reader), builtInNames() + QStringList{"Good"});
    ASSERT_TRUE(reader.add("Next", "next", probed()));
    const QJsonArray written = stored();
    EXPECT_TRUE(written.contains(broken));
    EXPECT_TRUE(written.contains(42));
    EXPECT_EQ(written.size(), 4) << "the built-in's namesake is dropped, the undecodable ones kept";
}

TEST_F(CustomProviderStoreTest, AReferenceIsAnIdANumberANameOrPartOfOne) {
    CustomProviderStore store;
    const auto tool = *store.add("Gemini Helper", "gemini", probed());
    const QList<CustomProviderDefinition> list = store.providers();
    const struct {
        QString reference;
        std::optional<QString> expected;
    } cases[] = {
        {" " + tool.id.toString(QUuid::WithoutBraces) + " ", tool.name},
        {QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt},
        {"2", list[1].name},
        {"+1", list[0].name},
        {"0", std::nullopt},
        {QString::number(list.size() + 1), std::nullopt},
        {"gemini helper", tool.name},
        {"HELP", tool.name},
        {"  ", std::nullopt},
        {"nothing like it", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto found = store.provider(testCase.reference);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, testCase.expected)
            << testCase.reference.toStdString();
    }
}

TEST_F(CustomProviderStoreTest, RefusalsChangeNothing) {
    CustomProviderStore store;
    QSignalSpy changed(&store, &CustomProviderStore::stateDidChange);
    const auto before = store.providers();
    EXPECT_EQ(store.add(" ", "x", probed()).error(), CustomProviderStoreError::invalidName);
    EXPECT_EQ(store.add("Tool", "x", probed("   ")).error(), CustomProviderStoreError::invalidCommand);
    EXPECT_EQ(store.add(builtInNames().first().toLower(), "x", probed()).error(),
              CustomProviderStoreError::reservedName);
    EXPECT_EQ(store.applyProbe(QUuid::createUuid(), probed()).error(), CustomProviderStoreError::notFound);
    EXPECT_FALSE(store.remove(CustomProviderStore::builtInProviderDefinitions().first().id));
    EXPECT_EQ(store.providers(), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(CustomProviderStoreTest, AProbeUpdatesADefinitionAndABuiltInOnlyUntilTheNextReload) {
    CustomProviderStore store;
    const auto tool = *store.add("Tool", "tool", probed(std::nullopt, std::nullopt));
    const auto updated = store.applyProbe(tool.id, probed("tool --stdin"));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->command, "tool --stdin");
    EXPECT_EQ(updated->createdAt, tool.createdAt);
    EXPECT_EQ(CustomProviderStore().provider(tool.id)->command, "tool --stdin");

    const auto builtIn = CustomProviderStore::builtInProviderDefinitions().first();
    ASSERT_TRUE(store.applyProbe(builtIn.id, probed("changed")));
    EXPECT_EQ(store.provider(builtIn.id)->command, "changed");
    store.reload();
    EXPECT_EQ(store.provider(builtIn.id)->command, builtIn.command);
}

// A reload keeps what it has only while the stored definitions are unchanged: what the other program wrote,
// at once or after the file had settled, is read at the next reload.
TEST_F(CustomProviderStoreTest, AReloadReadsWhatTheOtherProgramWrote) {
    CustomProviderStore mine;
    CustomProviderStore other;
    const auto tool = other.add("Tool", "tool", probed(std::nullopt, std::nullopt));
    ASSERT_TRUE(tool);
    mine.reload();
    EXPECT_TRUE(mine.provider(tool->id));

    QTest::qWait(300);
    mine.reload();
    ASSERT_TRUE(other.remove(tool->id));
    mine.reload();
    EXPECT_FALSE(mine.provider(tool->id));
}

} // namespace
} // namespace corvane::test
