/*
 * Checks who may use the bot, for typed messages and for button taps. Both policies compare the
 * chat with the configured one and then the user with the allowed one, and return a decision that
 * the tests compare as a whole value. They differ without a configured chat: a message is answered
 * with a hint on how to set it, a tap is ignored. The chat info command is let through from
 * elsewhere, because it supplies the id that the configuration needs.
 */
#include "Telegram/TelegramCallbackAccessPolicy.h"
#include "Telegram/TelegramInboundAccessPolicy.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/TelegramBridgeCommand.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Decision = TelegramInboundAccessDecision;

// The last two arguments work together: no user and no invalid mark means that any user may write,
// while no user with the mark set stands for an entry that could not be read and admits nobody.
BridgeConfig config(const QString& chatID, std::optional<qint64> allowedUser = {}, bool invalidUser = false) {
    BridgeConfig c;
    c.chatID = chatID;
    c.allowedUserID = allowedUser;
    c.allowedUserIDInvalid = invalidUser;
    c.botUsername = QStringLiteral("mybot");
    return c;
}

TelegramMessage messageIn(qint64 chatID, const QString& type) {
    TelegramMessage m;
    m.messageID = 9;
    m.chat.id = chatID;
    m.chat.type = type;
    return m;
}

const QString hint = "Chat ID is not configured. Run /chat_info and copy returned chat_id into app settings.";

} // namespace

TEST(TelegramInboundAccessPolicy, NormalisesALeadingMentionOutsidePrivateChats) {
    struct Case {
        const char* text;
        const char* chatType;
        const char* botUsername;
        const char* expected;
    };
    // The name is compared without regard to case, and an "@" in the configured name is dropped,
    // so "@MYBOT" matches "@mybot". It is matched as a bare prefix: "@mybotextra hello" becomes
    // "extra hello". A mention with nothing after it turns into "/help". A configured name that is
    // empty once blanks and "@" are gone matches nothing, and a mention further into the text
    // stays.
    const Case cases[] = {
        {"@mybot /status", "private", "mybot", "@mybot /status"},
        {"@mybot /status", "group", "mybot", "/status"},
        {"  @MyBot  ", "supergroup", "mybot", "/help"},
        {"@mybot", "channel", "@MYBOT", "/help"},
        {"@mybotextra hello", "group", "mybot", "extra hello"},
        {"@mybot /status", "group", "", "@mybot /status"},
        {"@mybot /status", "group", " @ ", "@mybot /status"},
        {"hello @mybot", "group", "mybot", "hello @mybot"},
        {"   ", "group", "mybot", ""},
    };
    const TelegramInboundAccessPolicy policy;
    for (const Case& c : cases) {
        BridgeConfig cfg = config("1");
        cfg.botUsername = c.botUsername;
        EXPECT_EQ(policy.normalizedText(c.text, messageIn(-5, c.chatType), cfg), c.expected)
            << c.text << " in " << c.chatType;
    }
    // A private chat keeps the mention, so the text is a prompt rather than a command.
    EXPECT_FALSE(std::holds_alternative<TelegramBridgeCommand::Status>(
        TelegramBridgeCommand::parse(
            policy.normalizedText("@mybot /status", messageIn(5, "private"), config("5")))
            .value));
}

TEST(TelegramInboundAccessPolicy, DecidesByChatThenUser) {
    const auto prompt = std::optional(TelegramBridgeCommand::parse("hello"));
    // Stands for a message without text to parse, such as a photo with no caption; chat and user
    // are still checked.
    const std::optional<TelegramBridgeCommand> none;
    struct Case {
        const char* name;
        std::optional<TelegramBridgeCommand> command;
        QString chatID;
        std::optional<qint64> sender;
        BridgeConfig config;
        Decision expected;
    };
    // Ids are compared as text after trimming the configured one, so " 12345 " matches chat 12345,
    // but "012345" does not, although the numbers are equal. The chat is checked before the user.
    // A channel post has no sender: with user 42 allowed it is refused, and the reason names user
    // 0. Without a user restriction a sender is not needed to match anything.
    const Case cases[] = {
        {"unconfigured chat", prompt, "12345", 7, config(""), {Decision::Reply{hint}}},
        {"unconfigured chat, photo without caption",
         none,
         "-100",
         std::nullopt,
         config("  \n"),
         {Decision::Reply{hint}}},
        {"configured chat with blanks", prompt, "12345", 7, config(" 12345 "), {Decision::Allowed{}}},
        {"leading zero",
         prompt,
         "12345",
         7,
         config("012345"),
         {Decision::Ignored{"Ignored message from chat 12345. Expected chat_id 012345."}}},
        {"group without minus",
         prompt,
         "-100200",
         7,
         config("100200"),
         {Decision::Ignored{"Ignored message from chat -100200. Expected chat_id 100200."}}},
        {"channel post with allowed user",
         prompt,
         "-100200",
         std::nullopt,
         config("-100200", 42),
         {Decision::Ignored{"Ignored message from user 0. Allowed user_id is 42."}}},
        {"other user",
         none,
         "5",
         7,
         config("5", 42),
         {Decision::Ignored{"Ignored message from user 7. Allowed user_id is 42."}}},
        {"allowed user", prompt, "5", 42, config("5", 42), {Decision::Allowed{}}},
        {"any sender without a user restriction", prompt, "5", 99, config("5"), {Decision::Allowed{}}},
        {"unreadable allowed user admits nobody",
         prompt,
         "5",
         42,
         config("5", std::nullopt, true),
         {Decision::Ignored{"Ignored message from user 42. Allowed user_id is not a valid number."}}},
    };
    const TelegramInboundAccessPolicy policy;
    for (const Case& c : cases)
        EXPECT_EQ(policy.decide(c.command, c.chatID, c.sender, c.config), c.expected) << c.name;
}

