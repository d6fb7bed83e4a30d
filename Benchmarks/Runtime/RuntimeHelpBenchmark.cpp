// "/help" through the running bridge, 1,000 updates sent one at a time to a fake Bot API on loopback, with
// the settings in their file as the programs keep them:
//  - the bridge's own time: from the moment the polling loop hands the update on to the moment its reply
//    request is handed to the HTTP client;
//  - as the user meets it: from the update's leaving the Bot API (the answer to the waiting long poll, sent)
//    to the reply's reaching it (its last bytes read, before the fake decodes them), beside a bare loopback
//    round trip to the same server (a request from a plain HTTP client on the bridge's thread and its
//    answer). Twice: back to back, each update leaving as soon as the bridge polls again (the answer to the
//    previous reply may still be on its way to the bridge, and its handling in front of the update), beside
//    round trips made back to back after them; and at rest, each update leaving once the bridge has taken
//    the answer to the previous reply, as when a person reads the reply before writing, with a bare round
//    trip after each, so that both meet the machine as it is at that moment.
// The fake runs on a thread of its own, as Telegram runs elsewhere: on the bridge's event loop its work would
// count against the bridge.
#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <vector>

using namespace corvane;

namespace {

struct Figures {
    double median = 0;
    double p90 = 0;
    double max = 0;
};

Figures figuresOf(std::vector<double> spans) {
    if (spans.empty())
        return {};
    std::sort(spans.begin(), spans.end());
    const auto at = [&](double share) {
        return spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))];
    };
    return {at(0.5), at(0.9), spans.back()};
}

// A plain HTTP client's round trips to the fake server, one at a time, in microseconds.
class BareClient {
public:
    explicit BareClient(const QString& serverAddress)
        : m_request(QUrl(serverAddress + QStringLiteral("/bot") +
                         QString::fromLatin1(test::FakeBotAPIServer::defaultToken) +
                         QStringLiteral("/sendChatAction"))),
          m_body(QJsonDocument(QJsonObject{{"chat_id", "4242"}, {"action", "typing"}})
                     .toJson(QJsonDocument::Compact)) {
        m_request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    }

    double roundTrip() {
        QElapsedTimer clock;
        clock.start();
        QNetworkReply* reply = m_network.post(m_request, m_body);
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        const double span = double(clock.nsecsElapsed()) / 1000.0;
        reply->deleteLater();
        return span;
    }

private:
    QNetworkAccessManager m_network;
    QNetworkRequest m_request;
    QByteArray m_body;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    constexpr qint64 chat = 4242;
    constexpr int count = 1000;
    std::atomic<int> repliesSending{0}; // replies the bridge has begun to send
    std::atomic<int> othersSending{0};  // and other messages (the build announcement)
    std::atomic<int> answersTaken{0};   // answers to all of them the bridge has taken, and handled
    std::atomic<bool> helpDone{false};
    std::atomic<bool> bareDone{false};
    std::atomic<bool> bareWanted{false}; // the server's thread asks the bridge's for a bare round trip
    std::promise<QString> address;
    std::vector<double> roundTrips; // written by the server's thread until helpDone: back to back
    std::vector<double> atRest;     // and at rest
    bool serverFailed = false;

    // The server's thread drives the /help updates: it lets each leave with the answer to the waiting long
    // poll and times it until the reply reaches it, then serves the bare round trips until they are done.
    QThread* serverThread = QThread::create([&] {
        test::FakeBotAPIServer server;
        if (!server.listen()) {
            serverFailed = true;
            address.set_value({});
            return;
        }
        address.set_value(server.baseAddress());
        if (!server.waitForRequests(QStringLiteral("getUpdates"))) {
            std::fprintf(stderr, "the bridge did not poll\n");
            serverFailed = true;
            helpDone = true;
            return;
        }
        for (int i = 0; i < 2 * count; ++i) {
            while (server.pendingPollCount() == 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            const bool rest = i >= count;
            // What the fake keeps stays small, so that looking at it costs the same in every round.
            server.clearRequests();
            const int sendingBefore = repliesSending.load();
            server.queueUpdate(test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("/help"), 99));
            const auto left = server.updatesLeftAt();
            while (server.requests(QStringLiteral("sendMessage")).isEmpty())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            const auto reached = server.requests(QStringLiteral("sendMessage")).front().arrivedAt;
            (rest ? atRest : roundTrips)
                .push_back(std::chrono::duration<double, std::micro>(reached - left).count());
            // The bridge's own span for this update ends before its reply leaves; wait for its count anyway.
            while (repliesSending.load() == sendingBefore)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            while (rest && answersTaken.load() < repliesSending.load() + othersSending.load())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!rest)
                continue;
            bareWanted = true;
            while (bareWanted.load())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        helpDone = true;
        while (!bareDone.load())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    });
    serverThread->start();
    const QString serverAddress = address.get_future().get();
    if (serverFailed) {
        serverThread->wait();
        return 1;
    }
    qputenv("CORVANE_TELEGRAM_API_BASE", serverAddress.toUtf8());

