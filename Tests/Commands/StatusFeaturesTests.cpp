/*
 * Checks the fifteen-line /status report and the buttons of the status panel. The fixture puts
 * both features in a real registry with a real project store, and replaces the services with
 * lambdas that return fixed texts and record some of the calls. Two helpers dispatch through the
 * registry and unwrap the result. Tests arrange the context, store or Codex path before
 * dispatching, and that state carries over to later steps of the same test.
 */
#include "Commands/BuildStamp.h"
#include "Commands/CommandRegistry.h"
#include "Commands/StatusFeature.h"
#include "Commands/StatusPanelFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/AgentModelRouting.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

BridgeSurfaceMessage message(const QString& text) {
    BridgeSurfaceMessage message;
    message.text = text;
    return message;
}

// /status and the panel's buttons over a real project store and scripted services.
class StatusFeaturesTest : public IsolatedTest {
protected:
    StatusFeaturesTest() {
        registry.registerFeature(std::make_shared<StatusFeature>());
        registry.registerFeature(std::make_shared<StatusPanelFeature>());
        // Records lookups in call order and can find a path for Codex alone, so Claude is reported
        // missing. A coroutine lambda reads its captured this from the closure object, not the
        // coroutine frame, so the stored closure must stay in place until the call finishes.
        services->agents.programPath = [this](AgentProvider agent) -> QCoro::Task<std::optional<QString>> {
            lookedUp.append(agent);
            std::optional<QString> copy = agent == AgentProvider::codex ? codexPath : std::nullopt;
            co_return copy;
        };
        // Answers 3 for any project, so a 0 in the report cannot come from here.
        services->scripts.countForProject = [](const QUuid&) -> qint64 { return 3; };
        services->status.appFullStatusMessage = []() -> QCoro::Task<BridgeSurfaceMessage> {
            co_return message("full report");
        };
        services->status.telegramStatusPanelMessage = [] { return message("codex: no project"); };
        services->projects.listMessage = [this](qint64 page) {
            projectPages.append(page);
            return message("projects panel");
        };
        services->scripts.listMessage = [](qint64) { return message("scripts panel"); };
        context.conversationID = QStringLiteral("4242");
        context.services = services;
        context.stores.projectStore = &store;
        context.config.chatID = QStringLiteral(" 123 ");
        context.config.allowedUserID = -77;
        context.config.sandbox = CodexSandboxMode::readOnly;
        context.config.model = QStringLiteral("gpt-5");
    }

    // Sends /status and splits the text into lines. A failed dispatch fails the test and gives an
    // empty list, so callers must check the size before indexing.
    QStringList statusLines() {
        auto result = awaitTask(registry.dispatchCommand(TelegramBridgeCommand::Status{}, context));
        EXPECT_TRUE(result && *result && **result);
        // EXPECT does not stop the function, so the three layers are tested again before the
        // output is dereferenced.
        if (!(result && *result && **result))
            return {};
        EXPECT_FALSE((***result).message.keyboard);
        return (***result).message.text.split('\n');
    }
    // The data must parse, because the action is dereferenced at once. A dispatch without output
    // fails the test but returns a default output, so later checks still run.
    BridgeCommandOutput tap(const QString& data) {
        auto result = awaitTask(registry.dispatchCallback(*CallbackAction::fromData(data), context));
        EXPECT_TRUE(result && *result && **result) << data.toStdString();
        return result && *result && **result ? ***result : BridgeCommandOutput{};
    }

    // Declared before store, which is constructed from it; members are built in this order and
    // destroyed in reverse.
    InMemorySettingsStore settings;
    RemoteProjectStore store{settings, QString()};
    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
    std::optional<QString> codexPath;
    QList<AgentProvider> lookedUp;
    QList<qint64> projectPages;
};

TEST_F(StatusFeaturesTest, ReportHasItsFifteenLines) {
    const auto project = store.addProject(env.root() + "/alpha", QStringLiteral("Alpha"));
    ASSERT_TRUE(project);
    store.selectProject(project->id, "telegram:project_use");
    context.bridge.isRunning = true;
    codexPath = QStringLiteral("/opt/bin/codex");

    // Comparing the whole list fixes wording, order and count, and the next test picks lines by
    // these positions. The padded chat ID must come out trimmed, as 123.
    EXPECT_EQ(statusLines(),
              (QStringList{
                  "bridge: running",
                  "agent: codex",
                  "route: " + agentModelDisplayTitle(AgentProvider::codex, ModelProvider::codex),
                  "provider: codex",
                  "codex: installed",
                  "codex path: /opt/bin/codex",
                  "claude: not found",
                  "claude path: none",
                  "chat_id: 123",
                  "allowed_user_id: -77",
                  "project: Alpha (" + project->path + ")",
                  "model: gpt-5",
                  "sandbox: read-only",
                  "project scripts: 3",
                  "build: " + buildLabel(),
              }));
    // Looked up afresh each time, Codex first.
    statusLines();
    // Two reports with two lookups each make four entries; a remembered path would leave fewer.
    EXPECT_EQ(lookedUp, (QList<AgentProvider>{AgentProvider::codex, AgentProvider::claude,
                                              AgentProvider::codex, AgentProvider::claude}));
}

