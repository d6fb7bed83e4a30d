#include "Codex/CodexNotificationHandling.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using Update = ProviderProgressUpdate;

namespace {

// Read as the executor reads a message, with its members in the text's order.
OrderedJsonObject object(const char* json) {
    return OrderedJsonObject::fromText(json).value();
}

QList<Update> handle(const char* method, const char* params, CodexAppServerRunState& state) {
    return handleAppServerNotification(method, object(params), state);
}

} // namespace

TEST(CodexNotifications, AgentTextStreamsOnceEachAndStopsAtTheFinalAnswer) {
    CodexAppServerRunState state;
    EXPECT_EQ(handle("item/agentMessage/delta", R"({"delta": "Hel"})", state),
              QList<Update>{Update{Update::StreamingResponse{"Hel"}}});
    EXPECT_TRUE(handle("item/agentMessage/delta", R"({"delta": "  "})", state).isEmpty());
    EXPECT_EQ(handle("item/agentMessage/delta", R"({"delta": "lo"})", state),
              QList<Update>{Update{Update::StreamingResponse{"Hel  lo"}}});
    // A completed message that is only the beginning of the streamed text keeps the streamed text.
    EXPECT_TRUE(
        handle("item/completed", R"({"item": {"type": "agentMessage", "text": "Hel"}})", state).isEmpty());
    EXPECT_EQ(state.lastAgentMessage, "Hel  lo");
    EXPECT_TRUE(handle("item/completed",
                       R"({"item": {"type": "agentMessage", "text": "Done", "phase": "final_answer"}})",
                       state)
                    .isEmpty());
    EXPECT_EQ(state.finalAgentMessage, "Done");
    EXPECT_TRUE(handle("item/agentMessage/delta", R"({"delta": "more"})", state).isEmpty());
    EXPECT_EQ(state.lastAgentMessage, "Done");
}

// Each agent message streams as its own text: one that says again what the message before it said (an
// answer repeating the note before the agent's work) is neither streamed nor answered twice.
TEST(CodexNotifications, ANewMessageStartsItsOwnText) {
    struct Case {
        const char* name;
        QString note;
        QList<QString> answerPieces;
        const char* answerPhase; // none: Codex names no final answer and the last message is the answer
    };
    const Case cases[] = {
        {"repeated as the final answer", "X.", {"X."}, "final_answer"},
        {"repeated in pieces",
         "The loader reads the new key now.",
         {"The loader reads", " the new key now."},
         "final_answer"},
        {"repeated as the answer's first paragraph", "X.", {"X.", "\n\nY."}, "final_answer"},
        {"repeated as the last message", "X.", {"X."}, nullptr},
    };
    const auto completed = [](const QString& text, const char* phase) {
        QJsonObject item{{"type", "agentMessage"}, {"text", text}};
        if (phase)
            item.insert("phase", phase);
        return QJsonObject{{"item", item}};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodexAppServerRunState state;
        handle("item/started", R"({"item": {"type": "agentMessage", "id": "m1"}})", state);
        handleAppServerNotification("item/agentMessage/delta", QJsonObject{{"delta", c.note}}, state);
        handleAppServerNotification("item/completed", completed(c.note, "commentary"), state);
        handle("item/started", R"({"item": {"type": "commandExecution", "command": "ls"}})", state);
        handle("item/completed", R"({"item": {"type": "commandExecution", "command": "ls", "exitCode": 0}})",
               state);

        const QString answer = c.answerPieces.join(QString());
        QList<Update> told =
            handle("item/started", R"({"item": {"type": "agentMessage", "id": "m2"}})", state);
        for (const QString& piece : c.answerPieces)
            told +=
                handleAppServerNotification("item/agentMessage/delta", QJsonObject{{"delta", piece}}, state);
        told += handleAppServerNotification("item/completed", completed(answer, c.answerPhase), state);
        for (const Update& update : told) {
            QString text;
            if (const auto* streamed = std::get_if<Update::StreamingResponse>(&update.value))
                text = streamed->text;
            else if (const auto* said = std::get_if<Update::AssistantMessage>(&update.value))
                text = said->text;
            EXPECT_TRUE(answer.startsWith(text)) << text.toStdString();
        }
        const QString runAnswer =
            state.finalAgentMessage.isEmpty() ? state.lastAgentMessage : state.finalAgentMessage;
        EXPECT_EQ(runAnswer, answer);
    }
}

