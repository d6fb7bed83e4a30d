#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebView.h"
#include "Conversation/ConversationPersistence.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "WindowPage.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>
#include <QWebEnginePage>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// The whole desktop program on a real display: its window, runtime and page, a local model behind a fake
// endpoint and the configured chat behind the fake Bot API.
class ConversationProgramOnScreen : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as ShellOnScreen)";
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        env.setVariable("SHELL", "/bin/false");
    }
    void TearDown() override { app.reset(); }

    FakeBotAPIServer server;
    FakeChatCompletionsServer endpoint;
    InMemorySettingsStore settings{
        QJsonObject{{"telegram.botToken", QString::fromLatin1(FakeBotAPIServer::defaultToken)},
                    {"telegram.chatID", "4242"}}};
    std::unique_ptr<CorvaneApplication> app;
};

TEST_F(ConversationProgramOnScreen, APromptTypedInThePageIsAnsweredDrawnStoredAndMirrored) {
    endpoint.replies = {FakeChatCompletionsServer::streamedText(
        {QStringLiteral("The answer "), QStringLiteral("is **42**.")})};
    LocalLLMModelStore(settings).saveConfiguredModel(
        {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
    app =
        std::make_unique<CorvaneApplication>(settings, CorvaneApplication::Options{.underTestRunner = true});
    MainWindow* window = app->openMainWindow();
    BridgeRuntimeModel& runtime = window->content().runtime();
    const QString project = env.root() + QStringLiteral("/project");
    ASSERT_TRUE(QDir().mkpath(project));
    const auto added = runtime.projectStore().addProject(project, QStringLiteral("demo"));
    ASSERT_TRUE(added);
    runtime.projectStore().selectProject(added->id, "test");
    runtime.selections().selectProvider(AgentProvider::localLLM, std::nullopt);
    runtime.selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
    // The first appearance asks for the status; its answer comes first.
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    QTest::qWait(300);

    view->setFocus();
    evaluateInPage(*view, "document.getElementById('input').focus(); true");
    QWidget* keys = view->focusProxy();
    ASSERT_NE(keys, nullptr);
    QTest::keyClicks(keys, "what is the answer?");
    QTest::keyClick(keys, Qt::Key_Return);

    const QString answerDrawn = QStringLiteral(
        "[...document.querySelectorAll('#messages .markdown')].some(e => e.innerHTML.includes('The answer is "
        "<strong>42</strong>.'))");
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluateInPage(*view, answerDrawn).toBool(); }, 60000))
        << evaluateInPage(*view, "document.getElementById('messages').innerText").toString().toStdString();
    EXPECT_TRUE(evaluateInPage(*view, "[...document.querySelectorAll('#messages .entry.command .plain-text')]"
                                      ".some(e => e.textContent === 'what is the answer?')")
                    .toBool());
    ASSERT_EQ(endpoint.requests.size(), 1);

    // Stored: the answer is among the rows the next start restores.
    const auto stored = ConversationPersistence::restore(settings);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(
        std::any_of(stored->entries.begin(), stored->entries.end(),
                    [](const BridgeConversationEntry& row) { return row.text == "The answer is **42**."; }));

    // Mirrored to the configured chat: the prompt, then the answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& message : server.chatMessages("4242"))
                if (message.text.contains("The answer is"))
                    return true;
            return false;
        },
        otherProcessWait));
    QStringList chat;
    for (const auto& message : server.chatMessages("4242"))
        chat << message.text;
    EXPECT_TRUE(chat.contains(QString::fromUtf8("\xF0\x9F\x93\xB1 app\nwhat is the answer?")))
        << chat.join(" | ").toStdString();
}

} // namespace
} // namespace corvane::test
