#include "RuntimeTestFixture.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Vocabulary/CallbackAction.h"

#include <QFile>

namespace corvane::test {
namespace {

// The window's sidebar removes a project by the removal button's action, tapped on no panel.
class ProjectRemovalTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Keeps the login shell's captured environment (one per process) from carrying this test's HOME.
        env.setVariable("SHELL", "/bin/false");
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events.append(event); });
        // An agent that answers once a file appears, so the removal lands while it runs.
        const QString agent = env.root() + "/agent.sh";
        QFile script(agent);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nwhile [ ! -f '" + release.toUtf8() +
                     "' ]; do sleep 0.05; done\necho 'the answer'\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        CustomProviderProbeResult probe;
        probe.detectedPreset = CustomProviderPreset::printPositional;
        const auto mine = awaitTask(runtime->customProviderStore().add("Mine", agent, probe));
        ASSERT_TRUE(mine && *mine);
        runtime->selections().selectCustomProvider((*mine)->id, true);
    }

    QString removal() const {
        return CallbackAction(CallbackAction::ProjectRemove{runtime->projectStore().projects().first().id})
            .data();
    }

    QStringList shown(BridgeSurfaceEvent::Kind kind) const {
        QStringList texts;
        for (const BridgeSurfaceEvent& event : events)
            if (event.kind == kind && !event.control)
                texts << event.message.text;
        return texts;
    }

    InMemorySettingsStore settings{configured()};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    const QString project = env.root() + "/project";
    const QString release = env.root() + "/release";
    QList<BridgeSurfaceEvent> events;
};

// Removed while its prompt runs, the project goes and the removal says so, as it does at rest; the run
// goes on where it started, the window still shows it working, and its answer comes once.
TEST_F(ProjectRemovalTest, ARemovalDuringItsPromptIsConfirmedAndTheRunEndsOnce) {
    auto running = runtime->windowFront().submitText(QStringLiteral("hello"), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->promptRunner().isExecuting(); }, otherProcessWait));

    const auto removed =
        awaitTask(runtime->windowFront().performAction(removal(), std::nullopt, std::nullopt));
    ASSERT_TRUE(removed && removed->replacement);
    EXPECT_EQ(removed->replacement->text, "Project removed: demo\n\nNo projects to remove on this page.");
    EXPECT_EQ(shown(BridgeSurfaceEvent::Kind::userActionRequired),
              QStringList{"Project removed: demo\n\nNo projects to remove on this page."});
    EXPECT_TRUE(runtime->projectStore().projects().isEmpty());
    EXPECT_TRUE(runtime->promptRunner().isExecuting());
    EXPECT_TRUE(runtime->windowFront().isWorking());

    QFile answer(release);
    ASSERT_TRUE(answer.open(QIODevice::WriteOnly));
    answer.close();
    ASSERT_TRUE(awaitTask(std::move(running)).has_value());
    EXPECT_EQ(shown(BridgeSurfaceEvent::Kind::finalResponse), QStringList{"the answer"});
    EXPECT_FALSE(runtime->windowFront().isWorking());

    // At rest the removal answers alike.
    events.clear();
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
    const auto atRest =
        awaitTask(runtime->windowFront().performAction(removal(), std::nullopt, std::nullopt));
    ASSERT_TRUE(atRest && atRest->replacement);
    EXPECT_EQ(atRest->replacement->text, removed->replacement->text);
}

} // namespace
} // namespace corvane::test
