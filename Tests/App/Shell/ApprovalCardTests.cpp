#include "WindowOverRuntimeFixture.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Codex/CodexServerRequests.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/Waits.h"
#include "WindowPage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace corvane::test {
namespace {

// Every form the page's Markdown would take for its own: emphasis, strong, code, a link, a fence, a
// heading, a list item.
const QString markdownLookingCommand =
    QStringLiteral("rm -f *tmp* && echo **x** `id` [text](https://example.com/a)\n```diff\n# head\n- item");

// The agent asks the window to approve a command and waits for the answer.
class ApprovalCardTest : public WindowOverRuntimeTest {
protected:
    std::optional<CodexUserDecision> decision;
};

// The card the user decides on holds the characters that will run, drawn as they are, both while it
// asks and once it is answered.
TEST_F(ApprovalCardTest, TheWindowShowsTheCommandAsTheCharactersThatRun) {
    runtime().providerDispatch().setRunner(AgentProvider::codex, [this](ProviderRunRequest request,
                                                                        ProviderModelRoute) {
        return [](ProviderRunRequest request,
                  std::optional<CodexUserDecision>* decision) -> QCoro::Task<ProviderRunResult> {
            const CodexUserInputRequest asked = handleAppServerRequest(
                QStringLiteral("item/commandExecution/requestApproval"),
                QJsonObject{{"command", markdownLookingCommand}, {"cwd", "/p"}}, CodexAppServerRunState{});
            *decision = co_await request.decisionHandler(asked);
            CodexExecutionResult result;
            result.message = QStringLiteral("Not run.");
            co_return result;
        }(std::move(request), &decision);
    });
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    typeInComposer(*view, QStringLiteral("run it"));

    // The card's text as the page draws it, and how many of the page's own inline and block tags it holds.
    const QString card = QStringLiteral(
        "(() => { const card = [...document.querySelectorAll('#messages > .entry')].reverse()"
        ".find((e) => e.textContent.includes('Codex command approval'));"
        " if (!card) return ''; const body = card.querySelector('.bubble');"
        " return JSON.stringify({text: body.querySelector('.plain-text, .markdown').textContent,"
        " tags: body.querySelectorAll('em, strong, code, a, h1, li, pre, .code-block').length,"
        " answered: !card.querySelector('.action-button')}); })()");
    const auto drawn = [&] {
        return QJsonDocument::fromJson(evaluateInPage(*view, card).toString().toUtf8()).object();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !drawn().isEmpty(); }, otherProcessWait)) << describe();
    QJsonObject shown = drawn();
    EXPECT_TRUE(shown.value("text").toString().contains("command:\n│ rm -f *tmp* && echo **x** `id` "
                                                        "[text](https://example.com/a)\n│ ```diff\n│ # head\n"
                                                        "│ - item"))
        << shown.value("text").toString().toStdString();
    EXPECT_EQ(shown.value("tags").toInt(), 0);

    evaluateInPage(*view, "[...document.querySelectorAll('.action-button')].find((b) => b.textContent === "
                          "'Deny').click(); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return decision.has_value(); }, otherProcessWait)) << describe();
    EXPECT_TRUE(std::holds_alternative<CodexUserDecision::Decline>(decision->value));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn().value("answered").toBool(); }, otherProcessWait));
    shown = drawn();
    EXPECT_TRUE(shown.value("text").toString().contains("│ rm -f *tmp* && echo **x** `id`"));
    EXPECT_EQ(shown.value("tags").toInt(), 0);
}

} // namespace
} // namespace corvane::test
