/*
 * Exercises how bridge output becomes surface events: which kind a message gets, whether it
 * replaces or appends, and which interaction key it is filed under. Messages pass through a
 * SurfacePublishing that records button titles in the shared InteractionHosts, keeps a bounded
 * history and hands each event to a callback, which the fixture collects in a list. The tests
 * compare that list with the returned keys and the remembered titles. The working indicator and
 * the text of a user input request are covered at the end.
 */
#include "AgentRun/CodexUserInputRequest.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/SurfacePublishing.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

BridgeSurfaceMessage text(const QString& value) {
    BridgeSurfaceMessage message;
    message.text = value;
    return message;
}

// The single button is what makes a message ask for an action: when published, it gets a key and
// its title "Go" can be looked up under the action "go".
BridgeSurfaceMessage withButton(const QString& value) {
    BridgeSurfaceMessage message = text(value);
    message.keyboard = BridgeSurfaceKeyboard{{{BridgeSurfaceButton{.title = "Go", .actionID = "go"}}}};
    return message;
}

// Member order matters: publishing is built last, from hosts and a callback that writes to
// delivered, so both exist before it and outlive it.
struct SurfacePublishingTest : ::testing::Test {
    InteractionHosts hosts;
    QList<BridgeSurfaceEvent> delivered;
    SurfacePublishing publishing{hosts, [this](const BridgeSurfaceEvent& event) { delivered.append(event); }};
};

// The bridge's own texts tell a failure by "failed:" or "error:" in any case, anywhere; an agent's answer
// that succeeded is never one.
TEST(SurfaceEventKindTest, ABridgeTextNamingAFailureIsAnError) {
    const struct {
        QString text;
        Kind kind;
    } cases[] = {
        {"Codex run failed: no such model", Kind::error},
        {"ERROR: the folder is gone", Kind::error},
        {"Error:", Kind::error},
        {"Several: parts, and at last a Failed: one", Kind::error},
        {"erro: r, fail: ed, error : spaced", Kind::generic},
        {": failed", Kind::generic},
        {"nothing went wrong", Kind::generic},
        {"", Kind::generic},
    };
    // Each text is judged twice. Without an exit code the wording decides; with exit code 0 even
    // "Error:" stays generic.
    for (const auto& c : cases) {
        EXPECT_EQ(inferSurfaceEventKind(text(c.text)), c.kind) << c.text.toStdString();
        BridgeSurfaceMessage answered = text(c.text);
        answered.processExitCode = 0;
        EXPECT_EQ(inferSurfaceEventKind(answered), Kind::generic) << c.text.toStdString();
    }
}

TEST_F(SurfacePublishingTest, KeepsTheNewestSixtyEvents) {
    // With 61 events and room for 60, event "1" is dropped and "2" becomes the oldest. The
    // callback still receives all 61, since the limit applies to the history alone.
    for (int i = 1; i <= 61; ++i)
        publishing.emitSurfaceEvent(BridgeSurfaceEvent{.message = text(QString::number(i))});
    ASSERT_EQ(publishing.surfaceEvents().size(), 60);
    EXPECT_EQ(publishing.surfaceEvents().first().message.text, "2");
    EXPECT_EQ(publishing.surfaceEvents().last().message.text, "61");
    EXPECT_EQ(delivered.size(), 61);
}

