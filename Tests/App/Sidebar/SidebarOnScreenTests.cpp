#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/AgentInstallHelpViews.h"
#include "Shell/CLIInstallCommandBlock.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Sidebar/BridgeProjectAddSheet.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Sidebar/HostingButton.h"
#include "SidebarTestSupport.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

namespace corvane::test {
namespace {

// The sidebar as a real X server draws it (Xvfb, see the CMake list); offscreen these skip.
class SidebarOnScreenTest : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as SidebarOnScreen)";
        original = QApplication::palette();
    }
    void TearDown() override {
        app.reset();
        QApplication::setPalette(original);
    }

    QPalette original;
    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
};

TEST_F(SidebarOnScreenTest, AtItsNarrowestAndIdealWidthsNothingReachesPastTheColumnsEdge) {
    for (const bool dark : {false, true}) {
        for (const int width : {300, 348}) {
            QApplication::setPalette(dark ? darkTestPalette() : original);
            app = std::make_unique<CorvaneApplication>(settings,
                                                       CorvaneApplication::Options{.underTestRunner = true});
            MainWindow* window = app->openMainWindow();
            BridgeRuntimeModel& runtime = window->content().runtime();
            // Long names and paths are where a row would push the column wider.
            const std::expected<RemoteProject, RemoteProjectStoreError> project =
                runtime.projectStore().projects().isEmpty()
                    ? runtime.projectStore().addProject(
                          QDir::homePath() + "/a-rather-long-folder-name/with/several/levels/of/nesting",
                          QStringLiteral("A project with a name far longer than the column"))
                    : runtime.projectStore().projects().first();
            ASSERT_TRUE(project.has_value());
            runtime.projectStore().selectProject(project->id, "test");
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            window->resize(1080, 900);
            auto* split = window->content().findChild<QSplitter*>("mainSplit");
            split->setSizes({width, 1080 - width});
            QTest::qWait(300);

            BridgeSidebarView& sidebar = window->content().sidebar();
            ASSERT_EQ(sidebar.width(), width);
            const QString name = QStringLiteral("sidebar-%1-%2.png").arg(width).arg(dark ? "dark" : "light");
            const QImage image = window->grab().toImage();
            ASSERT_TRUE(image.save(QDir::current().filePath(name)));
            const qreal ratio = image.devicePixelRatio();
            QWidget* viewport = sidebar.scrollArea()->viewport();
            const int edge = viewport->width();
            ASSERT_GT(edge, 250) << name.toStdString();

            // No row, tile or panel lies past the visible column.
            QList<QWidget*> parts;
            for (auto* button : sidebar.findChildren<HostingButton*>())
                parts << button;
            for (auto* widget : sidebar.findChildren<QWidget*>())
                if (widget->objectName().startsWith("panel.") || widget->objectName().startsWith("executor."))
                    parts << widget;
            for (QWidget* part : parts) {
                if (!part->isVisibleTo(&sidebar))
                    continue;
                const int right = part->mapTo(viewport, QPoint(part->width(), 0)).x();
                EXPECT_LE(right, edge) << name.toStdString() << " " << part->objectName().toStdString();
            }
            // And in the picture: each panel's right border is drawn inside the column, with the window
            // background beyond it.
            for (auto* panel : sidebar.findChildren<QWidget*>()) {
                if (!panel->objectName().startsWith("panel.") || !panel->isVisibleTo(&sidebar))
                    continue;
                const QPoint middle = panel->mapTo(viewport, QPoint(panel->width(), panel->height() / 3));
                if (middle.y() < 0 || middle.y() >= viewport->height())
                    continue;
                // The card's border lies inside the panel's shadow margin (14 pixels on the right).
                const QPoint border = viewport->mapTo(window, QPoint(middle.x() - 15, middle.y()));
                const QPoint beyond = viewport->mapTo(window, QPoint(edge - 2, middle.y()));
                ASSERT_LT(middle.x() - 15, edge) << name.toStdString();
                const QColor borderColour =
                    image.pixelColor(int(border.x() * ratio), int(border.y() * ratio));
                const QColor beyondColour =
                    image.pixelColor(int(beyond.x() * ratio), int(beyond.y() * ratio));
                const QColor insideColour =
                    image.pixelColor(int((border.x() - 6) * ratio), int(border.y() * ratio));
                EXPECT_GT(colourDistance(insideColour, beyondColour), 0)
                    << name.toStdString() << " " << panel->objectName().toStdString();
                EXPECT_NE(borderColour, insideColour)
                    << name.toStdString() << " " << panel->objectName().toStdString();
            }
            // The window's first /status looks the agents up in the background: let it answer before the
            // window and its runtime go.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    for (const BridgeLogEntry& entry : runtime.log().entries())
                        if (entry.kind == BridgeLogEntry::Kind::outbound)
                            return true;
                    return false;
                },
                15'000));
            app.reset();
        }
    }
}

