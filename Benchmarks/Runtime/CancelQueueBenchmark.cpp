// What a /cancel in the chat costs the chat with many prompts queued: one prompt runs on the stand-in Codex
// (which answers only once it is told to stop) and 24, then 1,000 more wait their turn. After the cancel:
// the messages sent, the calls that removed messages (and how many of them went before the answer to a
// prompt sent a second after the cancel), and the seconds until the chat is quiet (no call that changes
// what it shows for 3 s), at Telegram's pace of one message a second in a chat. A chat that is still not
// quiet after the limit is told as such.
// Usage: CancelQueueBenchmark [limit in s, default 120]
#include "BenchmarkBridge.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Runtime/Prompt/PromptRunner.h"

#include <QLoggingCategory>
#include <chrono>
#include <cstdio>

using namespace corvane;

namespace {

using benchmark::spinUntil;

// Stops the stand-in's run when the runtime cancels.
struct StandInStop : CancellableExecutor {
    QCoro::Task<void> cancelAll() override {
        stop.fulfil(true);
        stop = OneShot<bool>();
        co_return;
    }
    OneShot<bool> stop;
};

QCoro::Task<ProviderRunResult> runUntilStopped(OneShot<bool> stop, bool atOnce) {
    if (atOnce) {
        CodexExecutionResult result;
        result.message = QStringLiteral("Next answered.");
        co_return result;
    }
    co_await std::move(stop);
    co_return std::unexpected(ProviderRunError{QStringLiteral("cancelled"), true});
}

// The next prompt's answers sent so far, over every round.
int answers(const test::FakeBotAPIServer& server) {
    int count = 0;
    for (const auto& request : server.requests(QStringLiteral("sendMessage")))
        if (request.json.value(QStringLiteral("text")).toString() == QStringLiteral("Next answered."))
            ++count;
    return count;
}

int sent(const test::FakeBotAPIServer& server) {
    return int(server.requests(QStringLiteral("sendMessage")).size());
}

int removals(const test::FakeBotAPIServer& server) {
    return int(server.requests(QStringLiteral("deleteMessage")).size() +
               server.requests(QStringLiteral("deleteMessages")).size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int limit = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 120;
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
    test::FakeBotAPIServer server;
    if (!benchmark::serveBotAPI(environment, server))
        return 1;

    for (const int queued : {24, 1000}) {
        benchmark::Bridge bridge(environment.root(), QStringLiteral("Done."), [] {});
        StandInStop stop;
        bridge.runtime->addCancellableExecutor(&stop);
        bridge.runtime->providerDispatch().setRunner(AgentProvider::codex, [&stop](ProviderRunRequest request,
                                                                                   ProviderModelRoute) {
            return runUntilStopped(stop.stop, request.agentPrompt.contains(QStringLiteral("the next one")));
        });
        bridge.runtime->startBridge();
        if (!spinUntil([&] { return !server.requests(QStringLiteral("getUpdates")).isEmpty(); }, 10000))
            return 1;
        for (int i = 0; i <= queued; ++i)
            server.queueUpdate(
                test::FakeBotAPIServer::messageUpdate(benchmark::chat, QStringLiteral("question %1").arg(i)));
        // Every prompt taken in and waiting, the first at work.
        spinUntil([] { return false; }, 5000);
        const int sentBefore = sent(server);
        const int removalsBefore = removals(server);
        server.queueUpdate(test::FakeBotAPIServer::messageUpdate(benchmark::chat, QStringLiteral("/cancel")));
        const auto cancelled = std::chrono::steady_clock::now();
        // What the user asks next, a second after the cancel.
        spinUntil([] { return false; }, 1000);
        server.queueUpdate(
            test::FakeBotAPIServer::messageUpdate(benchmark::chat, QStringLiteral("the next one")));
        const auto asked = std::chrono::steady_clock::now();
        const int answeredBefore = answers(server);
        spinUntil([&] { return answers(server) > answeredBefore; }, limit * 1000);
        const double answerSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        const int removalsBeforeTheAnswer = removals(server) - removalsBefore;
        const auto quietFor = std::chrono::seconds(3);
        const bool quiet = spinUntil(
            [&] {
                const auto last = server.lastChatCallAt();
                return last > cancelled && std::chrono::steady_clock::now() - last >= quietFor;
            },
            limit * 1000);
        const double seconds = std::chrono::duration<double>(server.lastChatCallAt() - cancelled).count();
        std::printf(
            "/cancel with 1 running and %d queued: %d messages sent (the next prompt's answer among "
            "them), %d removal calls (%d before that answer), %s %.1f s; the prompt sent 1 s after the "
            "cancel answered in %.1f s\n",
            queued, sent(server) - sentBefore, removals(server) - removalsBefore, removalsBeforeTheAnswer,
            quiet ? "quiet after" : "still not quiet, last call at", seconds, answerSeconds);
        bool woundUp = false;
        auto winding = bridge.runtime->windUp(std::chrono::milliseconds(3000));
        auto watching = winding.then([&woundUp] { woundUp = true; });
        spinUntil([&] { return woundUp; }, 10000);
    }
    return 0;
}
