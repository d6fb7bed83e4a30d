#pragma once

#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QTest>
#include <memory>

namespace corvane::test {

// The window as drawn by a real X server (Xvfb, see the CMake list); offscreen these skip. The palette a
// test switches to is put back, and the application goes before the settings it reads.
class WindowOnScreenFixture : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as ShellOnScreen or under its suite's name)";
        original = QApplication::palette();
    }
    void TearDown() override {
        app.reset();
        QApplication::setPalette(original);
    }

    // A window's first /status looks the agents up in the background; a runtime torn down before that
    // answer arrives is resumed after it has gone, so each window waits for it before it closes.
    static void waitForFirstAnswer(MainWindow* window) {
        EXPECT_TRUE(QTest::qWaitFor(
            [window] {
                for (const BridgeLogEntry& entry : window->content().runtime().log().entries())
                    if (entry.kind == BridgeLogEntry::Kind::outbound)
                        return true;
                return false;
            },
            otherProcessWait));
    }

    QPalette original;
    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
};

} // namespace corvane::test
