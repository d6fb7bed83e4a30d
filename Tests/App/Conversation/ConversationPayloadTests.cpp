/*
 * Checks the JSON and the script calls that ConversationPayload produces for the page, without
 * showing a page. Entries built by entry() go through webEntry() as a single row or through
 * payload() as a whole snapshot, and both parse the text back so that fields can be compared.
 * Where the exact text matters, such as escaping or key order, the raw string is checked instead.
 * The preview test works on real files under the test's own root and follows a counter of file
 * reads.
 */
#include "Conversation/ConversationEntries.h"
#include "Conversation/ConversationPayload.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;
namespace Payload = ConversationPayload;

// An id or name left at nullopt stays absent, which the sender and badge cases rely on: absence
// leads to the fallback titles given in webEntry().
BridgeConversationEntry entry(Origin origin, Kind kind, std::optional<QString> workProfileID = std::nullopt,
                              std::optional<QString> agentName = std::nullopt) {
    BridgeConversationEntry made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.kind = kind;
    made.createdAt = QDateTime::currentDateTimeUtc();
    made.text = "text";
    made.workProfileID = std::move(workProfileID);
    made.agentName = std::move(agentName);
    return made;
}

// "Default" and "Codex" are the titles a row falls back to when it names no profile or agent of
// its own.
QJsonObject webEntry(const BridgeConversationEntry& made) {
    return QJsonDocument::fromJson(Payload::makeWebEntry(made, "Default", "Codex")).object();
}

// Text that does not parse becomes an empty object, so the lookups after it fail their
// comparisons.
QJsonObject payload(const BridgeWebViewBridge::Snapshot& snapshot) {
    return QJsonDocument::fromJson(Payload::makePayloadJSON(snapshot).toUtf8()).object();
}

class ConversationPayloadTest : public IsolatedTest {};

TEST_F(ConversationPayloadTest, TheFallbackIsThePagesInitialState) {
    // The exact length makes any edit to the fallback visible, even a single space; change the
    // number along with the text.
    EXPECT_EQ(Payload::fallbackJSON.size(), 232);
    const QJsonObject fallback = QJsonDocument::fromJson(Payload::fallbackJSON.toUtf8()).object();
    // A missing key would be undefined, not null, so this demands that the key is present with the
    // value null. A normal payload leaves the same key out, as a later test shows.
    EXPECT_TRUE(fallback.value("inputModeLabel").isNull());

    // A number JSON cannot hold gives the fallback rather than a broken page.
    BridgeConversationEntry traced = entry(Origin::provider, Kind::workInfo);
    // JSON has no way to write NaN, so this one field makes the snapshot impossible to encode.
    traced.providerTrace = ProviderProgressSurfaceTrace{.traceID = "t", .mlConfidence = qQNaN()};
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.entries = {traced};
    // The whole payload is replaced, not just the entry with the bad number.
    EXPECT_EQ(Payload::makePayloadJSON(snapshot), Payload::fallbackJSON);
}

TEST_F(ConversationPayloadTest, SenderAndBadge) {
    struct Case {
        const char* name;
        BridgeConversationEntry made;
        const char* sender;
        const char* badge;
    };
    // An agent's name replaces "Codex" on answers and notes but not on the bridge's own error:
    // "Claude" gives "Claude" and "Default" on a final response, yet "App" and "app" on the
    // failure. A known profile id turns into its title, "architect" into "Architect", while "nope"
    // falls back to "Default".
    const QList<Case> cases{
        {"app final response", entry(Origin::app, Kind::finalResponse), "Codex", "Default"},
        {"agent row with a profile", entry(Origin::provider, Kind::workInfo, "architect"), "Codex",
         "Architect"},
        {"unknown profile falls back", entry(Origin::provider, Kind::finalResponse, "nope"), "Codex",
         "Default"},
        {"answer of the agent that ran", entry(Origin::app, Kind::finalResponse, std::nullopt, "Claude"),
         "Claude", "Default"},
        {"agent note of a registered CLI",
         entry(Origin::provider, Kind::assistantMessage, "architect", "Mine"), "Mine", "Architect"},
        {"app work info", entry(Origin::app, Kind::workInfo), "App", "app"},
        {"the bridge's failure of a run", entry(Origin::app, Kind::error, std::nullopt, "Claude"), "App",
         "app"},
        {"prompt typed in Telegram", entry(Origin::telegram, Kind::promptSubmitted), "You", "telegram"},
        {"script output", entry(Origin::script, Kind::generic), "Script", "script"},
    };
    for (const auto& each : cases) {
        const QJsonObject web = webEntry(each.made);
        EXPECT_EQ(web.value("sender").toString(), each.sender) << each.name;
        EXPECT_EQ(web.value("badge").toString(), each.badge) << each.name;
    }
}

