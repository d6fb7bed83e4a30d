// The bridge's resident memory around one large getUpdates answer, measured on a program people run: the
// terminal bridge (build/bin/CorvaneCLI without arguments) runs as a child against a loopback fake Bot API
// (the fake's own buffers stay in this process) and its VmRSS is read from /proc. The answer holds 100
// messages of 150,000 characters from the configured chat (about 15 MB of JSON); each is answered (no project
// is selected), then the bridge idles for a few seconds before the last reading. With "stranger" the messages
// come from another chat, which the bridge only logs as ignored: then nothing of them is meant to stay. From
// the served chat, the window's bridge log (the newest 300 lines, each message whole) and the newest 60
// surface events keep theirs.
//
// Usage: LargeUpdatesMemoryBenchmark [messages] [characters per message] [stranger]
#include "Support/FakeBotAPIServer.h"
#include "Support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace corvane;

namespace {

constexpr qint64 chat = 4242;

// Resident memory of `pid` in MB, from /proc; -1 when it cannot be read.
double residentMB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

// The greatest resident memory over `span`, sampled every 50 ms.
double settle(qint64 pid, int spanMs) {
    double peak = 0;
    for (int waited = 0; waited < spanMs; waited += 50) {
        QTest::qWait(50);
        peak = std::max(peak, residentMB(pid));
    }
    return peak;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = argc > 1 ? std::atoi(argv[1]) : 100;
    const int characters = argc > 2 ? std::atoi(argv[2]) : 150000;
    // "stranger": the messages come from a chat the bridge does not serve, which it only logs as ignored.
    const bool stranger = argc > 3 && QByteArray(argv[3]) == "stranger";
    const qint64 sender = stranger ? chat + 1 : chat;

    QTemporaryDir home;
    const QString root = home.path();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, QFile::encodeName(root + "/" + name));
    QDir().mkpath(root + "/XDG_RUNTIME_DIR");
    QFile::setPermissions(root + "/XDG_RUNTIME_DIR",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(root + "/XDG_CONFIG_HOME/Corvane");
    QFile settings(root + "/XDG_CONFIG_HOME/Corvane/settings.json");
    settings.open(QIODevice::WriteOnly);
    settings.write(QJsonDocument(QJsonObject{{"telegram.botToken", test::FakeBotAPIServer::defaultToken},
                                             {"telegram.chatID", QString::number(chat)},
                                             {"telegram.pollingIntervalSeconds", 1},
                                             {"telegram.lastUpdateID", 1}})
                       .toJson());
    settings.close();

    test::FakeBotAPIServer server;
    if (!server.listen()) {
        std::fprintf(stderr, "the fake Bot API cannot listen\n");
        return 1;
    }
    QProcess bridge;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_TELEGRAM_API_BASE", server.baseAddress());
    bridge.setProcessEnvironment(environment);
    bridge.setStandardErrorFile(QProcess::nullDevice());
    bridge.setStandardOutputFile(QProcess::nullDevice());
    bridge.start(test::builtProgramPath("CorvaneCLI"), {});
    if (!bridge.waitForStarted() || !server.waitForRequests("getUpdates", 2)) {
        std::fprintf(stderr, "the bridge did not start polling\n");
        return 1;
    }
    const double idle = settle(bridge.processId(), 2000);

    QJsonArray updates;
    const QString text(characters, QLatin1Char('x'));
    for (int i = 0; i < messages; ++i) {
        QJsonObject update = test::FakeBotAPIServer::messageUpdate(sender, text, 1);
        update.insert("update_id", 100 + i);
        updates.append(update);
    }
    const QByteArray body =
        QJsonDocument(QJsonObject{{"ok", true}, {"result", updates}}).toJson(QJsonDocument::Compact);
    server.scriptReply("getUpdates", test::FakeBotReply::raw(body));
    const qsizetype answersBefore = server.requests("sendMessage").size();
    const qsizetype pollsBefore = server.requests("getUpdates").size();
    // A served chat gets an answer to each message; a stranger's messages are done once the next poll comes.
    if (stranger ? !server.waitForRequests("getUpdates", int(pollsBefore) + 2, std::chrono::seconds(120))
                 : !server.waitForRequests("sendMessage", int(answersBefore) + messages,
                                           std::chrono::seconds(120))) {
        std::fprintf(stderr, "the bridge did not handle every message\n");
        return 1;
    }
    const double afterAnswers = residentMB(bridge.processId());
    const double settled = settle(bridge.processId(), 5000);
    const double last = residentMB(bridge.processId());

    std::printf("getUpdates answer: %d messages of %d characters, %.1f MB of JSON\n", messages, characters,
                double(body.size()) / 1e6);
    std::printf("messages from %s\n", stranger ? "a chat the bridge does not serve" : "the served chat");
    std::printf("resident memory, idle before:            %6.1f MB\n", idle);
    std::printf("resident memory, last message handled:   %6.1f MB\n", afterAnswers);
    std::printf("resident memory, highest in the next 5 s: %5.1f MB\n", settled);
    std::printf("resident memory, 5 s later:              %6.1f MB\n", last);
    bridge.terminate();
    bridge.waitForFinished(5000);
    return 0;
}
