#include "RuntimeTestFixture.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/TestPaths.h"

#include <QDir>
#include <QFile>

namespace corvane::test {
namespace {

const QString planWorker = testSourcePath(QStringLiteral("Fixtures/agy-plan-worker"));

// A task plan typed in the chat, driven through the whole bridge by an agent that ticks one item a turn.
class TaskPlanEndToEndTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        env.setVariable("SHELL", "/bin/false"); // no login-shell capture carrying this test's HOME onwards
        const QString bin = env.root() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QFile::copy(planWorker, bin + "/agy"));
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
    }

    const QString project = env.root() + QStringLiteral("/project");
};

// The agent's answer each turn, told as plain text; empty: it names the plan file it ticked an item of.
class TaskPlanAnswerTest : public TaskPlanEndToEndTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TaskPlanAnswerTest, ATypedPlanIsWorkedThroughToCompletionByTheAgent) {
    env.setVariable("PLAN_WORKER_SAYS", GetParam());
    InMemorySettingsStore settings(configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}}));
    auto runtime = makeRuntime(settings);
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
    runtime->selections().selectCustomProvider(
        CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);

    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(
        FakeBotAPIServer::messageUpdate(configuredChat, "/task_plan\n[profile:developer] a\nb", owner));
    QString last;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sent = sentTo(configuredChat);
            last = sent.isEmpty() ? QString() : sent.last().json.value("text").toString();
            return last.startsWith("Task plan ");
        },
        60000))
        << last.toStdString();

    const QStringList plans = QDir(project + "/.corvane/task-plans").entryList(QDir::Files);
    ASSERT_EQ(plans.size(), 1);
    EXPECT_EQ(last, "Task plan complete.\n.corvane/task-plans/" + plans.first());
    QFile plan(project + "/.corvane/task-plans/" + plans.first());
    ASSERT_TRUE(plan.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(plan.readAll());
    EXPECT_TRUE(text.contains("\nStatus: complete\nAuto-approve requests: disabled\n\n## Tasks\n"
                              "- [x] [profile:developer] a\n- [x] [profile:default] b"))
        << text.toStdString();
}

// An answer that speaks of limits is an answer: only a limit the agent reports pauses the plan.
INSTANTIATE_TEST_SUITE_P(Answers, TaskPlanAnswerTest,
                         ::testing::Values("",
                                           "Ticked the first open item. The API client now backs off on 429 "
                                           "Too Many Requests and tries again later."),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "NamingThePlan" : "SpeakingOfLimits");
                         });

} // namespace
} // namespace corvane::test
