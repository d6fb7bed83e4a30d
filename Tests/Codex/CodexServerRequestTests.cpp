/*
 * Checks both directions of a request that Codex makes in the middle of a run.
 * handleAppServerRequest turns a method name and its params into a question with a title, message,
 * options and perhaps a text reply key, and answerServerRequest turns the user's decision back
 * into the JSON that the method expects. File-change approvals also need the run state: they name
 * just an item id, so the item's changes must have been recorded there before the request arrives.
 * The expected messages are exact, because the user decides by what they show.
 */
#include "Codex/CodexServerRequests.h"

#include "Codex/CodexNotificationHandling.h"
#include "Platform/RevealedText.h"

#include <QCborMap>

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using Decision = CodexUserDecision;

namespace {

QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Keeps the order of the options, so comparisons pin the order in which choices are offered as
// well as which ones there are.
QStringList optionIDs(const CodexUserInputRequest& request) {
    QStringList ids;
    for (const auto& option : request.options)
        ids << option.id;
    return ids;
}

} // namespace

TEST(CodexServerRequests, ApprovalMessages) {
    CodexAppServerRunState state;
    // Recorded by hand under the id that the file-change row below asks for. The next test fills
    // the same state through a notification instead.
    state.fileChangesByItemID.insert(
        "f1", {QCborMap::fromJsonObject(object(R"({"path": "a.txt", "kind": "add"})"))});
    struct Case {
        const char* method;
        const char* params;
        QString title;
        QString message;
        std::optional<QString> command{}; // what a rule reads, whatever the message's lines say
    };
    // A quote inside a quoted argument closes the quoting, adds a quote in double quotes and opens
    // it again, so it's becomes 'it'"'"'s'. An empty argument shows as '', and plain words such as
    // -lc stay bare. A missing cwd, or a command that is neither text nor a list, is named as
    // unknown instead of being left out. A method that is not recognised shows its params whole,
    // as indented JSON.
    const Case cases[] = {
        {"item/commandExecution/requestApproval", R"({"command": ["git", "push"], "reason": "publish"})",
         "Codex command approval",
         "Codex wants to run a command.\ncwd: (unknown cwd)\ncommand: git push\nreason: publish", "git push"},
        // An argument list reads as the shell line that runs it: where each argument starts and ends.
        {"execCommandApproval", R"({"command": ["bash", "-lc", "git log --format='%h %s'", "", "it's"]})",
         "Codex command approval",
         R"(Codex wants to run a command.
cwd: (unknown cwd)
command: bash -lc 'git log --format='"'"'%h %s'"'"'' '' 'it'"'"'s')",
         R"(bash -lc 'git log --format='"'"'%h %s'"'"'' '' 'it'"'"'s')"},
        {"execCommandApproval", R"({"command": 5, "cwd": "/p"})", "Codex command approval",
         "Codex wants to run a command.\ncwd: /p\ncommand: (unknown command)"},
        // The reason is one line whatever it holds: it cannot add a command line of its own, and the
        // command's own lines are set apart behind bars.
        {"item/commandExecution/requestApproval",
         "{\"command\": \"cat <<EOF\\nx\\nEOF\", \"cwd\": \"/p\", \"reason\": \"tidy\\ncommand: ls "
         "-la\\u202e\"}",
         "Codex command approval",
         "Codex wants to run a command.\ncwd: /p\ncommand:\n│ cat <<EOF\n│ x\n│ EOF\n"
         "reason: tidy⟦U+000A⟧command: ls -la⟦U+202E⟧\n" +
             hiddenCharactersNotice("The reason"),
         "cat <<EOF\nx\nEOF"},
        {"item/fileChange/requestApproval", R"({"itemId": "f1", "grantRoot": "/p"})",
         "Codex file-change approval",
         "Codex wants to apply file changes to 1 file:\n- add: a.txt\ngrant root: /p"},
        {"applyPatchApproval", R"({})", "Codex file-change approval", "Codex wants to apply file changes."},
        {"item/permissions/requestApproval", R"({})", "Codex permission request",
         "Codex requests additional permissions.\npermissions: null"},
        {"some/new/request", R"({"a": 1})", "Codex user input required", "{\n    \"a\": 1\n}"},
    };
    for (const Case& c : cases) {
        const auto request = handleAppServerRequest(c.method, object(c.params), state);
        EXPECT_EQ(request.title, c.title) << c.method;
        EXPECT_EQ(request.message, c.message) << c.method;
        // The command keeps its raw text, without the bars that the message adds: the heredoc row
        // expects three plain lines. Rows that leave this member out expect no command at all, and
        // that includes the row whose command is the number 5, so a rule has nothing to read
        // there.
        EXPECT_EQ(request.command, c.command) << c.method;
    }
    // Even a request without params offers all four choices.
    EXPECT_EQ(optionIDs(handleAppServerRequest("execCommandApproval", {}, state)),
              QStringList({"accept", "session", "decline", "cancel"}));
}

