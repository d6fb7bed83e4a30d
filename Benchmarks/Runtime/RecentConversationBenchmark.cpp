// What the project's recent conversation keeps, and what it survives.
//   Size: `answers` window prompts to a stand-in Codex that streams half of its answer, says the whole of it
//   as a message, then replies with it (a 3,079-character answer by default): the transcript's characters
//   per exchange and the copies of the answer each holds.
//   Locks: another connection holds the project's database in an exclusive transaction for each of the
//   given lengths while a prompt and its reply are recorded, then lets go: whether the exchange was kept,
//   written as the writes were posted before (straight to the memory queue) and through the transcript's
//   journal, and how long after the release it landed; then once more across a quit while the lock is held,
//   the next program writing it.
// Usage: RecentConversationBenchmark [answers, default 12] [answer characters, default 3079]
//                                    [lock seconds, default 5,10.3,13.8,30,60]
#include "BenchmarkBridge.h"
#include "MemoryCore/Database.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RecentConversation.h"
#include "Projects/RecentConversationJournal.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/WindowFront/WindowFront.h"

#include <QLoggingCategory>
#include <cstdio>
#include <future>
#include <thread>

using namespace corvane;

namespace {

namespace Memory = ProjectMemoryStore;
using benchmark::spinUntil;

QString transcriptOf(const QString& project) {
    Memory::Selection selection;
    selection.paths = {Memory::recentConversationPath};
    const auto read = Memory::read(Memory::ProjectLocation::of(project), selection);
    if (!read || read->records.isEmpty())
        return {};
    return read->records.first().content;
}

// Each task is made before it is awaited: GCC 12 may destroy a temporary of an awaited expression twice.
QCoro::Task<ProviderRunResult> sayThenAnswer(ProviderRunRequest request, QString answer) {
    auto streaming = request.progressHandler(
        ProviderProgressUpdate{ProviderProgressUpdate::StreamingResponse{answer.left(answer.size() / 2)}});
    co_await std::move(streaming);
    auto saying =
        request.progressHandler(ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{answer}});
    co_await std::move(saying);
    CodexExecutionResult result;
    result.message = std::move(answer);
    co_return result;
}

QCoro::Task<void> typed(QPointer<WindowFront> window, QString text, std::shared_ptr<bool> done) {
    auto submitting = window->submitText(text, std::nullopt);
    co_await std::move(submitting);
    *done = true;
}

void sizePerAnswer(const QString& root, int answers, int characters) {
    benchmark::Bridge bridge(root, QString(), [] {});
    BridgeRuntimeModel& runtime = *bridge.runtime;
    const QString project = root + QStringLiteral("/project");
    QString answer;
    for (int i = 0; answer.size() < characters; ++i)
        answer += QStringLiteral("Line %1 of the answer says what the loader reads and why. ").arg(i);
    answer.truncate(characters);
    runtime.providerDispatch().setRunner(AgentProvider::codex,
                                         [answer](ProviderRunRequest request, ProviderModelRoute) {
                                             return sayThenAnswer(std::move(request), answer);
                                         });
    for (int i = 0; i < answers; ++i) {
        auto done = std::make_shared<bool>(false);
        typed(&runtime.windowFront(), QStringLiteral("question %1").arg(i), done);
        if (!spinUntil([&] { return *done && runtime.promptRunner().memoryWrites().waiting() == 0; },
                       60000)) {
            std::printf("size: prompt %d did not finish\n", i);
            return;
        }
    }
    const QStringList exchanges = Memory::splitRecentConversation(transcriptOf(project));
    qsizetype total = 0;
    qsizetype copies = 0;
    for (const QString& exchange : exchanges) {
        total += exchange.size();
        copies += exchange.count(answer.left(200));
    }
    std::printf(
        "size: %lld exchanges, answer %d characters: %.0f characters per exchange, %.2f copies of the "
        "answer each\n",
        qlonglong(exchanges.size()), characters, exchanges.isEmpty() ? 0.0 : double(total) / exchanges.size(),
        exchanges.isEmpty() ? 0.0 : double(copies) / exchanges.size());
}

// Another program's connection holding the database until `release`.
struct Holder {
    explicit Holder(const std::string& path) {
        std::promise<bool> ready;
        auto held = ready.get_future();
        thread = std::thread([path, ready = std::move(ready), released = release.get_future()]() mutable {
            auto database = memorycore::SQLiteDatabase::open(path);
            const bool holds = database && database->execute("BEGIN EXCLUSIVE;");
            ready.set_value(holds);
            if (holds) {
                released.wait();
                (void)database->execute("ROLLBACK;");
            }
        });
        holds = held.get();
    }
    void letGo() {
        if (!std::exchange(released, true))
            release.set_value();
    }
    ~Holder() {
        letGo();
        thread.join();
    }
    std::promise<void> release;
    std::thread thread;
    bool holds = false;
    bool released = false;
};

