/*
 * Checks how keys turn into the texts a user reads: plain lookups, texts that follow a count,
 * panels composed from a bridge record, input mode labels, and the object of labels handed to the
 * page. Each test opens with a LocaleScope, since both the texts and the number format depend on
 * the locale in force. The composed results rest on localizedText, and some expected values are
 * taken from it too. The first tests therefore compare it with literal texts, so that a broken
 * lookup cannot agree with itself further down.
 */
#include "LocaleScope.h"
#include "Localization/AppWebLabels.h"
#include "Localization/BridgeLocalizedTextResolve.h"
#include "Localization/InputModeLabel.h"
#include "Localization/LocalizedText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Language and territory are both fixed, so the expected texts do not change with the locale of
// the machine that runs the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The lookup has three ways to end: the text with its arguments filled in, the text untouched when
// there are no arguments, and the key itself when the table lacks it.
TEST(LocalizedTextTest, LooksUpFillsInTheLocaleAndShowsAMissingKeyAsItself) {
    // German groups thousands with a dot, so the argument "1234" has to come out as "1.234". An
    // English locale would give "1,234" and could not show that the number format comes from the
    // user while the words come from the English table.
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    // No German table ships: each key falls back to English, numbers still follow the user's locale.
    EXPECT_EQ(localizedText("buildDataCleanup.scanning", "App", {"1234"}), "Scanning 1.234 projects…");
    // With the right table named, the same key gives its text; the last check of this test asks
    // the "App" table for it and gets the key back.
    EXPECT_EQ(localizedText("command.button.close", "BridgeCommands"), "Close");
    // Without arguments a text comes back as written, placeholders and "%" included.
    EXPECT_EQ(localizedText("appScriptStatus.elapsed"), "%d:%02d");
    // A missing key is no error and gives no empty text: the caller gets the key back, which makes
    // the gap visible on screen.
    EXPECT_EQ(localizedText("no.such.key"), "no.such.key");
    // Arguments change nothing about a missing key. They are dropped, not appended.
    EXPECT_EQ(localizedText("no.such.key", "App", {"x"}), "no.such.key");
    EXPECT_EQ(localizedText("command.button.close", "App"), "command.button.close"); // wrong table
}

// Every text the window shows with a count reads right for one as for many.
TEST(LocalizedTextTest, CountedTextsTakeTheirSingularForOneAndThePluralOtherwise) {
    // The rows below are spelled out in English. The German scope further down covers how the
    // count itself is written.
    LocaleScope scope(english);
    // Each row is run twice, with the counts 1 and 3, so a text that lacks one of its two forms
    // fails under its own key.
    const struct {
        const char* key;
        QStringList arguments; // with the count in its place; empty: the count alone
        const char* one;
        const char* many; // for 3 (or 3 in the count's place)
    } cases[] = {
        {"inspector.git.stash.files", {}, "1 file", "3 files"},
        {"inspector.git.discard.message",
         {},
         "1 change will be discarded. This cannot be undone.",
         "3 changes will be discarded. This cannot be undone."},
        {"inspector.git.flow.commitsCount", {}, "1 commit", "3 commits"},
        {"inspector.git.stash.createSelected", {}, "Stash 1 Selected Change", "Stash 3 Selected Changes"},
        {"buildDataCleanup.targetCount", {}, "1 item", "3 items"},
        {"buildDataCleanup.scanIssues", {}, "1 folder could not be read.", "3 folders could not be read."},
        {"buildDataCleanup.scanning", {}, "Scanning 1 project…", "Scanning 3 projects…"},
        {"buildDataCleanup.complete.failures",
         {},
         "1 item could not be removed.",
         "3 items could not be removed."},
        {"buildDataCleanup.complete.detail",
         {"2 MB", "#"},
         "Removed 2 MB in 1 item.",
         "Removed 2 MB in 3 items."},
        {"buildDataCleanup.confirm.message",
         {"2 MB", "#"},
         "This removes 2 MB of build data in 1 item. The next build recreates what it needs.",
         "This removes 2 MB of build data in 3 items. The next build recreates what it needs."},
    };
    for (const auto& c : cases) {
        // A "#" in the row's arguments is swapped for the count: {"2 MB", "#"} with 3 is passed as
        // {"2 MB", "3"}. The swap changes the list in place, so it works on a copy and the row
        // keeps its "#" for the next count. An empty list stays empty, and then localizedCountText
        // has to supply the number itself.
        const auto withCount = [&](qint64 count) {
            QStringList arguments = c.arguments;
            arguments.replaceInStrings(QStringLiteral("#"), QString::number(count));
            // The count travels apart from the arguments because it picks singular or plural,
            // whatever position the number takes in the sentence. In the "2 MB" rows it is the
            // second argument.
            return localizedCountText(QString::fromLatin1(c.key), count, arguments);
        };
        EXPECT_EQ(withCount(1), QString::fromUtf8(c.one)) << c.key;
        EXPECT_EQ(withCount(3), QString::fromUtf8(c.many)) << c.key;
    }
    // The count goes in written in the user's locale, and zero counts as many.
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    // The count is passed as a number, and the grouping dot has to be added on the way into the
    // text.
    EXPECT_EQ(localizedCountText("inspector.git.stash.files", 1234), "1.234 files");
    EXPECT_EQ(localizedCountText("inspector.git.stash.files", 0), "0 files");
    // With a count, a missing key still comes back exactly as asked for, with nothing added for
    // the singular or plural form.
    EXPECT_EQ(localizedCountText("no.such.key", 1), "no.such.key");
}

