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

// The agent asks the window to approve `command` and waits for the answer.
class ApprovalCardTest : public WindowOverRuntimeTest {
protected:
    void askToApprove(const QString& command) {
        runtime().providerDispatch().setRunner(
            AgentProvider::codex,
            [decision = decision, command](ProviderRunRequest request, ProviderModelRoute) {
                return [](ProviderRunRequest request, QString command,
                          std::shared_ptr<std::optional<CodexUserDecision>> decision)
                           -> QCoro::Task<ProviderRunResult> {
                    const CodexUserInputRequest asked = handleAppServerRequest(
                        QStringLiteral("item/commandExecution/requestApproval"),
                        QJsonObject{{"command", command}, {"cwd", "/p"}}, CodexAppServerRunState{});
                    *decision = co_await request.decisionHandler(asked);
                    CodexExecutionResult result;
                    result.message = QStringLiteral("Not run.");
                    co_return result;
                }(std::move(request), command, decision);
            });
    }

    // Denies the question in the page and waits until the run has its answer.
    void deny(BridgeWebView& view) {
        evaluateInPage(view, "[...document.querySelectorAll('.action-button')].find((b) => b.textContent === "
                             "'Deny').click(); true");
        ASSERT_TRUE(QTest::qWaitFor([&] { return decision->has_value(); }, otherProcessWait)) << describe();
        EXPECT_TRUE(std::holds_alternative<CodexUserDecision::Decline>((*decision)->value));
    }

    // Held by the run too, which may end after the test.
    std::shared_ptr<std::optional<CodexUserDecision>> decision =
        std::make_shared<std::optional<CodexUserDecision>>();
};

// The card the user decides on holds the characters that will run, drawn as they are, both while it
// asks and once it is answered.
TEST_F(ApprovalCardTest, TheWindowShowsTheCommandAsTheCharactersThatRun) {
    askToApprove(markdownLookingCommand);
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

    ASSERT_NO_FATAL_FAILURE(deny(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn().value("answered").toBool(); }, otherProcessWait));
    shown = drawn();
    EXPECT_TRUE(shown.value("text").toString().contains("│ rm -f *tmp* && echo **x** `id`"));
    EXPECT_EQ(shown.value("tags").toInt(), 0);
}

// A long approval is folded behind "Show more", which then shows all of it: nothing of what is approved
// stays out of sight.
TEST_F(ApprovalCardTest, ShowMoreShowsALongApprovalWhole) {
    QStringList lines;
    for (int step = 0; step < 60; ++step)
        lines << QStringLiteral("echo step-%1 && \\").arg(step);
    lines << QStringLiteral("touch HIDDEN-TAIL");
    askToApprove(lines.join('\n'));
    BridgeWebView* view = nullptr;
    ASSERT_NO_FATAL_FAILURE(showWithReadyPage(*window, view));
    typeInComposer(*view, QStringLiteral("run it"));

    // Whether the card's body shows all it holds, and what its toggle says.
    const QString card =
        QStringLiteral("(() => { const card = [...document.querySelectorAll('#messages > .entry')].reverse()"
                       ".find((e) => e.textContent.includes('Codex command approval'));"
                       " if (!card || !card.querySelector('.collapsible-shell.overflows')) return '';"
                       " const body = card.querySelector('.collapsible-body');"
                       " return JSON.stringify({whole: body.scrollHeight <= body.clientHeight + 1,"
                       " tail: body.textContent.includes('touch HIDDEN-TAIL'),"
                       " toggle: card.querySelector('.collapse-toggle').textContent}); })()");
    const auto drawn = [&] {
        return QJsonDocument::fromJson(evaluateInPage(*view, card).toString().toUtf8()).object();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !drawn().isEmpty(); }, otherProcessWait)) << describe();
    EXPECT_FALSE(drawn().value("whole").toBool());
    EXPECT_EQ(drawn().value("toggle").toString(), "Show more");
    evaluateInPage(*view,
                   "document.querySelector('.collapsible-shell.overflows .collapse-toggle').click(); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn().value("whole").toBool(); }, otherProcessWait))
        << QJsonDocument(drawn()).toJson().toStdString();
    EXPECT_TRUE(drawn().value("tail").toBool());
    EXPECT_EQ(drawn().value("toggle").toString(), "Show less");
    ASSERT_NO_FATAL_FAILURE(deny(*view));
}

} // namespace
} // namespace corvane::test
