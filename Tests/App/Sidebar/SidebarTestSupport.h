#pragma once

#include "Codex/CodexCLIStatusModel.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Sidebar/BridgeSidebarView.h"
#include "Support/TestEnvironment.h"

#include <QAbstractButton>
#include <QStringList>
#include <memory>

namespace corvane::test {

// A sidebar over a real runtime, as the window builds it, recording what leaves it.
class SidebarTest : public IsolatedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds (or builds anew, as after a restart) the sidebar and shows it.
    BridgeSidebarView& openSidebar(int width = 348, int height = 900);
    template <typename T = QWidget> T* find(const QString& objectName) const {
        return view ? view->findChild<T*>(objectName) : nullptr;
    }
    // Clicks a control as a user would, then lets deferred redraws run.
    static void click(QWidget* widget);
    // Scrolls the column until `widget` is drawn, where a click can land on it.
    static void scrollIntoView(QWidget* widget);
    static void settle();

    InMemorySettingsStore settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
    std::unique_ptr<CodexCLIStatusModel> codex;
    std::unique_ptr<BridgeSidebarView> view;
    QStringList commands;
    QStringList actions;
};

} // namespace corvane::test
