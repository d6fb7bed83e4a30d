/*
 * Pins the rules that turn an observation into a progress update, and the readers that pull texts,
 * numbers and file changes out of Codex JSON. Several tests are tables in which a row gives an
 * input and its exact result, with nullopt or an absent summary for input that says nothing. The
 * nested searches depend on the order in which members stand in the text, so their input is parsed
 * into ordered JSON and turned into a plain QJsonObject only for readers that take one.
 */
#include "Platform/OrderedJson.h"
#include "Progress/CodexProgressReaders.h"
#include "Progress/ProviderMLProgressObservation.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvane;
using namespace corvane::test;
using U = ProviderProgressUpdate;

namespace {

// Read as the executor reads a message: by name, and searched in the text's order.
OrderedJsonObject object(const char* json) {
    // The result is unwrapped without a check, so a literal has to be a valid JSON object.
    return OrderedJsonObject::fromText(QByteArray(json)).value();
}

// Only the fields that the rules are tested on can be varied; the rest are fixed or keep their
// defaults.
ProviderMLProgressObservation observation(std::optional<QString> sourceEvent, QMap<QString, QString> metadata,
                                          const QString& text = QStringLiteral("t")) {
    ProviderMLProgressObservation o;
    o.sessionID = QStringLiteral("s");
    o.sequence = 1;
    o.text = text;
    o.sourceEvent = std::move(sourceEvent);
    o.metadata = std::move(metadata);
    return o;
}

} // namespace

