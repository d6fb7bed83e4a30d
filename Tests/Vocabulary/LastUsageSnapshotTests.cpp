/*
 * Tests the record of the last token usage: the guess of a model's context window, the sentence
 * built from it, the JSON form, and the per-chat map kept on disk. Most tests start from one
 * sample snapshot and change single fields. The file tests run in an isolated fixture and cover
 * the move from the settings store to the file as well as a damaged file.
 */
#include "Vocabulary/LastUsageSnapshot.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/InMemorySettingsStore.h"
#include "Platform/ReferenceDate.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The numbers are chosen for the estimate text: 1200 + 34 gives the 1,234 used, so the middle
// value of 300 is not added, and 400,000 - 1,234 leaves 398,766.
LastUsageSnapshot sampleSnapshot() {
    LastUsageSnapshot snapshot;
    snapshot.usage = CodexTokenUsage{1200, 300, 34};
    snapshot.threadID = QString("thread-1");
    snapshot.projectName = "Corvane";
    snapshot.projectPath = "/work/corvane";
    snapshot.model = "gpt-5";
    // The half second shows that fractions survive the JSON form; .5 is exact in binary, so the
    // exact comparison in JsonCoding holds.
    snapshot.recordedAt = *dateFromSecondsSinceReferenceDate(700000000.5);
    return snapshot;
}

} // namespace

TEST(LastUsageSnapshot, EstimatedContextWindow) {
    // Names are matched by the parts they contain, ignoring case, and the order of the tests
    // matters. An empty or unknown name falls back to 200,000.
    const std::vector<std::pair<QString, qint64>> cases = {
        {"", 200000},
        {"claude-opus-4", 200000},
        {"gpt-5-codex", 400000},
        {"GPT-4.1", 128000},
        {"o3-mini", 400000},
        {"o4-mini", 400000},
        {"claude-sonnet-4-5[1m]", 1000000},
        {"llama3", 200000},
        {"gpt-4-o3", 400000}, // "o3" is tested before "gpt-4"
    };
    for (const auto& [model, window] : cases)
        EXPECT_EQ(LastUsageSnapshot::estimatedContextWindow(model), window) << qPrintable(model);
}

TEST(LastUsageSnapshot, ContextEstimateText) {
    // A fixed locale keeps the thousands separators independent of the machine.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    LastUsageSnapshot snapshot = sampleSnapshot();
    EXPECT_EQ(contextEstimateText(snapshot, english),
              "Context estimate: 1,234 used · ~398,766 left of ~400,000 window");

    // Missing counts add nothing, and usage above the window shows ~0 left, not -100,000.
    snapshot.usage = CodexTokenUsage{std::nullopt, std::nullopt, 500000};
    EXPECT_EQ(contextEstimateText(snapshot, english),
              "Context estimate: 500,000 used · ~0 left of ~400,000 window");

    snapshot.usage.reset();
    snapshot.model = "";
    EXPECT_EQ(contextEstimateText(snapshot, english),
              "Context estimate: token usage not reported · window ~200,000");
}

TEST(LastUsageSnapshot, JsonCoding) {
    const LastUsageSnapshot snapshot = sampleSnapshot();
    const QJsonObject json = snapshot.toJson();
    EXPECT_EQ(json.value("recordedAt").toDouble(), 700000000.5); // seconds since 2001
    EXPECT_EQ(LastUsageSnapshot::fromJson(json), snapshot);

    LastUsageSnapshot bare = snapshot;
    bare.usage.reset();
    bare.threadID.reset();
    const QJsonObject bareJson = bare.toJson();
    EXPECT_FALSE(bareJson.contains("usage"));
    EXPECT_FALSE(bareJson.contains("threadID"));
    EXPECT_EQ(LastUsageSnapshot::fromJson(bareJson), bare);

    for (const char* required : {"projectName", "projectPath", "model", "recordedAt"}) {
        QJsonObject missing = json;
        missing.remove(required);
        EXPECT_EQ(LastUsageSnapshot::fromJson(missing), std::nullopt) << required;
    }
    // A string where a number belongs rejects the whole snapshot, although usage may be absent
    // altogether.
    QJsonObject wrongType = json;
    wrongType.insert("usage", QJsonObject{{"inputTokens", "12"}});
    EXPECT_EQ(LastUsageSnapshot::fromJson(wrongType), std::nullopt);
}

class LastUsageFileTest : public test::IsolatedTest {};

TEST_F(LastUsageFileTest, MapMigratesFromSettingsAndRoundTripsThroughTheFile) {
    const LastUsageByChatID map{{"-100123", sampleSnapshot()}};
    InMemorySettingsStore settings;
    // Puts the map under its settings key. The first load must return it and remove the key, so
    // the later load cannot be answered from there.
    settings.setData("codex.lastUsageByChatJSON", QJsonDocument(encodeLastUsageByChatID(map)).toJson());

    EXPECT_EQ(loadLastUsageByChatID(settings), map);
    EXPECT_FALSE(settings.contains("codex.lastUsageByChatJSON"));

    LastUsageByChatID changed = map;
    changed.insert("42", sampleSnapshot());
    saveLastUsageByChatID(changed);
    EXPECT_EQ(loadLastUsageByChatID(settings), changed);
}

TEST_F(LastUsageFileTest, OneBadSnapshotGivesAnEmptyMapAndKeepsTheFileAside) {
    QJsonObject bad = sampleSnapshot().toJson();
    bad.remove("projectName");
    // Snapshot "1" is valid, yet the load must give nothing at all: entries are not salvaged one
    // by one, and the file is kept under a .corrupt- name.
    writeAppDataJSON(QJsonObject{{"1", sampleSnapshot().toJson()}, {"2", bad}}, "codex.lastUsageByChat.json");

    InMemorySettingsStore settings;
    EXPECT_TRUE(loadLastUsageByChatID(settings).isEmpty());
    const QStringList aside = QDir(env.dataDirectory()).entryList({"codex.lastUsageByChat.json.corrupt-*"});
    EXPECT_EQ(aside.size(), 1);
}
