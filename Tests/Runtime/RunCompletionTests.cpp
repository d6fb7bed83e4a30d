/*
 * Turns finished prompt runs into the message shown to the user and checks what is stored along
 * the way, for runs that returned a result and for runs that failed. A context from windowRun goes
 * into completeSuccessfulRun or completeFailedRun together with hooks that write into a Recorded,
 * and the tests compare the returned message with what the hooks caught. A Recorded is not cleared
 * between calls, so a test that reuses one sees what has gathered since it was made.
 */
#include "Runtime/Prompt/RunCompletion.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The lists memory and offers grow with each hook call, so a second, unwanted call shows. The
// other fields hold only the last call. An empty resetsAt can also mean an offer without a time,
// so whether an offer was made is read from offers.
struct Recorded {
    QStringList usageChats;
    std::optional<LastUsageSnapshot> usage;
    QStringList memory;
    QStringList offers;
    std::optional<RateLimitRecoveryAction> retry;
    std::optional<QDateTime> resetsAt;
};

// The hooks keep a reference to recorded, so it has to outlive them. The tests pass the hooks as a
// temporary beside a local Recorded.
RunCompletionHooks recording(Recorded& recorded) {
    RunCompletionHooks hooks;
    hooks.recordUsage = [&recorded](const QStringList& chats, const LastUsageSnapshot& snapshot) {
        recorded.usageChats = chats;
        recorded.usage = snapshot;
    };
    hooks.recordReplyMemory = [&recorded](const QString& reply, const QString&, const QString&) {
        recorded.memory.append(reply);
    };
    hooks.offerRateLimitRecovery = [&recorded](const QString& text, const QString&,
                                               const RateLimitRecoveryAction& retry,
                                               const std::optional<QDateTime>& resetsAt) {
        recorded.offers.append(text);
        recorded.retry = retry;
        recorded.resetsAt = resetsAt;
        BridgeSurfaceMessage offer;
        // A fixed text that none of the errors contain: when it comes back from the call under
        // test, the message is the hook's and not one built from the error.
        offer.text = "OFFER";
        return offer;
    };
    return hooks;
}

// The window's chat and its mirror have different IDs, so usage stored under one of them can be
// told from usage stored under both.
RunOutcomeContext windowRun() {
    RunOutcomeContext run;
    run.chatID = "__app_surface__";
    run.mirrorChatID = "4242";
    run.projectName = "demo";
    run.projectPath = "/work/demo";
    // The spaces must survive: the usage record is expected to hold the model as the run had it,
    // untrimmed.
    run.model = " gpt-x ";
    run.retry = RateLimitRecoveryAction{PromptRetry{"do it", "quoted", false, std::nullopt}};
    return run;
}

TEST(RunCompletion, SuccessRecordsUsageUnderBothChatsAndTheReplyInMemory) {
    Recorded recorded;
    RunOutcomeContext run = windowRun();
    run.bypassApprovalsAndSandbox = true;
    CodexExecutionResult result{.threadID = "thread-1", .message = "Done.\n", .usage = CodexTokenUsage{}};
    const auto reply = completeSuccessfulRun(run, result, recording(recorded));
    // The reply keeps its own trailing newline and the note adds two more, which makes three in a
    // row.
    EXPECT_EQ(reply.text, "Done.\n\n\n(mode) bypassed approvals+sandbox for this run.");
    EXPECT_FALSE(reply.keyboard);
    EXPECT_EQ(recorded.usageChats, (QStringList{"__app_surface__", "4242"}));
    ASSERT_TRUE(recorded.usage);
    EXPECT_EQ(recorded.usage->model, " gpt-x ");
    EXPECT_EQ(recorded.usage->threadID, std::nullopt) << "every request starts a fresh agent conversation";
    EXPECT_EQ(recorded.usage->projectPath, "/work/demo");
    // Memory gets the reply as shown, mode note included, not the agent's raw message.
    EXPECT_EQ(recorded.memory, QStringList{reply.text});

    // A control prompt leaves no memory; an answer that speaks of limits is the answer, and the limit the
    // agent reported as its failure becomes the recovery offer, under the agent's name.
    Recorded control;
    run.usePromptContext = false;
    // With the bypass off the mode note goes away, so the reply can be compared with the bare
    // message.
    run.bypassApprovalsAndSandbox = false;
    // replyIsFailure is not set yet, so these words pass through as an ordinary answer.
    result.message = "You've hit your usage limit. Try again at 9:30 PM.";
    const auto answered = completeSuccessfulRun(run, result, recording(control));
    EXPECT_EQ(answered.text, result.message);
    EXPECT_FALSE(answered.tellsUsageLimit);
    EXPECT_TRUE(control.offers.isEmpty());
    result.replyIsFailure = true;
    result.usageLimitReached = true;
    const auto limited = completeSuccessfulRun(run, result, recording(control));
    EXPECT_EQ(limited.text, "OFFER");
    EXPECT_TRUE(limited.tellsUsageLimit);
    EXPECT_TRUE(control.memory.isEmpty());
    EXPECT_EQ(control.offers, QStringList{"Codex execution failed: " + result.message});
    EXPECT_EQ(control.retry, run.retry);
    // Still a failure but no longer a limit: the same prefix goes before the message, which is now
    // returned directly and not handed to the offer hook.
    result.usageLimitReached = false;
    result.message = "API Error: 500 Upstream failure";
    EXPECT_EQ(completeSuccessfulRun(run, result, recording(control)).text,
              "Codex execution failed: API Error: 500 Upstream failure");
}

