// What the chat outbox costs as its backlog grows, and what a large backlog does to the bridge:
//  1. queuing and finishing one piece (a message, an edit) with 10, 1,000 and 100,000 pieces waiting in its
//     chat (the backlog is a journal left by a program that is gone, adopted while the Bot API cannot be
//     reached): time per piece and bytes handed to write(2) per piece;
//  2. 1,000 "/help" replies queued behind a send Telegram does not answer: the longest stall of the event
//     loop while they queue (the bridge polls on that loop), the time to end all of them in one turn (as a
//     cancel of every queued prompt does), and the quit's time with 1,000 waiting;
//  3. a backlog of 2,000 pieces over 100 chats drained against a Bot API that allows one message a second
//     per chat after a burst of five and answers faster ones with 429: the time it takes and the 429s met;
//  4. "/help" in an idle chat while 25,000 pieces drain for 100 other chats at Telegram's pace: the time from
//     the update's arrival to its reply's leaving (median, p90, max of 30);
//  5. a 429 with a retry_after of 5 s on one chat's backlog: the pieces sent within one second after it;
//  6. the deletions of 1,000 (or the count after the parts, e.g. "6 100") "Queued:" notices, as a cancel of
//     that many queued prompts leaves them, at Telegram's pace: the time until the chat is clean, the calls.
// Run by hand: build/bin/ChatOutboxBenchmark [parts, e.g. "13"] (temporary folder, loopback fake Bot API).
#include "BenchmarkBridge.h"

#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Telegram/TelegramBotAPI.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;
using namespace corvane::benchmark;
using namespace std::chrono_literals;

namespace {

const QString token = QString::fromLatin1(test::FakeBotAPIServer::defaultToken);

// Bytes this process has handed to write(2) so far.
qint64 bytesWritten() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return 0;
}

OutboxPiece textPiece(const QString& chatID, int index) {
    OutboxPiece piece;
    piece.chatID = chatID;
    piece.text =
        QStringLiteral("Backlog message %1: the loader reads the new key and the tests cover it.").arg(index);
    return piece;
}

