/*
 * Checks how a tool call becomes a question to the user and how the answer becomes an allow or a
 * deny. A call to decide builds one request, hands it to the decision handler and maps what comes
 * back; an approval for the session is remembered by session and tool until endSession. The
 * agent's own questions take a second path, askUserQuestion, which sends them one by one through
 * the same kind of handler and gathers the answers into the call's updated input. A scripted
 * handler stands in for the user, and awaitTask runs each coroutine to its result.
 */
#include "Claude/ClaudeToolApprovals.h"
#include "Platform/LooseJsonValues.h"
#include "Platform/OneShot.h"
#include "Platform/RevealedText.h"
#include "Support/AwaitTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace corvane;
using corvane::test::awaitTask;

namespace {

QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Answers each request with the next decision and keeps what was asked.
struct ScriptedUser {
    // Taken from the front. Once it is empty the user cancels, so a request beyond the script ends
    // in a denial instead of a hang.
    QList<CodexUserDecision> answers;
    QList<CodexUserInputRequest> asked;

    // The handler points back at this object, which must therefore outlive every decision made
    // through it.
    ClaudeDecisionHandler handler() {
        return [this](CodexUserInputRequest request) -> QCoro::Task<CodexUserDecision> {
            asked << request;
            co_return answers.isEmpty() ? CodexUserDecision{CodexUserDecision::Cancel{}}
                                        : answers.takeFirst();
        };
    }
};

// The key has to be the one the question was asked under; an answer under another key is not
// counted.
CodexUserDecision answer(const QString& key, const QString& text) {
    return {CodexUserDecision::ToolAnswers{{{key, QStringList{text}}}}};
}

TEST(ClaudeToolApprovals, ABashCallAsksWithThreeButtonsAndMapsEachAnswer) {
    const QJsonObject input = json(R"({"command":"rm -rf build","description":"  "})");
    // Decline has no button among the three, yet it is mapped with words of its own. Text answers
    // do not fit an approval and deny the call.
    const struct {
        CodexUserDecision decision;
        ClaudeToolDecision expected;
    } cases[] = {
        {{CodexUserDecision::Accept{}}, ClaudeToolDecision::allow(input)},
        {{CodexUserDecision::Cancel{}}, ClaudeToolDecision::deny("User cancelled Bash.")},
        {{CodexUserDecision::Decline{}}, ClaudeToolDecision::deny("User denied Bash.")},
        {answer("k", "v"), ClaudeToolDecision::deny("User response was not valid for Bash.")},
    };
    // Fresh approvals for each case, so nothing remembered from one can answer the next.
    for (const auto& c : cases) {
        ClaudeToolApprovals approvals;
        ScriptedUser user{{c.decision}, {}};
        EXPECT_EQ(awaitTask(approvals.decide("Bash", input, "s", user.handler())), c.expected);
        ASSERT_EQ(user.asked.size(), 1);
        const CodexUserInputRequest& request = user.asked[0];
        EXPECT_EQ(request.title, "Claude approval");
        // The blank description is shown as it is: its two spaces follow the separator after the
        // colon.
        EXPECT_EQ(request.message, "Claude wants to use Bash.\n\ncommand: rm -rf build\ndescription:   ");
        ASSERT_EQ(request.options.size(), 3);
        EXPECT_EQ(request.options[0].title, "Approve");
        EXPECT_EQ(request.options[1].title, "Approve always");
        EXPECT_EQ(request.options[2].title, "Cancel");
        EXPECT_EQ(request.options[2].id, "cancel");
        EXPECT_FALSE(request.textInputKey);
    }
}

TEST(ClaudeToolApprovals, ApproveAlwaysHoldsForTheSessionsTurnAndThatToolOnly) {
    ClaudeToolApprovals approvals;
    // Only the first request is approved for the session. Later ones find the script empty and are
    // cancelled, so they add nothing to what is remembered.
    ScriptedUser user{{{CodexUserDecision::AcceptForSession{}}}, {}};
    const QJsonObject input = json(R"({"command":"ls"})");
    awaitTask(approvals.decide("Bash", input, "s1", user.handler()));
    EXPECT_EQ(awaitTask(approvals.decide("Bash", input, "s1", user.handler())),
              ClaudeToolDecision::allow(input));
    EXPECT_EQ(user.asked.size(), 1);
    // Another tool in the same session, then the same tool in another session: both must ask,
    // taking the count from 1 to 3.
    awaitTask(approvals.decide("Write", input, "s1", user.handler()));
    awaitTask(approvals.decide("Bash", input, "s2", user.handler()));
    EXPECT_EQ(user.asked.size(), 3);
    approvals.endSession("s1");
    awaitTask(approvals.decide("Bash", input, "s1", user.handler()));
    EXPECT_EQ(user.asked.size(), 4);
}

// The approvals go with their executor, which the user may outlive while deciding.
TEST(ClaudeToolApprovals, AnAnswerAfterTheApprovalsAreGoneStillDecidesTheCall) {
    auto approvals = std::make_unique<ClaudeToolApprovals>();
    // Copies share one state: the handler waits on its own copy, and fulfilling this one wakes it.
    const OneShot<CodexUserDecision> user;
    const QJsonObject input = json(R"({"command":"ls"})");
    auto deciding = approvals->decide(
        "Bash", input, "s1",
        [user](CodexUserInputRequest) -> QCoro::Task<CodexUserDecision> { co_return *co_await user; });
    // Destroyed while the call is suspended in the handler. AcceptForSession is the answer that
    // would be remembered, so the resumed call must cope with having nowhere left to store it.
    approvals.reset();
    user.fulfil({CodexUserDecision::AcceptForSession{}});
    EXPECT_EQ(awaitTask(std::move(deciding)), ClaudeToolDecision::allow(input));
}

// What is approved is shown whole: every member of the call, a text with all its lines behind bars under
// its name, the agent's words about the call one line each, the rest as its JSON.
TEST(ClaudeToolApprovals, InputSummariesShowEveryMemberWhole) {
    // The expected text is a QString because one case appends a notice built at run time.
    struct Case {
        const char* input;
        QString shown;
    };
    // Members come in key order, so new_string stands before old_string. A line break inside a
    // description is shown as a visible mark, which keeps its second part from passing for a
    // command member of its own. In content, the final line break shows as an empty barred line.
    const Case cases[] = {
        {R"({"command":"make","description":"build"})", "command: make\ndescription: build"},
        {R"({"command":"ls","description":"list\ncommand: rm -rf ~"})",
         "command: ls\ndescription: list⟦U+000A⟧command: rm -rf ~\n" +
             hiddenCharactersNotice("The call's description")},
        {R"({"file_path":"/a","content":"one\ntwo\n"})", "file_path: /a\ncontent:\n│ one\n│ two\n│"},
        {R"({"file_path":"/a","old_string":"x","new_string":"y\nz","replace_all":true})",
         "file_path: /a\nnew_string:\n│ y\n│ z\nold_string: x\nreplace_all: true"},
        {R"({"url":"https://x","prompt":"Summarise *it*"})", "url: https://x\nprompt: Summarise *it*"},
        {R"({"command":3,"file_path":"/a"})", "command: 3\nfile_path: /a"},
        {R"({"b":1,"a":"x","list":["p",{"q":null}]})",
         "a: x\nb: 1\nlist:\n│ [\n│     \"p\",\n│     {\n│         \"q\": null\n│     }\n│ ]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolInputSummary(json(c.input)), c.shown) << c.input;
}

TEST(ClaudeToolApprovals, QuestionsAreAskedInTurnAndAnswered) {
    const QJsonObject input = json(R"({"keep":true,"questions":[
        {"question":"Which colour?","header":"Colour","options":[{"label":"Red","description":"warm"},{"label":"Blue"},{"nolabel":1}]},
        {"id":" name ","question":"Your name?","multiSelect":true},
        {"options":[{"label":"x"}],"allowFreeform":" yes"}]})");
    // The keys show where each comes from: the question's text when it has no id, the trimmed id
    // when it has one. The third question has neither and goes under "answer", so the reply under
    // "other" misses it.
    ScriptedUser user{{answer("Which colour?", "Blue"), answer("name", "Ann"), answer("other", "z")}, {}};
    const auto decision = awaitTask(ClaudeToolApprovals::askUserQuestion(input, user.handler()));
    ASSERT_EQ(user.asked.size(), 3);

    const CodexUserInputRequest& first = user.asked[0];
    EXPECT_EQ(first.title, "Colour");
    EXPECT_EQ(first.message, "Which colour?\n\nOptions:\n- Red: warm\n- Blue");
    // Red, Blue and Cancel: the entry without a label is dropped.
    ASSERT_EQ(first.options.size(), 3);
    EXPECT_EQ(first.options[1].id, "q1");
    // Each button carries its complete decision, already filed under the question's key.
    EXPECT_EQ(first.options[1].decision, answer("Which colour?", "Blue"));
    EXPECT_EQ(first.options[2].id, "cancel");
    EXPECT_FALSE(first.textInputKey);

    const CodexUserInputRequest& second = user.asked[1];
    EXPECT_EQ(second.title, "Claude question");
    EXPECT_EQ(second.message,
              "Your name?\n\nChoose one option to continue. Multiple selections are not supported here "
              "yet.\n\nYou can also send a text reply.");
    // With no options given, Cancel is the only button and the reply comes as text.
    EXPECT_EQ(second.options.size(), 1);
    EXPECT_EQ(second.textInputKey, "name");
    EXPECT_EQ(second.textInputPlaceholder, "Your name?");

    EXPECT_FALSE(user.asked[2].textInputKey) << "\" yes\" is not a yes";
    EXPECT_EQ(user.asked[2].options[0].decision, answer("answer", "x"));

    ASSERT_TRUE(decision);
    EXPECT_EQ(decision->kind, ClaudeToolDecision::Kind::allow);
    // Members of the input other than the answers are passed on unchanged.
    EXPECT_EQ(decision->updatedInput.value("keep"), true);
    EXPECT_EQ(decision->updatedInput.value("answers").toObject(),
              json(R"({"Which colour?":"Blue","name":"Ann"})"))
        << "an answer under another key leaves it unanswered";
}

TEST(ClaudeToolApprovals, ACancelledQuestionEndsTheQuestioning) {
    const QJsonObject input = json(R"({"questions":[{"question":"a"},{"question":"b"},{"question":"c"}]})");
    // The third answer stays unused: the cancel at the second question ends the loop, and the
    // answer already given to the first does not save the call.
    ScriptedUser user{{answer("a", "1"), {CodexUserDecision::Cancel{}}, answer("c", "3")}, {}};
    EXPECT_EQ(awaitTask(ClaudeToolApprovals::askUserQuestion(input, user.handler())),
              ClaudeToolDecision::deny("User cancelled Claude's question."));
    EXPECT_EQ(user.asked.size(), 2);

    // No list, or a list without a question object, leaves nothing to ask: the call is allowed
    // with no answers.
    for (const char* none : {"{}", R"({"questions":[1]})"}) {
        ScriptedUser nobody;
        const auto allowed = awaitTask(ClaudeToolApprovals::askUserQuestion(json(none), nobody.handler()));
        EXPECT_EQ(allowed->updatedInput.value("answers").toObject(), QJsonObject()) << none;
        EXPECT_TRUE(nobody.asked.isEmpty());
    }
}

// Numbers count as true unless zero. Text is compared without trimming, so a leading space makes "
// yes" false, and a missing value is false.
TEST(ClaudeToolApprovals, FlagValues) {
    EXPECT_TRUE(jsonBoolValue(true));
    EXPECT_TRUE(jsonBoolValue(2));
    EXPECT_FALSE(jsonBoolValue(0));
    EXPECT_TRUE(jsonBoolValue("Y"));
    EXPECT_FALSE(jsonBoolValue(" yes"));
    EXPECT_FALSE(jsonBoolValue(QJsonValue::Undefined));
}

} // namespace