// Each row sends one error through completeFailedRun. Where no limit is reported the words decide:
// "You've hit your usage limit." is offered recovery, while "input too long: usage limit of the
// context" is not, although it speaks of a usage limit too.
TEST(RunCompletion, FailureTexts) {
    const struct {
        const char* name;
        QString error;
        bool bypass;
        QString text;
        bool keyboard;
        bool offer;
        // What the agent's error itself tells of a limit, when it tells it apart.
        std::optional<ReportedUsageLimit> limit{};
    } cases[] = {
        {"policy block gets the retry button", "command denied by sandbox", false,
         "Codex execution was blocked by approval/sandbox policy.\nYou can retry once with dangerous "
         "bypass.\n"
         "error: command denied by sandbox",
         true, false},
        {"a run that already bypassed gets no button", "command denied by sandbox", true,
         "Codex execution was blocked by approval/sandbox policy.\nYou can retry once with dangerous "
         "bypass.\n"
         "error: command denied by sandbox",
         false, false},
        {"a broken connection is never a policy block", "app-server websocket failed: approval stream closed",
         false, "Codex execution failed: app-server websocket failed: approval stream closed", false, false},
        {"too large a context is not a limit to wait out", "input too long: usage limit of the context",
         false,
         "Codex execution failed: input too long: usage limit of the context\n\nThe previous context may be "
         "too "
         "large. Send the prompt again to start a fresh provider run.",
         false, false},
        {"a usage limit is offered recovery", "You've hit your usage limit.", false, "OFFER", false, true},
        // The agent's error tells its limit apart: its kind decides, whatever the words say.
        {"a reported limit is offered recovery in any words", "Server busy, come back at 11:58 pm.", false,
         "OFFER", false, true, ReportedUsageLimit{true, QDateTime::fromSecsSinceEpoch(4102444800)}},
        {"a failure reported as no limit is none in a limit's words",
         "Codex turn failed: 429 rate limit, try again later", false,
         "Codex execution failed: Codex turn failed: 429 rate limit, try again later", false, false,
         ReportedUsageLimit{false}},
    };
    for (const auto& c : cases) {
        // A new Recorded for each row keeps the offer count, 0 or 1, that row's own.
        Recorded recorded;
        RunOutcomeContext run = windowRun();
        run.bypassApprovalsAndSandbox = c.bypass;
        ProviderRunError error{c.error};
        // The limit travels apart from the text, so one row can report a limit its words don't
        // name and another can deny one that they do.
        error.usageLimit = c.limit;
        const auto reply = completeFailedRun(run, error, recording(recorded));
        EXPECT_EQ(reply.text, c.text) << c.name;
        EXPECT_EQ(reply.keyboard.has_value(), c.keyboard) << c.name;
        if (c.keyboard) {
            EXPECT_EQ(*reply.keyboard, dangerRetryKeyboard()) << c.name;
        }
        EXPECT_EQ(recorded.offers.size(), c.offer ? 1 : 0) << c.name;
        EXPECT_EQ(reply.tellsUsageLimit, c.offer) << c.name;
        // The moment the agent named is the offer's, beside the text it told.
        if (c.offer) {
            // An offer made from the words alone carries no time, so nullopt is expected there.
            // The reported limit must hand on 4102444800 seconds unchanged, although its text
            // speaks of 11:58 pm.
            EXPECT_EQ(recorded.resetsAt, c.limit ? c.limit->resetsAt : std::nullopt) << c.name;
        }
        // This holds for the rows with an offer too: running into a limit stores neither usage nor
        // memory.
        EXPECT_TRUE(recorded.memory.isEmpty() && !recorded.usage)
            << c.name << ": a failed run records nothing";
    }
}

} // namespace
} // namespace corvane::test
