/*
 * Opens the sidebar on a test runtime, drives it with synthesized clicks and keys, and checks what
 * its pickers, popovers and questions do to focus, scrolling and stored projects. The fixture
 * supplies the shared state: the runtime, the view, and the actions the sidebar sends out.
 * Projects go into the store before the sidebar is opened, so its rows are there from the start.
 * Checks on geometry or pixels come after a settle, and a handler for a modal question is
 * registered before the click that brings the question up.
 */
#include "Kit/CorvaneTheme.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Sidebar/AgentInstallHelpViews.h"
#include "Sidebar/BridgeProfilePickerPopover.h"
#include "Sidebar/CLIInstallCommandBlock.h"
#include "Sidebar/SidebarContextSection.h"
#include "SidebarTestSupport.h"
#include "Support/ModalQuestions.h"
#include "Support/OnScreenLook.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace corvane::test {
namespace {

using SidebarPopoverTest = SidebarTest;

TEST_F(SidebarPopoverTest, ChoosingAWorkProfileKeepsTheColumnWhereItWasScrolled) {
    // Twelve projects in a window 360 high make the column overflow by more than the 200 asserted
    // below; with nothing to scroll, the position check would prove nothing.
    for (int index = 0; index < 12; ++index) {
        const QString folder = QDir::homePath() + QStringLiteral("/project-%1").arg(index);
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(runtime->projectStore().addProject(folder, QStringLiteral("Project %1").arg(index)));
    }
    openSidebar(348, 360);
    // Qt reports keyboard focus only within the active window, so the hasFocus() wait below
    // depends on this.
    QApplication::setActiveWindow(view.get());
    QScrollBar* column = find<QScrollArea>(QStringLiteral("sidebarScroll"))->verticalScrollBar();
    ASSERT_GT(column->maximum(), 200);

    // The runtime starts on "default", so "reviewer" comes first: each pass then changes the
    // selection, and the wait sees a real change.
    for (const QString& profile : {QStringLiteral("reviewer"), QStringLiteral("default")}) {
        click(find<QAbstractButton>(QStringLiteral("workProfileButton")));
        // Read after the button was clicked, so any scrolling done to reach the button is not
        // counted as movement caused by the choice.
        const int position = column->value();
        BridgeProfilePickerPopover* picker = view->contextSection()->profilePopover();
        ASSERT_TRUE(picker && picker->isVisible());
        click(picker->findChild<QAbstractButton*>(QStringLiteral("profileCard.") + profile));
        ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->selections().workProfile().id == profile; },
                                    otherProcessWait));
        // The profile button keeps the focus, and the column stays put.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return find<QAbstractButton>(QStringLiteral("workProfileButton"))->hasFocus(); },
            otherProcessWait));
        // The position is compared once the focus is back on the button, so a scroll that came
        // with the focus change would show here.
        settle();
        EXPECT_EQ(column->value(), position) << profile.toStdString();
    }
}

// On a screen too short for every profile the picker stays on it and scrolls: each card keeps its
// summary whole and can be brought into view.
TEST_F(SidebarPopoverTest, OnAShortScreenThePickerScrollsAndEveryProfileReadsWhole) {
    openSidebar(348, 600);
    click(find<QAbstractButton>(QStringLiteral("workProfileButton")));
    BridgeProfilePickerPopover* picker = view->contextSection()->profilePopover();
    ASSERT_TRUE(picker && picker->isVisible());
    settle();
    const QRect area = picker->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(picker->frameGeometry())) << picker->frameGeometry().height();
    const QList<QAbstractButton*> cards = picker->findChildren<QAbstractButton*>();
    ASSERT_GE(cards.size(), 7);
    // The card's rectangle is taken in the picker's coordinates and must fit whole: in a picker
    // 400 high, a card 80 high at y 350 ends at 430 and does not count as in view.
    const auto inView = [&](QWidget* card) {
        return picker->rect().contains(QRect(card->mapTo(picker, QPoint(0, 0)), card->size()));
    };
    // Tab walks down the cards and brings each into view.
    cards.first()->setFocus(Qt::TabFocusReason);
    // The first card already has the focus, so seven cards take six Tabs. The loop expects the Tab
    // order to match the order findChildren returns.
    for (QAbstractButton* card : cards.mid(1)) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        EXPECT_TRUE(card->hasFocus() && inView(card)) << card->objectName().toStdString();
    }
    for (QAbstractButton* card : cards) {
        SCOPED_TRACE(card->objectName().toStdString());
        auto* summary = card->findChild<QLabel*>(QStringLiteral("summary"));
        ASSERT_TRUE(summary);
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // label 40 high whose text needs 54 would fail as cut.
        EXPECT_GE(summary->height(), summary->heightForWidth(summary->width())) << "cut";
        // The Tab walk ended at the last card, so the upper ones may have to be scrolled back.
        scrollIntoView(card);
        EXPECT_TRUE(inView(card));
    }
}

