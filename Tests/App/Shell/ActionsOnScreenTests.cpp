/*
 * Shows parts of the window on screen and checks by geometry that nothing is cut off or pushed
 * outside. The tests prepare data, show a widget, wait for it, save a picture, then map child
 * rectangles into the container's coordinates and compare. The toolbar and the cleanup sheet are
 * measured once per palette, first light and then dark. The pictures have relative names, so they
 * land in the working directory, and a failed save ends the test.
 */
#include "BuildDataCleanup/BuildDataCleanupSheet.h"
#include "BuildDataCleanup/BuildDataCleanupSheetModel.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/BridgeAppScriptStatusChip.h"
#include "Shell/BridgeWindowProjectTitleView.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/WindowToolbar.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"
#include "WindowOnScreenFixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

class ActionsOnScreenTest : public WindowOnScreenFixture {};

TEST_F(ActionsOnScreenTest, TheToolbarAt1080KeepsItsTitleNarrowAndEveryItemWhole) {
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        // Built after the palette is set, so that the window is created under the colours of this
        // pass.
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        MainWindow* window = app->openMainWindow();
        const QString folder = env.root() + "/projects/A project with a rather long name for the toolbar/" +
                               "and/a/path/that/goes/on/for/a/good/while/until/it/needs/shortening";
        // The long path and the long title below both ask for far more room than the toolbar has
        // at 1080, so the limits are really put to use.
        QDir().mkpath(folder);
        RemoteProjectStore& store = window->content().runtime().projectStore();
        const auto project =
            store.addProject(folder, "A project with a rather long name for the toolbar title");
        ASSERT_TRUE(project);
        store.selectProject(project->id, "test");
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
        window->resize(1080, 600);
        // A window system may apply a resize later, so measuring straight after the call could
        // still see the old width.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1080; }, otherProcessWait))
            << window->width();
        waitForFirstAnswer(window);

        WindowToolbar& toolbar = window->content().toolbar();
        const QString name = QString("toolbar-1080-%1.png").arg(dark ? "dark" : "light");
        ASSERT_TRUE(window->grab().save(name));
        const QWidget* titles = toolbar.titleView().findChild<QWidget*>("projectTitles");
        EXPECT_LE(titles->width(), BridgeWindowProjectTitleView::maximumTitlesWidth);
        EXPECT_LE(toolbar.titleView().width(), BridgeWindowProjectTitleView::maximumWidth);
        for (const char* item :
             {"openProjectMenu", "buildDataCleanupButton", "backgroundMenuButton", "inspectorToggle"}) {
            const auto* button = toolbar.findChild<QToolButton*>(item);
            ASSERT_NE(button, nullptr) << item;
            // mapTo() adds up the offsets of all parents between button and toolbar; geometry()
            // would be relative to the direct parent only.
            const QRect inToolbar(button->mapTo(&toolbar, QPoint(0, 0)), button->size());
            EXPECT_TRUE(toolbar.rect().contains(inToolbar)) << item;
            // A button can lie inside the toolbar and still be squeezed, so its width is also held
            // against what its content asks for.
            EXPECT_GE(button->width(), button->sizeHint().width()) << item;
            // The toolbar could itself reach past the window's edge, which the check against the
            // toolbar alone would not notice.
            EXPECT_TRUE(QRect(QPoint(0, 0), window->size())
                            .contains(QRect(button->mapTo(window, QPoint(0, 0)), button->size())))
                << item;
        }
        // Ends this application before the next pass: make_unique would otherwise build the second
        // while `app` still held the first.
        app.reset();
    }
}

TEST_F(ActionsOnScreenTest, AChipPopoverShowsTitleOutputAndControlsWithinItsWidth) {
    QWidget window;
    window.resize(900, 600);
    auto* host = new QWidget(&window);
    host->setGeometry(0, 0, 900, 600);
    AppScriptChipsColumn column(host,
                                {.sendInput = [](const QString&, const QUuid&) { return true; }, .stop = {}});
    QStringList lines;
    for (int i = 1; i <= 30; ++i)
        lines << QString("step %1: compiled module_%1.o").arg(i);
    // Started 125 seconds ago, so the chip has a real elapsed time to draw, 2 minutes and 5
    // seconds, beside its long name.
    column.setExecutions({{QUuid::createUuid(), "Nightly build and deploy",
                           QDateTime::currentDateTimeUtc().addSecs(-125), lines}});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
    // value(0) gives null for an empty list, so a missing chip fails the assertion below instead
    // of reading out of range.
    BridgeAppScriptStatusChip* chip = column.chips().value(0);
    ASSERT_NE(chip, nullptr);
    EXPECT_TRUE(
        QRect(QPoint(0, 0), window.size()).contains(QRect(chip->mapTo(&window, QPoint(0, 0)), chip->size())));
    QTest::mouseClick(chip, Qt::LeftButton);
    ASSERT_TRUE(chip->popoverVisible());
    ASSERT_TRUE(waitForSteadyLook(chip->popover()));
    ASSERT_TRUE(window.grab().save("chip-window.png"));
    ASSERT_TRUE(chip->popover()->grab().save("chip-popover.png"));
    EXPECT_EQ(chip->popover()->width(), 420);
    // findChildren() goes through all levels, but geometry() is relative to the direct parent, so
    // just the popover's own children can be compared with its width.
    for (QWidget* child : chip->popover()->findChildren<QWidget*>())
        if (child->isVisible() && child->parentWidget() == chip->popover()) {
            EXPECT_LE(child->geometry().right(), chip->popover()->width())
                << child->objectName().toStdString();
        }
}

TEST_F(ActionsOnScreenTest, TheCleanupSheetWithThreeRowsKeepsEveryRowInside) {
    QList<RemoteProject> projects;
    for (const QString name : {"Storefront", "Companion App With A Long Name", "Widgets"}) {
        const QString path = env.root() + "/projects/" + name;
        QDir().mkpath(path + "/DerivedData");
        QFile file(path + "/DerivedData/payload.o");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file closes as it goes out of scope at the end of each turn, so all 120,000 bytes
        // are written before a sheet looks at the folder.
        file.write(QByteArray(120'000, 'x'));
        projects.append({QUuid::createUuid(), name, path, {}, {}});
    }
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? darkTestPalette() : original);
        BuildDataCleanupSheet sheet(projects);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, otherProcessWait));
        // The report is not expected to be there at once: the rows are looked up after it has
        // appeared and the sheet has stopped changing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.findChild<QWidget*>("reportView") != nullptr; },
                                    otherProcessWait));
        ASSERT_TRUE(waitForSteadyLook(&sheet));
        ASSERT_TRUE(sheet.grab().save(QString("cleanup-sheet-%1.png").arg(dark ? "dark" : "light")));
        const auto rows = sheet.findChildren<QWidget*>("projectRow");
        // Without this count an empty list would pass, since the loop below would check nothing.
        ASSERT_EQ(rows.size(), 3);
        for (const QWidget* row : rows) {
            const QRect inSheet(row->mapTo(&sheet, QPoint(0, 0)), row->size());
            EXPECT_TRUE(sheet.rect().contains(inSheet));
            EXPECT_TRUE(row->isVisible());
        }
    }
}

} // namespace
} // namespace corvane::test