// A journal of `count` pieces as a program that is gone leaves it, in the oldest form every version reads.
bool leaveJournal(int count, int chats) {
    const auto folder = OutboxJournal::botFolder(token);
    if (!folder)
        return false;
    QJsonArray pieces;
    for (int i = 0; i < count; ++i) {
        OutboxPiece piece = textPiece(QString::number(1000 + i % chats), i);
        piece.number = quint64(i + 1);
        pieces.append(piece.toJson());
    }
    QFile file(*folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
               QStringLiteral(".json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("pieces"), pieces}}).toJson(QJsonDocument::Compact));
    return true;
}

void removeJournals() {
    if (const auto folder = OutboxJournal::botFolder(token))
        QDir(*folder).removeRecursively();
}

void perPieceCost(test::FakeBotAPIServer& server) {
    for (const int waiting : {10, 1000, 100000}) {
        removeJournals();
        server.goOffline();
        if (!leaveJournal(waiting, 1)) {
            std::printf("no journal could be left\n");
            return;
        }
        QNetworkAccessManager network;
        TelegramBotAPI api(&network);
        ChatOutbox outbox(api);
        ChatOutbox::Policy policy;
        policy.firstWait = 600s; // no try again while measuring
        policy.longestWait = 600s;
        outbox.setPolicy(policy);
        outbox.adoptAbandoned(token);
        spinUntil([] { return false; }, 300);
        constexpr int rounds = 50;
        const qint64 bytesBefore = bytesWritten();
        QElapsedTimer clock;
        clock.start();
        // In the backlog's own chat: a message, and an edit of a message there.
        for (int i = 0; i < rounds; ++i) {
            const quint64 number = outbox.queue(token, textPiece(QStringLiteral("1000"), i));
            outbox.withdraw(number);
            OutboxPiece edit = textPiece(QStringLiteral("1000"), i);
            edit.kind = OutboxPiece::Kind::edit;
            edit.messageID = 77;
            outbox.withdraw(outbox.queue(token, edit));
        }
        const double micros = double(clock.nsecsElapsed()) / 1000.0 / (2 * rounds);
        const qint64 bytes = (bytesWritten() - bytesBefore) / (2 * rounds);
        std::printf("%6d waiting: queue and finish one piece %.1f us, %lld bytes written\n", waiting, micros,
                    static_cast<long long>(bytes));
    }
    removeJournals();
    (void)server.goOnline();
}

void thousandQueued(test::FakeBotAPIServer& server, const QString& root) {
    removeJournals();
    (void)server.goOnline();
    Bridge bridge(root, QStringLiteral("done"), [] {});
    auto& runtime = *bridge.runtime;
    runtime.startBridge();
    if (!server.waitForRequests(QStringLiteral("getUpdates"))) {
        std::printf("the bridge did not poll\n");
        return;
    }
    // The first reply is on its way and never answered: the rest wait behind it.
    server.holdAnswers(QStringLiteral("sendMessage"));
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    beat.start(5);
    constexpr int count = 1000;
    for (int i = 0; i < count; ++i)
        server.queueUpdate(test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("/help"), 99));
    const bool queued = spinUntil([&] { return runtime.outbox().waitingPieces().size() >= count; }, 600'000);
    std::printf("%d replies queued%s: longest stall of the event loop %lld ms\n", count,
                queued ? "" : " (not all)", static_cast<long long>(longest));
    // What a cancel of every queued prompt does at once: each waiting piece ends in one turn of the loop.
    QElapsedTimer ending;
    ending.start();
    int ended = 0;
    for (const OutboxPiece& piece : runtime.outbox().waitingPieces())
        ended += runtime.outbox().withdraw(piece.number) ? 1 : 0;
    std::printf("%d waiting pieces ended in one turn: %lld ms\n", ended,
                static_cast<long long>(ending.elapsed()));
    for (int i = 0; i < count; ++i)
        server.queueUpdate(test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("/help"), 99));
    spinUntil([&] { return runtime.outbox().waitingPieces().size() >= count; }, 600'000);
    QElapsedTimer quitting;
    quitting.start();
    bool woundUp = false;
    [](BridgeRuntimeModel* model, bool* done) -> QCoro::Task<void> {
        co_await model->windUp();
        *done = true;
    }(&runtime, &woundUp);
    longest = 0;
    last = clock.elapsed();
    spinUntil([&] { return woundUp; }, 600'000);
    std::printf("the quit with them waiting: %lld ms (longest stall %lld ms)\n",
                static_cast<long long>(quitting.elapsed()), static_cast<long long>(longest));
    server.releaseHeldAnswers();
    bridge.runtime.reset();
    removeJournals();
}

void drainedBacklog(test::FakeBotAPIServer& server) {
    removeJournals();
    constexpr int count = 2000;
    constexpr int chats = 100;
    if (!leaveJournal(count, chats)) {
        std::printf("no journal could be left\n");
        return;
    }
    // Telegram's rule for one chat as this fake has it: about one message a second, after a burst of five.
    struct Allowance {
        double left = 5;
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    };
    auto allowances = std::make_shared<QHash<QString, Allowance>>();
    auto refusals = std::make_shared<int>(0);
    server.refuse({QStringLiteral("sendMessage"),
                   [allowances, refusals](const test::FakeBotRequest& request) {
                       Allowance& chat = (*allowances)[request.json.value("chat_id").toVariant().toString()];
                       const auto now = std::chrono::steady_clock::now();
                       chat.left =
                           std::min(5.0, chat.left + std::chrono::duration<double>(now - chat.at).count());
                       chat.at = now;
                       if (chat.left < 1.0) {
                           ++*refusals;
                           return true;
                       }
                       chat.left -= 1.0;
                       return false;
                   },
                   -1},
                  test::FakeBotReply::rateLimited(1));
    QNetworkAccessManager network;
    TelegramBotAPI api(&network);
    ChatOutbox outbox(api);
    QElapsedTimer clock;
    clock.start();
    outbox.adoptAbandoned(token);
    const bool drained = spinUntil([&] { return outbox.isIdle(); }, 1'800'000);
    std::printf("%d pieces over %d chats drained%s in %.1f s, %d refusals (429) met\n", count, chats,
                drained ? "" : " (not all)", double(clock.elapsed()) / 1000.0, *refusals);
    removeJournals();
}

// /help in an idle chat while 100 chats drain a backlog at Telegram's own pace (one a second per chat, 30 a
// second over all): Telegram would give the reply the next overall slot.
void idleChatWhileOthersDrain(test::FakeBotAPIServer& server, const QString& root) {
    removeJournals();
    (void)server.goOnline();
    if (!leaveJournal(25000, 100)) {
        std::printf("no journal could be left\n");
        return;
    }
    Bridge bridge(root, QStringLiteral("done"), [] {});
    auto& runtime = *bridge.runtime;
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> arrived;
    std::vector<double> spans;
    QObject::connect(&runtime, &BridgeRuntimeModel::updateArrived,
                     [&](qint64) { arrived = clock.elapsed(); });
    QObject::connect(&runtime.outbox(), &ChatOutbox::sending, [&](const QString& chatID) {
        if (arrived && chatID == QString::number(chat))
            spans.push_back(double(clock.elapsed() - *std::exchange(arrived, std::nullopt)));
    });
    runtime.outbox().adoptAbandoned(token);
    runtime.startBridge();
    if (!server.waitForRequests(QStringLiteral("getUpdates"))) {
        std::printf("the bridge did not poll\n");
        return;
    }
    // Past the start's burst: every chat drains at its pace.
    spinUntil([] { return false; }, 3000);
    constexpr int count = 30;
    for (int i = 0; i < count; ++i) {
        const auto before = spans.size();
        server.queueUpdate(test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("/help"), 99));
        if (!spinUntil([&] { return spans.size() > before; }, 120'000)) {
            std::printf("a reply did not leave\n");
            break;
        }
        // A person's pace, within the chat's own of one message a second.
        spinUntil([] { return false; }, 1100);
    }
    std::sort(spans.begin(), spans.end());
    if (!spans.empty()) {
        const auto at = [&](double share) {
            return spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))];
        };
        std::printf("/help in an idle chat while 100 chats drain, %zu replies: median %.0f ms, p90 %.0f ms, "
                    "max %.0f ms\n",
                    spans.size(), at(0.5), at(0.9), spans.back());
    }
    bridge.runtime.reset();
    removeJournals();
}