// The column's own Tab stop, where the arrow keys scroll it, is reached from its first control with
// Shift+Tab and shows that it has the keys: an outline round the column at 3:1 on the window's ground,
// light and dark.
TEST_F(SidebarPopoverTest, TheColumnsTabStopShowsItHasTheKeys) {
    const QPalette light = QApplication::palette();
    // The palette belongs to the whole application, and a failed ASSERT returns early; the guard
    // puts the light one back on either way.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QApplication::setPalette(dark ? darkTestPalette() : light);
        openSidebar(348, 600);
        QApplication::setActiveWindow(view.get());
        auto* column = find<QScrollArea>(QStringLiteral("sidebarScroll"));
        ASSERT_TRUE(column);
        // From the column, Tab leads to the first control, which gives the "before" picture;
        // Shift+Tab then returns for "after". The two are taken of the same view with just the
        // focus moved.
        column->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), column);
        settle();
        const QImage before = view->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), column) << "Shift+Tab from the first control";
        settle();
        const QImage after = view->grab().toImage();
        after.save(QStringLiteral("sidebar-column-stop-%1.png").arg(dark ? "dark" : "light"));
        EXPECT_NE(after, before) << "the stop changed no pixel";
        // Along the column's left edge, where its content leaves the window's ground.
        const qreal ratio = after.devicePixelRatio();
        // Widget coordinates are logical while the grabbed image is in device pixels, hence the
        // multiplication below: at a ratio of 2, x = 3 reads pixel 6.
        const QPoint edge = column->mapTo(view.get(), QPoint(0, column->height() / 2));
        double strongest = 1;
        // The strongest contrast over four logical pixels counts, so the outline need not sit on
        // the very first one. The search starts at 1, the contrast of a colour with itself.
        for (int x = edge.x(); x < edge.x() + 4; ++x)
            strongest =
                std::max(strongest, CorvaneTheme::contrast(after.pixelColor(QPoint(x, edge.y()) * ratio),
                                                           before.pixelColor(QPoint(x, edge.y()) * ratio)));
        EXPECT_GE(strongest, 3.0);
        column->clearFocus();
    }
}

// A popup on a real display: offscreen there is no popup window to keep open.
class SidebarPopoverOnScreenTest : public SidebarTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from here, so neither the base set-up nor the test body runs;
        // GoogleTest still calls TearDown.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as SidebarOnScreen)";
        SidebarTest::SetUp();
    }
};

TEST_F(SidebarPopoverOnScreenTest, EachInstallMethodShowsItsStepsInsideTheOpenPopover) {
    openSidebar(348, 900);
    QApplication::setActiveWindow(view.get());
    struct Case {
        const char* agent;
        QStringList methods;
    };
    // Codex has one way to install here, and no picker.
    for (const Case& each : {Case{"claude", {"Native", "npm"}}}) {
        QToolButton* info = find<QToolButton>(QStringLiteral("executorInfo.") + each.agent);
        ASSERT_TRUE(info && info->isVisible()) << each.agent;
        click(info);
        auto* popover = qobject_cast<QFrame*>(QApplication::activePopupWidget());
        ASSERT_TRUE(popover) << each.agent;
        ASSERT_EQ(popover->objectName(), "installHint");
        auto* help = popover->findChild<AgentInstallHelpView*>();
        ASSERT_TRUE(help);
        for (const QString& method : each.methods) {
            auto* segment = popover->findChild<QPushButton*>(QStringLiteral("method.") + method);
            ASSERT_TRUE(segment) << method.toStdString();
            // Inside the popup: the click lands on the method button as drawn there.
            QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
            settle();
            // A popup closes on a click outside it, so finding the same popup still active shows
            // that the click was taken inside.
            ASSERT_EQ(QApplication::activePopupWidget(), popover) << method.toStdString() << " closed it";
            EXPECT_EQ(help->selectedMethod(), method);
            // The steps shown are the method's, each whole inside the popover.
            const QList<CLIInstallCommandBlock*> blocks = help->blocks();
            // With no blocks the loop below would pass without checking a thing.
            ASSERT_FALSE(blocks.isEmpty());
            for (const CLIInstallCommandBlock* block : blocks) {
                const QRect inPopover(block->mapTo(popover, QPoint(0, 0)), block->size());
                EXPECT_TRUE(popover->rect().contains(inPopover)) << method.toStdString();
            }
        }
        // An open popup takes the mouse input, so it has to go before another agent's button can
        // be clicked.
        popover->close();
        settle();
    }
}

TEST_F(SidebarPopoverTest, ReturnKeepsTheProjectAndAProjectRemovedWhileAskingIsNotRemovedAgain) {
    const auto project = runtime->projectStore().addProject(QDir::homePath(), QStringLiteral("Home"));
    ASSERT_TRUE(project.has_value());
    openSidebar();
    // Looked up afresh for each click, since a rebuilt row brings a new button and a kept pointer
    // could dangle.
    const auto deleteButton = [&] {
        return find("project:" + project->idString())
            ->findChild<QToolButton*>(QStringLiteral("projectDeleteButton"));
    };
    QString focused;
    whenDialogIsUp(view.get(), [&focused](QDialog& sheet) {
        // If no button is the default, the name stays empty and the check after the click fails.
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            if (button->isDefault())
                focused = button->objectName();
        // The key goes to the sheet itself, where QDialog answers Return by clicking its default
        // button.
        QTest::keyClick(&sheet, Qt::Key_Return);
    });
    click(deleteButton());
    EXPECT_EQ(focused, "cancelButton");
    EXPECT_TRUE(actions.isEmpty());

    // Removed elsewhere while the question is open, the rows rebuilt beneath it: confirming sends nothing.
    whenDialogIsUp(view.get(), [&](QDialog& sheet) {
        // Home is the only project added, so removing it brings up the empty state. Waiting for
        // that proves the rows are gone before the answer is given.
        runtime->projectStore().removeProject(project->id);
        (void)QTest::qWaitFor([&] { return view->findChild<QWidget*>(QStringLiteral("projectsEmpty")); },
                              otherProcessWait);
        sheet.findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
    });
    click(deleteButton());
    EXPECT_TRUE(actions.isEmpty());
}

} // namespace
} // namespace corvane::test