// Builds a record for the table below. The default fallback is a marker that no real text equals,
// so a row expecting "FALLBACK" proves that the fallback was taken, and a row expecting anything
// else proves that it was not. The strings are read as UTF-8 because some fallbacks hold a dash
// and a middle dot.
BridgeLocalizedText text(const char* key, QStringList arguments, const char* fallback = "FALLBACK") {
    return BridgeLocalizedText{QString::fromUtf8(key), std::move(arguments), QString::fromUtf8(fallback)};
}

// resolve treats a record in one of three ways: it composes a panel from the arguments, looks the
// key up as an ordinary text, or returns the record's fallback when a composed key has too few
// arguments. The rows cover all three, and also what happens to empty and surplus arguments.
TEST(ResolveTest, ComposedKeysBuildTheirPanelsAndTooFewArgumentsGiveTheFallback) {
    LocaleScope scope(english);
    // Arguments count by position. For "command.telegram.root" they are the notice, the notice's
    // value, the token's state, the masked token, chat ID, bot username, allowed user ID and
    // polling interval. In the first full row "pollingUpdated" and "15" give the line "Polling
    // interval updated to 15s.", and the final "15" gives the interval at the end of the list. An
    // empty notice leaves out that first paragraph altogether.
    const struct {
        BridgeLocalizedText record;
        const char* expected;
    } cases[] = {
        // Seven arguments where the panel needs eight: the English fallback, no lookup.
        {text("command.telegram.root", {"", "", "notSet", "", "", "", ""}), "FALLBACK"},
        {text("command.telegram.input", {"", ""}), "FALLBACK"},
        {text("command.panel.providers", {"a", "b", "c", "d"}), "FALLBACK"},
        {text("command.memory.root", {"", ""}), "FALLBACK"},
        {text("command.memory.export", {}), "FALLBACK"},
        {text("command.agent.hub", {}), "FALLBACK"},
        {text("command.profile.list", {}), "FALLBACK"},
        {text("command.profile.button.selected", {}), "FALLBACK"},
        // An empty chat id shows as "not set"; a masked token as it is.
        {text("command.telegram.root",
              {"pollingUpdated", "15", "masked", "123456...wxyz", "", "@bot", "42", "15"}),
         "Polling interval updated to 15s.\n\nTelegram bridge setup:\nBot token: 123456...wxyz\nChat ID: not "
         "set\nBot username: @bot\nAllowed user ID: 42\nPolling interval: 15s"
         "\n\nThe window starts its bridge only when opened with --start-bridge (build/bin/Corvane "
         "--start-bridge) or with telegram.autoStartBridge set to true in the settings file: once the token "
         "and chat ID are set, or after a change, quit Corvane and open it that way."
         "\nUse /chat_info in Telegram to discover chat_id."},
        {text("command.telegram.root", {"", "", "configured", "", "-100", "", "", "6"}),
         "Telegram bridge setup:\nBot token: configured\nChat ID: -100\nBot username: not set\nAllowed user "
         "ID: not set\nPolling interval: 6s"
         "\n\nThe window starts its bridge only when opened with --start-bridge (build/bin/Corvane "
         "--start-bridge) or with telegram.autoStartBridge set to true in the settings file: once the token "
         "and chat ID are set, or after a change, quit Corvane and open it that way."
         "\nUse /chat_info in Telegram to discover chat_id."},
        {text("command.telegram.input", {"", "", "chatID"}), "Send Telegram chat ID. Send '-' to clear."},
        {text("command.telegram.input", {"chatIDUpdated", "", "botUsername"}),
         "Chat ID updated.\n\nSend Telegram bot username without @. Send '-' to clear."},
        {text("command.panel.providers",
              {"Providers:", "Tap a button to select.", "1. Mine *\n   mine run", "", ""}),
         "Providers:\nTap a button to select.\n1. Mine *\n   mine run\n\nCurrent project: none"},
        {text("command.panel.providers", {"Other heading", "Other line", "", "Shop", "/src/shop"}),
         "Other heading\nOther line\n\n\nCurrent project: Shop\n/src/shop"},
        {text("command.memory.root", {"", "noProject", ""}),
         "# Project Memory\n\nProject: not selected\nProvider prompt instructions: always on\n\nProvider "
         "prompts include the compact CorvaneCLI memory instructions. Memory is kept in Corvane app storage "
         "per project.\n\nNo project selected. Run /projects and tap one first."},
        {text("command.memory.export", {"Shop", "ignored"}),
         "# Project Memory Export\n\nProject: Shop\n\nMemory records, tags, lifecycle metadata, and "
         "replacement history were exported as one file. In the app, use Save As on the attachment. In "
         "Telegram, the same file is sent as a document."},
        // " · v" in the fallback picks the version text, with what follows the letter v.
        {text("command.agent.hub", {"Hub"}, "Agent settings — Claude · v1.2.3"), "Hub · v1.2.3"},
        {text("command.agent.hub", {"Hub"}, "Agent settings — Codex"), "Hub"},
        {text("command.profile.button.selected", {"owner"}), "✓ Owner"},
        {text("command.profile.button.selected", {"nobody"}), "✓ Default"},
        // Other "profile." keys come from "App", everything else from "BridgeCommands".
        {text("profile.reviewer.title", {}), "Reviewer"},
        {text("command.button.close", {}), "Close"},
        {text("command.projects.selected", {"Shop", "/src/shop"}), "Using project: Shop\n/src/shop"},
        {text("command.no.such.key", {"x"}), "command.no.such.key"},
    };
    // The result is an optional, and comparing it with a plain string succeeds only when it holds
    // exactly that text. The row for "command.no.such.key" shows that an unknown key is shown as
    // itself: its record carries a fallback, but that is kept for composed keys with too few
    // arguments.
    for (const auto& c : cases)
        EXPECT_EQ(resolve(c.record), QString::fromUtf8(c.expected)) << c.record.key.toStdString();
    // No record gives no text, which callers can tell apart from an empty text.
    EXPECT_EQ(resolve(std::nullopt), std::nullopt);
}

