/*
 * Checks the /telegram settings panel from its text and buttons to the answers typed for each
 * field. A field button sets a pending input, the next typed text is checked against that field,
 * and the outcome is a list of side effects; a value that passes is handed over as a setter effect
 * and is not written into the config here. The panel is therefore built from the config in the
 * test's context, even right after a change. The app is the one surface that gets the panel.
 */
#include "ChatCommandTestSupport.h"

#include "Commands/TelegramSettingsFeature.h"

namespace corvane::test {
namespace {

using Field = PendingInput::TelegramSettingsField;
using E = BridgeSideEffect;

// Starts from a config with a known chat and polling interval, so a test sets just the fields it
// is about.
class TelegramSettingsTest : public ChatCommandTest {
protected:
    TelegramSettingsTest() {
        use(std::make_shared<TelegramSettingsFeature>());
        // The panel is refused elsewhere, so the app is the default and the test for refusals
        // overrides it.
        context.surface = BridgeCommandSurface::app;
        context.config.chatID = QStringLiteral("-100999");
        context.config.pollingInterval = 6;
    }

    static PendingInput asking(Field field) { return PendingInput::TelegramSettings{field}; }
};

TEST_F(TelegramSettingsTest, OnlyTheWindowReachesThePanel) {
    const QString refusal = QStringLiteral("/telegram is available only in the app.");
    for (auto surface : {BridgeCommandSurface::telegram, BridgeCommandSurface::cli}) {
        context.surface = surface;
        // Covers each way in: the typed command, a field button, the panel button and a typed
        // answer to a pending question. The last one matters because it carries a token and must
        // not be stored from another surface.
        for (const auto& output :
             {send(QStringLiteral("/telegram")), tap(QStringLiteral("telegram:edit:botToken")),
              tap(QStringLiteral("telegram:root")),
              reply(asking(Field::botToken), QStringLiteral("123:abc"))}) {
            ASSERT_TRUE(output);
            EXPECT_EQ(output->message.text, refusal);
            // No effect at all: the refusal neither stores the value nor touches the pending
            // input.
            EXPECT_TRUE(output->sideEffects.isEmpty());
            EXPECT_FALSE(output->message.keyboard);
        }
    }
}

TEST_F(TelegramSettingsTest, ThePanelSummarisesAndMasks) {
    // The blanks around the token are dropped before masking, so the first six characters are
    // 123456 and the last four Ijkl.
    context.config.botToken = QStringLiteral("  123456789:ABCdefGHIjkl  ");
    context.config.botUsername = QStringLiteral("corvane_bot");
    context.config.allowedUserID = 42;
    // Shown as 2s: the fraction is cut off and not rounded up to 3.
    context.config.pollingInterval = 2.9;
    const auto output = send(QStringLiteral("/telegram"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->message.text,
              QStringLiteral("Telegram bridge setup:\nBot token: 123456...Ijkl\nChat ID: -100999\n"
                             "Bot username: @corvane_bot\nAllowed user ID: 42\nPolling interval: 2s\n\n"
                             "The window starts its bridge only when opened with --start-bridge "
                             "(build/bin/Corvane --start-bridge) or with telegram.autoStartBridge set to "
                             "true in the settings file: once the token and chat ID are set, or after a "
                             "change, quit Corvane and open it that way.\n"
                             "Use /chat_info in Telegram to discover chat_id."));
    // Guards the hidden middle of the token, in case it turns up elsewhere in the panel's text.
    EXPECT_FALSE(output->message.text.contains(QStringLiteral("789:ABC")));
    ASSERT_TRUE(output->message.localizedText);
    // The values travel beside the English text for translation, with the token already masked and
    // the interval already cut to whole seconds, so the localized form shows no more than the
    // plain one.
    EXPECT_EQ(output->message.localizedText->arguments,
              (QStringList{"", "", "masked", "123456...Ijkl", "-100999", "@corvane_bot", "42", "2"}));
    EXPECT_EQ(output->sideEffects, QList<BridgeSideEffect>{E::ClearPendingInput{}});
    EXPECT_EQ(buttons(output->message),
              (QStringList{
                  "Bot Token → telegram:edit:botToken",
                  "Chat ID → telegram:edit:chatID | Bot Username → telegram:edit:botUsername",
                  "Allowed User ID → telegram:edit:allowedUserID | Polling → telegram:edit:pollingInterval",
                  "BotFather Commands → telegram:botfather", "Close → ui:cancel"}));
}

TEST(TelegramSettingsDisplay, TokensAndUsernames) {
    using S = TelegramSettingsFeature::TokenState;
    struct Case {
        QString token;
        S state;
        QString masked;
    };
    // The limit lies between 10 and 11 characters. A mask shows six from the front and four from
    // the back, so a token of 10 would be shown in full and is reported just as configured. With
    // 11 the mask reads 012345...789A and hides the 6.
    for (const auto& [token, state, masked] :
         QList<Case>{{QStringLiteral("  \n"), S::notSet, {}},
                     {QStringLiteral("0123456789"), S::configured, {}},
                     {QStringLiteral("0123456789A"), S::masked, QStringLiteral("012345...789A")}}) {
        const auto shown = TelegramSettingsFeature::tokenDisplay(token);
        EXPECT_EQ(shown.state, state) << token.toStdString();
        EXPECT_EQ(shown.maskedText, masked);
    }
    // The name is trimmed and gets an @ unless it has one. A blank name stays empty and does not
    // become a lone @.
    EXPECT_EQ(TelegramSettingsFeature::usernameDisplay(QStringLiteral(" bot ")), QStringLiteral("@bot"));
    EXPECT_EQ(TelegramSettingsFeature::usernameDisplay(QStringLiteral("@bot")), QStringLiteral("@bot"));
    EXPECT_EQ(TelegramSettingsFeature::usernameDisplay(QStringLiteral(" ")), QString());
}

TEST_F(TelegramSettingsTest, AFieldButtonAsksForItsValue) {
    const auto output = tap(QStringLiteral("telegram:edit:allowedUserID"));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->message.text,
              QStringLiteral("Send allowed Telegram user ID as an integer. Send '-' to clear."));
    // The field is remembered in the pending input, which is how the next typed text is matched to
    // the right check.
    EXPECT_EQ(output->sideEffects, QList<BridgeSideEffect>{E::SetPendingInput{asking(Field::allowedUserID)}});
    EXPECT_EQ(output->callbackToast, QStringLiteral("Allowed User ID"));
    EXPECT_EQ(output->presentation, BridgeCommandOutput::Presentation::edit);
    EXPECT_EQ(buttons(output->message), QStringList{QStringLiteral("Cancel → ui:cancel")});

    const auto botFather = tap(QStringLiteral("telegram:botfather"));
    ASSERT_TRUE(botFather);
    EXPECT_EQ(botFather->message.text,
              QStringLiteral("Copy the next message into BotFather after /setcommands."));
    // Fatal, because the element is read on the next line. The command list comes as a message of
    // its own so that it can be copied whole.
    ASSERT_EQ(botFather->message.followUpTexts.size(), 1);
    EXPECT_TRUE(botFather->message.followUpTexts[0].contains(QStringLiteral(" - ")));
}

TEST_F(TelegramSettingsTest, TypedValuesAreCheckedAndHandedOver) {
    struct Case {
        Field field;
        QString typed;
        QString heading;                 // the first line of the answer
        QList<BridgeSideEffect> effects; // what the runtime is asked to do
    };
    const QString badID = QStringLiteral("Allowed User ID must be an integer. Send '-' to clear.");
    const QString badPolling = QStringLiteral("Polling interval must be between 2 and 60 seconds.");
    // A rejected value asks for the same field again, with no setter and no clearing, so the user
    // can simply type once more.
    const auto again = [](Field field) { return QList<BridgeSideEffect>{E::SetPendingInput{asking(field)}}; };
    // An accepted value ends the question first and then hands over the setter. The lists are
    // compared in order.
    const auto stored = [](BridgeSideEffect setter) {
        return QList<BridgeSideEffect>{E::ClearPendingInput{}, setter};
    };
    // Values are trimmed, and for a chat ID both a dash and a blank clear the field. A user ID
    // must fit a signed 64-bit integer: 9223372036854775808 is one too large, while the same
    // digits with a minus are the smallest allowed. The text "nan" can parse as a number yet is in
    // no range, so it must be refused too. For 2.9 the heading says 2s, but the setter keeps the
    // fraction.
    const QList<Case> cases{
        {Field::chatID, QStringLiteral(" -100123 "), QStringLiteral("Chat ID updated."),
         stored(E::SetTelegramChatID{"-100123"})},
        {Field::chatID, QStringLiteral("-"), QStringLiteral("Chat ID cleared."),
         stored(E::SetTelegramChatID{""})},
        {Field::chatID, QStringLiteral("   "), QStringLiteral("Chat ID cleared."),
         stored(E::SetTelegramChatID{""})},
        {Field::botUsername, QStringLiteral("@corvane_bot"), QStringLiteral("Bot username updated."),
         stored(E::SetTelegramBotUsername{"@corvane_bot"})},
        {Field::botToken, QStringLiteral("123:secret\n"), QStringLiteral("Telegram bot token updated."),
         stored(E::SetTelegramBotToken{"123:secret"})},
        {Field::allowedUserID, QStringLiteral("12a"), badID, again(Field::allowedUserID)},
        {Field::allowedUserID, QStringLiteral("+"), badID, again(Field::allowedUserID)},
        {Field::allowedUserID, QStringLiteral("9223372036854775808"), badID, again(Field::allowedUserID)},
        {Field::allowedUserID, QStringLiteral("+42"), QStringLiteral("Allowed User ID updated."),
         stored(E::SetTelegramAllowedUserID{"+42"})},
        {Field::allowedUserID, QStringLiteral("-9223372036854775808"),
         QStringLiteral("Allowed User ID updated."),
         stored(E::SetTelegramAllowedUserID{"-9223372036854775808"})},
        {Field::allowedUserID, QStringLiteral("-"), QStringLiteral("Allowed User ID cleared."),
         stored(E::SetTelegramAllowedUserID{""})},
        {Field::pollingInterval, QStringLiteral("1.5"), badPolling, again(Field::pollingInterval)},
        {Field::pollingInterval, QStringLiteral("61"), badPolling, again(Field::pollingInterval)},
        {Field::pollingInterval, QStringLiteral("-"), badPolling, again(Field::pollingInterval)},
        {Field::pollingInterval, QStringLiteral("5s"), badPolling, again(Field::pollingInterval)},
        {Field::pollingInterval, QStringLiteral("nan"), badPolling, again(Field::pollingInterval)},
        {Field::pollingInterval, QStringLiteral("2"), QStringLiteral("Polling interval updated to 2s."),
         stored(E::SetTelegramPollingInterval{2})},
        {Field::pollingInterval, QStringLiteral("60"), QStringLiteral("Polling interval updated to 60s."),
         stored(E::SetTelegramPollingInterval{60})},
        {Field::pollingInterval, QStringLiteral("2.9"), QStringLiteral("Polling interval updated to 2s."),
         stored(E::SetTelegramPollingInterval{2.9})},
    };
    for (const auto& testCase : cases) {
        const auto output = reply(asking(testCase.field), testCase.typed);
        ASSERT_TRUE(output) << testCase.typed.toStdString();
        // Just the first line is compared, since the panel or the repeated question follows it.
        EXPECT_EQ(output->message.text.section(QLatin1Char('\n'), 0, 0), testCase.heading)
            << testCase.typed.toStdString();
        EXPECT_EQ(output->sideEffects, testCase.effects) << testCase.typed.toStdString();
    }
}

TEST_F(TelegramSettingsTest, ThePanelAfterAChangeStillShowsTheOldValue) {
    // The runtime applies the change after the answer is built.
    const auto output = reply(asking(Field::chatID), QStringLiteral("-100123"));
    ASSERT_TRUE(output);
    EXPECT_TRUE(
        output->message.text.startsWith(QStringLiteral("Chat ID updated.\n\nTelegram bridge setup:\n")));
    // The chat ID is still the one from the fixture, although the heading above it says that it
    // was updated.
    EXPECT_TRUE(output->message.text.contains(QStringLiteral("\nChat ID: -100999\n")));
    // The first argument names the notice placed above the panel, so a translation can show the
    // same heading.
    EXPECT_EQ(output->message.localizedText->arguments.mid(0, 2), (QStringList{"chatIDUpdated", ""}));

    // 99 is above the upper limit of 60. The answer joins the reason and the question, so the user
    // sees what to send next.
    const auto invalid = reply(asking(Field::pollingInterval), QStringLiteral("99"));
    EXPECT_EQ(invalid->message.text, QStringLiteral("Polling interval must be between 2 and 60 "
                                                    "seconds.\n\nSend polling interval in seconds (2-60)."));
    // Here the arguments name the error and the field being asked for again, in place of the
    // panel's values.
    EXPECT_EQ(invalid->message.localizedText->arguments,
              (QStringList{"pollingInvalid", "", "pollingInterval"}));
}

TEST_F(TelegramSettingsTest, OtherPendingInputsAreLeftToOtherFeatures) {
    // Dispatched through the registry, because the point is that the feature passes on a question
    // that is not its own.
    auto result =
        awaitTask(registry.dispatchPendingInput(PendingInput::AskPrompt{}, QStringLiteral("x"), context));
    ASSERT_TRUE(result && result->has_value());
    // The dispatch itself succeeds and the output inside is empty, which leaves the input free for
    // another feature.
    EXPECT_FALSE(result->value());
}

} // namespace
} // namespace corvane::test
