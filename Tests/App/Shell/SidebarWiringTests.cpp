/*
 * Clicks through the sidebar of a shown main window and checks what each click sets off behind it.
 * The test builds a whole application over in-memory settings, waits for the runtime's first
 * /status, then clicks a command row and an action row. What reached the runtime is read from its
 * own log, while the content view's active token and a signal spy show the answer on the window's
 * side.
 */
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

namespace corvane::test {
namespace {

class SidebarWiringTest : public IsolatedTest {
protected:
    // A fixture member, so it outlives the application that the test body builds on it.
    InMemorySettingsStore settings;
};

// In the real window a row's command reaches the runtime as typed input, and an action id as a tapped
// button whose answer shows in the conversation.
TEST_F(SidebarWiringTest, TheWindowsSidebarHandsCommandsAndActionsToItsRuntime) {
    CorvaneApplication app(settings, CorvaneApplication::Options{.underTestRunner = true});
    MainWindow* window = app.openMainWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
    ContentView& content = window->content();
    BridgeRuntimeModel& runtime = content.runtime();
    // Walks the log afresh on each call, so it can serve as a polled condition while entries are
    // still arriving.
    auto inbound = [&] {
        QStringList texts;
        for (const BridgeLogEntry& entry : runtime.log().entries())
            if (entry.kind == BridgeLogEntry::Kind::inbound)
                texts << entry.text;
        return texts;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbound().contains("/status"); }, otherProcessWait));

    auto* help = content.sidebar().findChild<QAbstractButton*>("command:/help");
    ASSERT_TRUE(help);
    // A click at the row's centre needs the row inside the scrolled area.
    content.sidebar().scrollArea()->ensureWidgetVisible(help, 0, 0);
    QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return inbound().contains("/help"); }, otherProcessWait))
        << inbound().join(", ").toStdString();
    EXPECT_EQ(content.activeBridgeCommandToken(), "/help");

    // The spy has to listen before the click, or an event emitted during the click itself would
    // not be counted.
    QSignalSpy events(&runtime, &BridgeRuntimeModel::surfaceEventEmitted);
    auto* addProvider = content.sidebar().findChild<QAbstractButton*>("addProviderRow");
    content.sidebar().scrollArea()->ensureWidgetVisible(addProvider, 0, 0);
    QTest::mouseClick(addProvider, Qt::LeftButton, {}, addProvider->rect().center());
    EXPECT_EQ(content.activeBridgeCommandToken(), "/custom_provider");
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() > 0; }, otherProcessWait));
    // The first /status looks the agents up in the background: let it answer before the runtime goes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const BridgeLogEntry& entry : runtime.log().entries())
                if (entry.kind == BridgeLogEntry::Kind::outbound && entry.text.contains("agent:"))
                    return true;
            return false;
        },
        otherProcessWait));
}

} // namespace
} // namespace corvane::test
