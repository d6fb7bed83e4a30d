/*
 * Builds a sidebar over a runtime and a CLI model that share one in-memory settings store, and
 * records the commands and actions it sends out. Clicks scroll first and run events afterwards, so
 * a test can read the recorded lists straight after.
 */
#include "SidebarTestSupport.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QTest>

namespace corvane::test {

void SidebarTest::SetUp() {
    runtime = std::make_unique<BridgeRuntimeModel>(settings);
    codex = std::make_unique<CodexCLIStatusModel>(&settings);
}

void SidebarTest::TearDown() {
    // The view was built from the runtime's window front, so it goes before the runtime does.
    view.reset();
    runtime.reset();
}

BridgeSidebarView& SidebarTest::openSidebar(int width, int height) {
    // Without this, the new view would be constructed while the old one still existed on the same
    // models.
    view.reset();
    view = std::make_unique<BridgeSidebarView>(
        runtime->windowFront(), *codex, settings,
        BridgeSidebarView::Actions{.onCommand = [this](const QString& text) { commands << text; },
                                   .onAction = [this](const QString& id) { actions << id; }});
    view->resize(width, height);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), otherProcessWait));
    return *view;
}

void SidebarTest::click(QWidget* widget) {
    EXPECT_TRUE(widget);
    if (!widget)
        return;
    scrollIntoView(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
}

void SidebarTest::scrollIntoView(QWidget* widget) {
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
            scroll->ensureWidgetVisible(widget, 0, 0);
            break;
        }
    QCoreApplication::processEvents();
}

void SidebarTest::settle() {
    // Handling one event can post another, so a single pass might leave a redraw pending.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
}

} // namespace corvane::test