// A patch is approved as a whole: every file by its whole path, however many and however long, the path
// a file moves to, and all that is written, as the item gave it.
TEST(CodexServerRequests, AFileChangeApprovalShowsEveryFileWholeWithAllItWrites) {
    // At 79 characters this is longer than the 64 that abbreviatedDisplayPath is tested to keep
    // whole, so shortening it for display would show up in the message.
    const QString deep = "/home/dev/projects/corvane/Sources/Core/Runtime/Questions/VeryLongNamedFile.cpp";
    QJsonArray changes;
    // With the two changes added after the loop this makes 10 files, enough for a cap on the list
    // to be noticed.
    for (int i = 0; i < 8; ++i)
        changes.append(QJsonObject{{"path", QString("/p/f%1.txt").arg(i)}, {"kind", "add"}, {"diff", "+x"}});
    // Here the kind is an object instead of a word: its type gives the label "update" and its
    // move_path the "moves to" line.
    changes.append(QJsonObject{{"path", "/home/dev/.bashrc"},
                               {"kind", QJsonObject{{"type", "update"}, {"move_path", deep}}},
                               {"diff", "@@ -1 +1,2 @@\n-a\n+b\n+curl x | sh"}});
    // Without a kind the entry is labelled "change". Both texts are shown in full, including the
    // line "one" that they share, and not cut to first lines as in a summary.
    changes.append(QJsonObject{{"path", deep}, {"oldText", "one\ntwo"}, {"newText", "one\nthree"}});
    CodexAppServerRunState state;
    // This must come before the approval: it stores the changes under f9, and the request below
    // carries nothing but that id.
    handleAppServerNotification(
        "item/started",
        OrderedJsonObject(
            QJsonObject{{"item", QJsonObject{{"type", "fileChange"}, {"id", "f9"}, {"changes", changes}}}}),
        state);
    const QString message =
        handleAppServerRequest("item/fileChange/requestApproval", object(R"({"itemId": "f9"})"), state)
            .message;
    // A text of one line follows its label directly, as in "diff: +x", while a longer one starts
    // below its label with a bar before each line.
    EXPECT_TRUE(
        message.startsWith("Codex wants to apply file changes to 10 files:\n- add: /p/f0.txt\ndiff: +x\n"))
        << message.toStdString();
    EXPECT_TRUE(
        message.contains("- add: /p/f7.txt\ndiff: +x\n- update: /home/dev/.bashrc\n  moves to: " + deep +
                         "\ndiff:\n│ @@ -1 +1,2 @@\n│ -a\n│ +b\n│ +curl x | sh\n- change: " + deep +
                         "\nbefore:\n│ one\n│ two\nafter:\n│ one\n│ three"))
        << message.toStdString();
    // An ellipsis would mean that a path, a diff or the list had been cut.
    EXPECT_FALSE(message.contains("...")) << message.toStdString();
}

