/*
 * Sends two prompts through one front and checks that both answers come back in order, with a
 * notice that the second one waited. The fake model's recorded requests tell when the first prompt
 * has reached it, which is the cue to send the second. prompt() starts a run and hands back a
 * check to poll, while replies() and toldQueued() read the outcome from wherever the front under
 * test leaves it. prepareAgent() has to come first, since it scripts the model's answers and the
 * delay on the first prompt.
 */
#include "PromptedRuntimeFixture.h"

#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/AwaitTask.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/Waits.h"

#include <QJsonDocument>
#include <algorithm>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

enum class Front { chat, terminal, window };
enum class Agent { codex, claude };

struct BusyCase {
    const char* name;
    Front front;
    Agent agent;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be described
// by the raw bytes of the struct.
void PrintTo(const BusyCase& busy, std::ostream* out) {
    *out << busy.name;
}

// Each prompt contains the lowercase fragment that its scripted answer is keyed on, such as "the
// loader read". The answers start with a capital "The", so the case-sensitive search in
// agentAtWork() does not match an answer.
const QString firstPrompt = QStringLiteral("What does the loader read?");
const QString secondPrompt = QStringLiteral("What does the writer keep?");
const QString firstAnswer = QStringLiteral("The loader reads the new key.");
const QString secondAnswer = QStringLiteral("The writer keeps the old file until the new one is whole.");

// Two prompts a moment apart, from one front, to the real agent CLI on the fake model: the second comes
// while the agent still works on the first. It waits its turn and is answered after the first, never
// refused for an agent at work.
class BusyAgentTest : public PromptedRuntimeTest, public ::testing::WithParamInterface<BusyCase> {
protected:
    // Returns the reason the agent cannot be used, which becomes the skip message, or nothing when
    // it is ready.
    std::optional<std::string> prepareAgent() {
        if (GetParam().agent == Agent::codex) {
            responses.repliesByPrompt = {{"the loader read", firstAnswer}, {"the writer keep", secondAnswer}};
            // The delay is the window in which the second prompt must arrive; with the first
            // answered at once, nothing would have to wait.
            responses.slowPrompt = std::pair(QStringLiteral("the loader read"), 4000ms);
            return useRealCodex(env, settings, responses);
        }
        messages.repliesByPrompt = {{"the loader read", firstAnswer}, {"the writer keep", secondAnswer}};
        messages.promptDelay = std::pair(QStringLiteral("the loader read"), 4000ms);
        return useRealClaude(env, settings, runtime->selections(), messages);
    }

