#pragma once

#include "Platform/InMemorySettingsStore.h"
#include "Shell/CorvaneApplication.h"
#include "Support/TestEnvironment.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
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

    QPalette original;
    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
};

} // namespace corvane::test
