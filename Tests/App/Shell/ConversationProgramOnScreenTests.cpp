/*
 * Runs the started program against a fake model endpoint and a fake Bot API server, typing and
 * clicking in its web page and reading the results back by script. The settings store belongs to
 * the fixture, so a test can destroy the application and start it again over the same
 * conversation. One test follows a prompt from the page to the model, the stored rows and the
 * chat; the other carries a usage-limit offer across a restart. Replies are queued before the
 * program starts, and results are polled while the event loop turns.
 */
#include "AgentRun/UsageLimitDetection.h"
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
#include <QJsonDocument>
#include <QJsonObject>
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
        // The address is read only after listening has succeeded, and the variable is set before
        // any test builds the application.
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        // A shell that only exits with failure, so nothing run through $SHELL loads the user's own
        // profile.
        env.setVariable("SHELL", "/bin/false");
    }
    // Ends the program while the servers and the store it was built over still exist; after a skip
    // the pointer is null and this does nothing.
    void TearDown() override { app.reset(); }

    // The program started (again) with its window over the project and the local model.
    MainWindow* start() {
        // Saved before the application is built over the same store. The model name here must
        // match the one selected further down.
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        MainWindow* window = app->openMainWindow();
        BridgeRuntimeModel& runtime = window->content().runtime();
        const QString project = env.root() + QStringLiteral("/project");
        QDir().mkpath(project);
        // The folder is the same on every start. If adding it yields nothing, the selection is
        // left as the settings have it and the start goes on.
        if (const auto added = runtime.projectStore().addProject(project, QStringLiteral("demo")))
            runtime.projectStore().selectProject(added->id, "test");
        runtime.selections().selectProvider(AgentProvider::localLLM, std::nullopt);
        runtime.selections().setConfiguredModel(QStringLiteral("qwen2.5:7b"));
        return window;
    }

    FakeBotAPIServer server;
    FakeChatCompletionsServer endpoint;
    // The token is the fake server's own default, and the chat is the one the mirroring check
    // reads back.
    InMemorySettingsStore settings{
        QJsonObject{{"telegram.botToken", QString::fromLatin1(FakeBotAPIServer::defaultToken)},
                    {"telegram.chatID", "4242"}}};
    std::unique_ptr<CorvaneApplication> app;
};

TEST_F(ConversationProgramOnScreen, APromptTypedInThePageIsAnsweredDrawnStoredAndMirrored) {
    // The two pieces join to "The answer is **42**.", so the page has to assemble the stream
    // before the Markdown can be drawn.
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
    // A failed ASSERT in a helper returns only from the helper; the wrapper stops the test here,
    // before the null view is used.
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    // The page shows every row the window holds, the status's answer with them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return evaluateInPage(*view, "document.querySelectorAll('#messages > .entry').length").toInt() >=
                   window->content().conversation().entries().size();
        },
        otherProcessWait));

    view->setFocus();
    evaluateInPage(*view, "document.getElementById('input').focus(); true");
    // Qt WebEngine takes keyboard and mouse input in an inner widget, which the view names as its
    // focus proxy; events sent to the view itself would not reach the page.
    QWidget* keys = view->focusProxy();
    ASSERT_NE(keys, nullptr);
    QTest::keyClicks(keys, "what is the answer?");
    QTest::keyClick(keys, Qt::Key_Return);

    // Looks for the strong element, so raw asterisks do not pass. With no rows drawn yet the
    // expression is false, and the wait asks again.
    const QString answerDrawn = QStringLiteral(
        "[...document.querySelectorAll('#messages .markdown')].some(e => e.innerHTML.includes('The answer is "
        "<strong>42</strong>.'))");
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluateInPage(*view, answerDrawn).toBool(); }, 60000))
        << evaluateInPage(*view, "document.getElementById('messages').innerText").toString().toStdString();
    EXPECT_TRUE(evaluateInPage(*view, "[...document.querySelectorAll('#messages .entry.command .plain-text')]"
                                      ".some(e => e.textContent === 'what is the answer?')")
                    .toBool());
    // A single request means that neither the status answer nor the mirroring went to the model.
    ASSERT_EQ(endpoint.requests.size(), 1);

    // Stored: the answer is among the rows the next start restores.
    const auto stored = ConversationPersistence::restore(settings);
    ASSERT_TRUE(stored);
    // Storage keeps the Markdown source, not the drawn form, and is read while the program still
    // runs, so no quit is needed for the save.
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
    // The list's contains compares whole messages, so the prefix, the line break and the prompt
    // must all match exactly.
    EXPECT_TRUE(chat.contains(QString::fromUtf8("\xF0\x9F\x93\xB1 app\nwhat is the answer?")))
        << chat.join(" | ").toStdString();
}