TEST(CodexNotifications, StatusUsageAndLimits) {
    CodexAppServerRunState state;
    EXPECT_TRUE(handleAppServerNotification("turn/completed", std::nullopt, state).isEmpty());
    EXPECT_EQ(handle("turn/completed", "{}", state), QList<Update>{Update{Update::StatusUpdate{""}}});
    EXPECT_EQ(handle("item/commandExecution/terminalInteraction", "{}", state),
              QList<Update>{Update{Update::StatusUpdate{"Codex is interacting with the terminal."}}});

    handle("thread/tokenUsage/updated", R"({"tokenUsage": {"last": 3, "total": {"inputTokens": 5}}})", state);
    EXPECT_EQ(state.usage->inputTokens, 5);
    handle("thread/tokenUsage/updated", R"({"tokenUsage": {"last": {"output_tokens": 2}}})", state);
    EXPECT_EQ(state.usage->inputTokens, std::nullopt);
    EXPECT_EQ(state.usage->outputTokens, 2);
    handle("thread/tokenUsage/updated", R"({"tokenUsage": {}})", state);
    EXPECT_EQ(state.usage->outputTokens, 2);

    struct Case {
        const char* params;
        std::optional<QString> text;
    };
    const Case limits[] = {
        {R"({"isRateLimited": true})", "Codex usage limit reached."},
        {R"({"a": [{"b": {"rateLimitReachedType": "weekly"}}]})", "Codex usage limit reached: weekly"},
        {R"({"isRateLimited": false})", std::nullopt},
        // The type Codex wrote first, wherever its name sorts.
        {R"({"r": {"rateLimitReachedType": "weekly", "limitReachedType": "primary"}})",
         "Codex usage limit reached: weekly"},
    };
    for (const Case& c : limits)
        EXPECT_EQ(usageLimitText(object(c.params)), c.text) << c.params;

    EXPECT_EQ(
        handle(
            "item/completed",
            R"({"item": {"type": "commandExecution", "command": "curl", "exitCode": 1, "status": "failed"}})",
            state),
        QList<Update>{Update{Update::Error{"Codex command failed (1): curl"}}});
    // A command that speaks of limits failed as a command: Codex's own limit comes in its own report.
    EXPECT_EQ(handle("item/completed",
                     R"({"item": {"type": "commandExecution", "command": "retry later", "exitCode": 1}})",
                     state),
              QList<Update>{Update{Update::Error{"Codex command failed (1): retry later"}}});
}

TEST(CodexNotifications, FileChangesPublishOnlyWhatChanged) {
    CodexAppServerRunState state;
    // No diff and no counts: nothing to publish, so the start says what is coming.
    const auto started =
        handle("item/started",
               R"({"item": {"type": "fileChange", "id": "f1", "changes": [{"path": "a.txt"}]}})", state);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0],
              Update{Update::WorkInfo{"Codex is preparing file changes.\nCodex wants to apply file changes:\n"
                                      "- change: a.txt"}});
    ASSERT_EQ(state.fileChangesByItemID.value("f1").size(), 1);
    EXPECT_EQ(state.fileChangesByItemID.value("f1")[0].value(QStringLiteral("path")).toString(), "a.txt");

    const char* patch =
        R"({"itemId": "f1", "changes": [{"path": "a.txt", "kind": {"type": "update"}, "addedLines": 3}]})";
    const auto first = handle("item/fileChange/patchUpdated", patch, state);
    ASSERT_EQ(first.size(), 1);
    const auto& summary = std::get<Update::FileChange>(first[0].value).summary;
    EXPECT_EQ(summary.additions, 3);
    EXPECT_EQ(summary.deletions, 0);
    EXPECT_TRUE(handle("item/fileChange/patchUpdated", patch, state).isEmpty());
    EXPECT_TRUE(handle("item/fileChange/patchUpdated",
                       R"({"itemId": "f1", "changes": [{"path": "a.txt", "additions": 0}]})", state)
                    .isEmpty());

    const char* diff =
        R"({"diff": "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-x\n+y"})";
    EXPECT_EQ(handle("turn/diff/updated", diff, state).size(), 1);
    EXPECT_TRUE(handle("turn/diff/updated", diff, state).isEmpty());
}

TEST(CodexNotifications, FileChangeRequestTextListsEightFilesWithPreviews) {
    QJsonArray changes;
    for (int i = 0; i < 11; ++i)
        changes.append(QJsonObject{{"path", QString("f%1").arg(i)}, {"kind", "add"}});
    const QString eleven = fileChangeRequestText(QJsonObject{{"changes", changes}});
    EXPECT_TRUE(eleven.endsWith("- add: f7\n...and 3 more file(s)"));
    EXPECT_EQ(fileChangeRequestText(
                  QJsonObject{{"changes", QJsonArray{QJsonObject{{"diff", "+a\n-b"}, {"additions", 1}}}}}),
              "Codex wants to apply file changes:\n- change: (unknown path)\n  changes: "
              "+1\npreview:\n```diff\n+a\n-b\n```");
    EXPECT_EQ(fileChangeRequestText(QJsonObject{{"changes", QJsonArray{1}}}),
              "Codex wants to apply file changes.");
    // Equal first lines before and after give no preview.
    EXPECT_EQ(fileChangeRequestText(QJsonObject{
                  {"changes",
                   QJsonArray{QJsonObject{{"path", "p"}, {"oldText", "same\nx"}, {"newText", "same"}}}}}),
              "Codex wants to apply file changes:\n- change: p");
}

