#include "PromptedRuntimeFixture.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"

#include <QFile>

namespace corvane::test {
namespace {

// The characters a chat or a window cannot show as text: every control but line feed and tab.
QString controlsIn(const QString& text) {
    QString found;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if ((code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code <= 0x9F))
            found += QStringLiteral("\\x%1").arg(int(code), 2, 16, QLatin1Char('0'));
    }
    return found;
}

// A registered CLI that writes for a terminal (colours, a window title, a cleared screen, a stray control
// byte) reaches the chat and the window as its text alone.
TEST_F(PromptedRuntimeTest, ARegisteredCLIsTerminalControlsNeverReachTheChatOrTheWindow) {
    QFile script(env.root() + "/colourful");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "printf 'Working \\033[33m50%%\\033[0m\\r\\n'\n"
                 "printf '\\033]0;a title\\007\\033[2J\\033[1;32mGreen\\033[0m done\\001\\n'\n");
    script.close();
    ASSERT_TRUE(
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    CustomProviderProbeResult probe;
    probe.detectedPreset = CustomProviderPreset::printArg;
    const auto mine = awaitTask(runtime->customProviderStore().add("Colourful", script.fileName(), probe));
    ASSERT_TRUE(mine && *mine);
    runtime->selections().selectCustomProvider((*mine)->id, true);

    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(
        QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, "Paint it", owner, 21)}});
    const auto replied = [&] {
        for (const auto& message : server.chatMessages(chat))
            if (message.replyTo == 21 && message.text.contains("Green done"))
                return !runtime->promptRunner().isExecuting();
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(replied, otherProcessWait)) << server.chatMessages(chat).size();

    QStringList dirty;
    for (const auto& request : server.requests())
        if (const QString text = request.json.value("text").toString(); !controlsIn(text).isEmpty())
            dirty << request.method + ": " + controlsIn(text);
    for (const auto& event : events)
        if (!controlsIn(event.message.text).isEmpty())
            dirty << "window " + toString(event.kind) + ": " + controlsIn(event.message.text);
    EXPECT_TRUE(dirty.isEmpty()) << dirty.join('\n').toStdString();
}

} // namespace
} // namespace corvane::test
