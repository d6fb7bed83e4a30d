// The bridge's own time for "/help": from the moment the polling loop takes an update to the moment its
// reply request is handed to the HTTP client, for 1,000 updates sent one at a time through the running
// bridge to a fake Bot API on loopback. Network and fake-server time are outside the measured span.
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Delivery/OutboundDelivery.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

using namespace corvane;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    test::FakeBotAPIServer server;
    if (!server.listen())
        return 1;
    qputenv("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());

    constexpr qint64 chat = 4242;
    constexpr int count = 1000;
    InMemorySettingsStore settings(QJsonObject{{"telegram.botToken", test::FakeBotAPIServer::defaultToken},
                                               {"telegram.chatID", QString::number(chat)},
                                               {"telegram.pollingIntervalSeconds", 5},
                                               {"telegram.lastUpdateID", 1}});
    BridgeRuntimeModel runtime(settings);

    QElapsedTimer clock;
    clock.start();
    std::deque<qint64> arrivals;
    std::vector<double> spans;
    spans.reserve(count);
    QObject::connect(&runtime, &BridgeRuntimeModel::updateArrived,
                     [&](qint64) { arrivals.push_back(clock.nsecsElapsed()); });
    QObject::connect(&runtime.delivery(), &OutboundDelivery::sending, [&](const QString&) {
        if (arrivals.empty())
            return; // the build announcement
        spans.push_back(double(clock.nsecsElapsed() - arrivals.front()) / 1000.0);
        arrivals.pop_front();
    });

    // The bridge's own time: Telegram's pace for one chat (a message a second past a short burst) would
    // be most of it.
    ChatOutbox::Policy unpaced = runtime.outbox().policy();
    unpaced.chatPace = unpaced.overallPace = std::chrono::milliseconds(0);
    runtime.outbox().setPolicy(unpaced);
    runtime.startBridge();
    for (int i = 0; i < count; ++i) {
        const int before = int(spans.size());
        server.queueUpdate(test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("/help"), 99));
        while (int(spans.size()) == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    if (!server.waitForRequests(QStringLiteral("sendMessage"), count)) {
        std::fprintf(stderr, "replies missing\n");
        return 1;
    }

    std::sort(spans.begin(), spans.end());
    const auto at = [&](double share) {
        return spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))];
    };
    std::printf("/help through the bridge, %d updates: median %.1f us, p95 %.1f us, max %.1f us\n", count,
                at(0.5), at(0.95), spans.back());
    return 0;
}