// The first argument names the current profile. A second and third, when present, add a closing
// notice about a profile that was selected or not recognised. A current profile that does not
// exist, such as "nobody", leaves the mark on Default, so the list is never without one.
TEST(ResolveTest, TheProfileListMarksExactlyTheCurrentProfile) {
    LocaleScope scope(english);
    // Collects the lines that start with the filled circle. Looking only at the start of a line
    // keeps a circle inside a description from counting as a mark.
    const auto marked = [](const QString& list) {
        QStringList lines;
        for (const QString& line : list.split('\n'))
            if (line.startsWith(QStringLiteral("● ")))
                lines << line;
        return lines;
    };
    const struct {
        QStringList arguments;
        const char* markedLine;
        const char* ending;
    } cases[] = {
        {{"planner"}, "● Planner (`planner`) - ", "\n○ Reviewer (`reviewer`) - "},
        {{"nobody"}, "● Default (`default`) - ", "\n○ Reviewer (`reviewer`) - "},
        {{"owner", "selected", "owner"}, "● Owner (`owner`) - ", "\n\nSelected profile: Owner"},
        {{"default", "unknown", "wizard"}, "● Default (`default`) - ", "\n\nUnknown profile: wizard"},
    };
    for (const auto& c : cases) {
        const QString list = *resolve(BridgeLocalizedText{"command.profile.list", c.arguments, "FALLBACK"});
        const QStringList lines = marked(list);
        // This has to stop the test when it fails, because the next check reads lines[0]. It also
        // catches a second marked profile.
        ASSERT_EQ(lines.size(), 1) << list.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8(c.markedLine))) << lines[0].toStdString();
        // Six open circles and the one filled circle make seven profiles. Adding or removing a
        // profile changes this number.
        EXPECT_EQ(list.count(QStringLiteral("○ ")), 6);
        // The text only has to occur somewhere in the list. In the first two rows it is the start
        // of another profile's unmarked line, in the last two it is the closing notice.
        EXPECT_NE(list.lastIndexOf(QString::fromUtf8(c.ending)), -1) << list.toStdString();
    }
}