TEST(ProgressUpdateRules, TheFirstRuleThatAppliesDecides) {
    const QMap<QString, QString> agent{{"itemType", "agentMessage"}};
    const QMap<QString, QString> command{{"itemType", "commandExecution"}};
    // The event is looked at before the item type, so a status event stays a StatusUpdate even
    // with a commandExecution item. An agentMessage gives an update only on "item/completed", and
    // none in the phase "final_answer". For a command the text decides: "Codex command failed"
    // makes it an Error, even where the text goes on to speak of a usage limit, and other texts
    // become WorkInfo.
    const struct {
        std::optional<QString> event;
        QMap<QString, QString> metadata;
        QString text;
        std::optional<U> expected;
    } cases[] = {
        {"turn/started", {}, "w", U{U::StatusUpdate{"w"}}},
        {"thread/status/changed", command, "w", U{U::StatusUpdate{"w"}}},
        {"account/rateLimits/updated", {}, "l", U{U::UsageLimit{"l"}}},
        {"item/commandExecution/terminalInteraction", {}, "i", U{U::StatusUpdate{"i"}}},
        {"item/agentMessage/delta", {}, "d", U{U::StreamingResponse{"d"}}},
        {std::nullopt, {}, "x", std::nullopt},
        {"item/completed", agent, "a", U{U::AssistantMessage{"a"}}},
        {"item/completed",
         {{"itemType", "agentMessage"}, {"phase", "commentary"}},
         "a",
         U{U::AssistantMessage{"a"}}},
        {"item/completed", {{"itemType", "agentMessage"}, {"phase", "final_answer"}}, "a", std::nullopt},
        {"item/started", agent, "a", std::nullopt},
        {std::nullopt, agent, "a", std::nullopt},
        {"item/completed", command, "Codex command failed (2): make",
         U{U::Error{"Codex command failed (2): make"}}},
        {"item/completed", command, "Codex command failed: usage limit reached",
         U{U::Error{"Codex command failed: usage limit reached"}}},
        {"item/completed", command, "Codex finished: make", U{U::WorkInfo{"Codex finished: make"}}},
        {std::nullopt, command, "Codex is running make", U{U::WorkInfo{"Codex is running make"}}},
        {"item/started", {{"itemType", "fileChange"}}, "Codex is preparing file changes.", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(observation(c.event, c.metadata, c.text).progressUpdate(), c.expected)
            << c.event.value_or("-").toStdString() << " " << c.text.toStdString();

    // A payload outranks the event: without it, this delta would be a StreamingResponse with the
    // text "t".
    auto withPayload = observation("item/agentMessage/delta", {{"itemType", "agentMessage"}});
    const auto summary = BridgeFileChangeSummary::reported("a", "a", 1, 0, "+x");
    withPayload.structuredPayload =
        ProviderMLProgressStructuredPayload{ProviderMLProgressStructuredPayload::FileChange{summary}};
    EXPECT_EQ(withPayload.progressUpdate(), U{U::FileChange{summary}});
}

TEST(CodexReaders, UsageLimitAndStatusTexts) {
    EXPECT_EQ(codexUsageLimitText(object(R"({"rateLimits":{"limitReached":true}})")),
              "Codex usage limit reached.");
    // The search goes down through arrays and objects. A named limit is trimmed and wins over the
    // bare flag, which alone gives only the general sentence.
    EXPECT_EQ(codexUsageLimitText(
                  object(R"({"a":[{"b":{"rateLimitReachedType":"  weekly  "}}],"limitReached":true})")),
              "Codex usage limit reached: weekly");
    // A report of usage with no limit reached must stay silent.
    EXPECT_EQ(
        codexUsageLimitText(object(R"({"rateLimits":{"primary":{"usedPercent":5}},"limitReached":false})")),
        std::nullopt);
    EXPECT_EQ(codexUsageLimitText(
                  object(R"({"rateLimits":{"rateLimitReachedType":"weekly","limitReachedType":"primary"}})")),
              "Codex usage limit reached: weekly");

    // A resting status gives an empty text. Case is ignored, and the status may be a string or an
    // object with a type.
    for (const char* rests : {R"({"status":"Idle"})", R"({"status":"COMPLETE"})", R"({"status":"stopped"})",
                              R"({"status":{"type":"idle"}})", R"({"status":{"type":"notLoaded"}})"})
        EXPECT_EQ(codexTurnStatusText(object(rests).object()), "") << rests;
    // A missing status counts as working, so only a status known to be resting silences the text.
    for (const char* works :
         {R"({"status":{"type":"active","activeFlags":[]}})", R"({})", R"({"status":"active"})"})
        EXPECT_EQ(codexTurnStatusText(object(works).object()), "Codex is working...") << works;
}

TEST(CodexReaders, CommandTexts) {
    // An exit code may be a number or a string of digits: "0" means finished, and 137 means failed
    // and is shown in brackets. A command given as an array is joined with spaces. A failed status
    // without a command still gives a text once completed, but nothing at the start. A blank cwd
    // is passed over for workdir, which is trimmed.
    const struct {
        const char* item;
        bool completed;
        std::optional<QString> text;
    } cases[] = {
        {R"({"command":"make","exit_code":"0"})", true, "Codex finished: make"},
        {R"({"command":["npm","test"],"exitCode":137})", true, "Codex command failed (137): npm test"},
        {R"({"cmd":"make","status":"Failed"})", true, "Codex command failed: make"},
        {R"({"command":"make","exitCode":"x","exit_code":1,"status":"failed"})", true,
         "Codex command failed: make"}, // a present member that does not convert: no exit code
        {R"({"status":"errored"})", true, "Codex command failed."},
        {R"({"status":"errored"})", false, std::nullopt},
        {R"({"command":"touch x","status":"declined"})", true, "Codex did not run (declined): touch x"},
        {R"({"command":"ls","cwd":"  ","workdir":" /srv/app "})", false, "Codex is running ls\n/srv/app"},
        {R"({"command":"ls"})", false, "Codex is running ls"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(codexCommandProgressText(object(c.item).object(), c.completed), c.text) << c.item;
}

TEST_F(IsolatedTest, CodexCommandStartShowsTheHomeFolderAsTilde) {
    const QJsonObject item{{"command", "ls"}, {"cwd", env.home() + "/work"}};
    EXPECT_EQ(codexCommandProgressText(item, false), "Codex is running ls\n~/work");
    // 65 characters after the home folder became "~", in six pieces.
    const QString deep = env.home() + "/projects/a-rather-long-client-name/backend-services/src/modules";
    // Checks the premise of the next line. The home folder shrinks to "~", so the length is the
    // same wherever the test's home lies.
    ASSERT_EQ(QString("~/projects/a-rather-long-client-name/backend-services/src/modules").size(), 65);
    // The first two pieces, "~" and "projects", give way to "..." and the last four stay.
    EXPECT_EQ(progressDisplayPath(deep), ".../a-rather-long-client-name/backend-services/src/modules");
    // A folder that merely begins with the same characters as the home folder is not inside it, so
    // the match has to end at a separator.
    EXPECT_FALSE(progressDisplayPath(env.home() + "x/work").startsWith(QLatin1Char('~')));
    EXPECT_EQ(progressDisplayPath("/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/b/c"),
              "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/b/c"); // only three pieces
}

TEST(CodexReaders, IntegerValues) {
    // Fractions are cut toward zero, so -2.9 gives -2. A string may hold only a sign and digits,
    // with no blanks and no decimal point. NaN, infinity and 1e19, which is above the qint64
    // maximum of about 9.22e18, are refused because converting them would be undefined.
    const struct {
        QJsonValue value;
        std::optional<qint64> expected;
    } cases[] = {
        {QJsonValue(42), 42},
        {QJsonValue(-2.9), -2},
        {QJsonValue("+17"), 17},
        {QJsonValue("-3"), -3},
        {QJsonValue(""), std::nullopt},
        {QJsonValue(" 3"), std::nullopt},
        {QJsonValue("3.0"), std::nullopt},
        {QJsonValue(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
        {QJsonValue(std::numeric_limits<double>::infinity()), std::nullopt},
        {QJsonValue(1e19), std::nullopt},
        {QJsonValue("99999999999999999999"), std::nullopt},
        {QJsonValue(true), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressIntegerValue(c.value), c.expected);
    // The order of the wanted keys comes first: "diff" is looked for at every depth before "patch"
    // is tried, so the nested " d " beats the earlier "p" and is trimmed.
    EXPECT_EQ(firstStringValueInKeyOrder({"diff", "patch"},
                                         object(R"({"patch":"p","nested":{"diff":" d "}})").ordered()),
              "d");
}

TEST(CodexReaders, NestedSearchesMeetMembersInTheTextsOrder) {
    const auto read = [](const char* text) { return orderedJsonFromText(QByteArray(text)).value(); };
    const QSet<QString> texts{"message", "error"};
    // A string under a name that is not wanted is passed over, and of the two wanted names the one
    // written first wins.
    EXPECT_EQ(firstNonEmptyStringValue(texts, read(R"({"zeta":" z ","message":"m","error":"e"})")), "m");
    // An object is entered where it is met, so the error inside "zeta" comes before the message
    // that follows it.
    EXPECT_EQ(firstNonEmptyStringValue(texts, read(R"({"zeta":{"error":" z "},"message":"m","error":"e"})")),
              "z");
    // A blank value does not end the search, which goes on into the next array element.
    EXPECT_EQ(firstNonEmptyStringValue(texts, read(R"([{"b":{"error":" "}},{"a":1,"message":"m"}])")), "m");
    EXPECT_EQ(firstIntegerValue({"insertions", "additions"}, read(R"({"insertions":"2","additions":5})")), 2);
    // Depth gives no advantage to the outer member: "z" is written first, so its 5 is found before
    // the outer 2.
    EXPECT_EQ(firstIntegerValue({"insertions", "additions"}, read(R"({"z":{"additions":5},"insertions":2})")),
              5);
    // For one key the text's order decides again, so the nested "1" comes before the outer "2".
    EXPECT_EQ(
        firstStringValueInKeyOrder({"diff", "patch"}, read(R"({"z":{"diff":"1"},"diff":"2","patch":"p"})")),
        "1");
}

TEST(CodexReaders, FileChangeSummaries) {
    // A change without a path gives nothing, nor does one with zero counts and no diff. Counts
    // missing from the change are taken from the diff without its "---" and "+++" headers, so
    // "-x", "+y" and "+z" make 2 and 1. A reported count wins over counting: "7" stands although
    // the patch adds two lines. An edit gives nothing if its first lines are equal once trimmed,
    // even where later lines differ.
    const struct {
        const char* change;
        bool present;
        qint64 additions = 0;
        qint64 deletions = 0;
        const char* diff = "";
    } cases[] = {
        {R"({"path":"a.txt","additions":0,"deletions":0})", false},
        {R"({"path":"a.txt","additions":3})", true, 3, 0, ""},
        {R"({"kind":"add","diff":"+x"})", false},
        {R"({"path":" a.txt ","diff":"--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y\n+z"})", true, 2, 1,
         "--- a\n+++ b\n@@ -1 +1 @@\n-x\n+y\n+z"},
        {R"({"path":"a.txt","edit":{"old_string":"same\nx","new_string":"  same  \ny"}})", false},
        {R"({"path":"a.txt","edit":{"old_string":"one","new_string":"two"}})", true, 1, 1,
         "- before: one\n+ after: two"},
        {R"({"filePath":"a.txt","patch":"+a\n+b","insertions":"7"})", true, 7, 0, "+a\n+b"},
    };
    for (const auto& c : cases) {
        const auto summary = codexFileChangeSummary(object(c.change).ordered());
        // ASSERT, because the summary is dereferenced below.
        ASSERT_EQ(summary.has_value(), c.present) << c.change;
        if (!summary)
            continue;
        // Each row that gives a summary names the same file, once with blanks around it and once
        // as "filePath".
        EXPECT_EQ(summary->path, "a.txt");
        EXPECT_EQ(summary->additions, c.additions) << c.change;
        EXPECT_EQ(summary->deletions, c.deletions) << c.change;
        EXPECT_EQ(summary->diff, c.diff) << c.change;
        EXPECT_EQ(summary->revisions.size(), 1);
    }
}