// A prompt past the usage limit is answered by the limit's offer with its buttons. The offer is stored with
// the conversation: after a restart the prompt still has its answer, whose buttons, which could only act
// in the run that offered them, show as expired and act on nothing.
TEST_F(ConversationProgramOnScreen, ALimitsOfferIsStoredAndItsButtonsShowExpiredAfterARestart) {
    // The adjacent raw strings form one JSON body whose message reads "it resets at 11:58 pm."
    endpoint.replies = {FakeChatCompletionsServer::Reply{
        429,
        {R"({"error": {"type": "rate_limit_error", "message": "You have hit your usage limit; it resets )"
         R"(at 11:58 pm."}})"},
        false}};
    MainWindow* window = start();
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    ASSERT_NO_FATAL_FAILURE(typeInComposer(*view, "hello"));
    // The surface is tested before its keyboard is read, as plain rows have none. The same test
    // serves stored and live rows.
    const auto isOffer = [](const BridgeConversationEntry& row) {
        return row.surface && row.surface->keyboard && isUsageLimitMessage(row.text);
    };
    // Waits for the stored copy rather than the live row, because the restart can show only what
    // was saved.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto stored = ConversationPersistence::restore(settings);
            return stored && std::any_of(stored->entries.begin(), stored->entries.end(), isOffer);
        },
        60000));
    // Copied by value: the rows it comes from go away with the application, and the copy is
    // compared after the restart.
    const auto offered = *std::find_if(window->content().conversation().entries().begin(),
                                       window->content().conversation().entries().end(), isOffer);

    // Reset first, since the assignment in start() would otherwise build the second application
    // before destroying the first.
    app.reset();
    window = start();
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view, true));
    const auto& rows = window->content().conversation().entries();
    const auto restored = std::find_if(rows.begin(), rows.end(), isOffer);
    ASSERT_NE(restored, rows.end());
    EXPECT_EQ(restored->id, offered.id);
    EXPECT_EQ(restored->text, offered.text);
    ASSERT_EQ(restored->surface->keyboard->rows.size(), offered.surface->keyboard->rows.size());
    // The search stops at the offer, so a result equal to that end means the prompt is missing or
    // stands after it.
    EXPECT_NE(std::find_if(rows.begin(), restored, [](const auto& row) { return row.text == "hello"; }),
              restored)
        << "the prompt the offer answers";

    // QUuid writes lower case and attribute selectors compare case, so the id is raised to the
    // form the page uses.
    const QString card = QStringLiteral("document.querySelector('[data-entry-id=\"%1\"]')")
                             .arg(offered.id.toString(QUuid::WithoutBraces).toUpper());
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluateInPage(*view, card + " !== null").toBool(); },
                                otherProcessWait));
    qsizetype buttons = 0;
    for (const auto& row : offered.surface->keyboard->rows)
        buttons += row.size();
    // The selector asks for the expired look and the disabled state together; a count equal to all
    // the offer's buttons leaves none active.
    EXPECT_EQ(
        evaluateInPage(*view, card + ".querySelectorAll('.action-button.expired:disabled').length").toInt(),
        buttons);
    EXPECT_TRUE(evaluateInPage(*view, card + ".querySelector('.buttons-note').textContent")
                    .toString()
                    .contains("expired"));

    // A click on one reaches nothing: no answer comes, as it would for a button that acts.
    const qsizetype before = rows.size();
    // The rectangle crosses from the page as JSON text, in coordinates relative to the viewport.
    const QJsonObject box =
        QJsonDocument::fromJson(
            evaluateInPage(*view, "JSON.stringify(" + card +
                                      ".querySelector('.action-button').getBoundingClientRect())")
                .toString()
                .toUtf8())
            .object();
    // The middle of the button: x 100 with width 80 gives 140.
    const QPoint centre(qRound(box.value("x").toDouble() + box.value("width").toDouble() / 2),
                        qRound(box.value("y").toDouble() + box.value("height").toDouble() / 2));
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, centre);
    // A round trip to the page after the click, then the queued events, give an answer the chance
    // to arrive before the rows are counted.
    evaluateInPage(*view, "true");
    QCoreApplication::processEvents();
    EXPECT_EQ(rows.size(), before);
}

} // namespace
} // namespace corvane::test
