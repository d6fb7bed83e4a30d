/*
 * Checks the building blocks of a surface event: the texts of its kinds and origins, the cancel
 * row of a keyboard, the identity of a button, and equality. Kinds and origins are written as text
 * and parsed back, and a text that is not known gives nullopt. Identity and equality are separate
 * notions, since two buttons can share an identity and still differ.
 */
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"

#include <gtest/gtest.h>

using namespace corvane;
using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

TEST(SurfaceEvent, KindAndOriginTexts) {
    // The position in this list is cast to the enum, so command must be 0 and generic 12. A kind
    // inserted into the enum needs its text at the same place here; the origins below work the
    // same way.
    const QStringList kinds = {"command",
                               "promptSubmitted",
                               "slashCommandSubmitted",
                               "assistantMessage",
                               "finalResponse",
                               "streamingResponse",
                               "workInfo",
                               "statusUpdate",
                               "usageSummary",
                               "userActionRequired",
                               "error",
                               "usageLimit",
                               "generic"};
    for (int i = 0; i < kinds.size(); ++i) {
        EXPECT_EQ(parseBridgeSurfaceEventKind(kinds[i]), Kind(i));
        EXPECT_EQ(toString(Kind(i)), kinds[i]);
    }
    // Parsing minds letter case, and replace is a presentation, not a kind.
    for (const char* raw : {"UsageSummary", "usagesummary", "", "replace"})
        EXPECT_EQ(parseBridgeSurfaceEventKind(raw), std::nullopt) << raw;

    const QStringList origins = {"app", "telegram", "discord", "automation", "script", "provider"};
    for (int i = 0; i < origins.size(); ++i) {
        EXPECT_EQ(parseBridgeSurfaceEventOrigin(origins[i]), Origin(i));
        EXPECT_EQ(toString(Origin(i)), origins[i]);
    }
    EXPECT_EQ(parseBridgeSurfaceEventOrigin("App"), std::nullopt);
}

TEST(SurfaceEvent, CancelRowIsAppendedLast) {
    // Without other rows, the cancel button still gets a row, which is then the only one.
    const auto single = appendCancelButtonRow({}, "ui:cancel", "Close");
    ASSERT_EQ(single.size(), 1);
    ASSERT_EQ(single[0].size(), 1);
    EXPECT_EQ(single[0][0],
              (BridgeSurfaceButton{"Close", "ui:cancel", BridgeSurfaceButton::Role::cancel, {}}));
    // Role, action id and title joined by colons. The action id ui:cancel has a colon of its own,
    // so the parts cannot be told apart by splitting.
    EXPECT_EQ(single[0][0].identity(), "cancel:ui:cancel:Close");

    const BridgeSurfaceButtonRows rows = {{{"A", "a"}}, {{"B", "b"}, {"C", "c"}}};
    const auto three = appendCancelButtonRow(rows, "execution:cancel", "Cancel");
    ASSERT_EQ(three.size(), 3);
    // The given rows stay as they were and in order; the cancel button is not added to the last of
    // them but gets a new row at index 2.
    EXPECT_EQ(three.mid(0, 2), rows);
    EXPECT_EQ(three[2][0].actionID, "execution:cancel");
}

TEST(SurfaceEvent, IdentityAndEquality) {
    // No role is given, and the identity shows that this means regular. Changing only the role is
    // enough to change the identity.
    const BridgeSurfaceButton regular{"Close", "x"};
    BridgeSurfaceButton cancel = regular;
    cancel.role = BridgeSurfaceButton::Role::cancel;
    EXPECT_EQ(regular.identity(), "regular:x:Close");
    EXPECT_NE(regular.identity(), cancel.identity());
    BridgeSurfaceButton localized = regular;
    localized.localizedTitle = BridgeLocalizedText{"button.close", {}, "Close"};
    EXPECT_NE(regular, localized); // same identity, different button
    EXPECT_EQ(regular.identity(), localized.identity());

    BridgeSurfaceMessage message{.text = "done", .followUpTexts = {"a", "b"}};
    BridgeSurfaceMessage exitZero = message;
    // An exit code of 0 is a value and differs from having no exit code.
    exitZero.processExitCode = 0;
    EXPECT_NE(message, exitZero);
    BridgeSurfaceMessage swapped = message;
    swapped.followUpTexts = {"b", "a"};
    EXPECT_NE(message, swapped);

    BridgeSurfaceEvent event{
        QUuid::createUuid(), Origin::provider, Kind::statusUpdate,
        Kind::workInfo,      message,          BridgeSurfaceEvent::Presentation::replace("status-update"),
        std::nullopt};
    BridgeSurfaceEvent copy = event;
    EXPECT_EQ(event, copy);
    // The id takes part in equality, so events with the same content but different ids are not
    // equal.
    copy.id = QUuid::createUuid();
    EXPECT_NE(event, copy);
    EXPECT_NE(BridgeSurfaceEvent::Presentation::replace("a"), BridgeSurfaceEvent::Presentation::replace("b"));
    EXPECT_EQ(BridgeSurfaceEvent::Presentation::append(), BridgeSurfaceEvent::Presentation{});
}
