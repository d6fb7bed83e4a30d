#pragma once

#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <memory>
#include <string>

namespace corvane::test {

// A window over the real runtime and one selected project, with the fake model servers its agents answer
// from.
class WindowOverRuntimeTest : public IsolatedTest {
public:
    void SetUp() override {
        // The login shell's environment is captured once per process; a capture here would carry this
        // test's HOME into every later agent run.
        env.setVariable("SHELL", "/bin/false");
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        window = app->openMainWindow();
        ASSERT_TRUE(QDir().mkpath(project));
        const auto added = runtime().projectStore().addProject(project, QStringLiteral("demo"));
        ASSERT_TRUE(added);
        runtime().projectStore().selectProject(added->id, "test");
        // A notice lives seconds: each is noted as the page is handed it.
        QObject::connect(&window->content().webViewBridge(), &BridgeWebViewBridge::updated, window,
                         [this](const BridgeWebViewBridge::Snapshot& snapshot) {
                             for (const auto& notice : snapshot.transientNotifications)
                                 if (!noticesShown.contains(notice.text))
                                     noticesShown.append(notice.text);
                         });
    }
    void TearDown() override { app.reset(); }

    BridgeRuntimeModel& runtime() const { return window->content().runtime(); }

    // The conversation's rows, for a failure's message.
    std::string describe() const {
        QStringList rows;
        for (const auto& entry : window->content().conversation().entries())
            rows << toString(entry.origin) + " " + toString(entry.kind) + ": " + entry.text.left(100);
        return ("\nrows:\n" + rows.join('\n') + "\nnotices:\n" + noticesShown.join('\n')).toStdString();
    }

    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
    MainWindow* window = nullptr;
    // The text of every passing notice the page was shown, once each.
    QStringList noticesShown;
    const QString project = env.root() + QStringLiteral("/project");
    FakeResponsesServer responses;
    FakeMessagesServer messages;
};

} // namespace corvane::test