    JsonFileSettingsStore settings(environment.settingsFile());
    settings.setValue("telegram.botToken", QString::fromLatin1(test::FakeBotAPIServer::defaultToken));
    settings.setValue("telegram.chatID", QString::number(chat));
    settings.setValue("telegram.pollingIntervalSeconds", 5);
    settings.setValue("telegram.lastUpdateID", 1);
    BridgeRuntimeModel runtime(settings);

    QElapsedTimer clock;
    clock.start();
    std::deque<qint64> arrivals;
    std::vector<double> spans;
    spans.reserve(count);
    // Once the turn that took the answer has ended, and with it whatever the answer's taking set going.
    QObject::connect(&runtime.outbox(), &ChatOutbox::messageMade,
                     [&](const QString&, const QString&, qint64) {
                         QTimer::singleShot(0, &runtime, [&] { ++answersTaken; });
                     });
    QObject::connect(&runtime, &BridgeRuntimeModel::updateArrived,
                     [&](qint64) { arrivals.push_back(clock.nsecsElapsed()); });
    QObject::connect(&runtime.delivery(), &OutboundDelivery::sending, [&](const QString&) {
        if (arrivals.empty()) {
            ++othersSending; // the build announcement
            return;
        }
        if (spans.size() < size_t(count))
            spans.push_back(double(clock.nsecsElapsed() - arrivals.front()) / 1000.0);
        arrivals.pop_front();
        ++repliesSending;
    });

    // The bridge's own time: Telegram's pace for one chat (a message a second past a short burst) would
    // be most of it.
    ChatOutbox::Policy unpaced = runtime.outbox().policy();
    unpaced.chatPace = unpaced.overallPace = std::chrono::milliseconds(0);
    runtime.outbox().setPolicy(unpaced);
    runtime.startBridge();
    BareClient bareClient(serverAddress);
    std::vector<double> bareAtRest;
    bareAtRest.reserve(count);
    while (!helpDone.load()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (bareWanted.load()) {
            bareAtRest.push_back(bareClient.roundTrip());
            bareWanted = false;
        }
    }
    if (serverFailed) {
        serverThread->wait();
        return 1;
    }
    std::vector<double> bareBackToBack;
    bareBackToBack.reserve(count);
    for (int i = 0; i < count; ++i)
        bareBackToBack.push_back(bareClient.roundTrip());
    const Figures bare = figuresOf(bareBackToBack);
    const Figures bareRested = figuresOf(bareAtRest);
    bareDone = true;
    serverThread->wait();
    delete serverThread;

    const Figures own = figuresOf(spans);
    const Figures user = figuresOf(roundTrips);
    const Figures rested = figuresOf(atRest);
    std::printf("/help, the bridge's own time, %d updates: median %.1f us, p90 %.1f us, max %.1f us\n", count,
                own.median, own.p90, own.max);
    std::printf(
        "/help from the update's leaving to the reply's arrival, back to back: median %.0f us, p90 %.0f us, "
        "max %.0f us\n",
        user.median, user.p90, user.max);
    std::printf(
        "/help from the update's leaving to the reply's arrival, at rest: median %.0f us, p90 %.0f us, "
        "max %.0f us\n",
        rested.median, rested.p90, rested.max);
    std::printf("a bare loopback round trip, back to back: median %.0f us, p90 %.0f us, max %.0f us\n",
                bare.median, bare.p90, bare.max);
    std::printf("a bare loopback round trip, at rest: median %.0f us, p90 %.0f us, max %.0f us\n",
                bareRested.median, bareRested.p90, bareRested.max);
    std::printf("/help is %.2f times a bare round trip back to back (p90 %.2f), %.2f times it at rest (p90 "
                "%.2f)\n",
                user.median / bare.median, user.p90 / bare.p90, rested.median / bareRested.median,
                rested.p90 / bareRested.p90);
    return 0;
}