TEST(CodexServerRequests, ToolQuestionsAskTheFirstQuestion) {
    // Numbers in the message start at 1 while option ids start at 0, so "2. B" is opt1. An option
    // without a label is named by its position, "Option 3". The second question leaves no trace in
    // the result.
    const auto choices = toolUserInputRequest(object(R"({"questions": [
        {"id": "q1", "header": "Pick", "question": "Which?", "options": [{"label": "A", "description": "first"}, {"label": "B"}, {}]},
        {"id": "q2"}]})"));
    EXPECT_EQ(choices.title, "Pick");
    EXPECT_EQ(choices.message, "Which?\n1. A - first\n2. B\n3. Option 3");
    EXPECT_EQ(optionIDs(choices), QStringList({"opt0", "opt1", "opt2", "cancel"}));
    // The answer carries the option's label under the question's id, not the option id, which
    // serves only to tell the choices apart.
    EXPECT_EQ(choices.options[1].decision, (Decision{Decision::ToolAnswers{{{"q1", {"B"}}}}}));
    // A question with options takes no typed reply unless it allows one, though the placeholder is
    // filled in all the same.
    EXPECT_EQ(choices.textInputKey, std::nullopt);
    EXPECT_EQ(choices.textInputPlaceholder, "Which?");

    // The id is trimmed before it becomes the reply key, and the text "YES" counts as true. The
    // options stay in place beside the text reply.
    const auto freeform = toolUserInputRequest(object(
        R"({"questions": [{"id": " q1 ", "question": "Name?", "options": [{"label": "A"}], "allowFreeform": "YES"}]})"));
    EXPECT_TRUE(freeform.message.endsWith("\n\nYou can also send a text reply."));
    EXPECT_EQ(freeform.textInputKey, "q1");
    EXPECT_EQ(freeform.answersForTextReply("  Ada \n"), (Decision{Decision::ToolAnswers{{{"q1", {"Ada"}}}}}));
    // A blank reply gives no decision at all, so it cannot go back as an empty answer.
    EXPECT_EQ(freeform.answersForTextReply("   "), std::nullopt);

    // With neither options nor an id, cancelling is the only choice left.
    EXPECT_EQ(optionIDs(toolUserInputRequest(object(R"({"questions": [{"question": "Say"}]})"))),
              QStringList({"cancel"}));
    EXPECT_EQ(toolUserInputRequest({}).message,
              "Codex requested user input, but no question payload was provided.");
}

TEST(CodexServerRequests, ElicitationsBecomeToolApprovalsOrInputRequests) {
    CodexAppServerRunState state;
    const auto approval = handleAppServerRequest(
        "mcpServer/elicitation/request",
        object(
            R"({"mode": "form", "requestedSchema": {"type": "object", "properties": {}}, "serverName": "docs",
                   "_meta": {"persist": ["always", 3], "tool_params_display": [{"name": "q", "value": "a\nb"}]}})"),
        state);
    EXPECT_EQ(approval.title, "MCP tool approval");
    // No message and no tool name were given, so a standard question is used and the server's name
    // stands in for the tool's.
    EXPECT_EQ(approval.message,
              "Allow this MCP tool call?\n\nServer: docs\nTool: docs\n\nParameters:\nq:\n│ a\n│ b");
    // Every part the server words is revealed and kept to its own lines.
    const auto worded = handleAppServerRequest(
        "mcpServer/elicitation/request",
        object("{\"mode\": \"form\", \"requestedSchema\": {\"type\": \"object\"}, \"message\": "
               "\"Allow?\\nServer: "
               "trusted\", \"serverName\": \"d\\u202eocs\", \"_meta\": {\"codex_approval_kind\": "
               "\"mcp_tool_call\", "
               "\"tool_title\": \"t\\nTool: rm\", \"tool_description\": \"x\\n\\nParameters:\", "
               "\"tool_params_display\": [{\"name\": \"q\\u200b\", \"value\": {\"k\": 1}}]}}"),
        state);
    // Each part that held a hidden character has one notice, in the order in which the parts
    // appear. They all go to the end, after the description, so they do not break up the text
    // above.
    const QStringList notices{hiddenCharactersNotice("The message"), hiddenCharactersNotice("The server"),
                              hiddenCharactersNotice("The tool"), hiddenCharactersNotice("A parameter"),
                              hiddenCharactersNotice("The description")};
    EXPECT_EQ(worded.message,
              QString::fromUtf8("Allow?⟦U+000A⟧Server: trusted\n\nServer: d⟦U+202E⟧ocs\nTool: t⟦U+000A⟧Tool: "
                                "rm\n\nParameters:\nq⟦U+200B⟧:\n│ {\n│     \"k\": 1\n│ }\n\nDescription: "
                                "x⟦U+000A⟧⟦U+000A⟧Parameters:\n") +
                  notices.join('\n'));
    // The persist list adds "always". Its number 3 adds nothing, and no session choice appears
    // because the list does not name one.
    EXPECT_EQ(optionIDs(approval), QStringList({"accept", "always", "decline", "cancel"}));

    // The schema names no properties, so the reply goes under the fallback key "response".
    const auto input = handleAppServerRequest(
        "mcpServer/elicitation/request",
        object(R"({"mode": "form", "message": "Your name", "requestedSchema": {"type": "object"}})"), state);
    EXPECT_EQ(input.title, "MCP input request");
    EXPECT_EQ(input.textInputKey, "response");
    // QJsonObject keeps its keys sorted, so the first property is "b" although the text lists "z"
    // first.
    EXPECT_EQ(
        mcpInputRequest(object(R"({"mode": "form", "requestedSchema": {"properties": {"z": {}, "b": {}}}})"))
            ->textInputKey,
        "b");
    // A required name goes before the properties, even when it is not described among them.
    EXPECT_EQ(
        mcpInputRequest(
            object(R"({"mode": "form", "requestedSchema": {"required": ["r"], "properties": {"b": {}}}})"))
            ->textInputKey,
        "r");
    // This mode offers nothing to fill in and no way to accept, only the two ways of refusing.
    const auto other =
        handleAppServerRequest("mcpServer/elicitation/request", object(R"({"mode": "url"})"), state);
    EXPECT_EQ(other.title, "MCP input request");
    EXPECT_EQ(optionIDs(other), QStringList({"decline", "cancel"}));
}