QString freshProject(const QString& root, const QString& name) {
    const QString project = root + QLatin1Char('/') + name;
    QDir().mkpath(project);
    (void)Memory::read(Memory::ProjectLocation::of(project), Memory::Selection{});
    return project;
}

bool kept(const QString& project) {
    return transcriptOf(project).contains(QStringLiteral("User:\nremember this\n\nAssistant:\nkept"));
}

void lock(const QString& root, double seconds, int round) {
    const QString before = freshProject(root, QStringLiteral("posted-%1").arg(round));
    const QString now = freshProject(root, QStringLiteral("journal-%1").arg(round));
    Holder heldBefore(Memory::databasePath(before)->toStdString());
    Holder heldNow(Memory::databasePath(now)->toStdString());
    auto queue = std::make_unique<ProjectMemoryQueue>();
    auto journal = std::make_unique<RecentConversationJournal>(*queue, nullptr);
    const QDateTime at = QDateTime::currentDateTimeUtc();
    queue->post([before, at] { return Memory::recordRecentConversationPrompt("remember this", before, at); });
    queue->post(
        [before] { return Memory::recordRecentConversationResponse("Assistant", "kept", 4000, before); });
    journal->add(
        RecentConversationWrite::prompt(now, QStringLiteral("run"), QStringLiteral("remember this"), at));
    journal->add(RecentConversationWrite::reply(now, QStringLiteral("run"), QStringLiteral("kept"), 4000));
    QElapsedTimer clock;
    clock.start();
    spinUntil([] { return false; }, int(seconds * 1000));
    heldBefore.letGo();
    heldNow.letGo();
    QElapsedTimer landing;
    landing.start();
    const bool landed = spinUntil([&] { return journal->waiting() == 0; }, 120000);
    const double after = landing.elapsed() / 1000.0;
    journal.reset();
    queue.reset(); // the posted writes are done, or failed, before it goes
    std::printf("lock %.1f s: posted as before %s; through the journal %s, %.1f s after the release\n",
                clock.elapsed() / 1000.0 - after, kept(before) ? "kept" : "LOST",
                landed && kept(now) ? "kept" : "LOST", after);
}

void lockAcrossAQuit(const QString& root, double seconds) {
    const QString project = freshProject(root, QStringLiteral("quit"));
    Holder held(Memory::databasePath(project)->toStdString());
    {
        ProjectMemoryQueue queue;
        RecentConversationJournal journal(queue, nullptr);
        const QDateTime at = QDateTime::currentDateTimeUtc();
        journal.add(RecentConversationWrite::prompt(project, QStringLiteral("run"),
                                                    QStringLiteral("remember this"), at));
        journal.add(
            RecentConversationWrite::reply(project, QStringLiteral("run"), QStringLiteral("kept"), 4000));
        spinUntil([] { return false; }, 1000);
    } // the quit: the queue's end tries once more within its bound
    spinUntil([] { return false; }, int(seconds * 1000));
    held.letGo();
    ProjectMemoryQueue queue;
    RecentConversationJournal journal(queue, nullptr);
    QElapsedTimer clock;
    clock.start();
    const bool landed = spinUntil([&] { return journal.waiting() == 0 && kept(project); }, 60000);
    std::printf("lock of %.1f s across a quit: %s by the next program, %.2f s after its start\n", seconds + 1,
                landed ? "kept" : "LOST", clock.elapsed() / 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int answers = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 12;
    const int characters = argc > 2 ? std::max(200, QString::fromLocal8Bit(argv[2]).toInt()) : 3079;
    QList<double> locks{5, 10.3, 13.8, 30, 60};
    if (argc > 3) {
        locks.clear();
        for (const QString& part : QString::fromLocal8Bit(argv[3]).split(QLatin1Char(',')))
            locks << part.toDouble();
    }
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
    test::FakeBotAPIServer server;
    if (!benchmark::serveBotAPI(environment, server))
        return 1;

    sizePerAnswer(environment.root(), answers, characters);
    for (qsizetype i = 0; i < locks.size(); ++i)
        lock(environment.root(), locks[i], int(i));
    lockAcrossAQuit(environment.root(), locks.isEmpty() ? 30 : locks.last());
    return 0;
}
