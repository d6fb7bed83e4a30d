/*
 * These tests make the disk refuse to grow a file and check that a setting that could not be saved
 * is reported as a failure and leaves both files and memory unchanged. The fixture seeds a
 * settings file and a work profile file, and each test then drives one route to a save: the side
 * effect applier directly, a chat message through the fake Bot API, or a button tap and a typed
 * answer in the window. The size limit lives in an inner block, so it is gone before the checks
 * that follow. Disk state is judged by comparing raw bytes or by opening a new store on the same
 * path.
 */
#include "RuntimeTestFixture.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Input/SideEffectApplier.h"
#include "Support/AwaitTask.h"
#include "Support/ResourceLimit.h"
#include "Support/Waits.h"
#include "Vocabulary/Conversation.h"
#include "Vocabulary/PendingInput.h"
#include "Vocabulary/WorkProfile.h"

#include <QFile>
#include <gmock/gmock.h>

namespace corvane::test {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// A file that cannot be opened gives the same empty result as an empty file, so comparing two
// results does not tell a missing file from an empty one.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion returns from this helper only. A failed write marks the test as failed, but the
// caller carries on with its next statement.
void writeSettings(const QString& path, const QJsonObject& values) {
    JsonFileSettingsStore store(path);
    for (auto it = values.begin(); it != values.end(); ++it)
        ASSERT_TRUE(store.setValue(it.key(), it.value()));
}

// What a failed save must leave as it was: the choices the running bridge works with.
struct Choices {
    // The defaulted comparison covers each field, so a choice added here is checked by the tests
    // once choicesOf fills it too.
    AgentProvider provider;
    ModelProvider modelProvider;
    std::optional<QUuid> customProviderID;
    CodexSandboxMode sandbox;
    QString workProfile;
    qint64 revision;
    bool operator==(const Choices&) const = default;
};

// The values are matched to the fields of Choices by position, so the order here must follow the
// order of declaration there.
Choices choicesOf(const RuntimeSelections& selections) {
    return {selections.provider(),    selections.modelProvider(),  selections.customProviderID(),
            selections.sandboxMode(), selections.workProfile().id, selections.sidebarStateRevision()};
}

class SettingsSaveFailureTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        seedFiles();
    }
    // The old settings file is removed first, because writing keys one by one would leave behind
    // keys that an earlier row had added.
    void seedFiles() {
        QFile::remove(env.settingsFile());
        writeSettings(env.settingsFile(), configured({{"telegram.chatID", QString::number(configuredChat)},
                                                      {"telegram.lastUpdateID", 1},
                                                      {"codex.defaultSandbox", "workspace-write"}}));
        ASSERT_TRUE(writeAppDataTextFile("default", selectedWorkProfileFileName));
    }
    QString workProfileFile() const { return env.dataDirectory() + "/" + selectedWorkProfileFileName; }
};

using E = BridgeSideEffect;

// Every side effect that stores a setting, applied while no file can grow: each is refused with the
// system's reason, nothing on disk changes, the choices in memory stay what the disk holds, and the walk
// stops there. The same effect with the limit lifted is stored, which shows the row does write.
TEST_F(SettingsSaveFailureTest, EveryEffectThatStoresASettingReportsAFailedSaveAndChangesNothing) {
    // Each row must ask for something other than the seeded values, such as read-only against the
    // stored workspace-write, or the write at the end of the loop would leave the bytes as they
    // were.
    const QList<QList<BridgeSideEffect>> rows = {
        {E::SetSandbox{CodexSandboxMode::readOnly}},
        {E::SetProvider{AgentProvider::claude}, E::SetModelProvider{ModelProvider::ollama}},
        {E::SetProvider{AgentProvider::localLLM}},
        {E::SetModelProvider{ModelProvider::litellm}},
        {E::SetCustomProviderID{QUuid::createUuid()}},
        {E::SetModel{"gpt-test"}},
        {E::SetTelegramBotToken{"999:NEW-TOKEN"}},
        {E::SetTelegramChatID{"-100200"}},
        {E::SetTelegramBotUsername{"newbot"}},
        {E::SetTelegramAllowedUserID{"77"}},
        {E::SetTelegramPollingInterval{10}},
        {E::SetCodexReasoningEffort{"high"}},
        {E::SetClaudeEffort{"max"}},
        {E::SetClaudePermissionMode{"plan"}},
        {E::SetWorkProfile{WorkProfile::all().at(1).id}},
    };
    for (const auto& row : rows) {
        // The rows share one loop body, so a failure is labelled with the type of the row's first
        // effect.
        SCOPED_TRACE(std::visit([](const auto& e) { return typeid(e).name(); }, row.front().value));
        // The store and the selections are built anew for each row from the freshly seeded files,
        // so no choice carries over from the row before.
        JsonFileSettingsStore settings(env.settingsFile());
        RuntimeSelections selections(settings, nullptr);
        PendingInputs pendingInputs;
        QStringList tokensGiven;
        SideEffectApplier::Hooks hooks;
        hooks.updateBotToken = [&](const QString& token) { tokensGiven << token; };
        SideEffectApplier applier(selections, pendingInputs, settings, hooks);

        const QByteArray settingsBefore = fileBytes(env.settingsFile());
        const QByteArray profileBefore = fileBytes(workProfileFile());
        const Choices choicesBefore = choicesOf(selections);
        BridgeCommandOutput answer;
        answer.message.text = "Done.";
        answer.sideEffects = row;
        // This last effect is a probe: a pending input for the chat after the failure would mean
        // that the walk went on past the refused save.
        answer.sideEffects.append(E::SetPendingInput{PendingInput::ProjectAddPath{}});
        BridgeCommandOutput settled;
        {
            FileSizeLimit limit(1);
            ASSERT_TRUE(limit.applied());
            settled = awaitTask(applier.applyOutput(answer, "chat")).value();
        }
        EXPECT_THAT(settled.message.text.toStdString(), StartsWith("Failed to save the setting: "));
        EXPECT_THAT(settled.message.text.toStdString(), HasSubstr("File too large"));
        EXPECT_TRUE(settled.sideEffects.isEmpty());
        EXPECT_EQ(fileBytes(env.settingsFile()), settingsBefore);
        EXPECT_EQ(fileBytes(workProfileFile()), profileBefore);
        EXPECT_EQ(choicesOf(selections), choicesBefore);
        // The store that was refused is compared with one just read from disk, which catches a key
        // that stayed in memory although it never reached the file.
        EXPECT_EQ(JsonFileSettingsStore(env.settingsFile()).keys(), settings.keys());
        EXPECT_FALSE(pendingInputs.input("chat")) << "the effects after the failure are not applied";
        EXPECT_TRUE(tokensGiven.isEmpty());

        // Success hands the output back unchanged, with its text and side effects intact, whereas
        // the failure above replaced the text and emptied the list.
        EXPECT_EQ(awaitTask(applier.applyOutput(answer, "chat")).value(), answer);
        // Either file may be the one that changes, since the work profile is kept in a file of its
        // own.
        EXPECT_TRUE(fileBytes(env.settingsFile()) != settingsBefore ||
                    fileBytes(workProfileFile()) != profileBefore);
        seedFiles();
    }
}

