// What kills during takeovers cost the chat: a program killed while the Bot API cannot be reached leaves 40
// pieces, and a chain of 1, 3 and 17 terminal programs (build/bin/CorvaneCLI) takes them over, each killed
// (SIGKILL) at a file event of its takeover in the bot's folder. Two chains: each taker killed at the next
// event of its own files than the one before it, from the first on ("successive"), and each killed right
// after its own journal got the pieces, the files it took still there ("landed"). Then an outbox of this
// process takes over what is left once the Bot API answers; the figure is the pieces sent per piece queued (1
// when every piece went once; nothing was on its way at any kill, so no repeat is owed), beside the bytes the
// chain left. Run by hand: build/bin/OutboxTakeoverKillsBenchmark (temporary folder, loopback fake Bot API).
#include "BenchmarkBridge.h"

#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/OutboxJournal.h"
#include "Support/TestPaths.h"
#include "Telegram/TelegramBotAPI.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QProcess>

#include <cstdio>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::benchmark;

namespace {

const QString token = QString::fromLatin1(test::FakeBotAPIServer::defaultToken);
constexpr int pieceCount = 40;
constexpr int wait = 30000;

QString pieceText(int i) {
    return QStringLiteral("Answer %1 of the killed program.").arg(i);
}

// One taker, killed at the file event `killNow` names (by the events since its first of a file of its own,
// and since its own journal landed), or once the files it found have gone.
void takeOver(const QString& folder, const std::function<bool(int sinceOwn, int sinceLanded)>& killNow) {
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(events, QFile::encodeName(folder).constData(),
                        IN_OPEN | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                            IN_DELETE);
    const QStringList before = QDir(folder).entryList({QStringLiteral("*.jsonl")}, QDir::Files);
    QProcess taker;
    taker.setStandardOutputFile(QProcess::nullDevice());
    taker.setStandardErrorFile(QProcess::nullDevice());
    taker.start(test::builtProgramPath(QStringLiteral("CorvaneCLI")), {});
    taker.waitForStarted();
    QElapsedTimer waited;
    waited.start();
    int sinceOwn = -1;
    int sinceLanded = -1;
    alignas(inotify_event) char buffer[16384];
    while (taker.state() != QProcess::NotRunning && waited.elapsed() < wait) {
        pollfd ready{events, POLLIN, 0};
        if (::poll(&ready, 1, 5) > 0) {
            const ssize_t n = ::read(events, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0)
                    continue;
                const QString name = QString::fromLocal8Bit(event->name);
                const QString base = name.section(QLatin1Char('.'), 0, 0);
                if (sinceOwn >= 0)
                    ++sinceOwn;
                else if (std::none_of(before.cbegin(), before.cend(),
                                      [&base](const QString& each) { return each.startsWith(base); }))
                    sinceOwn = 0;
                if (sinceLanded >= 0)
                    ++sinceLanded;
                else if ((event->mask & IN_MOVED_TO) && name.endsWith(QStringLiteral(".jsonl")) &&
                         !before.contains(name))
                    sinceLanded = 0;
                if (killNow(sinceOwn, sinceLanded))
                    taker.kill();
            }
        }
        const QStringList now = QDir(folder).entryList(QDir::Files);
        if (std::none_of(before.cbegin(), before.cend(),
                         [&now](const QString& name) { return now.contains(name); }))
            taker.kill();
        QCoreApplication::processEvents();
    }
    if (taker.state() != QProcess::NotRunning) {
        taker.kill();
        taker.waitForFinished(wait);
    }
    ::close(events);
}

qint64 folderBytes(const QString& folder) {
    qint64 bytes = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files))
        bytes += file.size();
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
    test::FakeBotAPIServer server;
    if (!serveBotAPI(environment, server))
        return 1;
    {
        JsonFileSettingsStore settings(environment.settingsFile());
        for (const auto& [key, value] : {std::pair{"telegram.botToken", QJsonValue(token)},
                                         std::pair{"telegram.chatID", QJsonValue(QString::number(chat))},
                                         std::pair{"telegram.lastUpdateID", QJsonValue(1)}})
            if (!settings.setValue(QString::fromLatin1(key), value))
                return 1;
    }
    const auto folder = OutboxJournal::botFolder(token);
    if (!folder) {
        std::printf("no bot folder: %s\n", qPrintable(folder.error()));
        return 1;
    }
    QNetworkAccessManager network;
    TelegramBotAPI api(&network);
    std::printf("%d pieces queued; pieces sent per piece queued after a chain of killed takeovers\n",
                pieceCount);
    for (const bool landed : {false, true}) {
        for (const int kills : {1, 3, 17}) {
            server.goOffline();
            QDir(*folder).removeRecursively();
            (void)OutboxJournal::botFolder(token);
            {
                ChatOutbox gone(api);
                for (int i = 1; i <= pieceCount; ++i) {
                    OutboxPiece piece;
                    piece.chatID = QString::number(chat);
                    piece.text = pieceText(i);
                    gone.queue(token, piece);
                }
            }
            // A chain whose files outgrow this is stopped: its figure is then a floor.
            constexpr qint64 mostBytes = 64 << 20;
            int made = 0;
            for (; made < kills && folderBytes(*folder) < mostBytes; ++made)
                takeOver(*folder, [&](int sinceOwn, int sinceLanded) {
                    return landed ? sinceLanded == 0 : sinceOwn == made % 12;
                });
            const qint64 left = folderBytes(*folder);
            server.clearRequests();
            if (!server.goOnline())
                return 1;
            ChatOutbox next(api);
            ChatOutbox::Policy unpaced;
            unpaced.chatPace = std::chrono::milliseconds(0);
            unpaced.overallPace = std::chrono::milliseconds(0);
            next.setPolicy(unpaced);
            next.adoptAbandoned(token);
            spinUntil([&] { return next.isIdle(); }, 600000);
            QHash<QString, int> sent;
            for (const auto& request : server.requests("sendMessage"))
                ++sent[request.json.value("text").toString()];
            int fewest = std::numeric_limits<int>::max();
            int most = 0;
            qsizetype total = 0;
            for (int i = 1; i <= pieceCount; ++i) {
                fewest = std::min(fewest, sent.value(pieceText(i)));
                most = std::max(most, sent.value(pieceText(i)));
                total += sent.value(pieceText(i));
            }
            std::printf("  %-10s %2d kill(s): %.2f sent per piece (each %d to %d times), %lld bytes left%s\n",
                        landed ? "landed" : "successive", kills, double(total) / pieceCount, fewest, most,
                        qint64(left),
                        made < kills ? " (the chain stopped early: its files outgrew 64 MB)" : "");
        }
    }
    QDir(*folder).removeRecursively();
    return 0;
}
