/*
 * Shows the sidebar and its popups on a real display and measures what the offscreen platform
 * cannot show faithfully: window placement, wrapped text, a section's animation and its focus
 * ring. Most tests here run once in the light and once in the dark palette. Such a pass sets the
 * application's palette, opens the sidebar, waits for the layout to settle, measures, and drops
 * the view so the next pass builds a new one. Pictures are saved under relative names, so they
 * land in the working directory. The fixture puts the palette back at the end, because it is
 * shared by the whole application.
 */
#include "Kit/CorvaneCollapsibleSection.h"
#include "Kit/CorvaneTheme.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Sidebar/AgentInstallHelpViews.h"
#include "Sidebar/BridgeProjectAddSheet.h"
#include "Sidebar/CLIInstallCommandBlock.h"
#include "Sidebar/SidebarSettings.h"
#include "SidebarTestSupport.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/OnScreenLook.h"
#include "Support/SteppedAnimationClock.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"
#include "Vocabulary/VocabularySettings.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

// The sidebar alone, as the row tests build it, on a real X server.
class SidebarPopupsOnScreenTest : public SidebarTest {
protected:
    void SetUp() override {
        // GoogleTest skips the test body but still calls TearDown after a skip in SetUp, so the
        // base class's TearDown has to cope with a set-up that never ran.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as SidebarOnScreen)";
        SidebarTest::SetUp();
        original = QApplication::palette();
    }
    void TearDown() override {
        SidebarTest::TearDown();
        // Comes after the base class's teardown, so the palette changes back when that is done.
        QApplication::setPalette(original);
    }
    // Searches the application's top-level windows, since a popover is a window of its own. The
    // visibility test passes over hidden windows that have the same name.
    static QWidget* shownTopLevel(const char* name) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String(name) && widget->isVisible())
                return widget;
        return nullptr;
    }

    QPalette original;
};

// The sheet keeps its 460-pixel width, so a long folder path shows far more than its end, and a message
// grows it without cutting a line.
TEST_F(SidebarPopupsOnScreenTest, TheProjectAddSheetKeepsItsWidthAndShowsItsMessagesWhole) {
    for (const bool dark : {false, true}) {
        // Set before the sidebar opens, so that its widgets are built with this palette.
        QApplication::setPalette(dark ? darkTestPalette() : original);
        openSidebar();
        click(find<QAbstractButton>("addProjectRow"));
        BridgeProjectAddSheet* sheet = view->projectAddSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        // Sizes mean little until the window system has really shown the window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, otherProcessWait));
        auto* path = sheet->findChild<QLineEdit*>("projectAddPath");
        QTest::keyClicks(path, QDir::homePath() + "/Projects/clients/northwind/mobile-app");
        // Set directly, without a submit, to get a message too long for one line of the sheet.
        sheet->setMessages(QStringLiteral("This folder cannot be added because the command cannot carry a "
                                          "path that holds a line break or a vertical bar."),
                           std::nullopt);
        ASSERT_TRUE(waitForLaidOut(sheet));
        sheet->grab().save(QStringLiteral("project-add-sheet-%1.png").arg(dark ? "dark" : "light"));
        EXPECT_EQ(sheet->width(), 460);
        EXPECT_GE(path->width(), 300);
        auto* error = sheet->findChild<QLabel*>("projectAddError");
        ASSERT_TRUE(error && error->isVisible());
        // heightForWidth gives the height the wrapped text needs at the label's present width; a
        // smaller label would cut off a line.
        EXPECT_GE(error->height(), error->heightForWidth(error->width()));
        // Maps the label's lower edge into the sheet: the sheet must have grown with the message,
        // not let it run out at the bottom.
        EXPECT_LE(error->mapTo(sheet, QPoint(0, error->height())).y(), sheet->height());
        sheet->close();
        // find and openSidebar work on this view, so the light one must be gone before the dark
        // one is made.
        view.reset();
    }
}

