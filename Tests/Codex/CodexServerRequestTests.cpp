#include "Codex/CodexServerRequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using Decision = CodexUserDecision;

namespace {

QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

QStringList optionIDs(const CodexUserInputRequest& request) {
    QStringList ids;
    for (const auto& option : request.options)
        ids << option.id;
    return ids;
}

} // namespace

TEST(CodexServerRequests, ApprovalMessages) {
    CodexAppServerRunState state;
    state.fileChangeSummaryByItemID.insert("f1", "Codex wants to apply file changes:\n- add: a.txt");
    struct Case {
        const char* method;
        const char* params;
        QString title;
        QString message;
        std::optional<QString> command{}; // what a rule reads, whatever the message's lines say
    };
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
        {"item/fileChange/requestApproval", R"({"itemId": "f1", "grantRoot": "/p"})",
         "Codex file-change approval", "Codex wants to apply file changes:\n- add: a.txt\ngrant root: /p"},
        {"applyPatchApproval", R"({})", "Codex file-change approval", "Codex wants to apply file changes."},
        {"item/permissions/requestApproval", R"({})", "Codex permission request",
         "Codex requests additional permissions.\nnull"},
        {"some/new/request", R"({"a": 1})", "Codex user input required", "{\n    \"a\": 1\n}"},
    };
    for (const Case& c : cases) {
        const auto request = handleAppServerRequest(c.method, object(c.params), state);
        EXPECT_EQ(request.title, c.title) << c.method;
        EXPECT_EQ(request.message, c.message) << c.method;
        EXPECT_EQ(request.command, c.command) << c.method;
    }
    EXPECT_EQ(optionIDs(handleAppServerRequest("execCommandApproval", {}, state)),
              QStringList({"accept", "session", "decline", "cancel"}));
}

TEST(CodexServerRequests, ToolQuestionsAskTheFirstQuestion) {
    const auto choices = toolUserInputRequest(object(R"({"questions": [
        {"id": "q1", "header": "Pick", "question": "Which?", "options": [{"label": "A", "description": "first"}, {"label": "B"}, {}]},
        {"id": "q2"}]})"));
    EXPECT_EQ(choices.title, "Pick");
    EXPECT_EQ(choices.message, "Which?\n1. A - first\n2. B\n3. Option 3");
    EXPECT_EQ(optionIDs(choices), QStringList({"opt0", "opt1", "opt2", "cancel"}));
    EXPECT_EQ(choices.options[1].decision, (Decision{Decision::ToolAnswers{{{"q1", {"B"}}}}}));
    EXPECT_EQ(choices.textInputKey, std::nullopt);
    EXPECT_EQ(choices.textInputPlaceholder, "Which?");

    const auto freeform = toolUserInputRequest(object(
        R"({"questions": [{"id": " q1 ", "question": "Name?", "options": [{"label": "A"}], "allowFreeform": "YES"}]})"));
    EXPECT_TRUE(freeform.message.endsWith("\n\nYou can also send a text reply."));
    EXPECT_EQ(freeform.textInputKey, "q1");
    EXPECT_EQ(freeform.answersForTextReply("  Ada \n"), (Decision{Decision::ToolAnswers{{{"q1", {"Ada"}}}}}));
    EXPECT_EQ(freeform.answersForTextReply("   "), std::nullopt);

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
    EXPECT_EQ(approval.message,
              "Allow this MCP tool call?\n\nServer: docs\nTool: docs\n\nParameters:\nq: a b");
    EXPECT_EQ(optionIDs(approval), QStringList({"accept", "always", "decline", "cancel"}));

    const auto input = handleAppServerRequest(
        "mcpServer/elicitation/request",
        object(R"({"mode": "form", "message": "Your name", "requestedSchema": {"type": "object"}})"), state);
    EXPECT_EQ(input.title, "MCP input request");
    EXPECT_EQ(input.textInputKey, "response");
    EXPECT_EQ(
        mcpInputRequest(object(R"({"mode": "form", "requestedSchema": {"properties": {"z": {}, "b": {}}}})"))
            ->textInputKey,
        "b");
    EXPECT_EQ(
        mcpInputRequest(
            object(R"({"mode": "form", "requestedSchema": {"required": ["r"], "properties": {"b": {}}}})"))
            ->textInputKey,
        "r");
    const auto other =
        handleAppServerRequest("mcpServer/elicitation/request", object(R"({"mode": "url"})"), state);
    EXPECT_EQ(other.title, "MCP input request");
    EXPECT_EQ(optionIDs(other), QStringList({"decline", "cancel"}));
}

TEST(CodexServerRequests, AnswersUseEachMethodsDecisionWords) {
    struct Case {
        const char* method;
        const char* params;
        Decision decision;
        const char* result;
    };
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