// Cases run in order on one fixture and nothing is undone between them, so a new row must allow
// for what earlier rows left behind.
TEST_F(StatusFeaturesTest, LinesForWhatIsUnsetMissingOrGone) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int line; // counted from 0
        QString expected;
    };
    // Without a project the script count is 0, not the scripted 3. Blanks differ by field: a chat
    // ID of whitespace counts as unset, but a model of two spaces is printed as is, giving three
    // spaces after the colon.
    const Case cases[] = {
        {"no project", [] {}, 10, "project: none"},
        {"no project, no scripts", [] {}, 13, "project scripts: 0"},
        {"removed project",
         [this] {
             const auto gone = store.addProject(env.root() + "/gone", QStringLiteral("Gone"));
             store.selectProject(gone->id, "telegram:project_use");
             store.removeProject(gone->id);
         },
         10, "project: none"},
        {"empty model", [this] { context.config.model = ""; }, 11, "model: (default)"},
        {"blank model kept", [this] { context.config.model = "  "; }, 11, "model:   "},
        {"blank chat", [this] { context.config.chatID = "  \n"; }, 8, "chat_id: not set"},
        {"no user", [this] { context.config.allowedUserID.reset(); }, 9, "allowed_user_id: none"},
        {"unreadable user",
         [this] {
             // With no ID in either case, the flag is what turns none into invalid.
             context.config.allowedUserID.reset();
             context.config.allowedUserIDInvalid = true;
         },
         9, "allowed_user_id: invalid (no user allowed)"},
        {"stopped", [] {}, 0, "bridge: stopped"},
        {"codex missing", [] {}, 4, "codex: not found"},
    };
    for (const Case& c : cases) {
        c.arrange();
        const QStringList lines = statusLines();
        // Stops the test before an empty list from a failed dispatch is indexed out of range.
        ASSERT_EQ(lines.size(), 15) << c.name;
        EXPECT_EQ(lines[c.line], c.expected) << c.name;
    }
}

TEST_F(StatusFeaturesTest, RefreshRedrawsThePanelInPlaceAndRecordsTheTappedMessage) {
    auto inbound = std::make_shared<TelegramMessage>();
    inbound->messageID = 901;
    context.inboundMessage = inbound;
    const auto telegram = tap("status:refresh");
    EXPECT_EQ(telegram.message.text, "codex: no project");
    EXPECT_EQ(telegram.callbackToast, "Status refreshed");
    EXPECT_EQ(telegram.presentation, BridgeCommandOutput::Presentation::edit);
    // Pairs the fixture's conversation ID with the tapped message's ID: 4242 and 901.
    const QList<BridgeSideEffect> recorded{BridgeSideEffect::RecordStatusPanelMessage{"4242", 901}};
    EXPECT_EQ(telegram.sideEffects, recorded);

    // Without an inbound message there is no ID to record, so the refresh has no effect to return.
    context.inboundMessage.reset();
    EXPECT_TRUE(tap("status:refresh").sideEffects.isEmpty());

    // App and CLI get the full report without a toast, still as an edit in place.
    for (const auto surface : {BridgeCommandSurface::app, BridgeCommandSurface::cli}) {
        context.surface = surface;
        const auto full = tap("status:refresh");
        EXPECT_EQ(full.message.text, "full report");
        EXPECT_EQ(full.callbackToast, std::nullopt);
        EXPECT_EQ(full.presentation, BridgeCommandOutput::Presentation::edit);
        EXPECT_TRUE(full.sideEffects.isEmpty());
    }
}

TEST_F(StatusFeaturesTest, PanelButtonsOpenTheirPanelsBelowAndChangeNothing) {
    struct Case {
        const char* data;
        const char* textStart;
        const char* toast;
    };
    // The projects and scripts texts come from the fixture's lambdas; the providers text does not,
    // so its start is matched.
    const Case cases[] = {
        {"status:providers", "Providers:", "Providers"},
        {"status:projects", "projects panel", "Projects"},
        {"status:commands", "scripts panel", "Scripts"},
    };
    for (const auto surface : {BridgeCommandSurface::telegram, BridgeCommandSurface::app}) {
        context.surface = surface;
        for (const Case& c : cases) {
            const auto output = tap(c.data);
            EXPECT_TRUE(output.message.text.startsWith(c.textStart)) << c.data;
            EXPECT_EQ(output.callbackToast, surface == BridgeCommandSurface::telegram
                                                ? std::optional<QString>(c.toast)
                                                : std::nullopt)
                << c.data;
            EXPECT_EQ(output.presentation, BridgeCommandOutput::Presentation::append) << c.data;
            EXPECT_TRUE(output.sideEffects.isEmpty()) << c.data;
        }
    }
    // Two surfaces with one projects tap each, both opening at page 0.
    EXPECT_EQ(projectPages, (QList<qint64>{0, 0}));
}

} // namespace
} // namespace corvane::test
