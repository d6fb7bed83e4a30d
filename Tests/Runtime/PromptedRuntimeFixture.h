#pragma once

#include "RuntimeTestFixture.h"

#include "Runtime/TerminalFront/CLISurface.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"

#include <QList>
#include <QStringList>
#include <memory>

namespace corvane::test {

// A running bridge with its chat and one selected project, prompted from every front as a person would,
// with the fake model servers its agents answer from.
class PromptedRuntimeTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // The login shell's environment is captured once per process; a capture here would carry this
        // test's HOME into every later agent run.
        env.setVariable("SHELL", "/bin/false");
        runtime = makeRuntime(settings);
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events.append(event); });
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
        // What the runtime prints on the terminal while the terminal's prompt runs.
        runtime->cliSurface().setTerminal(
            {[this](const QString& line) { printedOnTerminal << line; },
             []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
    }

    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    const QString project = env.root() + QStringLiteral("/project");
    FakeResponsesServer responses;
    FakeMessagesServer messages;
    QList<BridgeSurfaceEvent> events;
    QStringList printedOnTerminal;
};

} // namespace corvane::test