TEST(TelegramInboundAccessPolicy, ChatInfoPassesFromAnyChatButOnlyAsChatInfo) {
    const TelegramInboundAccessPolicy policy;
    // The true marks an admission that holds for the chat info command alone; an ordinary
    // admission carries false.
    const Decision chatInfoOnly{Decision::Allowed{true}};
    for (const QString& text : {QString("/chat_info"), QString("CHAT_INFO")}) {
        const auto command = std::optional(TelegramBridgeCommand::parse(text));
        ASSERT_TRUE(std::holds_alternative<TelegramBridgeCommand::ChatInfo>(command->value))
            << text.toStdString();
        // Four states that would stop another command: no configured chat, a different chat, a
        // different user, and an allowed user that cannot be read.
        EXPECT_EQ(policy.decide(command, "777", 1, config("")), chatInfoOnly);
        EXPECT_EQ(policy.decide(command, "777", 1, config("5")), chatInfoOnly);
        EXPECT_EQ(policy.decide(command, "5", 1, config("5", 42)), chatInfoOnly);
        EXPECT_EQ(policy.decide(command, "5", 1, config("5", std::nullopt, true)), chatInfoOnly);
        // From the configured chat and user it is an ordinary message.
        EXPECT_EQ(policy.decide(command, "5", 42, config("5", 42)), Decision{Decision::Allowed{false}});
    }
}

namespace {

using CallbackDecision = TelegramCallbackAccessDecision;

// An empty chatID builds a tap without its message, which leaves the policy no chat to check.
TelegramCallbackQuery tap(std::optional<qint64> chatID, qint64 from, std::optional<QString> data) {
    TelegramCallbackQuery q;
    q.id = "cb";
    q.from.id = from;
    // Group ids are negative in Telegram, so the sign picks a matching chat type.
    if (chatID)
        q.message = messageIn(*chatID, *chatID < 0 ? "supergroup" : "private");
    q.data = std::move(data);
    return q;
}

} // namespace

TEST(TelegramCallbackAccessPolicy, ChecksChatAndUserBeforeDecoding) {
    const TelegramCallbackAccessPolicy policy;
    const CallbackDecision unsupported{CallbackDecision::UnsupportedCallback{}};
    const CallbackDecision unknown{CallbackDecision::UnknownAction{}};
    const CallbackDecision ignored{CallbackDecision::Ignored{}};
    struct Case {
        const char* name;
        TelegramCallbackQuery query;
        BridgeConfig config;
        CallbackDecision expected;
    };
    // The order of the checks shows in the results. A tap without a message is unsupported
    // whatever the configuration says. "nonsense" from chat 6 is ignored and not called unknown,
    // since the chat check comes before decoding. Unknown is reported just for the configured chat
    // and user, with data that is absent, empty or not recognised.
    const Case cases[] = {
        {"no message, stranger", tap(std::nullopt, 1, "status:refresh"), config("5", 42), unsupported},
        {"no message, unconfigured", tap(std::nullopt, 1, "status:refresh"), config(""), unsupported},
        // Fails closed: without a configured chat no chat's buttons may act.
        {"unconfigured chat", tap(5, 1, "status:refresh"), config(" "), ignored},
        {"other chat, invalid data", tap(6, 42, "nonsense"), config("5"), ignored},
        {"group id without minus", tap(-100, 42, "status:refresh"), config("100"), ignored},
        {"other user", tap(5, 7, "status:refresh"), config("5", 42), ignored},
        {"unreadable allowed user", tap(5, 42, "status:refresh"), config("5", std::nullopt, true), ignored},
        {"absent data", tap(5, 42, std::nullopt), config("5", 42), unknown},
        {"empty data", tap(5, 42, ""), config("5", 42), unknown},
        {"unknown data", tap(5, 42, "no:such:action"), config("5", 42), unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.decide(c.query, c.config), c.expected) << c.name;
}

TEST(TelegramCallbackAccessPolicy, AllowsAKnownActionWithTheChatIdText) {
    const TelegramCallbackAccessPolicy policy;
    const auto query = tap(-100200, 42, "status:refresh");
    // The blank and the line break around the configured id are trimmed before the comparison, and
    // the decision carries the bare "-100200".
    const auto decision = policy.decide(query, config(" -100200\n", 42));
    // Points into decision, which therefore has to stay a named variable until the checks are
    // done.
    const auto* allowed = std::get_if<CallbackDecision::Allowed>(&decision.value);
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->chatID, "-100200");
    EXPECT_EQ(allowed->message, *query.message);
    EXPECT_EQ(allowed->action, *CallbackAction::fromData("status:refresh"));
    // Without a user restriction any user of the configured chat may tap.
    EXPECT_TRUE(std::holds_alternative<CallbackDecision::Allowed>(
        policy.decide(tap(5, 99, "status:refresh"), config("5")).value));
}