// A chat's backlog meets a 429 that asks for five seconds: what goes in the second after the retried piece.
void afterATooFast(test::FakeBotAPIServer& server) {
    removeJournals();
    (void)server.goOnline();
    server.refuse({QStringLiteral("sendMessage"), {}, 1}, test::FakeBotReply::rateLimited(5));
    QNetworkAccessManager network;
    TelegramBotAPI api(&network);
    ChatOutbox outbox(api);
    const QString chatID = QStringLiteral("777");
    server.clearRequests();
    for (int i = 0; i < 10; ++i)
        outbox.queue(token, textPiece(chatID, i));
    spinUntil([&] { return outbox.isIdle(); }, 120'000);
    const auto requests = server.requests(QStringLiteral("sendMessage"));
    if (requests.size() < 2) {
        std::printf("the backlog did not go\n");
        return;
    }
    // The first is the refused one; the second, the retry after the wait.
    const auto retried = requests[1].receivedAt;
    int within = 0;
    for (qsizetype i = 1; i < requests.size(); ++i)
        within += requests[i].receivedAt - retried < 1s ? 1 : 0;
    std::printf(
        "a 429 with retry_after 5 s: %d piece(s) sent within one second after the wait (%.1f s wait)\n",
        within, std::chrono::duration<double>(retried - requests[0].receivedAt).count());
    removeJournals();
}

void manyDeletions(test::FakeBotAPIServer& server, int count) {
    removeJournals();
    (void)server.goOnline();
    QNetworkAccessManager network;
    TelegramBotAPI api(&network);
    ChatOutbox outbox(api);
    const ChatOutbox::Policy paced = outbox.policy();
    ChatOutbox::Policy unpaced = paced;
    unpaced.chatPace = unpaced.overallPace = 0ms;
    outbox.setPolicy(unpaced);
    const QString chatID = QStringLiteral("778");
    QList<qint64> ids;
    for (int i = 0; i < count; ++i) {
        OutboxPiece notice = textPiece(chatID, i);
        notice.text = QStringLiteral("Queued: %1 prompts of this chat go first.").arg(i + 1);
        const quint64 number = outbox.queue(token, notice);
        std::optional<ChatOutbox::Outcome> ended;
        [](ChatOutbox* box, quint64 each, std::optional<ChatOutbox::Outcome>* into) -> QCoro::Task<void> {
            *into = co_await box->outcome(each);
        }(&outbox, number, &ended);
        spinUntil([&] { return ended.has_value(); }, 10'000);
        if (ended && ended->message)
            ids.append(ended->message->messageID);
    }
    outbox.setPolicy(paced);
    server.clearRequests();
    QElapsedTimer clock;
    clock.start();
    for (const qint64 id : ids) {
        OutboxPiece deletion;
        deletion.chatID = chatID;
        deletion.kind = OutboxPiece::Kind::deletion;
        deletion.messageID = id;
        outbox.queue(token, deletion);
    }
    const bool clean = spinUntil([&] { return outbox.isIdle(); }, 3'600'000);
    std::printf("%lld notices deleted%s in %.1f s: %lld deleteMessage and %lld deleteMessages calls\n",
                static_cast<long long>(ids.size()), clean ? "" : " (not all)",
                double(clock.elapsed()) / 1000.0,
                static_cast<long long>(server.requests(QStringLiteral("deleteMessage")).size()),
                static_cast<long long>(server.requests(QStringLiteral("deleteMessages")).size()));
    removeJournals();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
    const QString parts = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("123");
    test::FakeBotAPIServer server;
    if (!serveBotAPI(environment, server))
        return 1;
    if (parts.contains('1'))
        perPieceCost(server);
    if (parts.contains('2'))
        thousandQueued(server, environment.root());
    if (parts.contains('3'))
        drainedBacklog(server);
    if (parts.contains('4'))
        idleChatWhileOthersDrain(server, environment.root());
    if (parts.contains('5'))
        afterATooFast(server);
    if (parts.contains('6'))
        manyDeletions(server, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1000);
    return 0;
}