    // Whether the model has been asked the first prompt: its agent is at work.
    bool agentAtWork() const {
        // Searching the whole body as text avoids depending on either agent's request layout, and
        // the fragment has no character that JSON would escape.
        const auto asked = [](const QJsonObject& body) {
            return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))
                .contains(QLatin1String("the loader read"));
        };
        if (GetParam().agent == Agent::codex) {
            for (const auto& request : responses.requests)
                if (asked(request.body))
                    return true;
            return false;
        }
        for (const auto& request : messages.requests)
            if (asked(request.body))
                return true;
        return false;
    }

    // Prompts from the front; done once its run is over. A terminal's or a window's reply is kept as it
    // comes back, in the order the runs end.
    std::function<bool()> prompt(const QString& text, qint64 messageID) {
        auto done = std::make_shared<bool>(false);
        switch (GetParam().front) {
        case Front::terminal:
            // The values go in as parameters, which are copied into the coroutine's frame;
            // captures would die with the temporary lambda while the coroutine is still suspended.
            // The dropped QCoro task keeps running by itself.
            [](QPointer<CLISurface> surface, QString text, std::shared_ptr<bool> done,
               std::shared_ptr<QStringList> replies) -> QCoro::Task<void> {
                const auto outcome = co_await surface->submitCLISurfaceInput(text);
                // Replies are stored before the flag is set, so a poller that sees the run done
                // finds them in the list.
                for (const auto& message : outcome.appended)
                    replies->append(message.text);
                *done = true;
            }(&runtime->cliSurface(), text, done, frontReplies);
            break;
        case Front::window:
            [](QPointer<WindowFront> window, QString text, std::shared_ptr<bool> done) -> QCoro::Task<void> {
                co_await window->submitText(text, std::nullopt);
                *done = true;
            }(&runtime->windowFront(), text, done);
            break;
        case Front::chat:
            server.queueUpdate(
                QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, text, owner, messageID)}});
            // Nothing here awaits a chat run, so its end is judged by the matching answer showing
            // up in the chat. If the prompt is refused, this stays false and the test's wait runs
            // out.
            return [this, text] {
                for (const auto& message : server.chatMessages(chat))
                    if (message.text.contains(text == firstPrompt ? firstAnswer : secondAnswer))
                        return true;
                return false;
            };
        }
        return [done] { return *done; };
    }

    // The replies as the front shows them, in order: the answers, and anything that says the run failed.
    QStringList replies() const {
        QStringList all = *frontReplies;
        if (GetParam().front == Front::chat)
            for (const auto& message : server.chatMessages(chat))
                all << message.text;
        if (GetParam().front == Front::window)
            for (const auto& event : events)
                if (event.kind == BridgeSurfaceEvent::Kind::finalResponse ||
                    event.kind == BridgeSurfaceEvent::Kind::error)
                    all << event.message.text;
        // Failures and refusals are kept so that they spoil the expected count of two. Other
        // texts, such as a "Queued: " notice without these phrases, are dropped.
        QStringList shown;
        for (const QString& text : std::as_const(all))
            if (text.contains(firstAnswer) || text.contains(secondAnswer) ||
                text.contains(QLatin1String("failed"), Qt::CaseInsensitive) ||
                text.contains(QLatin1String("already running")))
                shown << text;
        return shown;
    }

    // Whether the front was told that the prompt waits.
    bool toldQueued() const {
        if (GetParam().front == Front::chat) {
            // Past requests are searched, not the chat's present messages, so a notice still
            // counts if it was edited or deleted later.
            for (const auto& request : server.requests())
                if (request.json.value("text").toString().startsWith(QLatin1String("Queued: ")))
                    return true;
            return false;
        }
        // The terminal is told in what it prints, as the window is in its events.
        if (GetParam().front == Front::terminal)
            return std::any_of(printedOnTerminal.begin(), printedOnTerminal.end(), [](const QString& line) {
                return line.trimmed().startsWith(QLatin1String("Queued: "));
            });
        for (const auto& event : events)
            if (event.message.text.startsWith(QLatin1String("Queued: ")))
                return true;
        return false;
    }

    // Held by shared pointer because a terminal run may still append to it after the fixture is
    // gone.
    std::shared_ptr<QStringList> frontReplies = std::make_shared<QStringList>();
};

TEST_P(BusyAgentTest, APromptForTheBusyAgentWaitsItsTurnAndIsAnsweredAfterTheFirst) {
    if (const auto missing = prepareAgent())
        GTEST_SKIP() << *missing;
    if (GetParam().front == Front::chat) {
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates"));
    }
    const auto firstDone = prompt(firstPrompt, 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return agentAtWork(); }, 120'000)) << "the agent was never asked";
    const auto secondDone = prompt(secondPrompt, 8);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone() && secondDone(); }, 180'000))
        << replies().join(" | ").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, 60'000));
    // A refusal or a late copy would come within this.
    holdQuietSpell([this] { return server.lastChatCallAt(); },
                   [this] { return std::pair(events.size(), printedOnTerminal.size()); }, 2000ms);

    const QStringList shown = replies();
    // Stops here on any other count, since the lines below index both entries. An answer shown
    // twice or an added failure text would make it three.
    ASSERT_EQ(shown.size(), 2) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown[0].contains(firstAnswer)) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown[1].contains(secondAnswer)) << shown.join(" | ").toStdString();
    EXPECT_TRUE(toldQueued());
}

INSTANTIATE_TEST_SUITE_P(Fronts, BusyAgentTest,
                         ::testing::Values(BusyCase{"ChatCodex", Front::chat, Agent::codex},
                                           BusyCase{"TerminalCodex", Front::terminal, Agent::codex},
                                           BusyCase{"WindowCodex", Front::window, Agent::codex},
                                           BusyCase{"ChatClaude", Front::chat, Agent::claude},
                                           BusyCase{"TerminalClaude", Front::terminal, Agent::claude},
                                           BusyCase{"WindowClaude", Front::window, Agent::claude}),
                         [](const ::testing::TestParamInfo<BusyCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace corvane::test
