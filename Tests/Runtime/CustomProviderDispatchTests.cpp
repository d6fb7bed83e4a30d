#include "RuntimeTestFixture.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Runtime/PromptRunner.h"
#include "Runtime/RuntimeSelections.h"

#include <QDir>
#include <QFile>

namespace corvane::test {
namespace {

constexpr qint64 owner = 99;
const QString fakeProvider =
    QStringLiteral(CORVANE_TEST_SOURCE_DIR "/../CustomProviders/Fixtures/codex-jsonl-provider.sh");

class CustomProviderDispatchTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Keeps the login shell's captured environment (one per process) from carrying this test's HOME.
        env.setVariable("SHELL", "/bin/false");
    }
};

TEST_F(CustomProviderDispatchTest, ASelectedCustomProviderAnswersAChatPrompt) {
    const QString record = env.root() + "/prompt";
    env.setVariable("FAKE_PROVIDER_RECORD", record.toUtf8());
    InMemorySettingsStore settings(configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}}));
    const auto runtime = makeRuntime(settings);
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));
    const auto added = runtime->projectStore().addProject(project, QStringLiteral("demo"));
    ASSERT_TRUE(added);
    runtime->projectStore().selectProject(added->id, "test");

    CustomProviderProbeResult probe;
    probe.detectedPreset = CustomProviderPreset::printPositional;
    const CustomProviderDefinition mine =
        *runtime->customProviderStore().add("Fake Codex", fakeProvider, probe);
    runtime->selections().selectCustomProvider(mine.id, true);

    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
    const auto lastText = [&] {
        const auto sent = sentTo(configuredChat);
        return sent.isEmpty() ? QString() : sent.last().json.value("text").toString();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return lastText() == "Hello from the fake provider." && !runtime->promptRunner().isExecuting();
        },
        30000))
        << lastText().toStdString();

    QFile prompt(record);
    ASSERT_TRUE(prompt.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(prompt.readAll()).contains("<USER_REQUEST>\nhello\n</USER_REQUEST>"));
}

} // namespace
} // namespace corvane::test