// The sidebar alone, as the row tests build it, on a real X server.
class SidebarPopupsOnScreenTest : public SidebarTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as SidebarOnScreen)";
        SidebarTest::SetUp();
        original = QApplication::palette();
    }
    void TearDown() override {
        SidebarTest::TearDown();
        QApplication::setPalette(original);
    }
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
        QApplication::setPalette(dark ? darkTestPalette() : original);
        openSidebar();
        click(find<QAbstractButton>("addProjectRow"));
        BridgeProjectAddSheet* sheet = view->projectAddSheet();
        ASSERT_TRUE(sheet && sheet->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        auto* path = sheet->findChild<QLineEdit*>("projectAddPath");
        QTest::keyClicks(path, QDir::homePath() + "/Projects/clients/northwind/mobile-app");
        sheet->setMessages(QStringLiteral("This folder cannot be added because the command cannot carry a "
                                          "path that holds a line break or a vertical bar."),
                           std::nullopt);
        QTest::qWait(50);
        sheet->grab().save(QStringLiteral("project-add-sheet-%1.png").arg(dark ? "dark" : "light"));
        EXPECT_EQ(sheet->width(), 460);
        EXPECT_GE(path->width(), 300);
        auto* error = sheet->findChild<QLabel*>("projectAddError");
        ASSERT_TRUE(error && error->isVisible());
        EXPECT_GE(error->height(), error->heightForWidth(error->width()));
        EXPECT_LE(error->mapTo(sheet, QPoint(0, error->height())).y(), sheet->height());
        sheet->close();
        view.reset();
    }
}

// The install help opens below its row, or above it when the screen has no room below, and a run that
// adds its outcome keeps the grown popover on the screen.
TEST_F(SidebarPopupsOnScreenTest, TheInstallHelpStaysOnTheScreenAtItsBottomEdgeAndAsItGrows) {
    openSidebar(348, 700);
    view->setWindowFlag(Qt::FramelessWindowHint);
    view->show();
    auto* info = find<QToolButton>("executorInfo.codex");
    ASSERT_TRUE(info);
    for (QWidget* ancestor = info->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
            scroll->ensureWidgetVisible(info, 0, 0);
            break;
        }
    settle();
    const QRect area = view->screen()->availableGeometry();
    const QPoint corner = info->mapTo(view.get(), QPoint(info->width(), info->height()));
    view->move(area.right() - 4 - corner.x(), area.bottom() - 4 - corner.y());
    QTest::qWait(50);
    QTest::mouseClick(info, Qt::LeftButton);
    QWidget* popover = shownTopLevel("installHint");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    const QRect row(info->parentWidget()->mapToGlobal(QPoint(0, 0)), info->parentWidget()->size());
    EXPECT_TRUE(area.contains(popover->frameGeometry()));
    EXPECT_LE(popover->frameGeometry().bottom(), row.top()) << "above its row";

    auto* help = popover->findChild<AgentInstallHelpView*>();
    ASSERT_NE(help, nullptr);
    CLIInstallCommandBlock* verify = nullptr;
    for (CLIInstallCommandBlock* block : help->blocks())
        if (block->command() == QLatin1String("codex --version"))
            verify = block;
    ASSERT_NE(verify, nullptr);
    const int before = popover->height();
    QSignalSpy finished(verify, &CLIInstallCommandBlock::finished);
    QTest::mouseClick(verify->findChild<QToolButton*>("installRun"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(30'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->height() > before; }, 5000));
    QTest::qWait(50);
    popover->screen()->grabWindow(0).save(QStringLiteral("install-help-corner.png"));
    EXPECT_TRUE(area.contains(popover->frameGeometry()))
        << popover->frameGeometry().y() << "+" << popover->frameGeometry().height();
    popover->close();
}

} // namespace
} // namespace corvane::test
