// The bridge's own share of a chat prompt: from the moment the polling loop takes "hello" to the moment the
// agent's "turn/start" reaches the app-server, and from the turn's completion to the moment the reply
// request is handed to the HTTP client, with a project memory of 1,000 records. The Codex app-server is the
// scripted loopback fake (so no model time is counted); the Bot API is the loopback fake.
// Usage: PromptPipelineBenchmark [prompts, default 50]
#include "Codex/CodexAppServerExecutor.h"
#include "Commands/BridgeFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Process/LoginShellEnvironment.h"
#include "Projects/ProjectMemoryStore.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace corvane;

namespace {

// Answers Ask commands alone: it waits for the runtime's ask service to finish the turn and hands
// the resulting message back as the command's output.
class PromptingFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::Ask>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override {
        const auto& ask = std::get<TelegramBridgeCommand::Ask>(command.value);
        // The command is taken by value, so "ask" still points into the coroutine's own copy after
        // a suspension. The context is only a reference and is read just to build this call. An
        // Ask without a prompt is passed on as an empty string.
        auto message = co_await context.services->ask.execute(ask.prompt.value_or(QString()),
                                                              context.conversationID, std::nullopt, false,
                                                              BridgeSurfaceEvent::Origin::telegram, false);
        co_return BridgeCommandOutput{.message = std::move(message)};
    }
};

// Builds a memory whose paths and tags repeat in cycles of different lengths, while the running
// number at the end keeps each path distinct. Record 500, for example, gets area7/topic96/fact500
// and tag6.
ProjectMemoryStore::Document memoryOf(int count) {
    ProjectMemoryStore::Document document;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        ProjectMemoryStore::Record record;
        record.id = ProjectMemoryStore::newRecordId();
        record.path = QStringLiteral("area%1/topic%2/fact%3").arg(i % 17).arg(i % 101).arg(i);
        record.content = QStringLiteral("Decision: keep record %1 because it survives restarts.").arg(i);
        record.tags = QStringList{QStringLiteral("tag%1").arg(i % 13)};
        // One clock reading serves the whole document, so the times step back by exactly a second
        // per record: record 0 is the newest and record 999 is 999 seconds older.
        record.createdAt = record.updatedAt = now.addSecs(-i);
        document.records.append(record);
    }
    return document;
}

QJsonObject notification(const QString& method, const QJsonObject& params) {
    return test::FakeCodexAppServer::notification(method, params);
}