// No mode gives no label, a keyed mode is looked up under "web.inputMode.", and a titled mode puts
// its title into a sentence.
TEST(InputModeLabelTest, KeyedModesAreLookedUpAndTitledModesFilledWithTheirTitle) {
    LocaleScope scope(english);
    EXPECT_EQ(localizedLabel(std::nullopt), std::nullopt);
    // This shows that the prefix is added to the key. Both sides would also agree if the text were
    // missing, so the next check uses a literal text.
    EXPECT_EQ(localizedLabel(BridgeAppInputMode::LocalizedKey{"projectPath"}),
              localizedText("web.inputMode.projectPath"));
    EXPECT_EQ(localizedLabel(BridgeAppInputMode::LocalizedKey{"telegram.chatID"}),
              "Send the chat ID, or - to clear it");
    // The title comes from a script and may hold anything. Its "100%" has to survive the filling
    // in, although "%" has a meaning in texts with placeholders.
    EXPECT_EQ(localizedLabel(BridgeAppInputMode::Titled{"scriptChoice", "Deploy where? 100%"}),
              "The script asks: Deploy where? 100% — choose an option");
}

// The order and the names are what the page receives, so both are checked on the JSON bytes, and
// the values on the parsed object.
TEST(AppWebLabelsTest, TheLabelsGoToThePageAsOneObjectInFieldOrder) {
    LocaleScope scope(english);
    // The names in the order in which they are written. A new label needs its place here, and the
    // count of 42 below has to go up with it.
    const char* const order[] = {"close",
                                 "inputPlaceholder",
                                 "attach",
                                 "attachFiles",
                                 "send",
                                 "copy",
                                 "saveAs",
                                 "attachedFiles",
                                 "noDiffPreview",
                                 "reply",
                                 "remove",
                                 "replyingToCommand",
                                 "replyingToSystem",
                                 "replyingToBridge",
                                 "cancelReply",
                                 "diagramNotWired",
                                 "pendingAttachments",
                                 "queued",
                                 "sendResponse",
                                 "promptInput",
                                 "scriptInputPlaceholder",
                                 "sendScriptInput",
                                 "waitingForReply",
                                 "answering",
                                 "working",
                                 "waitingForInput",
                                 "fileChange",
                                 "fileChangeEdits",
                                 "fileChangeRevision",
                                 "fileChangeTotal",
                                 "fileChangeBack",
                                 "showMore",
                                 "showLess",
                                 "traceReviewOutputCategoryLabel",
                                 "traceReviewOutputCategoryUnset",
                                 "traceReviewOutputCategoryMessage",
                                 "traceReviewOutputCategoryFileChange",
                                 "traceReviewOutputCategoryWorkInfo",
                                 "traceReviewOutputCategoryUserInputText",
                                 "traceReviewOutputCategoryUserInputChoice",
                                 "traceReviewOutputCategorySystemError",
                                 "textTooLong"};
    AppWebLabels labels = AppWebLabels::localized();
    EXPECT_EQ(labels.close, "Close");
    EXPECT_EQ(labels.inputPlaceholder, localizedText("web.input.placeholder"));
    EXPECT_EQ(labels.traceReviewOutputCategorySystemError,
              localizedText("traceReview.outputCategory.systemError"));
    labels.copy = QStringLiteral("Say \"hi\"\n\\ </script>"); // escaping survives the hand-written object

    // The order has to be read from the raw bytes: QJsonObject sorts its keys, so after parsing
    // the written order is gone.
    const QByteArray json = labels.toJson();
    QStringList names;
    // Matches a name only between an opening brace or comma and a colon, so
    // {"close":"Close","attach": gives close and attach but not the value. It relies on the object
    // being written without spaces between its members.
    static const QRegularExpression member(QStringLiteral(R"re([{,]"(\w+)":)re"));
    for (auto it = member.globalMatch(QString::fromUtf8(json)); it.hasNext();)
        names << it.next().captured(1);
    EXPECT_EQ(names, QStringList(std::begin(order), std::end(order)));

    // Malformed JSON parses to a null document, whose object is empty. The size check that follows
    // then fails with 0 instead of 42.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    ASSERT_EQ(object.size(), 42);
    // Quote, line break, backslash and closing tag all have to come back unchanged after parsing.
    EXPECT_EQ(object.value("copy").toString(), labels.copy);
    for (const auto& field : AppWebLabels::fields())
        EXPECT_FALSE(object.value(field.name).toString().isEmpty()) << field.name;
}

} // namespace
} // namespace corvane::test
