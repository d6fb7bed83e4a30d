/*
 * Builds panel and prompt messages for projects, scripts, Telegram settings and project memory,
 * and compares the two texts each one carries. Every message goes through one helper, which
 * resolves the localized text and expects the plain text stored beside it, then does the same for
 * the keyboard buttons that have a localized title. The fixture fixes the default locale to US
 * English for as long as a test runs, since the helper passes no locale to resolve. The samples
 * cover filled and empty lists, set and unset values, and names that look like placeholders.
 */
#include "Commands/CommandContext.h"
#include "Commands/MemoryFeature.h"
#include "Commands/PanelMessages.h"
#include "Commands/TelegramSettingsFeature.h"
#include "LocaleScope.h"
#include "Localization/BridgeLocalizedTextResolve.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// In English the window says what the chat says: a message's window text, and each button's, resolves to
// the plain text the chat shows. A table text or a producer that drifts from the other fails here.
void expectWindowSaysWhatTheChatSays(const BridgeSurfaceMessage& message, const char* what) {
    // Many calls share this helper, so a failure inside it would always point at the same lines;
    // the trace adds the label of the panel that failed.
    SCOPED_TRACE(what);
    // A failed assertion leaves only this helper, so the calling test still goes on to its next
    // panel.
    ASSERT_TRUE(message.localizedText);
    EXPECT_EQ(resolve(message.localizedText), message.text);
    // The keyboard is optional: a message without one is judged by its text alone. Buttons without
    // a localized title are passed over.
    if (message.keyboard)
        for (const auto& row : message.keyboard->rows)
            for (const auto& button : row)
                if (button.localizedTitle) {
                    EXPECT_EQ(resolve(button.localizedTitle), button.title);
                }
}

BridgeProjectOption project(const QString& name, const QString& path) {
    // The path fills both the first and the third field, and each call draws a new random UUID, so
    // two options never share one.
    return BridgeProjectOption{path, name, path, true, false, QUuid::createUuid()};
}

BridgeScriptOption script(const QString& name, const std::optional<QString>& scope) {
    // The command and the file derive from the name: "deploy" gives "/deploy" and
    // "scripts/deploy.sh". The first field is "ID" for every script, so these samples cannot be
    // told apart by it.
    return BridgeScriptOption{"ID", "/" + name, name, "scripts/" + name + ".sh", "terminal", scope};
}

class EnglishWindowTextsTest : public IsolatedTest {
protected:
    // GoogleTest builds a new fixture for each test, so the locale is set anew every time. As a
    // member it is destroyed before the IsolatedTest base, which puts the old locale back first.
    LocaleScope english{QLocale(QLocale::English, QLocale::UnitedStates)};
};

TEST_F(EnglishWindowTextsTest, ProjectAndScriptPanels) {
    // The second name holds "%@" and "%1" on purpose: if either text took a name for part of its
    // format, the two would no longer match.
    const QList<BridgeProjectOption> projects{project("Shop", "/src/shop"),
                                              project("100% %@ %1", "/src/odd")};
    expectWindowSaysWhatTheChatSays(localizedProjectsPanelMessage(projects, 1, 2, 8, "project:add",
                                                                  "project:remove-list", "project:page:0",
                                                                  "project:page:1", std::nullopt),
                                    "projects page");
    expectWindowSaysWhatTheChatSays(localizedProjectRemovalPanelMessage(projects, 0, "project:page:0"),
                                    "project removal");
    expectWindowSaysWhatTheChatSays(localizedProjectRemovalPanelMessage({}, 0, "project:page:0"),
                                    "empty project removal");

    // One script has a scope and the other has none, so both cases appear in the same panel.
    const QList<BridgeScriptOption> scripts{script("deploy", "project"), script("lint", std::nullopt)};
    expectWindowSaysWhatTheChatSays(localizedScriptsPanelMessage("Shop", "/src/shop", scripts, 0, 1, 0,
                                                                 "cmd:add", "cmd:remove-list", std::nullopt,
                                                                 "cmd:page:0", std::nullopt),
                                    "scripts page");
    expectWindowSaysWhatTheChatSays(localizedScriptsPanelMessage("Shop", "/src/shop", {}, 0, 1, 0, "cmd:add",
                                                                 "cmd:remove-list", std::nullopt,
                                                                 "cmd:page:0", std::nullopt),
                                    "empty scripts page");
    expectWindowSaysWhatTheChatSays(
        localizedScriptRemovalPanelMessage("Shop + general scope", scripts, "cmd:page:0"), "script removal");
    expectWindowSaysWhatTheChatSays(localizedScriptRemovalPanelMessage("general scope", {}, "cmd:page:0"),
                                    "empty script removal");
}

