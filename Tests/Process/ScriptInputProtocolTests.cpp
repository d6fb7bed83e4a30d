/*
 * Checks the text rules by which script output becomes input requests and answers become lines for
 * the script. A line is read as a marker with JSON, as one option of a list, or as a prompt; a
 * text request can then be enriched into a selection from its ending or from the option lines
 * before it. Replies go back as one line, in JSON for marker requests or as plain text for
 * prompts. The functions are called directly, with no process involved.
 */
#include "Process/ScriptInputProtocol.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace corvane;
using Kind = InteractiveScriptInputKind;
using Options = QList<InteractiveScriptOption>;

TEST(ScriptInputProtocol, ParsesMarkerLines) {
    struct Case {
        const char* line;
        std::optional<Kind> kind; // nothing: ordinary output
        Options options;
    };
    const Options mixed{{"a", "A", {}}, {"a", "Again", "more"}};
    // The marker must start the line once the outer spaces are gone. Broken JSON, a numeric id, a
    // kind in the wrong letter case, a missing message or a JSON value that is no object makes the
    // whole line ordinary output. A confirm request with one unusable entry in its options falls
    // back to the default pair.
    const std::vector<Case> cases{
        {R"(  CORVANE_INPUT:{"id":"q","kind":"text","title":"T","message":"M"}  )", Kind::text, {}},
        {R"(note CORVANE_INPUT:{"id":"q","kind":"text","title":"T","message":"M"})", std::nullopt, {}},
        {R"(CORVANE_INPUT:{"id":"q","kind":"text","title":"T",)", std::nullopt, {}},
        {R"(CORVANE_INPUT:{"id":1,"kind":"text","title":"T","message":"M"})", std::nullopt, {}},
        {R"(CORVANE_INPUT:{"id":"q","kind":"Confirm","title":"T","message":"M"})", std::nullopt, {}},
        {R"(CORVANE_INPUT:{"id":"q","kind":"text","title":"T"})", std::nullopt, {}},
        {R"(CORVANE_INPUT:["not an object"])", std::nullopt, {}},
        {R"(CORVANE_INPUT:{"id":"q","kind":"confirm","title":"T","message":"M"})", Kind::confirm,
         defaultConfirmOptions()},
        {R"(CORVANE_INPUT:{"id":"q","kind":"confirm","title":"T","message":"M","options":[{"id":"x","label":"X"},"s"]})",
         Kind::confirm, defaultConfirmOptions()},
        {R"(CORVANE_INPUT:{"id":"q","kind":"select","title":"T","message":"M"})", Kind::select, {}},
        // Invalid option objects are skipped; repeated ids all stay.
        {R"(CORVANE_INPUT:{"id":"q","kind":"select","title":"","message":"","options":[{"id":"a","label":"A","detail":5},{"id":"b"},{"id":"a","label":"Again","detail":"more"}]})",
         Kind::select, mixed},
    };
    for (const auto& c : cases) {
        const auto request = parseInputDirective(QString::fromUtf8(c.line));
        // Stopping here on a mismatch matters: the lines below dereference both optionals, and the
        // skip after this looks at just one of them.
        ASSERT_EQ(request.has_value(), c.kind.has_value()) << c.line;
        if (!request)
            continue;
        EXPECT_EQ(request->kind, *c.kind) << c.line;
        EXPECT_EQ(request->options, c.options) << c.line;
    }
    const auto full = parseInputDirective(
        R"(CORVANE_INPUT:{"id":"q1","kind":"text","title":"Name","message":"Your name?","placeholder":"Ada","x":1})");
    EXPECT_EQ(full, (InteractiveScriptRequest{"q1", Kind::text, "Name", "Your name?", "Ada", {}}));
    // A placeholder of the wrong type is dropped and the request kept, unlike an id of the wrong
    // type, which rejects the line.
    EXPECT_EQ(parseInputDirective(
                  R"(CORVANE_INPUT:{"id":"q","kind":"text","title":"T","message":"M","placeholder":3})")
                  ->placeholder,
              std::nullopt);
}

