#include "Runtime/Prompt/RunCompletion.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

struct Recorded {
    QStringList usageChats;
    std::optional<LastUsageSnapshot> usage;
    QStringList memory;
    QStringList offers;
    std::optional<PromptRetry> retry;
};

RunCompletionHooks recording(Recorded& recorded) {
    RunCompletionHooks hooks;
    hooks.recordUsage = [&recorded](const QStringList& chats, const LastUsageSnapshot& snapshot) {
        recorded.usageChats = chats;
        recorded.usage = snapshot;
    };
    hooks.recordReplyMemory = [&recorded](const QString& reply, const QString&) {
        recorded.memory.append(reply);
    };
    hooks.offerRateLimitRecovery = [&recorded](const QString& text, const QString&,
                                               const PromptRetry& retry) {
        recorded.offers.append(text);
        recorded.retry = retry;
        BridgeSurfaceMessage offer;
        offer.text = "OFFER";
        return offer;
    };
    return hooks;
}

RunOutcomeContext windowRun() {
    RunOutcomeContext run;
    run.chatID = "__app_surface__";
    run.mirrorChatID = "4242";
    run.projectName = "demo";
    run.projectPath = "/work/demo";
    run.model = " gpt-x ";
    run.retry.text = "do it";
    run.retry.replyContext = "quoted";
    return run;
}

TEST(RunCompletion, SuccessRecordsUsageUnderBothChatsAndTheReplyInMemory) {
    Recorded recorded;
    RunOutcomeContext run = windowRun();
    run.bypassApprovalsAndSandbox = true;
    CodexExecutionResult result{.threadID = "thread-1", .message = "Done.\n", .usage = CodexTokenUsage{}};
    const auto reply = completeSuccessfulRun(run, result, recording(recorded));
    EXPECT_EQ(reply.text, "Done.\n\n\n(mode) bypassed approvals+sandbox for this run.");
    EXPECT_FALSE(reply.keyboard);
    EXPECT_EQ(recorded.usageChats, (QStringList{"__app_surface__", "4242"}));
    ASSERT_TRUE(recorded.usage);
    EXPECT_EQ(recorded.usage->model, " gpt-x ");
    EXPECT_EQ(recorded.usage->threadID, std::nullopt) << "every request starts a fresh agent conversation";
    EXPECT_EQ(recorded.usage->projectPath, "/work/demo");
    EXPECT_EQ(recorded.memory, QStringList{reply.text});

    // A control prompt leaves no memory; an answer that speaks of limits is the answer, and the limit the
    // agent reported as its failure becomes the recovery offer, under the agent's name.
    Recorded control;
    run.usePromptContext = false;
    run.bypassApprovalsAndSandbox = false;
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
    result.usageLimitReached = false;
    result.message = "API Error: 500 Upstream failure";
    EXPECT_EQ(completeSuccessfulRun(run, result, recording(control)).text,
              "Codex execution failed: API Error: 500 Upstream failure");
}

TEST(RunCompletion, FailureTexts) {
    const struct {
        const char* name;
        QString error;
        bool bypass;
        QString text;
        bool keyboard;
        bool offer;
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
    };
    for (const auto& c : cases) {
        Recorded recorded;
        RunOutcomeContext run = windowRun();
        run.bypassApprovalsAndSandbox = c.bypass;
        const auto reply = completeFailedRun(run, c.error, recording(recorded));
        EXPECT_EQ(reply.text, c.text) << c.name;
        EXPECT_EQ(reply.keyboard.has_value(), c.keyboard) << c.name;
        if (c.keyboard) {
            EXPECT_EQ(*reply.keyboard, dangerRetryKeyboard()) << c.name;
        }
        EXPECT_EQ(recorded.offers.size(), c.offer ? 1 : 0) << c.name;
        EXPECT_TRUE(recorded.memory.isEmpty() && !recorded.usage)
            << c.name << ": a failed run records nothing";
    }
}

} // namespace
} // namespace corvane::test
