#include "Kit/PlainTextLabel.h"
#include "Kit/PlainToolTipDescriptions.h"

#include <QAccessible>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A screen reader is told a control's tooltip as its words, never as the markup that wraps it; a
// description the control was given itself stays.
TEST(PlainToolTipDescriptionsTest, AScreenReaderReadsATooltipsWordsNotItsMarkup) {
    PlainToolTipDescriptions descriptions;
    const auto description = [](QWidget& widget) {
        return QAccessible::queryAccessibleInterface(&widget)->text(QAccessible::Description);
    };
    QPushButton branch(QStringLiteral("main"));
    branch.setToolTip(plainTextToolTip(QStringLiteral("main <HEAD> & co")));
    EXPECT_EQ(description(branch), QStringLiteral("main <HEAD> & co"));
    branch.setToolTip(plainTextToolTip(QStringLiteral("feature")));
    EXPECT_EQ(description(branch), QStringLiteral("feature"));

    QPushButton own(QStringLiteral("own"));
    own.setAccessibleDescription(QStringLiteral("its own words"));
    own.setToolTip(plainTextToolTip(QStringLiteral("the tip")));
    EXPECT_EQ(description(own), QStringLiteral("its own words"));
}

} // namespace
} // namespace corvane::test
