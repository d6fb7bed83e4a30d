#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Commands/BridgeFeature.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Support/AwaitTask.h"

namespace corvane::test {
namespace {

// Answers the custom-provider name question ahead of the feature that owns that dialogue, and says so.
class RecordingAnswerFeature : public BridgeFeature {
public:
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override {
        if (!std::holds_alternative<PendingInput::CustomProviderAddName>(pending.value))
            co_return std::optional<BridgeCommandOutput>();
        answers.append({context.surface, text});
        BridgeCommandOutput output;
        output.message.text = QStringLiteral("answered: ") + text;
        co_return output;
    }

    QList<std::pair<BridgeCommandSurface, QString>> answers;
};

enum class Front { telegram, window, terminal };

// The same typed inputs, each while the conversation's question waits, through each front as people use
// it: the chat through the polling bridge, the window's composer and the terminal's prompt.
class InputPipelineFrontsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->commandRegistry().registerFeature(answerer, CommandRegistry::Order::first);
        runtime->startBridge();
        // The poller has skipped its empty backlog and waits for updates.
        ASSERT_TRUE(server.waitForRequests(QStringLiteral("getUpdates"), 2));
    }

    static Conversation conversationOf(Front front) {
        switch (front) {
        case Front::telegram:
            return Conversation::telegram(QString::number(configuredChat));
        case Front::window:
            return Conversation::window();
        case Front::terminal:
            break;
        }
        return Conversation::terminal();
    }

    // Types `text` on the front and waits until the front has shown its answer.
    void type(Front front, const QString& text) {
        switch (front) {
        case Front::telegram: {
            const qsizetype before = sentTo(configuredChat).size();
            server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, 99));
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return sentTo(configuredChat).size() > before; }, otherProcessWait))
                << text.toStdString();
            return;
        }
        case Front::window:
            ASSERT_TRUE(awaitTask(runtime->windowFront().submitText(text, std::nullopt)))
                << text.toStdString();
            return;
        case Front::terminal:
            ASSERT_TRUE(awaitTask(runtime->cliSurface().submitCLISurfaceInput(text))) << text.toStdString();
            return;
        }
    }

    InMemorySettingsStore settings{
        configured({{"telegram.chatID", QString::number(configuredChat)}, {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    std::shared_ptr<RecordingAnswerFeature> answerer = std::make_shared<RecordingAnswerFeature>();
};

TEST_F(InputPipelineFrontsTest, EachFrontTreatsTheSameInputAlikeWhileAQuestionWaits) {
    struct Case {
        QString typed;
        bool answersQuestion;
        bool questionStillWaits;
    };
    const QList<Case> cases{
        {QStringLiteral("my provider"), true, false},
        {QStringLiteral("/cancel"), false, false},
        // A path is an answer, not a command: a command's name holds no further slash.
        {QStringLiteral("/usr/local/bin/tool"), true, false},
        {QStringLiteral("/md_preview"), false, true},
        {QStringLiteral("/no_such_command"), false, true},
    };
    const std::pair<Front, BridgeCommandSurface> fronts[] = {
        {Front::telegram, BridgeCommandSurface::telegram},
        {Front::window, BridgeCommandSurface::app},
        {Front::terminal, BridgeCommandSurface::cli}};
    for (const auto& [front, surface] : fronts) {
        const QString id = conversationOf(front).id();
        for (const Case& testCase : cases) {
            SCOPED_TRACE(id.toStdString() + " " + testCase.typed.toStdString());
            runtime->pendingInputs().set(id, PendingInput::CustomProviderAddName{});
            answerer->answers.clear();
            type(front, testCase.typed);
            const QList<std::pair<BridgeCommandSurface, QString>> expected =
                testCase.answersQuestion ? QList{std::pair{surface, testCase.typed}}
                                         : QList<std::pair<BridgeCommandSurface, QString>>();
            EXPECT_EQ(answerer->answers, expected);
            EXPECT_EQ(runtime->pendingInputs().input(id).has_value(), testCase.questionStillWaits);
            runtime->pendingInputs().take(id);
        }
        if (front == Front::telegram) {
            // Every input got exactly one answer, and none went to another chat.
            EXPECT_EQ(sentTo(configuredChat).size(), cases.size());
            for (const auto& request : server.requests("sendMessage"))
                EXPECT_EQ(request.json.value("chat_id").toVariant().toString(),
                          QString::number(configuredChat));
        }
    }
}

} // namespace
} // namespace corvane::test