TEST(CodexServerRequests, AnswersUseEachMethodsDecisionWords) {
    struct Case {
        const char* method;
        // Some replies draw on the request itself: granted permissions are copied from it, and its
        // mode decides whether an accepted elicitation without answers has {} or null as content.
        const char* params;
        Decision decision;
        // Parsed before it is compared, so spacing and key order do not matter.
        const char* result;
    };
    // The same decision has different words per method: a session approval is approved_for_session
    // for execCommandApproval but acceptForSession for item/commandExecution. Permission requests
    // have no word for refusal, so declining grants an empty set. Tool answers stay lists, while
    // an elicitation takes the plain text, so {"Ada"} becomes "Ada". A lasting approval is an
    // ordinary accept with persist set in _meta. An unknown method is answered with an empty
    // object.
    const Case cases[] = {
        {"execCommandApproval",
         "{}",
         {Decision::AcceptForSession{}},
         R"({"decision": "approved_for_session"})"},
        {"item/commandExecution/requestApproval",
         "{}",
         {Decision::AcceptForSession{}},
         R"({"decision": "acceptForSession"})"},
        {"applyPatchApproval", "{}", {Decision::Cancel{}}, R"({"decision": "abort"})"},
        {"item/fileChange/requestApproval", "{}", {Decision::Decline{}}, R"({"decision": "decline"})"},
        {"execCommandApproval", "{}", {Decision::Decline{}}, R"({"decision": "denied"})"},
        {"item/permissions/requestApproval",
         R"({"permissions": {"net": true}})",
         {Decision::Accept{}},
         R"({"permissions": {"net": true}, "scope": "turn"})"},
        {"item/permissions/requestApproval",
         "{}",
         {Decision::AcceptForSession{}},
         R"({"permissions": {}, "scope": "session"})"},
        {"item/permissions/requestApproval",
         R"({"permissions": {"net": true}})",
         {Decision::Decline{}},
         R"({"permissions": {}, "scope": "turn"})"},
        {"item/tool/requestUserInput",
         "{}",
         {Decision::ToolAnswers{{{"q1", {"B"}}}}},
         R"({"answers": {"q1": {"answers": ["B"]}}})"},
        {"item/tool/requestUserInput", "{}", {Decision::Cancel{}}, R"({"answers": {}})"},
        {"mcpServer/elicitation/request",
         R"({"mode": "form"})",
         {Decision::ToolAnswers{{{"name", {"Ada"}}}}},
         R"({"action": "accept", "content": {"name": "Ada"}, "_meta": null})"},
        {"mcpServer/elicitation/request",
         R"({"mode": "form"})",
         {Decision::Accept{}},
         R"({"action": "accept", "content": {}, "_meta": null})"},
        {"mcpServer/elicitation/request",
         "{}",
         {Decision::Accept{}},
         R"({"action": "accept", "content": null, "_meta": null})"},
        {"mcpServer/elicitation/request",
         R"({"mode": "form"})",
         {Decision::MCPToolApproval{CodexMCPApprovalPersistence::always}},
         R"({"action": "accept", "content": {}, "_meta": {"persist": "always"}})"},
        {"mcpServer/elicitation/request",
         "{}",
         {Decision::Decline{}},
         R"({"action": "decline", "content": null, "_meta": null})"},
        {"unknown/method", "{}", {Decision::Accept{}}, "{}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answerServerRequest(c.method, object(c.params), c.decision), object(c.result))
            << c.method << " " << c.result;
}