// Takes its own copy because it sorts. The list must not be empty: both the index cap and back()
// need at least one element.
void report(const char* what, std::vector<double> spans) {
    std::sort(spans.begin(), spans.end());
    // Picks a measured value without interpolating: the index is the share of the count, rounded
    // down. With 49 spans the median is index 24 and p95 is index 46 (46.55 cut); the cap keeps a
    // share of 1 inside the list.
    const auto at = [&](double share) {
        return spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))];
    };
    std::printf("%s: median %.2f ms, p95 %.2f ms, max %.2f ms\n", what, at(0.5), at(0.95), spans.back());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so there is at least one sample
    // to report.
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    test::FakeBotAPIServer bot;
    if (!bot.listen())
        return 1;
    // Set once the fake listens and before the runtime is constructed, so that the address is in
    // place for whatever reads it from then on.
    qputenv("CORVANE_TELEGRAM_API_BASE", bot.baseAddress().toUtf8());
    test::FakeCodexAppServer codex;

    const QString project = environment.root() + QStringLiteral("/project");
    QDir().mkpath(project);
    if (!ProjectMemoryStore::save(memoryOf(1000), project)) {
        std::fprintf(stderr, "could not write the project memory\n");
        return 1;
    }

    constexpr qint64 chat = 4242;
    // The chat ID here has to match the sender of the updates queued below.
    InMemorySettingsStore settings(QJsonObject{{"telegram.botToken", test::FakeBotAPIServer::defaultToken},
                                               {"telegram.chatID", QString::number(chat)},
                                               {"telegram.pollingIntervalSeconds", 5},
                                               {"telegram.lastUpdateID", 1}});
    BridgeRuntimeModel runtime(settings);
    runtime.commandRegistry().registerFeature(std::make_shared<PromptingFeature>());
    const auto added = runtime.projectStore().addProject(project, QStringLiteral("demo"));
    if (!added)
        return 1;
    runtime.projectStore().selectProject(added->id, QStringLiteral("benchmark"));

    CodexAppServerExecutor::Options options;
    const QString standIn = test::FakeCodexAppServer::writeStandInExecutable(environment.root());
    options.executableLookup = [standIn] { return std::optional<QString>(standIn); };
    test::listenOnThisProgramsPort(options, codex.port());
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    CodexAppServerExecutor executor(options);
    runtime.providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));

    QElapsedTimer clock;
    clock.start();
    // All stamps come from the one clock, so they can be subtracted from each other. An empty one
    // means that the step has not happened in the current round.
    std::optional<qint64> arrival, turnStarted, turnCompleted, replied;
    std::vector<double> toTurnStart, toReply;
    QObject::connect(&runtime, &BridgeRuntimeModel::updateArrived,
                     [&](qint64) { arrival = clock.nsecsElapsed(); });
    QObject::connect(&codex, &test::FakeCodexAppServer::messageReceived, [&](const QJsonObject& message) {
        if (message.value(QStringLiteral("method")).toString() != QStringLiteral("turn/start"))
            return;
        turnStarted = clock.nsecsElapsed();
        // The turn ends on the next pass of the event loop, after the fake has answered "turn/start".
        QTimer::singleShot(0, &codex, [&] {
            codex.turnScript = {
                notification(QStringLiteral("thread/tokenUsage/updated"),
                             {{QStringLiteral("tokenUsage"),
                               QJsonObject{{QStringLiteral("last"),
                                            QJsonObject{{QStringLiteral("inputTokens"), 12},
                                                        {QStringLiteral("outputTokens"), 3}}}}}}),
                notification(QStringLiteral("item/completed"),
                             {{QStringLiteral("item"),
                               QJsonObject{{QStringLiteral("type"), QStringLiteral("agentMessage")},
                                           {QStringLiteral("text"), QStringLiteral("Hello!")},
                                           {QStringLiteral("phase"), QStringLiteral("final_answer")}}}}),
                test::FakeCodexAppServer::turnCompleted(),
            };
            // Stamped after the script is built and before it is sent: building it is not counted,
            // delivering it is.
            turnCompleted = clock.nsecsElapsed();
            codex.sendTurnScript();
            // Emptied so that the next "turn/start" does not find this turn's script still in
            // place.
            codex.turnScript.clear();
        });
    });
    QObject::connect(&runtime.delivery(), &OutboundDelivery::sending, [&](const QString&) {
        // Only the first send after the turn's completion counts. Anything sent earlier in the
        // round is passed over, and later sends do not move the stamp.
        if (turnCompleted && !replied)
            replied = clock.nsecsElapsed();
    });

    // The bridge's own time: Telegram's pace for one chat (a message a second past a short burst) would
    // be most of it.
    ChatOutbox::Policy unpaced = runtime.outbox().policy();
    unpaced.chatPace = unpaced.overallPace = std::chrono::milliseconds(0);
    runtime.outbox().setPolicy(unpaced);
    runtime.startBridge();
    for (int i = 0; i < count; ++i) {
        // The stamps must be cleared before the update is queued; a leftover "replied" would end
        // the wait below at once.
        arrival.reset();
        turnStarted.reset();
        turnCompleted.reset();
        replied.reset();
        bot.queueUpdate(test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("hello"), 99));
        QElapsedTimer deadline;
        deadline.start();
        // The handlers above run from this loop, on this thread. A prompt without a reply after 30
        // seconds ends the run before any figures are printed.
        while (!replied && deadline.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        // turnCompleted needs no check of its own, since "replied" is set only when it holds a
        // value.
        if (!arrival || !turnStarted || !replied) {
            std::fprintf(stderr, "prompt %d did not complete\n", i + 1);
            return 1;
        }
        // Nanoseconds to milliseconds: a difference of 2,500,000 becomes 2.5.
        toTurnStart.push_back(double(*turnStarted - *arrival) / 1e6);
        toReply.push_back(double(*replied - *turnCompleted) / 1e6);
    }
    std::printf("first prompt (app-server launch included): arrival to turn/start %.2f ms\n",
                toTurnStart.front());
    // The first prompt includes the launch, so it is dropped from both lists, leaving 49 of the
    // default 50. In a run of one prompt it stays, and the reports below then describe that
    // prompt.
    if (toTurnStart.size() > 1) {
        toTurnStart.erase(toTurnStart.begin());
        toReply.erase(toReply.begin());
    }
    report("arrival to turn/start", toTurnStart);
    report("turn completion to reply request", toReply);
    return 0;
}