// Why the bridge stopped shows whole under its state, inside the column, in both palettes.
TEST_F(SidebarPopupsOnScreenTest, TheBridgeErrorShowsWholeUnderTheBridgeState) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    // Points the bridge at the fake server, and so has to be set before startBridge makes its
    // first request.
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    // A 401 answer to getUpdates is what makes the bridge stop and give its reason.
    server.refuse({"getUpdates", {}, -1}, FakeBotReply::telegramError(401, "Unauthorized"));
    (void)VocabularySettings::telegramBotToken.write(settings, server.token());
    (void)VocabularySettings::telegramChatID.write(settings, "42");
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        openSidebar();
        runtime->windowFront().startBridge();
        // Looks the label up anew at each call, because a redraw of the sidebar may replace it; a
        // kept pointer could dangle. Hidden labels of the same name are passed over.
        const auto shownError = [&]() -> QLabel* {
            for (auto* label : view->findChildren<QLabel*>("contextBridgeError"))
                if (label->isVisible() && label->text().startsWith("Telegram refused the bot token"))
                    return label;
            return nullptr;
        };
        // Stopped, and the sidebar drawn anew for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->isRunning() && shownError(); }, otherProcessWait));
        ASSERT_TRUE(waitForLaidOut(view.get()));
        // Waiting for the layout runs the event loop, in which the sidebar may be redrawn, so the
        // label is awaited once more before its pointer is taken.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownError() != nullptr; }, otherProcessWait));
        QLabel* error = shownError();
        view->grab().save(QStringLiteral("sidebar-bridge-error-%1.png").arg(dark ? "dark" : "light"));
        EXPECT_TRUE(error->text().startsWith("Telegram refused the bot token"))
            << error->text().toStdString();
        EXPECT_GE(error->height(), error->heightForWidth(error->width()));
        // Checks the right edge: the message has to wrap inside the column and not widen past it.
        EXPECT_LE(error->mapTo(view.get(), QPoint(error->width(), 0)).x(), view->width());
        view.reset();
    }
}

