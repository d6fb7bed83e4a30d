#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Platform/JsonFileSettingsStore.h"
#include "Support/TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace corvane::test {
namespace {

// Resident memory of `pid` in MB, from /proc.
double residentMB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

// One 15 MB answer of messages the bridge only logs as ignored: once they are handled, nothing of them is
// kept, so the program comes back to about its size before. Measured on the program itself, as a child,
// so that the fake's own buffers do not count.
TEST_F(RuntimeTest, WhatALargeAnswerHeldIsGivenBackOnceItIsHandled) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine: the program's size says nothing";
#endif
    {
        JsonFileSettingsStore settings(env.settingsFile());
        const QJsonObject values =
            configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}});
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(settings.setValue(it.key(), it.value()));
    }
    QProcess bridge;
    bridge.setStandardOutputFile(QProcess::nullDevice());
    bridge.setStandardErrorFile(QProcess::nullDevice());
    bridge.start(builtProgramPath("CorvaneCLI"), {});
    ASSERT_TRUE(bridge.waitForStarted());
    ASSERT_TRUE(server.waitForRequests("getUpdates", 2));
    const double before = residentMB(bridge.processId());

    QJsonArray updates;
    for (int i = 0; i < 100; ++i) {
        QJsonObject update = FakeBotAPIServer::messageUpdate(configuredChat + 1, QString(150000, 'x'), 1);
        update.insert("update_id", 100 + i);
        updates.append(update);
    }
    server.scriptReply(
        "getUpdates",
        FakeBotReply::raw(
            QJsonDocument(QJsonObject{{"ok", true}, {"result", updates}}).toJson(QJsonDocument::Compact)));
    const int polls = int(server.requests("getUpdates").size());
    // The poll after the answer: every one of its messages has been handled by then. Reading and logging
    // 15 MB is long work for a loaded machine.
    ASSERT_TRUE(
        server.waitForRequests("getUpdates", polls + 2, std::chrono::milliseconds(3 * otherProcessWait)));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return residentMB(bridge.processId()) < before + 20; }, otherProcessWait))
        << "before: " << before << " MB, after: " << residentMB(bridge.processId()) << " MB";
    bridge.kill();
    bridge.waitForFinished(otherProcessWait);
}

} // namespace
} // namespace corvane::test
