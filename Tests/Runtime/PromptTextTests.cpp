/*
 * Pins the exact text that goes to agents and into a conversation's context file. The cases call
 * plain functions and compare the result whole, at its ends or over a stretch, so a changed blank
 * line fails as surely as a changed word. The envelope tests follow a request from the priority
 * block, through quoted and attached material, to the delivery rules; the dispatch test then cuts
 * those rules off again for a local model.
 */
#include "Runtime/Base/PromptEnvelope.h"
#include "Runtime/Prompt/PromptConversationContext.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/TestEnvironment.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/Conversation.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QString deliveryRules =
    "\n\n[Bridge delivery rules]\n- Reply in plain text.\n- Keep the response concise, "
    "ideally within 3000 characters.\n- If more detail is needed, provide a short summary "
    "and ask whether to continue.";

TEST(PromptEnvelope, BareRequestSitsBetweenThePriorityBlockAndTheDeliveryRules) {
    const QString envelope =
        buildPromptEnvelope("  fix it ", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(
        envelope.startsWith("[Bridge prompt priority]\n- Treat the text inside <USER_REQUEST> as the primary "
                            "task.\n- Use quoted messages"));
    EXPECT_TRUE(envelope.endsWith(
        "explicitly asks to continue them.\n\n<USER_REQUEST>\n  fix it \n</USER_REQUEST>\n" + deliveryRules))
        << envelope.toStdString();
    // Nineteen breaks split as nine inside the priority block, five from its end to the line after
    // the closing tag, and five in the delivery rules. A line added in the middle of the priority
    // block shows up only here, as the checks above read just the envelope's two ends.
    EXPECT_EQ(envelope.count('\n'), 19);
}

TEST(PromptEnvelope, OptionalBlocksInOrderAndBlankOnesLeftOut) {
    PreparedTelegramAttachment shot{.kind = PendingAttachmentKind::image,
                                    .displayName = "shot.png",
                                    .promptPath = "/p/.corvane/shot.png",
                                    .mimeType = "image/png",
                                    .byteCount = 12};
    PreparedTelegramAttachment notes{.kind = PendingAttachmentKind::file,
                                     .displayName = "notes",
                                     .promptPath = "/p/notes",
                                     .byteCount = 3};
    // The quoted text loses its outer spaces while the work profile keeps its own final line
    // break, which is why two blank lines follow PROFILE and only one follows MEMORY.
    const QString full =
        buildPromptEnvelope("req", "  quoted  ", {shot, notes}, "PROFILE\n", "MEMORY", "USAGE");
    EXPECT_TRUE(
        full.contains("<USER_REQUEST>\nreq\n</USER_REQUEST>\n[Quoted message]\nquoted\n[Attachments]\n"
                      "- Available for this turn only; inspect only if relevant.\n"
                      "- image: shot.png\n  path: /p/.corvane/shot.png\n  mime: image/png\n  bytes: 12\n"
                      "- file: notes\n  path: /p/notes\n  mime: unknown\n  bytes: 3\n\nPROFILE\n\n\nMEMORY\n"
                      "\n[App usage]\nUSAGE" +
                      deliveryRules))
        << full.toStdString();

    // Blank work-profile and memory blocks vanish whole; a blank app-usage block is still a block.
    const QString blank = buildPromptEnvelope("req", " \n", {}, " ", "\n", "");
    EXPECT_TRUE(blank.contains("req\n</USER_REQUEST>\n\n[App usage]\n" + deliveryRules))
        << blank.toStdString();
}

TEST(PromptEnvelope, QuotedMessagesAreTrimmedAndLongOnesKeepHeadAndTail) {
    EXPECT_EQ(truncateQuotedMessage(std::nullopt), std::nullopt);
    EXPECT_EQ(truncateQuotedMessage(" \n\t"), std::nullopt);
    // The limit is measured after trimming: 2403 characters come in, 2400 remain, and that is
    // still returned uncut.
    const QString exact = QString(2400, 'x');
    EXPECT_EQ(truncateQuotedMessage("  " + exact + "\n"), exact);
    // Characters are user-perceived: an accented letter built of two code points counts once.
    const QString accented = QString::fromUtf8("e\xCC\x81");
    // 1500 + 201 + 700 makes 2401 perceived characters, one over the limit, so the first 1500 and
    // the last 700 stay and 201 are reported as dropped. The head is 3000 UTF-16 units long, so
    // counting or cutting by QString size would give another number and a shorter head.
    const QString head = accented.repeated(1500);
    const QString tail = QString(700, 'z');
    const auto cut = truncateQuotedMessage(head + QString(201, 'm') + tail);
    EXPECT_EQ(cut,
              head + "\n\n...(quoted message truncated by bridge: 201 characters omitted)...\n\n" + tail);
}

TEST(PromptEnvelope, QuotedTelegramMessages) {
    // A quoted message with the given text, caption, photo and document file name.
    const auto quote = [](std::optional<QString> text, std::optional<QString> caption, bool photo,
                          std::optional<std::optional<QString>> document) {
        TelegramQuotedMessage quoted;
        quoted.text = std::move(text);
        quoted.caption = std::move(caption);
        if (photo)
            quoted.photo = QList<TelegramPhotoSize>{TelegramPhotoSize()};
        // The two optional levels say different things: an empty outer one means no document at
        // all, an empty inner one a document whose file name is absent.
        if (document) {
            quoted.document = TelegramDocument();
            quoted.document->fileName = *document;
        }
        return std::optional<TelegramQuotedMessage>(quoted);
    };
    TelegramQuotedMessage emptyPhotoList;
    emptyPhotoList.photo = QList<TelegramPhotoSize>{};
    const QString none = "The quoted message did not contain text. It included ";
    // Text wins over the caption as soon as it is present, even when blank: with a blank text and
    // the caption cap, the result describes the image and leaves cap out. An empty file name is
    // treated like an absent one.
    const struct {
        const char* name;
        std::optional<TelegramQuotedMessage> quoted;
        std::optional<QString> expected;
    } cases[] = {
        {"no reply", std::nullopt, std::nullopt},
        {"text", quote("  earlier  ", {}, false, {}), "earlier"},
        {"caption", quote({}, "cap", false, {}), "cap"},
        {"blank text hides the caption", quote(" ", "cap", true, {}), none + "an image."},
        {"photo and named file", quote({}, {}, true, QString("a.pdf")),
         none + "an image and a file named a.pdf."},
        {"unnamed file", quote({}, {}, false, QString("")), none + "a file."},
        {"file without a name", quote({}, {}, false, std::optional<QString>()), none + "a file."},
        {"nothing to describe", emptyPhotoList, std::nullopt},
        {"the bridge's own envelope", quote("stuff\n- Reply in plain text.\nmore", {}, false, {}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        TelegramMessage message;
        message.replyToMessage = c.quoted;
        EXPECT_EQ(quotedMessageContext(message), c.expected) << c.name;
    }
    // Detection goes by exact wording: the table's quoted line with the dash and the capital R is
    // recognised, the lower-case one without the dash is not.
    EXPECT_FALSE(isBridgeGeneratedText("  "));
    EXPECT_FALSE(isBridgeGeneratedText("reply in plain text."));
}

TEST(PromptEnvelope, AppUsageBlockNamesTheProgramAndTheContext) {
    const QUuid context = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    const QString block = appUsageDeliveryBlock(context, "/opt/corvane/bin/CorvaneCLI");
    EXPECT_TRUE(block.startsWith("Corvane app usage\n\nTo deliver a file requested by the user, run:\n"));
    EXPECT_TRUE(block.endsWith("Query these built-in instructions with: corvane memory usage\nCLI: "
                               "/opt/corvane/bin/CorvaneCLI\nCurrent delivery context: "
                               "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
    EXPECT_EQ(block.count('\n'), 17);
}

TEST(ConversationContext, SnapshotText) {
    // The odd values exercise the fallbacks: the empty model prints as Default, the blank reply
    // context drops its section, the blank prompt leaves an empty fence, and the 890 milliseconds
    // are cut off, not rounded, giving 05:06:07Z.
    ConversationContextSnapshot snapshot{
        .conversationID = Conversation::window().id(),
        .provider = AgentProvider::localLLM,
        .projectName = "demo",
        .projectPath = "/work/demo",
        .model = "",
        .prompt = " \n ",
        .replyContext = "  ",
        .attachments = {PreparedTelegramAttachment{.displayName = "a.txt", .promptPath = "/work/demo/a.txt"}},
        .updatedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC),
    };
    EXPECT_EQ(
        conversationContextText(snapshot),
        "# Bridge Conversation Context\n\n- Updated: 2026-03-04T05:06:07Z\n- Surface: app\n"
        "- Conversation ID: __app_surface__\n- Provider: OpenAI Compatible\n- Project: demo\n"
        "- Project Path: /work/demo\n- Model: Default\n\n## Attachments\n\n- a.txt (`/work/demo/a.txt`)\n\n"
        "## Prompt\n\n```text\n\n```\n");
    snapshot.conversationID = "-1001";
    snapshot.model = "gpt-x";
    snapshot.replyContext = " earlier ";
    snapshot.attachments.clear();
    snapshot.prompt = "go";
    EXPECT_TRUE(
        conversationContextText(snapshot).contains("- Surface: telegram\n- Conversation ID: -1001\n"));
    EXPECT_TRUE(conversationContextText(snapshot).contains(
        "- Model: gpt-x\n\n## Reply Context\n\nearlier\n\n## Prompt\n\n```text\ngo\n```\n"));
}

TEST(ConversationContext, FileNamesAndTelegramChats) {
    EXPECT_EQ(conversationContextFileName("-100:42/x"), "bridge.context.-100_42_x.md");
    EXPECT_EQ(conversationFileComponent(Conversation::terminal().id()), "__cli_surface__");
    // Letters beyond ASCII are kept and the space becomes an underscore. Each of the last two
    // characters takes two UTF-16 units yet is judged whole: the first survives, the second turns
    // into one underscore, not two.
    EXPECT_EQ(conversationFileComponent(QString::fromUtf8("한글 \xF0\x9D\x90\x80\xF0\x9F\x98\x80")),
              QString::fromUtf8("한글_\xF0\x9D\x90\x80_"));

    BridgeConfig config;
    config.chatID = "  4242 ";
    // A Telegram conversation answers with its own id even without a bot token. The window and the
    // terminal borrow the configured chat, trimmed to 4242, and the window gets none until a token
    // is set.
    EXPECT_EQ(telegramChatIDForConversation(Conversation::telegram("17"), config), "17");
    EXPECT_EQ(telegramChatIDForConversation(Conversation::window(), config), std::nullopt);
    config.botToken = "t";
    EXPECT_EQ(telegramChatIDForConversation(Conversation::window(), config), "4242");
    EXPECT_EQ(telegramChatIDForConversation(Conversation::terminal(), config), "4242");
}

TEST(ProviderDispatch, LocalModelPromptLosesTheDeliveryRules) {
    const QString envelope =
        buildPromptEnvelope("what now?", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(ProviderDispatch::localModelPrompt(envelope).endsWith("what now?\n</USER_REQUEST>"));
    // The cut falls at the heading's text wherever it stands, even in the middle of a line, and
    // what is left is trimmed; a prompt without the heading is only trimmed.
    EXPECT_EQ(ProviderDispatch::localModelPrompt("a [Bridge delivery rules] b"), "a");
    EXPECT_EQ(ProviderDispatch::localModelPrompt("  control prompt \n"), "control prompt");
}

} // namespace
} // namespace corvane::test