// The install help opens below its row, or above it when the screen has no room below, and a run that
// adds its outcome keeps the grown popover on the screen.
TEST_F(SidebarPopupsOnScreenTest, TheInstallHelpStaysOnTheScreenAtItsBottomEdgeAndAsItGrows) {
    openSidebar(348, 700);
    // Without a frame, the position given to move() is also that of the contents, so the
    // arithmetic below places the button exactly.
    view->setWindowFlag(Qt::FramelessWindowHint);
    // Changing a window flag hides the widget, so it has to be shown again.
    view->show();
    auto* info = find<QToolButton>("executorInfo.codex");
    ASSERT_TRUE(info);
    for (QWidget* ancestor = info->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
            // The button may lie outside the visible part of its scroll area, where it could be
            // neither clicked nor used to place the window.
            scroll->ensureWidgetVisible(info, 0, 0);
            break;
        }
    settle();
    const QRect area = view->screen()->availableGeometry();
    const QPoint corner = info->mapTo(view.get(), QPoint(info->width(), info->height()));
    // Puts the button's lower right corner 4 pixels from that of the usable screen. If the area
    // ends at (1279, 799) and the corner is at (330, 500) in the view, the view moves to (945,
    // 295) and the corner lands at (1275, 795). That leaves no room for the popover below.
    view->move(area.right() - 4 - corner.x(), area.bottom() - 4 - corner.y());
    ASSERT_TRUE(waitForLaidOut(info));
    QTest::mouseClick(info, Qt::LeftButton);
    QWidget* popover = shownTopLevel("installHint");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover, otherProcessWait));
    // Taken in screen coordinates, like the popover's frame, so that the two can be compared.
    const QRect row(info->parentWidget()->mapToGlobal(QPoint(0, 0)), info->parentWidget()->size());
    EXPECT_TRUE(area.contains(popover->frameGeometry()));
    EXPECT_LE(popover->frameGeometry().bottom(), row.top()) << "above its row";

    auto* help = popover->findChild<AgentInstallHelpView*>();
    ASSERT_NE(help, nullptr);
    // Picked by its command and not by its position, so a change in the order of the steps does
    // not run the install here.
    CLIInstallCommandBlock* verify = nullptr;
    for (CLIInstallCommandBlock* block : help->blocks())
        if (block->command() == QLatin1String("~/.local/bin/codex --version"))
            verify = block;
    ASSERT_NE(verify, nullptr);
    // Read before the click, as the outcome line makes the popover taller.
    const int before = popover->height();
    QSignalSpy finished(verify, &CLIInstallCommandBlock::finished);
    QTest::mouseClick(verify->findChild<QToolButton*>("installRun"), Qt::LeftButton);
    // Success or failure makes no difference here: either way the outcome adds text, so codex need
    // not be installed.
    ASSERT_TRUE(finished.wait(30'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->height() > before; }, otherProcessWait));
    ASSERT_TRUE(waitForLaidOut(popover));
    // Grabs the whole screen and not just the popover, so the picture shows where it stands.
    popover->screen()->grabWindow(0).save(QStringLiteral("install-help-corner.png"));
    EXPECT_TRUE(area.contains(popover->frameGeometry()))
        << popover->frameGeometry().y() << "+" << popover->frameGeometry().height();
    popover->close();
}

// The providers section halfway through its spring, faded and slid up under its header with the chevron
// half turned, at rest shut, and halfway open again, in both palettes: pictures kept in the build folder
// to look at.
TEST_F(SidebarPopupsOnScreenTest, ASectionIsDrawnFadingAndSlidingMidSpringAndShutAtRest) {
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        // The clicks below shut and reopen the section, so the setting is written on each pass to
        // start it open.
        ASSERT_TRUE(SidebarSettings::providersExpanded.write(settings, true));
        openSidebar(348, 1100);
        auto* section = find<CorvaneCollapsibleSection>("section.providersExpanded");
        ASSERT_TRUE(section);
        settle();
        ASSERT_TRUE(waitForLaidOut(view.get()));
        view->grab().save(QStringLiteral("sidebar-section-open-%1.png").arg(look));
        // On a stepped clock: on a busy machine the real one can pass the whole spring between two looks.
        SteppedAnimationClock clock;
        QTest::mouseClick(section->headerButton(), Qt::LeftButton);
        // Expansion runs from 1 when open to 0 when shut. Small steps stop the spring just past
        // the middle, and the limit of 100 keeps a section that never moves from looping for ever;
        // the assertion after the loop then reports it.
        for (int step = 0; step < 100 && section->expansion() >= 0.55; ++step)
            clock.step(10);
        ASSERT_LT(section->expansion(), 0.55);
        ASSERT_TRUE(section->isAnimating());
        view->grab().save(QStringLiteral("sidebar-section-moving-%1.png").arg(look));
        for (int step = 0; step < 300 && section->isAnimating(); ++step)
            clock.step(10);
        ASSERT_FALSE(section->isAnimating());
        view->grab().save(QStringLiteral("sidebar-section-shut-%1.png").arg(look));
        // isVisibleTo asks whether the content itself is hidden inside the section, whatever the
        // state of the window. At rest it must really be hidden, not merely squeezed to no height.
        EXPECT_FALSE(section->content()->isVisibleTo(section));
        QTest::mouseClick(section->headerButton(), Qt::LeftButton);
        // The same walk the other way, from 0 up past 0.45.
        for (int step = 0; step < 100 && section->expansion() <= 0.45; ++step)
            clock.step(10);
        ASSERT_GT(section->expansion(), 0.45);
        ASSERT_TRUE(section->isAnimating());
        view->grab().save(QStringLiteral("sidebar-section-opening-%1.png").arg(look));
        // Dropped while the section is still moving, and before the stepped clock, which lives
        // until the end of this pass.
        view.reset();
    }
}

