// How long a takeover leaves what a gone program's journal held in no file at all: the gone program's
// journal (500, 25,000 and 250,000 pieces) is adopted by an outbox while the Bot API cannot be reached, and
// a watcher thread stamps, from the kernel's file events in the bot's folder, the moment that journal's name
// goes and the moment a journal of the taker's holds the pieces (its new file renamed into place, or its
// last write closed). The figure is how long the second comes after the first; 0 when the pieces were in
// the taker's journal before the other one went. The adoption's own time is printed beside it.
// Run by hand: build/bin/OutboxTakeoverBenchmark [rounds] (temporary folder, loopback fake Bot API).
#include "BenchmarkBridge.h"

#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Telegram/TelegramBotAPI.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using namespace corvane::benchmark;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

const QString token = QString::fromLatin1(test::FakeBotAPIServer::defaultToken);

// A journal of `count` pieces as a killed program leaves it: its records, its lock free. Its file name.
QString leaveJournal(const QString& folder, int count) {
    const QString base = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        OutboxPiece piece;
        piece.number = quint64(i + 1);
        piece.chatID = QString::number(1000 + i % 10);
        piece.text =
            QStringLiteral("Backlog message %1: the loader reads the new key and the tests cover it.").arg(i);
        bytes += QJsonDocument(QJsonObject{{QStringLiteral("put"), piece.toJson()}})
                     .toJson(QJsonDocument::Compact) +
                 '\n';
    }
    QFile file(base + QStringLiteral(".jsonl"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    file.close();
    QFile lock(base + QStringLiteral(".lock"));
    if (!lock.open(QIODevice::WriteOnly))
        return {};
    return QFileInfo(file).fileName();
}

// The file events of one folder, stamped as they come, on a thread of their own.
class Watcher {
public:
    Watcher(const QString& folder, QByteArray gone) : m_gone(std::move(gone)) {
        m_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                            IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE);
        m_thread = std::thread([this] { run(); });
    }
    ~Watcher() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    std::optional<Clock::time_point> goneAt;
    std::optional<Clock::time_point> keptAt;

private:
    void run() {
        alignas(inotify_event) char buffer[65536];
        while (!m_stop) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, 5) <= 0)
                continue;
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            const auto now = Clock::now();
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
                if (name == m_gone && (event->mask & (IN_DELETE | IN_MOVED_FROM)) && !goneAt)
                    goneAt = now;
                // The taker's journal: its new file renamed into place, or its last write closed.
                if (name != m_gone && name.endsWith(".jsonl") &&
                    (event->mask & (IN_MOVED_TO | IN_CLOSE_WRITE)))
                    keptAt = now;
            }
        }
    }

    QByteArray m_gone;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    test::FakeBotAPIServer server;
    if (!serveBotAPI(environment, server))
        return 1;
    server.goOffline();
    const auto folder = OutboxJournal::botFolder(token);
    if (!folder) {
        std::printf("no bot folder: %s\n", qPrintable(folder.error()));
        return 1;
    }
    for (const int count : {500, 25000, 250000}) {
        double worstGap = 0;
        double totalGap = 0;
        double adoption = 0;
        qint64 bytes = 0;
        for (int round = 0; round < rounds; ++round) {
            QDir(*folder).removeRecursively();
            (void)OutboxJournal::botFolder(token);
            const QString name = leaveJournal(*folder, count);
            if (name.isEmpty()) {
                std::printf("no journal could be left\n");
                return 1;
            }
            bytes = QFileInfo(*folder + QLatin1Char('/') + name).size();
            QNetworkAccessManager network;
            TelegramBotAPI api(&network);
            auto outbox = std::make_unique<ChatOutbox>(api);
            ChatOutbox::Policy policy;
            policy.firstWait = 600s; // nothing tried again while measuring
            policy.longestWait = 600s;
            outbox->setPolicy(policy);
            double gap = 0;
            {
                Watcher watcher(*folder, QFile::encodeName(name));
                QElapsedTimer clock;
                clock.start();
                outbox->adoptAbandoned(token);
                adoption += double(clock.nsecsElapsed()) / 1e9;
                // The journal's sync on its worker thread, and the last events, come within this.
                spinUntil([] { return false; }, 300);
                if (!watcher.goneAt || !watcher.keptAt)
                    std::printf("  (round %d: %s)\n", round,
                                !watcher.goneAt ? "the gone program's journal stayed" : "no journal kept it");
                if (watcher.goneAt && watcher.keptAt && *watcher.keptAt > *watcher.goneAt)
                    gap = std::chrono::duration<double>(*watcher.keptAt - *watcher.goneAt).count();
                if (!watcher.keptAt)
                    gap = -1;
            }
            worstGap = gap < 0 ? gap : std::max(worstGap, gap);
            totalGap += std::max(gap, 0.0);
            outbox.reset();
        }
        std::printf(
            "%7d pieces (%.1f MB): in no file for %.4f s at most, %.4f s on average; adoption %.3f s\n",
            count, double(bytes) / 1e6, worstGap, totalGap / rounds, adoption / rounds);
    }
    QDir(*folder).removeRecursively();
    return 0;
}
