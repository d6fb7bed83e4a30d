#pragma once

#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"
#include "Telegram/TelegramBotAPI.h"

#include <QNetworkAccessManager>

namespace corvane::test {

// The real client talking to the fake Bot API through CORVANE_TELEGRAM_API_BASE.
class TelegramBotAPITest : public IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    }

    QString token() const { return server.token(); }

    FakeBotAPIServer server;
    QNetworkAccessManager session;
    TelegramBotAPI api{&session};
};

} // namespace corvane::test