TEST(ScriptInputProtocol, InlineOptionLines) {
    struct Case {
        const char* line;
        std::optional<InteractiveScriptOption> option;
    };
    // An id has at most four characters: "k_-1" just fits and "abcde" is one too long. A label is
    // required, so "a)" fails. No space is needed after the separator, which is why "e.g.
    // something" counts as option e.
    const std::vector<Case> cases{
        {"  [a] All  ", InteractiveScriptOption{"a", "All", {}}},
        {"1) Build", InteractiveScriptOption{"1", "Build", {}}},
        {"2. Test", InteractiveScriptOption{"2", "Test", {}}},
        {"e.g. something", InteractiveScriptOption{"e", "g. something", {}}},
        {"Version 1.2", std::nullopt},
        {"[y/N] Continue", std::nullopt}, // bracket form only, even when it fails
        {"[ab", std::nullopt},
        {"a)", std::nullopt},
        {"", std::nullopt},
        {"k_-1) Four", InteractiveScriptOption{"k_-1", "Four", {}}},
        {"abcde) Five", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseInlineOptionLine(QString::fromUtf8(c.line)), c.option) << c.line;
    // Lines that are no option are skipped, and the first label for a repeated id stays, so a
    // remains "All". Marker options, by contrast, keep their repeats.
    EXPECT_EQ(inlineOptions({"[a] All", "text", "a) Another", "b) Build"}),
              (Options{{"a", "All", {}}, {"b", "Build", {}}}));
}

TEST(ScriptInputProtocol, EnrichesTextRequests) {
    // The two spaces after the bracket must not hide the yes/no ending.
    const InteractiveScriptRequest text{"q", Kind::text, "T", "Proceed? [y/N]  ", std::nullopt, {}};
    EXPECT_EQ(enrichScriptRequest(text, {}).options, yesNoOptions());
    EXPECT_EQ(enrichScriptRequest(text, {}).kind, Kind::select);
    for (const char* suffix : {"[Y/n]", "[y/n]"}) {
        auto request = text;
        request.message = QString("Go ") + suffix;
        EXPECT_EQ(enrichScriptRequest(request, {}).kind, Kind::select) << suffix;
    }
    // With both letters in upper case there is no default answer to read from it, and the request
    // has to come back unchanged.
    auto upper = text;
    upper.message = "Go [Y/N]";
    EXPECT_EQ(enrichScriptRequest(upper, {}), upper);

    auto pick = text;
    pick.message = "Pick one:";
    const auto enriched = enrichScriptRequest(pick, {"1) Build", "2. Test"});
    EXPECT_EQ(enriched.kind, Kind::select);
    EXPECT_EQ(enriched.options, (Options{{"1", "Build", {}}, {"2", "Test", {}}}));
    // One option line is not enough to make a choice; two are needed.
    EXPECT_EQ(enrichScriptRequest(pick, {"1) Build"}), pick);

    // Only text requests without options change.
    InteractiveScriptRequest select{"q", Kind::select, "T", "Go [y/N]", std::nullopt, {}};
    EXPECT_EQ(enrichScriptRequest(select, {"1) a", "2) b"}), select);
}

TEST(ScriptInputProtocol, InlinePrompts) {
    EXPECT_TRUE(looksLikePrompt("Your name:"));
    EXPECT_TRUE(looksLikePrompt("Please ENTER a value [y/N]"));
    // A yes/no ending alone does not make a prompt of ordinary output. The line above passes
    // because it also asks the user to enter something, in whatever letter case.
    EXPECT_FALSE(looksLikePrompt("Continue [y/N]"));
    EXPECT_FALSE(looksLikePrompt("entering"));
    // The closing mark is cut from the title. For ">" nothing is left, so a fixed title takes
    // over, and 60 letters are shortened to 48.
    EXPECT_EQ(promptTitle(">"), "Script input");
    EXPECT_EQ(promptTitle("Enter your name:"), "Enter your name");
    EXPECT_EQ(promptTitle(QString(60, 'x') + "?"), QString(48, 'x'));

    // An inline prompt brings no id of its own, so one is made in the form of an upper-case UUID.
    // The outer spaces are trimmed from the message, but its colon stays.
    const auto request = detectInlineScriptPrompt("  Enter your name: ");
    ASSERT_TRUE(request);
    EXPECT_TRUE(QRegularExpression("^cv-inline-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(request->id)
                    .hasMatch())
        << qPrintable(request->id);
    EXPECT_EQ(request->kind, Kind::text);
    EXPECT_EQ(request->title, "Enter your name");
    EXPECT_EQ(request->message, "Enter your name:");
    EXPECT_TRUE(request->options.isEmpty());
    // The limit is 180 characters with the mark counted: 180 + 1 is refused and 179 + 1 is
    // accepted.
    EXPECT_FALSE(detectInlineScriptPrompt(QString(180, 'x') + "?"));
    EXPECT_TRUE(detectInlineScriptPrompt(QString(179, 'x') + "?"));
    EXPECT_FALSE(detectInlineScriptPrompt("   "));
}

TEST(ScriptInputProtocol, Replies) {
    // Qt writes the keys of a JSON object in sorted order, which is what allows a comparison with
    // fixed text. For a choice, "text" repeats the id and not the label.
    EXPECT_EQ(
        scriptInputResponseLine("q", InteractiveScriptChoice{"confirm", "Confirm"}),
        R"({"choice":{"id":"confirm","label":"Confirm"},"id":"q","text":"confirm","type":"corvane_input_response"})"
        "\n");
    EXPECT_EQ(scriptInputResponseLine("q", InteractiveScriptCancel{}),
              R"({"cancelled":true,"id":"q","type":"corvane_input_response"})"
              "\n");
    // Non-ASCII stays UTF-8 and control characters are escaped, so the reply is one line.
    EXPECT_EQ(scriptInputResponseLine("q", InteractiveScriptText{QString::fromUtf8("한 \"a\"\n/")}),
              QByteArray(R"({"id":"q","text":")") + "한 \\\"a\\\"\\n/" +
                  R"(","type":"corvane_input_response"})" + "\n");

    // A plain answer ends in exactly one line break: "y" gains one and "done\n" gets no second.
    // Cancelling sends an empty line, so a waiting read still returns.
    EXPECT_EQ(plainAnswerLine(InteractiveScriptChoice{"y", "Yes"}), "y\n");
    EXPECT_EQ(plainAnswerLine(InteractiveScriptText{"done\n"}), "done\n");
    EXPECT_EQ(plainAnswerLine(InteractiveScriptCancel{}), "\n");
}
