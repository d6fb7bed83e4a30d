#include "PromptedRuntimeFixture.h"

#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/AwaitTask.h"
#include "Support/RealAgentsOnFakeModels.h"

#include <QFile>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class ClaudeToolResultTest : public PromptedRuntimeTest {};

// Whatever a tool's output reads like (an error, a question, the agent's own words, a limit), Claude's
// result of it reaches the fronts as the one kind a tool's work is, never as the agent's words or
// a question of its own.
TEST_F(ClaudeToolResultTest, EveryToolResultIsWorkOnEveryFront) {
    if (const auto missing = useRealClaude(env, settings, runtime->selections(), messages))
        GTEST_SKIP() << *missing;
    // What files say, read by Claude: words a classifier would take for an error, a question, the
    // agent's own message, a limit.
    const char* const contents[] = {
        "Error: the build failed.\nerror: exit status 1", "Do you want to continue? Answer yes or no.",
        "Hello, how are you? I finished the task.", "You have hit your usage limit; it resets at 11:58 pm."};
    for (const char* content : contents) {
        SCOPED_TRACE(content);
        events.clear();
        QFile file(project + "/notes.md");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        messages.toolCall = FakeMessagesServer::ToolCall{"Read", QJsonObject{{"file_path", file.fileName()}}};
        const auto window =
            awaitTask(runtime->windowFront().submitText(QStringLiteral("look"), std::nullopt), 120s);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, 120'000));
        QList<BridgeSurfaceEvent::Kind> kinds;
        for (const BridgeSurfaceEvent& event : events)
            if (event.message.text.startsWith(QString::fromUtf8("↳ Read content")))
                kinds << event.kind;
        QStringList shown;
        for (const BridgeSurfaceEvent& event : events)
            shown << toString(event.kind) + ": " + event.message.text.left(80);
        ASSERT_FALSE(kinds.isEmpty()) << "the result is shown\n" << shown.join('\n').toStdString();
        for (const auto kind : kinds)
            EXPECT_EQ(toString(kind).toStdString(), "workInfo");
    }
}

} // namespace
} // namespace corvane::test