// The reported case, as a chat sees it: the sandbox answer is the failure, and /status afterwards still
// shows the mode on disk, which is the mode a restart would bring back.
TEST_F(SettingsSaveFailureTest, AChatIsToldTheSandboxWasNotSavedAndStatusKeepsTheStoredMode) {
    JsonFileSettingsStore settings(env.settingsFile());
    BridgeRuntimeModel runtime(settings);
    runtime.poller().setPauses(
        {std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(50)});
    runtime.startBridge();
    // Polling has to be under way before the limit is set, so that the limit meets the command and
    // not the start of the bridge.
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    {
        FileSizeLimit limit(1);
        ASSERT_TRUE(limit.applied());
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/set_sandbox read-only", 99));
        // The command is handled while the event loop runs, so the wait belongs inside the block:
        // leaving it earlier would lift the limit before the save is tried.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    }
    const QString answer = sentTo(configuredChat).front().json.value("text").toString();
    EXPECT_THAT(answer.toStdString(),
                StartsWith("Failed to save the setting: The settings file cannot be written"));
    EXPECT_THAT(answer.toStdString(), HasSubstr("File too large"));
    EXPECT_THAT(answer.toStdString(), testing::Not(HasSubstr("Sandbox mode set")));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/status", 99));
    // The failure answer is already counted, so the status reply is the second message, at index
    // 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sentTo(configuredChat).size() >= 2; }, otherProcessWait));
    EXPECT_THAT(sentTo(configuredChat)[1].json.value("text").toString().toStdString(),
                HasSubstr("sandbox: workspace-write"));
    EXPECT_EQ(JsonFileSettingsStore(env.settingsFile()).string("codex.defaultSandbox"), "workspace-write");
}

// The window's two other ways in: a tapped button and the answer to a question.
TEST_F(SettingsSaveFailureTest, TheWindowIsToldWhenATapOrAnAnswerWasNotSaved) {
    JsonFileSettingsStore settings(env.settingsFile());
    BridgeRuntimeModel runtime(settings);
    QStringList shown;
    QObject::connect(&runtime, &BridgeRuntimeModel::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) { shown << event.message.text; });
    const QByteArray before = fileBytes(env.settingsFile());
    BridgeSurfaceActionOutcome tapped;
    {
        FileSizeLimit limit(1);
        ASSERT_TRUE(limit.applied());
        tapped =
            awaitTask(runtime.windowFront().performAction("sandbox:read-only", std::nullopt, std::nullopt))
                .value();
        // The pending input makes the next submitted text count as the answer for the chat ID.
        runtime.pendingInputs().set(
            Conversation::window().id(),
            PendingInput::TelegramSettings{PendingInput::TelegramSettingsField::chatID});
        // Messages shown so far are dropped, so the later search can only match a failure that
        // came from the typed answer and not one from the tap.
        shown.clear();
        ASSERT_TRUE(awaitTask(runtime.windowFront().submitText("-100200", std::nullopt)));
    }
    // The tap reports through its returned outcome, while the typed answer is checked through the
    // emitted surface events.
    ASSERT_EQ(tapped.appended.size(), 1);
    EXPECT_THAT(tapped.appended.front().text.toStdString(), StartsWith("Failed to save the setting: "));
    EXPECT_EQ(tapped.callbackToast, "Not saved");
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& text) {
        return text.startsWith("Failed to save the setting: ");
    })) << shown.join('\n').toStdString();
    EXPECT_EQ(fileBytes(env.settingsFile()), before);
    EXPECT_EQ(runtime.selections().sandboxMode(), CodexSandboxMode::workspaceWrite);
    // The configuration is loaded again after the limit is lifted and must still hold the seeded
    // chat, not -100200.
    EXPECT_EQ(runtime.loadBridgeConfig().chatID, QString::number(configuredChat));
}

} // namespace
} // namespace corvane::test