TEST_F(EnglishWindowTextsTest, TelegramSettingsPanelAndPrompts) {
    using Outcome = TelegramSettingsFeature::Outcome;
    // A default configuration comes first; the same object is then filled in step by step, so the
    // order of the blocks decides what each panel shows.
    BridgeConfig config;
    expectWindowSaysWhatTheChatSays(TelegramSettingsFeature::rootMessage(config, std::nullopt),
                                    "nothing set");
    config.botToken = QStringLiteral("123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    config.chatID = QStringLiteral("-1001");
    config.botUsername = QStringLiteral("corvane_bot");
    config.allowedUserID = 42;
    for (const auto outcome :
         {Outcome::botTokenUpdated, Outcome::chatIDCleared, Outcome::botUsernameUpdated,
          Outcome::allowedUserIDInvalid, Outcome::pollingInvalid, Outcome::pollingUpdated})
        expectWindowSaysWhatTheChatSays(
            TelegramSettingsFeature::rootMessage(config, TelegramSettingsFeature::Report{outcome, 15}),
            "panel after an outcome");
    // Only the token is replaced here. The chat ID, bot username and allowed user ID set above
    // stay in place for this last panel.
    config.botToken = QStringLiteral("short");
    expectWindowSaysWhatTheChatSays(TelegramSettingsFeature::rootMessage(config, std::nullopt),
                                    "short token");

    using Field = TelegramSettingsFeature::Field;
    // Each field is prompted twice, once without a report and once after an outcome. The outcome
    // is the same for all five fields, so it need not belong to the field being asked for.
    for (const auto field :
         {Field::botToken, Field::chatID, Field::botUsername, Field::allowedUserID, Field::pollingInterval}) {
        expectWindowSaysWhatTheChatSays(TelegramSettingsFeature::inputPromptMessage(field, std::nullopt),
                                        "prompt");
        expectWindowSaysWhatTheChatSays(TelegramSettingsFeature::inputPromptMessage(
                                            field, TelegramSettingsFeature::Report{Outcome::chatIDUpdated}),
                                        "prompt after an outcome");
    }
}

TEST_F(EnglishWindowTextsTest, ProjectMemoryPanel) {
    InMemorySettingsStore settings;
    RemoteProjectStore store(settings, QString());
    CommandContext context;
    // The context holds a plain pointer to the store, so the store must outlive it; being declared
    // earlier, it is destroyed later.
    context.stores.projectStore = &store;
    // This has to run before a project is added below, while the store is still empty.
    expectWindowSaysWhatTheChatSays(MemoryFeature::rootMessage(context, true), "no project, with the hint");

    const QString folder = env.root() + "/shop";
    QDir().mkpath(folder);
    const auto added = store.addProject(folder, QStringLiteral("Shop"));
    // Stops the test before added->id is read from an empty result.
    ASSERT_TRUE(added);
    // The context is not rebuilt: it sees the selection through its pointer to the store.
    store.selectProject(added->id, QStringLiteral("test"));
    expectWindowSaysWhatTheChatSays(MemoryFeature::rootMessage(context, false), "a selected project");
}

} // namespace
} // namespace corvane::test
