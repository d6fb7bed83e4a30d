#pragma once

#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/TelegramFront/TelegramPoller.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QJsonObject>
#include <QTest>
#include <memory>

namespace corvane::test {

inline constexpr qint64 configuredChat = 4242;
// The Telegram user the tests' bridges accept, and the configured chat as the runtime names it.
inline constexpr qint64 owner = 99;
inline const QString chat = QString::number(configuredChat);

// A typed input of the conversation down the input pipeline, as a front hands it over; the answer to show.
inline QCoro::Task<std::optional<BridgeSurfaceMessage>> submitInput(BridgeRuntimeModel& runtime,
                                                                    QString conversationID, QString text) {
    auto submitting = runtime.inputPipeline().submit(
        InboundInput{Conversation::fromID(conversationID), std::move(text)}, runtime.loadBridgeConfig());
    auto outcome = co_await std::move(submitting);
    co_return std::move(outcome.reply);
}

// A runtime over in-memory settings, talking to the fake Bot API.
class RuntimeTest : public IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    }

    static QJsonObject configured(QJsonObject extra = {}) {
        QJsonObject settings{{"telegram.botToken", QString::fromLatin1(FakeBotAPIServer::defaultToken)},
                             {"telegram.pollingIntervalSeconds", 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        return settings;
    }

    std::unique_ptr<BridgeRuntimeModel> makeRuntime(InMemorySettingsStore& settings) {
        auto runtime = std::make_unique<BridgeRuntimeModel>(settings);
        runtime->poller().setPauses(
            {std::chrono::milliseconds(50), std::chrono::milliseconds(50), std::chrono::milliseconds(50)});
        return runtime;
    }

    // Makes `folder`, registers it as "demo" and selects it, as a user's first steps do.
    static void selectDemoProject(BridgeRuntimeModel& runtime, const QString& folder) {
        ASSERT_TRUE(QDir().mkpath(folder));
        const auto added = runtime.projectStore().addProject(folder, QStringLiteral("demo"));
        ASSERT_TRUE(added);
        runtime.projectStore().selectProject(added->id, "test");
    }

    // Registers the local model "qwen2.5:7b" at `endpointURL` and makes it the one that answers.
    static void selectLocalModel(SettingsStore& settings, BridgeRuntimeModel& runtime,
                                 const QString& endpointURL) {
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpointURL, std::nullopt, {"English"}});
        runtime.selections().selectProvider(AgentProvider::localLLM, std::nullopt);
        runtime.selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
    }

    static bool logContains(const BridgeRuntimeModel& runtime, const QString& text) {
        for (const auto& entry : runtime.log().entries())
            if (entry.text.contains(text))
                return true;
        return false;
    }

    // What the bridge sent to the chat, leaving out the announcement of a fresh build.
    QList<FakeBotRequest> sentTo(qint64 chat) const {
        QList<FakeBotRequest> sent;
        for (const auto& request : server.requests("sendMessage"))
            if (request.json.value("chat_id").toVariant().toString() == QString::number(chat) &&
                !request.json.value("text").toString().startsWith("Corvane build "))
                sent.append(request);
        return sent;
    }

    FakeBotAPIServer server;
};

} // namespace corvane::test