// What the real Codex 0.169 sends while it retries: a network failure for ever, a refused key five times.
TEST(CodexNotifications, ModelServiceRetriesAreToldOnceEachAndProgressEndsTheWait) {
    const char* network =
        R"({"error": {"message": "Reconnecting... waiting for network", "codexErrorInfo":
            {"responseStreamDisconnected": {"httpStatusCode": null}},
            "additionalDetails": "Connection failed: error sending request"}, "willRetry": true})";
    const Update waiting{Update::StatusUpdate{
        "Codex cannot reach its model service: Connection failed: error sending request; retrying"}};
    CodexAppServerRunState state;
    EXPECT_EQ(handle("error", network, state), QList<Update>{waiting});
    EXPECT_EQ(state.modelServiceRetryReason, "Connection failed: error sending request");
    EXPECT_TRUE(handle("error", network, state).isEmpty()) << "the same notice again says nothing new";

    // The stream came back: the wait is over, and a later failure is told afresh.
    EXPECT_FALSE(handle("item/agentMessage/delta", R"({"delta": "Hi"})", state).isEmpty());
    EXPECT_EQ(state.modelServiceRetryReason, std::nullopt);
    EXPECT_EQ(handle("error", network, state), QList<Update>{waiting});

    // Codex counts its attempts at a refused key; each is news. The final error is the failed turn's.
    CodexAppServerRunState refused;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const QByteArray params =
            R"({"error": {"message": "Reconnecting... )" + QByteArray::number(attempt) +
            R"(/5", "codexErrorInfo": {"responseStreamDisconnected": {"httpStatusCode": 401}},
               "additionalDetails": "unexpected status 401 Unauthorized: Incorrect API key provided"},
               "willRetry": true})";
        EXPECT_EQ(handle("error", params.constData(), refused),
                  QList<Update>{Update{Update::StatusUpdate{
                      "Codex cannot reach its model service: unexpected status 401 Unauthorized: Incorrect "
                      "API key provided; retrying (" +
                      QString::number(attempt) + "/5)"}}});
    }
    EXPECT_TRUE(
        handle("error", R"({"error": {"message": "unexpected status 401"}, "willRetry": false})", refused)
            .isEmpty());
    EXPECT_TRUE(handle("error", R"({"error": {}, "willRetry": true})", refused).isEmpty());
}

TEST(CodexNotifications, AFailedTurnNamesTheModelServiceOnlyWhenItWasTheCause) {
    using Kind = CodexAppServerExecutorError::Kind;
    struct Case {
        const char* error;
        std::optional<Kind> kind;
        QString message;
    };
    const Case cases[] = {
        {R"({"message": "unexpected status 401 Unauthorized: bad key", "codexErrorInfo":
             {"httpConnectionFailed": {"httpStatusCode": 401}}})",
         Kind::modelServiceRefused, "unexpected status 401 Unauthorized: bad key"},
        {R"({"message": "forbidden", "codexErrorInfo": {"responseStreamDisconnected": {"httpStatusCode": 403}}})",
         Kind::modelServiceRefused, "forbidden"},
        {R"({"message": "Reconnecting...", "additionalDetails": "Connection failed: dns error",
             "codexErrorInfo": {"responseStreamDisconnected": {"httpStatusCode": null}}})",
         Kind::modelServiceUnreachable, "Connection failed: dns error"},
        {R"({"message": "stream error", "codexErrorInfo": {"responseStreamConnectionFailed": {"httpStatusCode": 502}}})",
         Kind::modelServiceUnreachable, "stream error"},
        // The account's limit, as Codex names it or as the service's status says, in Codex's words.
        {R"({"message": "slow down", "codexErrorInfo": {"httpConnectionFailed": {"httpStatusCode": 429}}})",
         Kind::usageLimitReached, "slow down"},
        {R"({"message": "You've hit your usage limit. Try again at 5:12 PM.", "codexErrorInfo":
             "usageLimitExceeded"})",
         Kind::usageLimitReached, "You've hit your usage limit. Try again at 5:12 PM."},
        {R"({"message": "Rate limit reached.", "codexErrorInfo": "rateLimitExceeded"})",
         Kind::usageLimitReached, "Rate limit reached."},
        // Another failure is no limit, whatever its words: a bad request is told in Codex's own words.
        {R"({"message": "429 rate limit, try again later", "codexErrorInfo": "badRequest"})",
         std::nullopt,
         {}},
        {R"({"message": "context too long", "codexErrorInfo": "contextWindowExceeded"})", std::nullopt, {}},
        {R"({"message": "no info"})", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto failure = modelServiceFailure(object(c.error).object());
        ASSERT_EQ(failure.has_value(), c.kind.has_value()) << c.error;
        if (failure) {
            EXPECT_EQ(failure->kind, *c.kind) << c.error;
            EXPECT_EQ(failure->message, c.message) << c.error;
        }
    }
}