// A section's header with the keyboard: its focus ring runs around the eyebrow and the title, clear of
// their letters, in both palettes; the text stands where it stood before the ring had room.
TEST_F(SidebarPopupsOnScreenTest, ASectionHeadersFocusRingRunsClearOfItsText) {
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QApplication::setPalette(dark ? darkTestPalette() : original);
        openSidebar();
        auto* section = find<CorvaneCollapsibleSection>("section.projectsExpanded");
        ASSERT_TRUE(section);
        QAbstractButton* header = section->headerButton();
        // A widget has keyboard focus only while its window is active, so the window comes first.
        view->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view->window(), otherProcessWait));
        // The Tab reason makes this focus count as coming from the keyboard, which is the case the
        // ring is for.
        header->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return header->hasFocus(); }, otherProcessWait));
        settle();
        const QImage image = header->grab().toImage();
        ASSERT_TRUE(image.save(QStringLiteral("sidebar-section-focus-%1.png").arg(look)));
        view->window()->grab().save(QStringLiteral("sidebar-section-focus-whole-%1.png").arg(look));
        const QColor ring = CorvaneTheme::color(CorvaneTheme::Colour::accent, dark);
        // The picture has device pixels and the widgets use logical ones. At a ratio of 2, the
        // point (10, 5) in the header is read from the picture at (20, 10).
        const qreal scale = image.devicePixelRatio();
        for (const char* name : {"eyebrow", "title"}) {
            const auto* label = header->findChild<QLabel*>(QLatin1String(name));
            ASSERT_TRUE(label) << name;
            // Where the letters are drawn, with a pixel's breath around them.
            QRect letters = label->fontMetrics().boundingRect(label->text());
            // boundingRect places the text around its baseline, with a negative top, so the
            // rectangle is moved to where the label's contents begin in the header.
            letters.moveTopLeft(label->mapTo(header, label->contentsRect().topLeft()));
            letters.adjust(-1, -1, 1, 1);
            // Keeps the letters 3 pixels or more from each edge of the header, the strip left for
            // the ring. It also means that the pixels read below lie within the picture.
            EXPECT_TRUE(header->rect().adjusted(3, 3, -3, -3).contains(letters))
                << look.toStdString() << " " << name << " at " << letters.x() << "," << letters.y();
            // Counts the pixels among the letters whose colour is close to the ring's. A distance
            // below 40 rather than an exact match also catches softened edges of the line.
            int crossed = 0;
            for (int y = letters.top(); y <= letters.bottom(); ++y)
                for (int x = letters.left(); x <= letters.right(); ++x)
                    crossed += colourDistance(image.pixelColor(QPoint(x, y) * scale), ring) < 40;
            EXPECT_EQ(crossed, 0) << look.toStdString() << ": the ring crosses the " << name;
        }
        // The eyebrow stands where it did, 18 pixels inside the panel, the ring's gutter inside the padding.
        const auto* eyebrow = header->findChild<QLabel*>(QStringLiteral("eyebrow"));
        QWidget* panel = find<QWidget>("panel.projectsExpanded");
        ASSERT_TRUE(panel);
        const QPoint inPanel = eyebrow->mapTo(panel, QPoint(0, 0));
        const QPoint panelInner = section->mapTo(panel, QPoint(0, 0));
        // The difference is the eyebrow's offset within the section, and it must equal the gutter
        // both ways. With a gutter of 4, for example, a section at (14, 14) in the panel puts the
        // eyebrow at (18, 18).
        EXPECT_EQ(inPanel - panelInner, QPoint(CorvaneCollapsibleSection::focusRingGutter,
                                               CorvaneCollapsibleSection::focusRingGutter));
        view.reset();
    }
}

} // namespace
} // namespace corvane::test