TEST_F(ConversationPayloadTest, AbsentOptionalsAreLeftOutAndSlashesStayPlain) {
    BridgeConversationEntry plain = entry(Origin::app, Kind::statusUpdate);
    const QJsonObject web = webEntry(plain);
    EXPECT_EQ(web.value("cssClass"), "status");
    EXPECT_EQ(web.value("id"), plain.id.toString(QUuid::WithoutBraces).toUpper());
    for (const char* key : {"replyContext", "fileChange", "providerTrace", "providerTraceID", "mlFamily",
                            "trainingFamily", "outputCategory"})
        EXPECT_FALSE(web.contains(key)) << key;
    // Lists behave differently from the optional fields above: they are present but empty, and a
    // missing key would not equal an empty array.
    EXPECT_EQ(web.value("buttons"), QJsonArray());
    EXPECT_EQ(web.value("attachments"), QJsonArray());

    BridgeConversationEntry withPath = entry(Origin::app, Kind::command);
    withPath.text = "/status in src/app";
    withPath.surface = BridgeSurfaceMessage{
        .text = withPath.text, .attachments = {{QUrl::fromLocalFile("/tmp/a b/notes.txt"), "notes.txt"}}};
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.entries = {withPath};
    // Kept as text because parsing would hide the difference: "\/" and "/" read back as the same
    // character.
    const QString json = Payload::makePayloadJSON(snapshot);
    EXPECT_TRUE(json.contains(R"("text":"/status in src/app")")) << json.toStdString();
    EXPECT_TRUE(json.contains(R"("fileURL":"file:///tmp/a%20b/notes.txt")"));
    EXPECT_FALSE(json.contains("\\/"));
    EXPECT_FALSE(json.contains("\"inputModeLabel\""));
    // Key order can only be seen in the raw text, as a parsed QJsonObject keeps its keys sorted.
    EXPECT_TRUE(json.startsWith(R"({"entries":[{"id":")"));

    const QJsonObject document = payload(snapshot);
    EXPECT_EQ(document.value("activityState"), "idle");
    // Adding or removing a label changes this count.
    EXPECT_EQ(document.value("labels").toObject().size(), 42);
    EXPECT_EQ(document.value("messageTextLimit"), 1000000);
    const QJsonObject attachment = document.value("entries")[0].toObject().value("attachments")[0].toObject();
    EXPECT_EQ(attachment.value("kind"), "file");
    EXPECT_FALSE(attachment.contains("previewDataURL"));
}

TEST_F(ConversationPayloadTest, TheEighteenSuggestionsInOrder) {
    // Even an empty snapshot carries the full list of commands.
    const QJsonArray commands = payload({}).value("commands").toArray();
    QStringList tokens;
    for (const auto& each : commands) {
        EXPECT_EQ(each.toObject().value("token"), each.toObject().value("title"));
        tokens << each.toObject().value("token").toString();
    }
    EXPECT_EQ(tokens, (QStringList{"/help", "/status", "/telegram", "/update", "/provider", "/profile",
                                   "/task_plan", "/task_plan_prompt", "/task_plan_resume", "/memory",
                                   "/projects", "/scripts", "/commands", "/set_model", "/reasoning",
                                   "/set_sandbox", "/agent_settings", "/cancel"}));
    // Positions count from 0 in the list above: 4 is /provider and 13 is /set_model.
    EXPECT_EQ(commands[4].toObject().value("subtitle"),
              QStringLiteral("select where the model runs \u2014 Codex, Claude, Ollama, Local LLM"));
    EXPECT_EQ(commands[13].toObject().value("subtitle"), "set default model");
}

TEST_F(ConversationPayloadTest, ImagePreviewsUpToTheLimitReadOncePerFileVersion) {
    const QString folder = env.root() + "/images";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Resizing creates a file of zero bytes at the wanted size without writing the data out. Three
    // zero bytes encode to "AAAA" in base64, which is what the previews below begin with.
    auto write = [&](const QString& name, qint64 size) {
        QFile file(folder + "/" + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return QUrl::fromLocalFile(file.fileName());
    };
    // The limit is inclusive: 8,000,000 bytes still get a preview, one byte more does not.
    const QUrl atLimit = write("at.png", 8'000'000);
    const QUrl overLimit = write("over.png", 8'000'001);
    const QUrl text = write("notes.txt", 10);
    const auto preview =
        Payload::attachmentPreviewDataURL(atLimit, PendingAttachmentKind::image, std::nullopt);
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->startsWith("data:image/png;base64,AAAA"));
    EXPECT_FALSE(Payload::attachmentPreviewDataURL(overLimit, PendingAttachmentKind::image, std::nullopt));
    EXPECT_FALSE(Payload::attachmentPreviewDataURL(text, PendingAttachmentKind::file, std::nullopt));
    EXPECT_FALSE(Payload::attachmentPreviewDataURL(QUrl::fromLocalFile(folder + "/gone.png"),
                                                   PendingAttachmentKind::image, std::nullopt));

    const QUrl small = write("small.jpg", 3);
    // Earlier previews have already counted, so only the difference is compared: three calls for
    // the same unchanged file may add one read.
    const qint64 reads = Payload::previewFileReads();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Payload::attachmentPreviewDataURL(small, PendingAttachmentKind::image, std::nullopt),
                  "data:image/jpeg;base64,AAAA");
    EXPECT_EQ(Payload::previewFileReads(), reads + 1);
    QFile changed(small.toLocalFile());
    // Appending takes the file from 3 to 6 bytes, so it counts as a new version and is read once
    // more.
    ASSERT_TRUE(changed.open(QIODevice::Append));
    changed.write("xyz");
    changed.close();
    // The given type wins over the .jpg ending. The old zero bytes give "AAAA" and "xyz" gives
    // "eHl6", so the result shows that the new contents were read.
    EXPECT_EQ(Payload::attachmentPreviewDataURL(small, PendingAttachmentKind::image, "image/webp"),
              "data:image/webp;base64,AAAAeHl6");
    EXPECT_EQ(Payload::previewFileReads(), reads + 2);
}

TEST_F(ConversationPayloadTest, PageCalls) {
    // A whole number keeps its decimal, "1.0" and not "1".
    EXPECT_EQ(Payload::bridgeSetViewScaleCall(1.0), "window.bridgeSetViewScale(1.0);");
    EXPECT_EQ(Payload::bridgeSetViewScaleCall(0.94), "window.bridgeSetViewScale(0.94);");
    EXPECT_EQ(Payload::bridgeSetBackgroundCall(std::nullopt), "window.bridgeSetBackground(null);");
    // The quotes inside the address must be escaped, or they would end the string early in the
    // script.
    EXPECT_EQ(Payload::bridgeSetBackgroundCall(QString("qrc:/a \"b\"")),
              R"(window.bridgeSetBackground("qrc:/a \"b\"");)");
}

} // namespace
} // namespace corvane::test
