/*
 * Checks how a surface message is turned into conversation entries, how an output category is
 * chosen for an entry, and how activity states are read and titled. The functions are called
 * directly, without a controller. The category test first writes a labelled trace to the trace
 * file, because some of its cases can only be answered by looking that trace up.
 */
#include "Conversation/BridgeConversationActivityState.h"
#include "Conversation/ConversationEntries.h"
#include "Progress/ProgressTraceStore.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;
using Role = BridgeSurfaceButton::Role;

class ConversationEntriesTest : public IsolatedTest {};

TEST_F(ConversationEntriesTest, TextsFollowUpsAndButtonTitles) {
    BridgeSurfaceMessage message;
    message.text = "Profile set";
    // The localized title wins over `text`: the entry reads `Planner`, not `Profile set`.
    message.localizedText = BridgeLocalizedText{"profile.planner.title", {}, "Planner"};
    message.followUpTexts = {"second", "third"};
    message.processExitCode = 3;
    message.keyboard = BridgeSurfaceKeyboard{
        {{BridgeSurfaceButton{"Cancel", "a", Role::cancel, {}},
          BridgeSurfaceButton{"cancel", "b", Role::regular, {}}},
         {BridgeSurfaceButton{"< Back", "c", Role::regular, {}},
          BridgeSurfaceButton{"x", "d", Role::destructive,
                              BridgeLocalizedText{"command.button.close", {}, "Close"}}}}};
    // One entry for the message and one for each of its two follow-ups.
    const auto made = makeEntries(message, Origin::app, Kind::generic, QString("panel"));
    ASSERT_EQ(made.size(), 3);
    EXPECT_EQ(made[0].text, "Planner");
    ASSERT_TRUE(made[0].surface);
    EXPECT_EQ(made[0].surface->text, "Planner");
    // The surface kept in the entry is already resolved: the translation has moved into its text,
    // and the follow-ups and exit code are dropped, so nothing is shown or applied twice.
    EXPECT_FALSE(made[0].surface->localizedText);
    EXPECT_TRUE(made[0].surface->followUpTexts.isEmpty());
    EXPECT_FALSE(made[0].surface->processExitCode);
    const auto& rows = made[0].surface->keyboard->rows;
    EXPECT_EQ(rows[0][0], (BridgeSurfaceButton{"Cancel", "a", Role::cancel, {}}));
    EXPECT_EQ(rows[0][1].title, "cancel") << "only the exact title is a standard button";
    EXPECT_EQ(rows[1][0].title, "< Back");
    // A button's own localized text replaces the title `x` and is then cleared, while the action
    // `d` and the role stay as they were.
    EXPECT_EQ(rows[1][1], (BridgeSurfaceButton{"Close", "d", Role::destructive, {}}));
    // Follow-ups share the key, so they can be replaced along with the first entry, but they have
    // no surface and hence no buttons.
    for (const auto& followUp : made.mid(1)) {
        EXPECT_FALSE(followUp.surface);
        EXPECT_EQ(followUp.eventReplacementKey, "panel");
    }
    EXPECT_EQ(made[2].text, "third");
}

TEST_F(ConversationEntriesTest, OutputCategories) {
    // A stored trace with a user's label.
    ProviderProgressNormalizedTraceEntry stored;
    stored.traceID = "t-1";
    stored.sessionID = "s";
    stored.originalKind = "workInfo";
    // This label differs from what the kind `workInfo` would give, so a result of userInputText
    // can only come from the store.
    stored.outputCategory = "userInputText";
    stored.text = "What name?";
    appendNormalizedTraceEntry(stored, normalizedTraceFilePath());

    // The id is fixed to that of the stored trace, so the cases vary only in the resolved kind,
    // the prediction and the reason it is unavailable.
    auto trace = [](std::optional<QString> resolvedKind, std::optional<QString> predicted,
                    std::optional<QString> unavailable) {
        ProviderProgressSurfaceTrace made;
        made.traceID = "t-1";
        made.originalKind = "workInfo";
        made.resolvedKind = std::move(resolvedKind);
        made.outputPredictionCategory = std::move(predicted);
        made.outputPredictionUnavailableReason = std::move(unavailable);
        return made;
    };
    using C = ProviderOutputCategory;
    struct Case {
        const char* name;
        std::optional<ProviderProgressSurfaceTrace> trace;
        std::optional<QString> traceID;
        Kind kind;
        std::optional<C> expected;
    };
    // The cases follow the order of precedence. A prediction counts unless a reason marks it
    // unavailable, then the resolved kind; `usageSummary` ends the search with no category even
    // though a label is stored. The unknown kind `bogus` falls through to the stored label, and
    // `t-9`, which is not stored, to the event's kind.
    const QList<Case> cases{
        {"prediction", trace({}, QString("fileChange"), {}), {}, Kind::generic, C::fileChange},
        {"unavailable prediction, resolved kind",
         trace(QString("statusUpdate"), QString("message"), QString("no model")),
         {},
         Kind::generic,
         C::workInfo},
        {"usage summary is final", trace(QString("usageSummary"), {}, {}), QString("t-1"), Kind::generic,
         std::nullopt},
        {"stored label", trace(QString("bogus"), {}, {}), QString("t-1"), Kind::generic, C::userInputText},
        {"no trace: work info", {}, {}, Kind::workInfo, C::workInfo},
        {"no trace: error", {}, {}, Kind::error, C::systemError},
        {"no trace: command", {}, {}, Kind::command, std::nullopt},
        {"unknown trace id: the kind", {}, QString("t-9"), Kind::userActionRequired, C::userInputChoice},
    };
    for (const auto& each : cases)
        EXPECT_EQ(resolveOutputCategory(each.trace, each.traceID, each.kind), each.expected) << each.name;

    BridgeSurfaceMessage message;
    message.text = "x";
    message.providerTrace = trace({}, {}, {});
    message.providerTrace->mlFamily = "status";
    // The message's own id and family are set to other values to show that those of the attached
    // trace take precedence.
    message.providerTraceID = "ignored";
    message.mlFamily = "ignored";
    const auto made = makeEntries(message, Origin::provider, Kind::workInfo).first();
    EXPECT_EQ(made.providerTraceID, "t-1");
    EXPECT_EQ(made.mlFamily, "status");
}

TEST_F(ConversationEntriesTest, ActivityStateTexts) {
    EXPECT_EQ(parseBridgeConversationActivityState("waitingForInput"),
              BridgeConversationActivityState::waitingForInput);
    // Parsing is case-sensitive, so a capital letter gives no state rather than idle.
    EXPECT_FALSE(parseBridgeConversationActivityState("Idle"));
    EXPECT_FALSE(localizedTitle(BridgeConversationActivityState::idle));
    EXPECT_EQ(localizedTitle(BridgeConversationActivityState::answering), "Answering");
}

} // namespace
} // namespace corvane::test
