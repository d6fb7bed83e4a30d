#include "Platform/OwnedSignalWait.h"
#include "Platform/OwnedSleep.h"

#include <QCoro/QCoroCore>
#include <QTimer>

using namespace QCoro;
namespace Wait = QCoro;

// Timers and signals awaited through QCoro, in the spellings that reach them without "QCoro::sleepFor".
QCoro::Task<void> Poll::again(std::chrono::milliseconds pause) {
    QTimer timer;
    timer.start(pause);
    co_await timer;
    auto* ticker = new QTimer(this);
    co_await qCoro(ticker).waitForTimeout();
    co_await qCoro(ticker, &QTimer::timeout);
    co_await sleepFor(pause);
    co_await Wait::sleepUntil(deadline);
    co_await qCoro(m_reply, &QNetworkReply::finished);
    const auto opened = co_await qCoro(m_connectionToTheServerThatMayGoAway, &QWebSocket::connected,
                                       std::chrono::seconds(secondsToWaitForTheServerToAnswer));
    // Neither these nor the owned waits below count: sleepFor(pause), "co_await timer;".
    m_clock.sleepFor(pause);
    Backoff::sleepFor(pause);
    co_await sleepUnlessGone(*this, pause);
    co_await signalUnlessGone(m_reply, &QNetworkReply::finished);
    co_await finishUnlessGone(m_reply);
}