TEST_F(SurfacePublishingTest, TappedButtonOutcomes) {
    // Seeds a title under the old key, so that its absence further down shows the replacement
    // removed it.
    hosts.rememberButtonTitles("interaction:OLD", withButton("before"));
    // A limit is what the message says it tells, not what its words sound like.
    BridgeSurfaceMessage limit = text("Usage limit reached, failed: try at 9:30 PM");
    // The flag outranks the wording: "failed:" in this text would otherwise make the event an
    // error.
    limit.tellsUsageLimit = true;
    BridgeSurfaceMessage speakingOfLimits = text("The client backs off on 429 Too Many Requests.");
    speakingOfLimits.processExitCode = 0;
    const auto keys = publishing.publishCommandOutput(
        {.replacement = text("done"),
         .replacementKey = "interaction:OLD",
         .appended = {text("Error: it broke"), withButton("pick"), limit, speakingOfLimits}},
        Origin::telegram);
    // One replacement and four appended messages give five events, the replacement first.
    ASSERT_EQ(delivered.size(), 5);
    EXPECT_EQ(delivered[4].kind, Kind::generic);
    EXPECT_EQ(delivered[0].presentation, BridgeSurfaceEvent::Presentation::replace("interaction:OLD"));
    EXPECT_EQ(delivered[0].kind, Kind::generic);
    EXPECT_FALSE(hosts.buttonTitle("interaction:OLD", "go"))
        << "a replacement without buttons drops the titles";
    EXPECT_EQ(delivered[1].kind, Kind::error);
    EXPECT_TRUE(delivered[1].presentation.isAppend());
    EXPECT_EQ(delivered[2].kind, Kind::userActionRequired);
    EXPECT_EQ(delivered[3].kind, Kind::usageLimit);
    ASSERT_EQ(keys.size(), 4) << "one entry per appended message, none for the replacement";
    EXPECT_EQ(keys[0], std::nullopt);
    ASSERT_TRUE(keys[1]);
    EXPECT_TRUE(keys[1]->startsWith("interaction:"));
    // The prefix "interaction:" takes 12 of the 48 characters, leaving 36 for the generated part.
    EXPECT_EQ(keys[1]->size(), 48);
    // An appended message with buttons is published as a replacement under its new key, not as a
    // plain append, so event and stored titles share that key.
    EXPECT_EQ(delivered[2].presentation, BridgeSurfaceEvent::Presentation::replace(*keys[1]));
    EXPECT_EQ(hosts.buttonTitle(*keys[1], "go"), "Go");

    // No key: a replacement with buttons gets a new one, one without is appended; no replacement, no event.
    delivered.clear();
    publishing.publishCommandOutput({.replacement = withButton("again")}, Origin::app);
    publishing.publishCommandOutput({.replacement = text("plain")}, Origin::app);
    // A key alone publishes nothing, which is why three calls yield two events.
    publishing.publishCommandOutput({.replacementKey = "interaction:OLD"}, Origin::app);
    ASSERT_EQ(delivered.size(), 2);
    EXPECT_TRUE(delivered[0].presentation.replaceKey->startsWith("interaction:"));
    EXPECT_TRUE(delivered[1].presentation.isAppend());
}

TEST_F(SurfacePublishingTest, WorkingIndicatorAndQuestionText) {
    publishing.setSurfaceWorking(true, Origin::app);
    EXPECT_TRUE(publishing.appSurfaceIsWorking());
    // Telegram's indicator is separate from the app's: it is still on when the app's goes off, yet
    // appSurfaceIsWorking() turns false. Each of the three calls emits an event.
    publishing.setSurfaceWorking(true, Origin::telegram);
    publishing.setSurfaceWorking(false, Origin::app);
    EXPECT_FALSE(publishing.appSurfaceIsWorking());
    ASSERT_EQ(delivered.size(), 3);
    EXPECT_EQ(delivered[1].control, BridgeSurfaceEvent::Control{true});
    // An indicator event carries its state in control and leaves the message empty.
    EXPECT_EQ(delivered[1].message, BridgeSurfaceMessage());

    CodexUserInputRequest request;
    request.title = "Run tests?";
    request.message = "npm test";
    request.options = {
        CodexUserDecisionOption{.id = "a", .title = "Accept", .decision = {CodexUserDecision::Accept{}}},
        CodexUserDecisionOption{.id = "d", .title = "Decline", .decision = {CodexUserDecision::Decline{}}}};
    EXPECT_EQ(userInputRequestText(request), "Run tests?\n\nnpm test\n\nOptions:\n- Accept\n- Decline");
    // Without options the "Options:" heading and the blank line before it must vanish too.
    request.options.clear();
    EXPECT_EQ(userInputRequestText(request), "Run tests?\n\nnpm test");
}

} // namespace
} // namespace corvane::test
