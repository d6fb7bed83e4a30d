/*
 * Checks how a custom provider's definition is written to JSON and read back, and what is derived
 * from its fields. A full definition has to survive the round trip, absent optionals have to stay
 * absent, and a wrong value has to fail the definition it stands in but not the list around it.
 * The later cases read no JSON: they check which progress protocol a definition points to and
 * whether it runs through the custom executor. fullDefinition() supplies the valid record that the
 * round trip, the broken variants and the stored list start from.
 */
#include "CustomProviders/CustomProviderDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace corvane {
namespace {

// Text that does not parse gives an empty object and no error, so a slip in a literal shows up
// only in the checks that follow.
QJsonObject parse(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Fills the optional fields at each level, down to the adapter spec inside the probe, so that a
// field lost in writing or reading breaks the equality check of the round trip.
CustomProviderDefinition fullDefinition() {
    CustomProviderAdapterSpec spec;
    spec.commandSuffix = {"exec", "--json"};
    spec.promptMode = CustomProviderPreset::printArg;
    spec.argumentTemplate = {"--message", "{{prompt}}"};
    spec.outputFormat = CustomProviderOutputFormat::codexJSONL;
    spec.progressProtocol = CustomProviderProgressProtocol::codexJSONL;
    spec.settingsCommands = {{"status", "Show status", "Show it."}};
    CustomProviderProbeResult probe;
    probe.status = "ok";
    probe.command = "tool exec --json";
    probe.detectedPreset = CustomProviderPreset::printArg;
    probe.argumentTemplate = spec.argumentTemplate;
    probe.adapterSpec = spec;
    probe.attempts = {{CustomProviderPreset::printStdin, "tool", false, "no"},
                      {CustomProviderPreset::printArg, "tool --message 'x'", true, "PING_OK"}};
    // 978307200000 ms after the Unix epoch is 2001-01-01 00:00:00 UTC, the moment from which the
    // JSON form counts its seconds. The extra 1500 ms make createdAt 1.5 there and updatedAt, 60
    // seconds later, 61.5; the half second shows that fractions are kept.
    probe.probedAt = QDateTime::fromMSecsSinceEpoch(978307200000LL + 1500, Qt::UTC);
    CustomProviderDefinition definition;
    definition.id = QUuid("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}");
    definition.name = "Tool";
    definition.command = "tool";
    definition.builtInAgent = AgentProvider::antigravity;
    definition.detectedPreset = CustomProviderPreset::printArg;
    definition.argumentTemplate = spec.argumentTemplate;
    definition.lastProbe = probe;
    definition.createdAt = probe.probedAt;
    definition.updatedAt = probe.probedAt.addSecs(60);
    return definition;
}

TEST(CustomProviderRecords, AFullDefinitionSurvivesItsJsonFormWithCanonicalIdAndReferenceDates) {
    const CustomProviderDefinition definition = fullDefinition();
    const QJsonObject object = definition.toJson();
    // The id was given in lower case with braces and is written in upper case without them. QUuid
    // itself prints lower case, so the writer has to convert.
    EXPECT_EQ(object["id"].toString(), "6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
    EXPECT_DOUBLE_EQ(object["createdAt"].toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(object["updatedAt"].toDouble(), 61.5);
    EXPECT_EQ(object["builtInAgent"].toString(), "antigravity");
    EXPECT_EQ(object["lastProbe"]["attempts"][1]["preset"].toString(), "printArg");
    EXPECT_EQ(object["lastProbe"]["adapterSpec"]["outputFormat"].toString(), "codexJSONL");
    EXPECT_EQ(CustomProviderDefinition::fromJson(object), definition);
}

TEST(CustomProviderRecords, AbsentOptionalsReadAsAbsentAndAreNotWrittenBack) {
    // Leaves out the optional members at each level. The negative updatedAt stands for a moment
    // before the reference date and has to be accepted.
    const QJsonObject stored = parse(R"({"id":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","name":"Tool",
        "command":"tool","argumentTemplate":[],"createdAt":0,"updatedAt":-10.25,
        "lastProbe":{"status":"failed","argumentTemplate":[],"attempts":[],"probedAt":3,
                     "adapterSpec":{"commandSuffix":[],"promptMode":"printStdin","argumentTemplate":[]}}})");
    const auto definition = CustomProviderDefinition::fromJson(stored);
    ASSERT_TRUE(definition);
    EXPECT_FALSE(definition->builtInAgent);
    EXPECT_FALSE(definition->detectedPreset);
    // A missing list reads as an empty list, while the missing format on the next line stays
    // without a value.
    EXPECT_TRUE(definition->lastProbe->adapterSpec->settingsCommands.isEmpty());
    EXPECT_FALSE(definition->lastProbe->adapterSpec->outputFormat);
    // 10.25 seconds before 2001-01-01 00:00:00 UTC is 23:59:49.750 on the day before.
    EXPECT_EQ(definition->updatedAt, QDateTime(QDate(2000, 12, 31), QTime(23, 59, 49, 750), Qt::UTC));

    const QJsonObject written = definition->toJson();
    // contains() is also true for a null member, so an absent value has to be left out entirely
    // and not written as null.
    for (const char* key : {"builtInAgent", "detectedPreset"})
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_FALSE(written["lastProbe"].toObject().contains("command"));
    EXPECT_FALSE(written["lastProbe"]["adapterSpec"].toObject().contains("progressProtocol"));
}

TEST(CustomProviderRecords, AWrongValueAnywhereFailsTheWholeDefinition) {
    const QJsonObject good = fullDefinition().toJson();
    // Each change works on its own copy of the good object, so a refusal can come only from that
    // one change.
    const auto broken = [&](auto change) {
        QJsonObject object = good;
        change(object);
        return CustomProviderDefinition::fromJson(object);
    };
    EXPECT_FALSE(broken([](QJsonObject& o) { o["detectedPreset"] = "printEverything"; }));
    EXPECT_FALSE(broken([](QJsonObject& o) { o["builtInAgent"] = "gemini"; }));
    EXPECT_FALSE(broken([](QJsonObject& o) { o["id"] = "not-a-uuid"; }));
    EXPECT_FALSE(broken([](QJsonObject& o) { o.remove("argumentTemplate"); }));
    // Dates are numbers of seconds; a readable date string is refused and not converted.
    EXPECT_FALSE(broken([](QJsonObject& o) { o["createdAt"] = "2001-01-01"; }));
    EXPECT_FALSE(broken([](QJsonObject& o) {
        // toObject() returns a copy, so the changed probe has to be put back or the removal would
        // never reach the definition.
        QJsonObject probe = o["lastProbe"].toObject();
        probe.remove("attempts");
        o["lastProbe"] = probe;
    }));
}

TEST(CustomProviderRecords, AStoredListKeepsEveryDefinitionThatDecodes) {
    // The good entry stands between an object that lacks nearly all members and a bare number.
    // Entries that do not decode are dropped one by one, so a single damaged record does not cost
    // the user the whole list.
    QJsonArray stored = CustomProviderDefinition::listToJson({fullDefinition()});
    stored.prepend(QJsonObject{{"name", "half a definition"}});
    stored.append(42);
    const auto definitions = CustomProviderDefinition::listFromJson(stored);
    ASSERT_EQ(definitions.size(), 1);
    EXPECT_EQ(definitions.first(), fullDefinition());
}

TEST(CustomProviderRecords, TheProgressHintComesFromTheAdapterThenTheCommand) {
    using P = CustomProviderProgressProtocol;
    using F = CustomProviderOutputFormat;
    struct Case {
        std::optional<P> progress;
        std::optional<F> output;
        QString command;
        std::optional<P> hint;
    };
    // The declared protocol is asked first, then the output format, then the command. plainText
    // settles nothing and lets the command decide. Case is ignored, and the name may be part of a
    // word or come after a launcher, as in "npx Claude". In a path only the last part counts:
    // /opt/tools/codex-nightly gives Codex, /opt/Claude-work/run gives nothing.
    const Case cases[] = {
        {P::none, F::codexJSONL, "codex exec", std::nullopt}, // a declared "none" is final
        {P::claudeJSONL, F::codexJSONL, "codex exec", P::claudeJSONL},
        {std::nullopt, F::codexJSONL, "tool", P::codexJSONL},
        {std::nullopt, F::claudeJSONL, "tool", P::claudeJSONL},
        {std::nullopt, F::plainText, "My-Codex-Wrapper", P::codexJSONL},
        {std::nullopt, std::nullopt, "npx Claude", P::claudeJSONL},
        {std::nullopt, std::nullopt, "aider", std::nullopt},
        // A folder's name is the user's layout, not the program.
        {std::nullopt, std::nullopt, "/home/me/codex-tools/answer.sh --json", std::nullopt},
        {std::nullopt, std::nullopt, "/opt/Claude-work/run", std::nullopt},
        {std::nullopt, std::nullopt, "/opt/tools/codex-nightly exec", P::codexJSONL},
    };
    for (const Case& c : cases) {
        CustomProviderDefinition definition;
        definition.command = c.command;
        // The probe and its adapter spec have to exist before their members are set, since
        // reaching through an empty optional is undefined behaviour.
        definition.lastProbe = CustomProviderProbeResult{};
        definition.lastProbe->adapterSpec = CustomProviderAdapterSpec{};
        definition.lastProbe->adapterSpec->progressProtocol = c.progress;
        definition.lastProbe->adapterSpec->outputFormat = c.output;
        EXPECT_EQ(definition.progressProtocolHint(), c.hint) << c.command.toStdString();
    }
    // With no probe at all there is no adapter to ask, and the command alone gives the hint.
    CustomProviderDefinition unprobed;
    unprobed.command = "codex exec";
    EXPECT_EQ(unprobed.progressProtocolHint(), P::codexJSONL);
}

TEST(CustomProviderRecords, OnlyTheCodexAndClaudeEntriesBypassTheCustomExecutor) {
    CustomProviderDefinition definition;
    EXPECT_TRUE(definition.usesCustomExecutor());
    for (AgentProvider agent : allAgentProviders()) {
        definition.builtInAgent = agent;
        // The expectation names the agents that do use the executor, so any further agent in
        // allAgentProviders() is expected to bypass it until it is added here.
        EXPECT_EQ(definition.usesCustomExecutor(),
                  agent == AgentProvider::antigravity || agent == AgentProvider::localLLM);
    }
}

} // namespace
} // namespace corvane
