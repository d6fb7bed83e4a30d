/*
 * Exercises what the app window can do: type text, tap buttons, drop files and answer script
 * questions. Calls go mostly through windowFront(), and their effects are read in up to four
 * places: the returned outcome, the surface events the fixture collects, the bridge log and the
 * requests that reached the fake Bot API server. Copies for the chat are sent without the caller
 * waiting for them, so a test polls for one it expects and lets the traffic settle before ruling
 * one out. The attachment tests add a project on disk whose memory a dropped export can replace.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Platform/AppDataDirectory.h"
#include "Projects/MemoryDates.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/SortedJsonWriter.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Prompt/ModelPickers.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/WindowFront/AppSurfaceReplies.h"
#include "Runtime/WindowFront/AppWindowAttachments.h"
#include "Support/AwaitTask.h"
#include "Vocabulary/VocabularySettings.h"
#include "Vocabulary/WorkProfile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Kind = BridgeSurfaceEvent::Kind;

// The window's conversation id. Pending inputs, staged files and model picker entries of the
// window are looked up under it, as those of a chat are under the chat's id.
const QString app = Conversation::window().id();

// Records what the window would be given to stage; a name starting with "bad" cannot be saved.
class FakeStaging : public AppAttachmentStaging {
public:
    // Files are recorded as "chatID/name", so one list serves several conversations and a test can
    // compare it directly. The "bad" check is case-sensitive and leaves the list untouched.
    std::expected<void, QString> stage(const QString& chatID,
                                       const BridgeAttachmentImportItem& item) override {
        const QString name = AppWindowAttachments::itemName(item);
        if (name.startsWith(QLatin1String("bad")))
            return std::unexpected(QStringLiteral("The file could not be read."));
        staged.append(chatID + QLatin1Char('/') + name);
        return {};
    }
    // Keeps the entries that start with "chatID/" and drops that prefix from the file name: for
    // chat "c", the entry "c/shot.png" gives the name "shot.png" and the local path "/c/shot.png".
    // Such a path is only a label, since no file is written. Reading does not empty the list.
    QList<BridgeSurfaceAttachment> pending(const QString& chatID) const override {
        QList<BridgeSurfaceAttachment> attachments;
        for (const QString& entry : staged)
            if (entry.startsWith(chatID + QLatin1Char('/')))
                attachments.append(
                    {QUrl::fromLocalFile(QLatin1Char('/') + entry), entry.section(QLatin1Char('/'), 1)});
        return attachments;
    }

    QStringList staged;
};

// A feature whose handlers throw, as a broken one would; asked before the build's own features.
class ThrowingFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext&) override {
        throw std::runtime_error("the command broke");
        // Never reached, but the co_return makes the function a coroutine. The exception is
        // therefore kept in the task and thrown again where it is awaited; without this line it
        // would leave the call to handle() itself.
        co_return std::optional<BridgeCommandOutput>();
    }
    bool canHandle(const CallbackAction& action) const override {
        return std::holds_alternative<CallbackAction::BuildDataCleanupCancel>(action.value);
    }
    QCoro::Task<CommandResult> handle(CallbackAction, const CommandContext&) override {
        throw std::runtime_error("the button broke");
        co_return std::optional<BridgeCommandOutput>();
    }
};

// Fixture with a configured chat, a runtime and a recorder for its surface events. The staging
// fake and the recorder are in place before a test acts, so the first input is already covered.
class AppWindowTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->setAttachmentStaging(&staging);
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events.append(event); });
    }

    // Blocks until the window's task is done and returns its outcome; a task that yields no value
    // becomes an empty outcome. Messages shown as surface events are not part of the outcome and
    // are found in events instead.
    BridgeSurfaceActionOutcome submit(const QString& text, std::optional<QString> quote = {}) {
        return awaitTask(runtime->windowFront().submitText(text, quote))
            .value_or(BridgeSurfaceActionOutcome());
    }
    // hostKey names the panel the button was tapped in. Left out, the action has no panel to take
    // over, and the runtime decides whether the answer gets a key.
    BridgeSurfaceActionOutcome perform(const QString& action, std::optional<QString> hostKey = {}) {
        return awaitTask(runtime->windowFront().performAction(action, hostKey, std::nullopt))
            .value_or(BridgeSurfaceActionOutcome());
    }
    BridgeSurfaceActionOutcome drop(QList<BridgeAttachmentImportItem> items) {
        return awaitTask(runtime->windowFront().importAttachments(std::move(items)))
            .value_or(BridgeSurfaceActionOutcome());
    }

    // Builds a dropped item from bytes in memory, so a test needs no file on disk. Its kind is
    // file whatever the name's suffix says.
    static BridgeAttachmentImportItem data(const QString& name, const QByteArray& bytes) {
        return BridgeAttachmentImportItem{
            BridgeAttachmentImportItem::Data{name, bytes, BridgeAttachmentImportKind::file, {}}};
    }
    // Texts of the requests sent to the configured chat, in the order of sentTo. A request without
    // a text field adds an empty string.
    QStringList sentTexts() const {
        QStringList texts;
        for (const auto& request : sentTo(configuredChat))
            texts.append(request.json.value("text").toString());
        return texts;
    }
    QStringList logTexts() const {
        QStringList texts;
        for (const auto& entry : runtime->log().entries())
            texts.append(entry.text);
        return texts;
    }
    // Whether the chat got `text` once the fire-and-forget mirrors have reached the fake.
    bool mirrored(const QString& text) const {
        return QTest::qWaitFor([&] { return sentTexts().contains(text); }, otherProcessWait);
    }
    // Before a check that something is NOT sent: a mirror that should not go has had its chance to.
    void settle() {
        holdStill([this] { return sentTexts(); }, std::chrono::milliseconds(300));
    }

    // Declared before runtime and so destroyed after it, as the runtime goes on reading and
    // writing these settings while a test runs.
    InMemorySettingsStore settings{configured({{"telegram.chatID", chat}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    FakeStaging staging;
    QList<BridgeSurfaceEvent> events;
};

TEST_F(AppWindowTest, BlankInputIsAnsweredInTheWindowAlone) {
    drop({data(QStringLiteral("shot.png"), "png")});
    const auto outcome = submit(QStringLiteral("  \n "));
    // The outcome is empty because the hint travels as a surface event. That it is the first event
    // also shows that dropping the picture emitted none.
    EXPECT_EQ(outcome, BridgeSurfaceActionOutcome());
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].message.text, QStringLiteral("Send a command or prompt."));
    EXPECT_EQ(events[0].origin, BridgeSurfaceEvent::Origin::app);
    EXPECT_TRUE(events[0].presentation.isAppend());
    settle();
    EXPECT_TRUE(server.requests("sendMessage").isEmpty());
    EXPECT_TRUE(runtime->log().entries().isEmpty());

    // The attachment still waits, and the next prompt shows it; a slash command does not.
    submit(QStringLiteral("/md_preview"));
    // value(1) gives an empty event instead of failing when the index is out of range, so a
    // missing answer does not crash the test here.
    EXPECT_TRUE(events.value(1).message.attachments.isEmpty());
    submit(QStringLiteral("look at this"));
    // Takes the first promptSubmitted event. It must carry the picture, so the slash command
    // before it cannot have been echoed as a prompt without one.
    const auto echo = std::find_if(events.begin(), events.end(), [](const BridgeSurfaceEvent& event) {
        return event.kind == Kind::promptSubmitted;
    });
    ASSERT_NE(echo, events.end());
    ASSERT_EQ(echo->message.attachments.size(), 1);
    EXPECT_EQ(echo->message.attachments[0].fileName, QStringLiteral("shot.png"));
}

TEST_F(AppWindowTest, APromptIsEchoedLoggedAndMirrored) {
    // Both arguments are padded with blanks on purpose: the text is trimmed to "hello", and a
    // quote that trims to nothing is dropped rather than shown as a reply context.
    submit(QStringLiteral("  hello "), QStringLiteral("   "));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events[0].kind, Kind::promptSubmitted);
    EXPECT_EQ(events[0].message.text, QStringLiteral("hello"));
    EXPECT_FALSE(events[0].message.replyContext); // a quote of blanks is no quote
    // Two messages are expected, the copy of the input and then the bridge's reply. The order
    // matters to the checks below, which use index 0 for the copy and index 1 for the reply.
    ASSERT_TRUE(server.waitForRequests("sendMessage", 2));
    const auto sent = sentTo(configuredChat);
    EXPECT_EQ(sent[0].json.value("text").toString(), QStringLiteral("📱 app\nhello"));
    // The reply answers the Telegram copy of the input.
    ASSERT_TRUE(sent[1].json.contains("reply_to_message_id"));
    // Looks up the message the reply points to by its id, which proves the target and not merely
    // that some reply id was set.
    EXPECT_EQ(server.messageText(chat, sent[1].json.value("reply_to_message_id").toInteger()),
              QStringLiteral("📱 app\nhello"));
    EXPECT_EQ(logTexts().first(), QStringLiteral("hello"));
    EXPECT_EQ(runtime->log().entries().first().kind, BridgeLogEntry::Kind::inbound);
}

// Follows a token from the setup panel's question to the settings and checks the log, the requests
// and the events for traces of it. The hidden text is announced by its length, counted after
// trimming: 9 digits, a colon and 27 more characters make 37, without the blank and the line break
// around them.
TEST_F(AppWindowTest, ATokenTypedForTheSetupPanelIsNeitherMirroredNorLogged) {
    const QString secret = QStringLiteral("987654321:AAH-very-secret-token-value");
    submit(QStringLiteral("/telegram"));
    // Puts the conversation into a state where the next text is taken as the value of this field
    // instead of as a prompt. The replacement key identifies the card that asks.
    const auto prompt = perform(QStringLiteral("telegram:edit:botToken"));
    ASSERT_TRUE(prompt.replacement);
    EXPECT_EQ(prompt.replacement->text, QStringLiteral("Send Telegram bot token. Send '-' to clear."));
    ASSERT_TRUE(prompt.replacementKey);

    const auto answer = submit(QStringLiteral(" ") + secret + QStringLiteral("\n"));
    // The answer takes the place of the question.
    EXPECT_EQ(answer.replacementKey, prompt.replacementKey);
    ASSERT_TRUE(answer.replacement);
    EXPECT_TRUE(answer.replacement->text.startsWith(QStringLiteral("Telegram bot token updated.")));
    EXPECT_EQ(VocabularySettings::telegramBotToken.read(settings), secret);
    // With the question cleared, the next text typed in the window is ordinary input again.
    EXPECT_FALSE(runtime->pendingInputs().input(app));
    // The chat is told that something was typed, and not what.
    EXPECT_TRUE(mirrored(QStringLiteral("📱 app\n(hidden: 37 characters)")))
        << sentTexts().join(" | ").toStdString();

    // These loops look for a piece from the middle of the token, so that a shortened copy is found
    // as well as a whole one. They come after the wait above, when the chat copy has arrived and
    // is among the requests examined.
    for (const QString& line : logTexts())
        EXPECT_FALSE(line.contains(QStringLiteral("very-secret"))) << line.toStdString();
    for (const auto& request : server.requests())
        EXPECT_FALSE(request.body.contains("very-secret")) << request.body.toStdString();
    for (const auto& event : events)
        EXPECT_FALSE(event.message.text.contains(QStringLiteral("very-secret")));
}

// The name is accepted in any case and stored in its canonical lower-case form: "OWNER" becomes
// "owner" in the data file. The answer shows the display name instead, so the two checks compare
// different spellings.
TEST_F(AppWindowTest, AProfileChosenInTheWindowIsStored) {
    submit(QStringLiteral("/profile OWNER"));
    EXPECT_EQ(readAppDataTextFile(QString::fromLatin1(selectedWorkProfileFileName)), QStringLiteral("owner"));
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().kind, Kind::userActionRequired);
    EXPECT_TRUE(events.last().message.text.endsWith(QStringLiteral("Selected profile: 오너")));
}

// A rejected value leaves the question open. "12a" is no integer, so the card is replaced under
// the same key by the error and the question, and the pending field stays set. This is why "+42"
// can follow without a new tap.
TEST_F(AppWindowTest, InvalidValuesAskAgainInPlace) {
    const auto prompt = perform(QStringLiteral("telegram:edit:allowedUserID"));
    const auto again = submit(QStringLiteral("12a"));
    EXPECT_EQ(again.replacementKey, prompt.replacementKey);
    ASSERT_TRUE(again.replacement);
    EXPECT_TRUE(again.replacement->text.startsWith(
        QStringLiteral("Allowed User ID must be an integer. Send '-' to clear.\n\n")));
    EXPECT_EQ(runtime->pendingInputs().input(app), PendingInput{PendingInput::TelegramSettings{
                                                       PendingInput::TelegramSettingsField::allowedUserID}});

    const auto stored = submit(QStringLiteral("+42"));
    EXPECT_EQ(stored.replacementKey, prompt.replacementKey);
    // The setting keeps the text as typed, plus sign included; it becomes the number 42 when the
    // bridge configuration is loaded. Code that compares the stored value must not expect a
    // normalised number.
    EXPECT_EQ(VocabularySettings::telegramAllowedUserID.read(settings), QJsonValue(QStringLiteral("+42")));
    EXPECT_EQ(runtime->loadBridgeConfig().allowedUserID, 42);
    EXPECT_FALSE(runtime->pendingInputs().input(app));
}

// While a question is pending, typed text would be its answer. /cancel has to be recognised before
// that, or it would be taken as the new chat ID; the last check shows that the stored ID is
// unchanged.
TEST_F(AppWindowTest, CancelClearsTheWindowsQuestionFirst) {
    perform(QStringLiteral("telegram:edit:chatID"));
    ASSERT_TRUE(runtime->pendingInputs().input(app));
    submit(QStringLiteral("/cancel"));
    EXPECT_FALSE(runtime->pendingInputs().input(app));
    EXPECT_EQ(VocabularySettings::telegramChatID.read(settings), chat);
}

TEST_F(AppWindowTest, TheLogsPanelListsTheNewestEntriesShortened) {
    // 44 system lines, numbered 0 to 43, and one error make 45 entries. The panel shows the newest
    // 40: the error and 39 system lines, 5 to 43.
    for (int index = 0; index < 44; ++index)
        runtime->log().append(BridgeLogEntry::Kind::system, QStringLiteral("line %1").arg(index));
    runtime->log().append(BridgeLogEntry::Kind::error, QString(1000, QLatin1Char('x')));
    const QString text = runtime->windowFront().logsPanelMessage().text;
    EXPECT_EQ(text.count(QStringLiteral("] SYSTEM\n")), 39);
    EXPECT_FALSE(text.contains(QStringLiteral("line 4\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("line 5\n")));
    // The newest entry stands last, and its 1000 characters are cut to 400 before the marker is
    // added.
    EXPECT_TRUE(text.endsWith(QString(400, QLatin1Char('x')) + QStringLiteral("\n...(truncated)")));

    // Clearing writes its own entry after emptying the log, so one entry remains and the refreshed
    // panel ends with it. The panel's key comes back unchanged, which makes the answer replace the
    // panel in place. The panel's empty text therefore needs the direct clear() further down.
    const auto cleared = perform(QStringLiteral("app:logs:clear"), QStringLiteral("interaction:LOGS"));
    ASSERT_EQ(runtime->log().entries().size(), 1);
    EXPECT_EQ(runtime->log().entries()[0].text, QStringLiteral("Bridge logs cleared from app."));
    ASSERT_TRUE(cleared.replacement);
    EXPECT_TRUE(
        cleared.replacement->text.endsWith(QStringLiteral("] SYSTEM\nBridge logs cleared from app.")));
    EXPECT_EQ(cleared.replacementKey, QStringLiteral("interaction:LOGS"));

    runtime->log().clear();
    EXPECT_EQ(runtime->windowFront().logsPanelMessage().text, QStringLiteral("No logs yet."));
}

// The limit is inclusive: 2000 characters are logged as they are, while 2001 are cut to 2000 and
// marked. The third message has no text and adds no entry, so three messages leave two.
TEST_F(AppWindowTest, RepliesAreLoggedWholeUpTo2000Characters) {
    runtime->appSurfaceReplies().logOutboundMessages(
        {BridgeSurfaceMessage{.text = QString(2000, QLatin1Char('a'))},
         BridgeSurfaceMessage{.text = QString(2001, QLatin1Char('b'))}, BridgeSurfaceMessage{}});
    const QStringList logged = logTexts();
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged[0], QString(2000, QLatin1Char('a')));
    EXPECT_EQ(logged[1], QString(2000, QLatin1Char('b')) + QStringLiteral("\n...(truncated)"));
}

TEST_F(AppWindowTest, AFeatureThatThrowsIsAnsweredAsAFailure) {
    // Being first in order, the feature takes the command and the button before a built-in feature
    // can claim them.
    runtime->commandRegistry().registerFeature(std::make_shared<ThrowingFeature>(),
                                               CommandRegistry::Order::first);
    // For typed text the failure is shown as an error event and the outcome stays empty. For a
    // button, below, it is returned in appended with no replacement, so the panel that was tapped
    // stays as it was.
    EXPECT_EQ(submit(QStringLiteral("/clean_build_data")), BridgeSurfaceActionOutcome());
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last().message.text, QStringLiteral("Failed to process message: the command broke"));
    EXPECT_EQ(events.last().kind, Kind::error);

    const auto tapped = perform(QStringLiteral("build-data:cancel:k1"));
    EXPECT_FALSE(tapped.replacement);
    ASSERT_EQ(tapped.appended.size(), 1);
    EXPECT_EQ(tapped.appended[0].text, QStringLiteral("Failed to process action: the button broke"));
    EXPECT_TRUE(logTexts().contains(QStringLiteral("Failed to process action: the button broke")));
    // A button's failure reaches the log and the chat too, not only the window. The chat copy is
    // polled for because perform() does not wait for it.
    EXPECT_TRUE(mirrored(QStringLiteral("Failed to process action: the button broke")));
}

// Shows the three forms an action's answer can take: a message added below, a replacement with a
// key that later actions can refer to, and a replacement without one.
TEST_F(AppWindowTest, ActionsAnswerInThePanelTheyCameFrom) {
    const auto unknown = perform(QStringLiteral("no-such:action"));
    EXPECT_FALSE(unknown.replacement);
    ASSERT_EQ(unknown.appended.size(), 1);
    EXPECT_EQ(unknown.appended[0].text, QStringLiteral("Unknown action."));

    // A panel with buttons and no key of its own gets a fresh interaction key.
    const auto panel = perform(QStringLiteral("memory:root"));
    ASSERT_TRUE(panel.replacement && panel.replacementKey);
    EXPECT_TRUE(panel.replacementKey->startsWith(QStringLiteral("interaction:")));
    EXPECT_EQ(panel.callbackToast, QStringLiteral("Memory"));

    const auto postponed = perform(QStringLiteral("app:update:skip"));
    ASSERT_TRUE(postponed.replacement);
    EXPECT_EQ(postponed.replacement->text, QStringLiteral("Update postponed."));
    // The memory panel above was given a key although the caller passed none; this notice is left
    // without one, so there is no card for a later action to address.
    EXPECT_FALSE(postponed.replacementKey);
}

TEST_F(AppWindowTest, APanelTelegramAlreadyShowsIsEditedThere) {
    submit(QStringLiteral("/profile"));
    QString key;
    // The last event with both a keyboard and a key wins, since the panel may be preceded by other
    // events. This key stands for the card in the window and links it to its copy in the chat.
    for (const auto& event : events)
        if (event.message.keyboard && event.presentation.replaceKey)
            key = *event.presentation.replaceKey;
    ASSERT_FALSE(key.isEmpty());
    // One message is the copy of the typed command, the other the panel. Both must have arrived
    // before the count is taken, or a late one would look like a message caused by the tap.
    ASSERT_TRUE(server.waitForRequests("sendMessage", 2));
    settle();
    const auto sentBefore = server.requests("sendMessage").size();

    const auto outcome = perform(QStringLiteral("profile:select:owner"), key);
    ASSERT_TRUE(outcome.replacement);
    EXPECT_EQ(outcome.replacementKey, key);
    ASSERT_TRUE(server.waitForRequests("editMessageText"));
    EXPECT_TRUE(server.requests("editMessageText")[0].json.value("text").toString().contains(
        QStringLiteral("Selected profile: ")));
    settle();
    // The selection changed the existing message. An unchanged count after settling shows that no
    // second panel was sent beside the edit.
    EXPECT_EQ(server.requests("sendMessage").size(), sentBefore);
}

// The memory panel's export tapped in the window edits the panel's copy in the chat and sends the file
// there as a document, as the export's text says.
TEST_F(AppWindowTest, AnExportTappedInTheWindowSendsItsFileToTheChatCopy) {
    // A fatal assertion inside a helper leaves just the helper. The wrapper ends the test as well,
    // so that the rest does not run without a selected project.
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/demo"));
    submit(QStringLiteral("/memory"));
    QString key;
    for (const auto& event : events)
        if (event.message.keyboard && event.presentation.replaceKey)
            key = *event.presentation.replaceKey;
    ASSERT_FALSE(key.isEmpty());
    // Waits until the panel is the last text sent. Only then does the newest message id belong to
    // it; read earlier, it could be the copy of the typed command.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !sentTexts().isEmpty() && sentTexts().last().contains(QStringLiteral("# Project Memory"));
        },
        otherProcessWait));
    // Kept before the tap, because the document sent later gets a message id of its own.
    const qint64 copy = server.lastMessageID();

    const auto outcome = perform(QStringLiteral("memory:export"), key);
    ASSERT_TRUE(outcome.replacement);
    ASSERT_EQ(outcome.replacement->attachments.size(), 1);
    ASSERT_TRUE(server.waitForRequests("sendDocument"));
    const auto document = server.requests("sendDocument")[0];
    ASSERT_TRUE(document.part("document"));
    EXPECT_EQ(document.part("document")->fileName, outcome.replacement->attachments[0].fileName);
    // Read by the saved id, so this checks that the panel's own copy was edited and not that a
    // similar text exists somewhere in the chat.
    EXPECT_TRUE(server.messageText(chat, copy).value_or(QString()).contains("# Project Memory Export"));
    settle();
    EXPECT_EQ(server.requests("sendDocument").size(), 1);
}

// Opens a model picker in the window and taps its copy in the chat. The tap must find its way back
// from the chat's message to the window's card, and the choice must change the selection of the
// runtime.
TEST_F(AppWindowTest, AModelPickerOfTheWindowIsAnsweredFromItsTelegramCopy) {
    // Polling for real after the one look at the backlog, which would skip what is queued now.
    runtime->startBridge();
    // The second getUpdates request shows that the look at the backlog is over and regular polling
    // has begun.
    ASSERT_TRUE(server.waitForRequests("getUpdates", 2));
    submit(QStringLiteral("/set_model"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sent = sentTo(configuredChat);
            return !sent.isEmpty() && sent.last().json.contains("reply_markup");
        },
        otherProcessWait));
    const QString listed = sentTo(configuredChat).last().json.value("text").toString();
    // The tap below uses index 1, counted from zero, which is the entry listed as "2.". Without a
    // second model there would be nothing to choose.
    ASSERT_TRUE(listed.contains("\n2. ")) << listed.toStdString();
    qint64 copyID = 0; // the bridge's start announcement may come in between
    // Finds the copy by its text instead of taking the newest id, because another message may have
    // arrived after it.
    for (qint64 id = 1; id <= server.lastMessageID(); ++id)
        if (server.messageText(chat, id) == listed)
            copyID = id;
    // The bridge has heard back from Telegram: the copy is tied to the window's card.
    const QString copyKey = InteractionHosts::telegramKey(chat, copyID);
    // canonicalKey returns a key unchanged as long as nothing is tied to it, so a different result
    // means the link exists. A tap sent before that would not lead to the window's card.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->interactionHosts().canonicalKey(copyKey) != copyKey; },
                                otherProcessWait));
    ASSERT_NE(copyID, 0);

    // Drops earlier traffic, so that the waits and the index 0 below refer to requests made after
    // the tap.
    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, 1, "model:select:1", copyID));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
    EXPECT_EQ(server.requests("answerCallbackQuery")[0].json.value("text").toString(),
              QStringLiteral("Model selected"));
    // The picker is looked up under the window's conversation, not the chat's: the tap came from
    // Telegram, but the list it chose from belongs to the window.
    const QString secondID = runtime->modelPickers().selection(app, 1)->modelID;
    ASSERT_TRUE(server.waitForRequests("editMessageText", 1));
    EXPECT_EQ(server.requests("editMessageText")[0].json.value("text").toString(), "Model set: " + secondID);
    const RuntimeSelections& selected = runtime->selections();
    EXPECT_EQ(selected.configuredModel(selected.provider(), selected.modelProvider()), secondID);
}

// Runs one select question through its accepted answers, then through text that fits no option,
// and finally through a stop. Every ask uses the same request id, so each round depends on the
// former question having been dealt with or replaced.
TEST_F(AppWindowTest, AScriptQuestionTakesOneAnswerFromTheWindow) {
    ScriptInputs& inputs = runtime->scriptInputs();
    const QUuid execution = inputs.startAppScriptRuntime(QStringLiteral("Deploy"));
    InteractiveScriptRequest request{QStringLiteral("q1"),
                                     InteractiveScriptInputKind::select,
                                     QStringLiteral("Deploy"),
                                     QStringLiteral("Where to?"),
                                     std::nullopt,
                                     {{QStringLiteral("prod"), QStringLiteral("Production"), std::nullopt},
                                      {QStringLiteral("stage"), QStringLiteral("Staging"), std::nullopt}}};

    struct Case {
        QString typed;
        InteractiveScriptResponse response;
    };
    // An answer is trimmed and matched without regard to case. It may be an option's value (" PROD
    // " gives prod), its label ("staging" gives stage) or its position counted from 1 ("2" gives
    // stage).
    const QList<Case> cases{
        {QStringLiteral(" PROD "),
         InteractiveScriptChoice{QStringLiteral("prod"), QStringLiteral("Production")}},
        {QStringLiteral("staging"),
         InteractiveScriptChoice{QStringLiteral("stage"), QStringLiteral("Staging")}},
        {QStringLiteral("2"), InteractiveScriptChoice{QStringLiteral("stage"), QStringLiteral("Staging")}},
    };
    for (const auto& testCase : cases) {
        auto answer = inputs.askAppScript(execution, request);
        // The target's text is built from the title, the message and the option labels joined by "
        // / ". The values, such as "stage", do not appear in it.
        EXPECT_EQ(inputs.appScriptInputTargets(),
                  (QList<AppScriptInputTarget>{{execution, QStringLiteral("Deploy"),
                                                QStringLiteral("Deploy\nWhere to?\nProduction / Staging")}}));
        // Blank input is refused and leaves the question open, which the accepted answer on the
        // next line relies on.
        EXPECT_FALSE(runtime->windowFront().sendAppScriptInput(QStringLiteral("   "), execution));
        EXPECT_TRUE(runtime->windowFront().sendAppScriptInput(testCase.typed, execution));
        // The answer is there as soon as sendAppScriptInput returns, so no waiting is needed
        // before looking at it.
        ASSERT_TRUE(answer.peek());
        EXPECT_EQ(*answer.peek(), testCase.response) << testCase.typed.toStdString();
        EXPECT_TRUE(inputs.appScriptInputTargets().isEmpty());
    }
    // The log keeps the typed case but not the blanks around it. As this is the first entry, the
    // blank attempt before it was not logged.
    EXPECT_EQ(logTexts().first(), QStringLiteral("App script input -> PROD"));

    // A choice takes its options: other text answers nothing and the question goes on waiting.
    auto waiting = inputs.askAppScript(execution, request);
    // True here means that the running execution took the input, not that the question was
    // answered. A caller has to look at the question itself to tell the two apart.
    EXPECT_TRUE(runtime->windowFront().sendAppScriptInput(QStringLiteral("somewhere else"), execution));
    EXPECT_FALSE(waiting.peek());
    EXPECT_EQ(inputs.appScriptInputTargets().size(), 1);

    // Stopping cancels the open question; an execution that is not running changes nothing.
    auto stopped = inputs.askAppScript(execution, request);
    // Both calls report false for an unknown execution, and the open question survives them.
    // Stopping the right one answers it with a cancel, so whoever waits for it is released.
    EXPECT_FALSE(runtime->windowFront().stopAppScript(QUuid::createUuid()));
    EXPECT_FALSE(runtime->windowFront().sendAppScriptInput(QStringLiteral("prod"), QUuid::createUuid()));
    EXPECT_EQ(inputs.appScriptInputTargets().size(), 1);
    EXPECT_TRUE(runtime->windowFront().stopAppScript(execution));
    ASSERT_TRUE(stopped.peek());
    EXPECT_EQ(*stopped.peek(), InteractiveScriptResponse{InteractiveScriptCancel{}});
    EXPECT_TRUE(inputs.appScriptInputTargets().isEmpty());
}

// Adds a project directory, a way to select it with some memory already in it, and helpers to
// build an export and read the memory back. Selecting is left to each test, because one of them
// needs the state before it.
class AppAttachmentTest : public AppWindowTest {
protected:
    void SetUp() override {
        AppWindowTest::SetUp();
        QDir().mkpath(projectPath());
    }
    QString projectPath() const { return env.root() + QStringLiteral("/work/app"); }

    // Puts one known note into the new project's memory. Finding "the old note" afterwards tells
    // whether an import replaced the memory, left it alone or saved it in a backup.
    void selectProject() {
        const auto project = runtime->projectStore().addProject(projectPath(), QStringLiteral("My App"));
        ASSERT_TRUE(project);
        runtime->projectStore().selectProject(project->id, QStringLiteral("test"));
        ASSERT_TRUE(ProjectMemoryStore::update(
            runtime->projectStore().selectedProject()->path, [](ProjectMemoryStore::Document& document) {
                ProjectMemoryStore::writeRecord(document, QStringLiteral("notes/old"),
                                                QStringLiteral("the old note"));
                return MemoryResult<void>();
            }));
    }

    // Builds an export with a single topic. The version is a parameter because 1 is accepted for
    // import, while 2 makes the file count as an ordinary attachment.
    static QByteArray exportBody(int version, const QString& note) {
        return sortedPrettyJson(QJsonObject{
            {QStringLiteral("format"), QStringLiteral("corvane-memory-export")},
            {QStringLiteral("version"), version},
            {QStringLiteral("exportedAt"), memoryDateText(QDateTime::currentDateTimeUtc())},
            {QStringLiteral("index"), QStringLiteral("# Memory")},
            {QStringLiteral("topics"), QJsonObject{{QStringLiteral("notes/new"), note}}},
        });
    }
    // Joins the contents of all records, so a test can search for a note without knowing its
    // topic. A project must be selected first, as the result of selectedProject() is used without
    // a check.
    QString memoryText() const {
        const auto document = ProjectMemoryStore::load(runtime->projectStore().selectedProject()->path);
        QString text;
        for (const auto& record : document->records)
            text += record.content + QLatin1Char('\n');
        return text;
    }
};

TEST_F(AppAttachmentTest, AnExportReplacesTheMemoryAfterABackup) {
    selectProject();
    const auto outcome =
        drop({data(QStringLiteral("notes.txt"), "plain"),
              data(QStringLiteral("first.CVMEM"), exportBody(1, QStringLiteral("the first import"))),
              data(QStringLiteral("second.cvmem"), exportBody(1, QStringLiteral("the second import")))});
    ASSERT_EQ(outcome.appended.size(), 1);
    const QString notice = outcome.appended[0].text;
    EXPECT_TRUE(notice.startsWith(
        QStringLiteral("Project memory replaced from export file.\n\nFile: first.CVMEM\nProject: My "
                       "App\nTopics: 1\nBackup of the previous memory: ")))
        << notice.toStdString();
    EXPECT_TRUE(staging.staged.isEmpty());
    EXPECT_TRUE(memoryText().contains(QStringLiteral("the first import")));
    EXPECT_FALSE(memoryText().contains(QStringLiteral("the second import")));

    // The backup's path is the last thing in the notice, so everything after this label is the
    // path.
    const QString backup = notice.section(QStringLiteral("Backup of the previous memory: "), 1);
    EXPECT_TRUE(
        backup.startsWith(env.dataDirectory() + QStringLiteral("/MemoryBackups/corvane-memory-My-App-")));
    // The backup holds the project's notes: the file may be read and written by its owner alone,
    // and its folder opened by nobody else.
    EXPECT_EQ(unixMode(backup), 0600);
    EXPECT_EQ(unixMode(env.dataDirectory() + QStringLiteral("/MemoryBackups")), 0700);
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("the old note"));
    // The backup is itself an export that can be dropped back in.
    EXPECT_TRUE(ProjectMemoryStore::isImportableExportFile(backup));
}

TEST_F(AppAttachmentTest, AnExportFileLargerThanAnyAttachmentIsReadAsItGoesIntoTheMemory) {
    selectProject();
    // White space makes the file larger than an attachment may be while the memory it holds stays small.
    const QString path = env.root() + QStringLiteral("/large.cvmem");
    const QByteArray body = exportBody(1, QStringLiteral("the large import"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes the opening brace, then blocks of 1 MiB of blanks, then the rest. JSON allows white
    // space after the brace, so the content stays valid. The loop goes on while the blanks written
    // do not exceed the limit, so the blanks alone end up above it.
    file.write(body.left(1));
    const QByteArray spaces(1 << 20, ' ');
    for (qint64 written = 0; written <= AttachmentIngester::maxBytes; written += spaces.size())
        file.write(spaces);
    file.write(body.mid(1));
    file.close();

    // Passed as a file URL and not as bytes, so that the import has to read the oversized file
    // from disk itself.
    const auto outcome =
        drop({BridgeAttachmentImportItem{BridgeAttachmentImportItem::File{QUrl::fromLocalFile(path)}}});
    ASSERT_EQ(outcome.appended.size(), 1);
    EXPECT_TRUE(outcome.appended[0].text.startsWith(
        QStringLiteral("Project memory replaced from export file.\n\nFile: large.cvmem\n")))
        << outcome.appended[0].text.toStdString();
    EXPECT_TRUE(staging.staged.isEmpty());
    EXPECT_TRUE(memoryText().contains(QStringLiteral("the large import")));
}

TEST_F(AppAttachmentTest, AFailedImportIsAnsweredInTheWindowAlone) {
    selectProject();
    // No backup can be written where a file takes the backup folder's place, so nothing is replaced.
    QFile blocker(env.dataDirectory() + QStringLiteral("/MemoryBackups"));
    // An empty file under the folder's name is enough: the directory cannot be created there, and
    // the backup fails before the memory is touched.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto outcome = drop({data(QStringLiteral("notes.cvmem"), exportBody(1, QStringLiteral("new")))});
    ASSERT_EQ(outcome.appended.size(), 1);
    EXPECT_TRUE(outcome.appended[0].text.startsWith(QStringLiteral(
        "Memory import failed for notes.cvmem.\n\nThe current memory could not be backed up: ")))
        << outcome.appended[0].text.toStdString();
    EXPECT_TRUE(memoryText().contains(QStringLiteral("the old note")));
    // The two checks below are about absence. Without the pause, a copy still on its way would be
    // missed and the first would pass for the wrong reason.
    settle();
    EXPECT_TRUE(sentTexts().filter(QStringLiteral("Memory import failed")).isEmpty()) << "not mirrored";
    EXPECT_TRUE(logTexts().filter(QStringLiteral("Memory import failed")).isEmpty()) << "not logged";
}

TEST_F(AppAttachmentTest, WhatIsNoImportableExportIsHandledAsAFile) {
    EXPECT_EQ(drop({}).appended.value(0).text, QStringLiteral("No attachment found."));

    // A valid export without a selected project is neither imported nor staged; the window is told
    // what to do first.
    const auto noProject = drop({data(QStringLiteral("memory.cvmem"), exportBody(1, QStringLiteral("x")))});
    ASSERT_EQ(noProject.appended.size(), 1);
    EXPECT_EQ(noProject.appended[0].text,
              QStringLiteral("Select a project before importing a memory export file."));
    EXPECT_TRUE(staging.staged.isEmpty());

    selectProject();
    // A version of 2 and a body that is no JSON both fail the export check in spite of their
    // suffix. They are staged in the order dropped, with an empty outcome and the memory
    // unchanged.
    const auto foreign = drop({data(QStringLiteral("future.cvmem"), exportBody(2, QStringLiteral("x"))),
                               data(QStringLiteral("broken.cvmem"), "{not json")});
    EXPECT_EQ(foreign, BridgeSurfaceActionOutcome());
    EXPECT_EQ(staging.staged, (QStringList{app + "/future.cvmem", app + "/broken.cvmem"}));
    EXPECT_TRUE(memoryText().contains(QStringLiteral("the old note")));
}

// A failed file does not stop the others. As long as one is staged, the failure goes to the log
// and the outcome stays empty; when nothing could be staged, the same text is returned to the
// window as well.
TEST_F(AppAttachmentTest, OneFailedFileIsLoggedAndTheOthersStaged) {
    const auto partly =
        drop({data(QStringLiteral("good.png"), "png"), data(QStringLiteral("bad.png"), "png")});
    EXPECT_EQ(partly, BridgeSurfaceActionOutcome());
    EXPECT_EQ(staging.staged, QStringList{app + "/good.png"});
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("Failed to save bad.png: The file could not be read.")});

    const auto none = drop({data(QStringLiteral("bad.txt"), "x")});
    ASSERT_EQ(none.appended.size(), 1);
    EXPECT_EQ(none.appended[0].text, QStringLiteral("Failed to save bad.txt: The file could not be read."));
}

} // namespace
} // namespace corvane::test
