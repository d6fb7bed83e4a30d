/*
 * Checks the decoding of Telegram JSON into typed values and the encoding of request bodies. An
 * update decodes as a whole or not at all: a required member that is absent, or a member of the
 * wrong type, empties the entire result, while an unknown kind of update passes and null counts as
 * absent. Updates and callback queries decode from objects made by parse(), whereas the envelopes
 * take raw text and so must also answer for input that is not JSON.
 */
#include "Telegram/TelegramRequestBodies.h"
#include "Telegram/TelegramWireTypes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;

namespace {

QJsonObject parse(const char* json) {
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(json, &error);
    // A typing error in a literal has to fail here: it would otherwise give an empty object, and a
    // case that expects a refusal would pass for the wrong reason. EXPECT is used since ASSERT
    // cannot return from a function that has a result.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

} // namespace

TEST(TelegramWireTypes, UpdatesDecodeStrictlyAsAWhole) {
    struct Case {
        const char* name;
        const char* json;
        bool decodes;
    };
    // The ids 1.5 and 1e30 are valid JSON numbers but not whole 64-bit ones, so they are refused
    // instead of being rounded or cut. In the last case a null message does not stop the edited
    // message beside it from decoding.
    const Case cases[] = {
        {"another update kind", R"({"update_id":1,"poll":{"id":"x"}})", true},
        {"no update_id", R"({"message":{"message_id":1,"chat":{"id":1,"type":"private"}}})", false},
        {"update_id as text", R"({"update_id":"1"})", false},
        {"fractional update_id", R"({"update_id":1.5})", false},
        {"update_id beyond 64 bits", R"({"update_id":1e30})", false},
        {"message without chat", R"({"update_id":1,"message":{"message_id":1}})", false},
        {"chat without type", R"({"update_id":1,"message":{"message_id":1,"chat":{"id":1}}})", false},
        {"callback without from", R"({"update_id":1,"callback_query":{"id":"c"}})", false},
        {"photo size without file_id",
         R"({"update_id":1,"message":{"message_id":1,"chat":{"id":1,"type":"group"},"photo":[{"width":1}]}})",
         false},
        {"document without file_id",
         R"({"update_id":1,"channel_post":{"message_id":1,"chat":{"id":1,"type":"channel"},"document":{}}})",
         false},
        {"optional member of the wrong type",
         R"({"update_id":1,"message":{"message_id":1,"chat":{"id":1,"type":"private"},"text":5}})", false},
        {"null optional members",
         R"({"update_id":1,"message":null,"edited_message":{"message_id":1,"chat":{"id":1,"type":"private"},"text":null}})",
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TelegramUpdate::fromJson(parse(c.json)).has_value(), c.decodes) << c.name;
}

TEST(TelegramWireTypes, MessagesKeepWhatTheyCarry) {
    const auto update = TelegramUpdate::fromJson(parse(R"({"update_id":9007199254740993,"message":{
        "message_id":5,"from":{"id":42,"is_bot":false},"chat":{"id":-1001234567890,"type":"supergroup","title":"T"},
        "text":null,"caption":"cap","photo":[],
        "reply_to_message":{"message_id":4,"chat":{"id":-1001234567890,"type":"supergroup"},"text":"earlier",
                            "reply_to_message":{"message_id":3}}}})"));
    // The test must stop here on failure, because the lines below dereference the optional.
    ASSERT_TRUE(update);
    EXPECT_EQ(update->updateID, 9007199254740993LL); // exact beyond double precision
    const TelegramMessage& message = *update->message;
    // This chat id is negative and too large for 32 bits, so it needs a signed 64-bit field.
    EXPECT_EQ(message.chat.id, -1001234567890LL);
    EXPECT_EQ(message.from->id, 42);
    EXPECT_FALSE(message.from->firstName.has_value());
    // An explicit null reads the same as an absent member, unlike the empty photo array below.
    EXPECT_FALSE(message.text.has_value());
    EXPECT_EQ(message.caption, "cap");
    ASSERT_TRUE(message.photo.has_value()); // present and empty, unlike a missing photo
    EXPECT_TRUE(message.photo->isEmpty());
    // The quoted message's own reply (not even decodable here) is ignored.
    EXPECT_EQ(message.replyToMessage->text, "earlier");

    // A message inside a callback query keeps the message it quotes, just as one inside an update
    // does. The query has no data member and still decodes.
    const auto callback = TelegramCallbackQuery::fromJson(parse(R"({"id":"c","from":{"id":1},
        "message":{"message_id":2,"chat":{"id":3,"type":"private"},"reply_to_message":{"message_id":1,
        "chat":{"id":3,"type":"private"}}}})"));
    ASSERT_TRUE(callback);
    EXPECT_FALSE(callback->data.has_value());
    EXPECT_EQ(callback->message->replyToMessage->messageID, 1);
}

TEST(TelegramWireTypes, EnvelopesNeedOk) {
    const auto onlyOk = TelegramResponseEnvelope::decode(R"({"ok":true})");
    ASSERT_TRUE(onlyOk);
    EXPECT_TRUE(onlyOk->ok);
    EXPECT_FALSE(onlyOk->result.has_value());
    // A result without ok is not enough, and ok has to be a JSON boolean: the text "true" is
    // refused as well.
    EXPECT_FALSE(TelegramResponseEnvelope::decode(R"({"result":[],"description":"x"})"));
    EXPECT_FALSE(TelegramResponseEnvelope::decode(R"({"ok":"true"})"));
    // An answer that is plain text, as a proxy in front of the server may send, gives an empty
    // optional.
    EXPECT_FALSE(TelegramErrorEnvelope::decode("Bad Gateway"));
    EXPECT_EQ(
        TelegramErrorEnvelope::decode(R"({"ok":false,"error_code":409,"description":"D"})")->description,
        "D");
}

TEST(TelegramWireTypes, RequestBodiesLeaveOutWhatIsNotSet) {
    // The unset text is left out, but show_alert is written although it is false, since a plain
    // bool has no unset state. The extra parentheses keep the commas inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ((TelegramAnswerCallbackQueryRequest{"q", std::nullopt, false}.toJson()),
              (QJsonObject{{"callback_query_id", "q"}, {"show_alert", false}}));
    // An empty keyboard is still a set one, so it is sent as an object with an empty array and not
    // dropped like an absent value.
    TelegramEditMessageTextRequest edit{"1", 2, "t", true, TelegramInlineKeyboardMarkup{}};
    EXPECT_EQ(edit.toJson().value("reply_markup"), QJsonObject({{"inline_keyboard", QJsonArray()}}));
    TelegramGetUpdatesRequest poll;
    poll.timeout = 6;
    EXPECT_FALSE(poll.toJson().contains("offset"));
}
