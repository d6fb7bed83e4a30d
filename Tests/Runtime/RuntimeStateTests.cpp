/*
 * Checks the state the bridge keeps between prompts: stored selections, pending input, the log,
 * interaction keys, the polling lock and the cancellation revision. Most tests drive one part
 * directly on in-memory settings and then read back both the object and the store, since the two
 * have to agree. Side effects go through Applied, which joins a SideEffectApplier to its own
 * selections and pending inputs and reports how far the sidebar revision moved. Where the joining
 * itself matters, a whole BridgeRuntimeModel is built, and commands enter it as typed input.
 */
#include "RuntimeTestFixture.h"

#include "Commands/BuildStamp.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/AppPaths.h"
#include "Runtime/Base/InteractionHosts.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/Base/RuntimeRecords.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Runtime/Input/SideEffectApplier.h"
#include "Runtime/Prompt/ProgressCoalescer.h"
#include "Runtime/TelegramFront/BuildAnnouncement.h"
#include "Runtime/TelegramFront/PollingLock.h"
#include "Support/AwaitTask.h"

#include <QDir>
#include <QTimeZone>

namespace corvane::test {
namespace {

using E = BridgeSideEffect;

// The anonymous namespace is reopened twice further down. Within one source file it is the same
// namespace, so those tests share this fixture.
class RuntimeStateTest : public IsolatedTest {};

// Building RuntimeSelections is what loads the stored values and runs the migration. Claude with
// ollama and no flag becomes claude with claude; the same pair with the flag already true keeps
// ollama. Codex with ollama keeps ollama either way and only gains the flag.
TEST_F(RuntimeStateTest, SelectionsLoadWithFallbacksAndTheMigrationRunsOnce) {
    const struct {
        const char* what;
        QJsonObject stored;
        AgentProvider agent;
        ModelProvider modelProvider;
        // Stored sandbox names are matched by exact letter case: "read-only" is taken, while
        // "Read-Only" falls back to workspaceWrite.
        CodexSandboxMode sandbox;
    } rows[] = {
        {"nothing stored", {}, AgentProvider::codex, ModelProvider::codex, CodexSandboxMode::workspaceWrite},
        {"local-llm is restored with its model provider",
         {{"bridge.selectedProvider", "local-llm"}, {"bridge.selectedModelProvider", "local-llm"}},
         AgentProvider::localLLM,
         ModelProvider::localLLM,
         CodexSandboxMode::workspaceWrite},
        {"antigravity is not restored",
         {{"bridge.selectedProvider", "antigravity"}, {"codex.defaultSandbox", "read-only"}},
         AgentProvider::codex,
         ModelProvider::codex,
         CodexSandboxMode::readOnly},
        {"claude with ollama migrates to claude",
         {{"bridge.selectedProvider", "claude"}, {"bridge.selectedModelProvider", "ollama"}},
         AgentProvider::claude,
         ModelProvider::claude,
         CodexSandboxMode::workspaceWrite},
        {"codex with ollama only sets the flag",
         {{"bridge.selectedProvider", "codex"}, {"bridge.selectedModelProvider", "ollama"}},
         AgentProvider::codex,
         ModelProvider::ollama,
         CodexSandboxMode::workspaceWrite},
        {"after the migration ollama stays",
         {{"bridge.selectedProvider", "claude"},
          {"bridge.selectedModelProvider", "ollama"},
          {"bridge.selectedModelProviderMigrationV1", true}},
         AgentProvider::claude,
         ModelProvider::ollama,
         CodexSandboxMode::workspaceWrite},
        {"sandbox in another letter case",
         {{"codex.defaultSandbox", "Read-Only"}},
         AgentProvider::codex,
         ModelProvider::codex,
         CodexSandboxMode::workspaceWrite},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own store, so a flag set by one row cannot stop the migration in the
        // next.
        InMemorySettingsStore settings(row.stored);
        RuntimeSelections selections(settings, nullptr);
        EXPECT_EQ(selections.provider(), row.agent);
        EXPECT_EQ(selections.modelProvider(), row.modelProvider);
        EXPECT_EQ(selections.sandboxMode(), row.sandbox);
        // The flag is written even when nothing was stored or nothing had to change, so a later
        // ollama choice is not migrated away at the next load.
        EXPECT_EQ(settings.boolean("bridge.selectedModelProviderMigrationV1"), true);
        // A migrated value is written back, but a default is not: a store that had no model
        // provider must still have none. The word "absent" stands for the missing key, so one
        // comparison covers both cases.
        EXPECT_EQ(settings.string("bridge.selectedModelProvider").value_or("absent"),
                  row.stored.contains("bridge.selectedModelProvider") ? toString(row.modelProvider)
                                                                      : "absent");
    }
}

TEST_F(RuntimeStateTest, WorkProfileFileIsReadTrimmedAndWrittenAsTheProfileID) {
    // The file is in place before the selections are built. The padding and the newline would keep
    // a plain comparison with the profile IDs from matching.
    writeAppDataTextFile("  " + WorkProfile::all().at(1).id + "\n", selectedWorkProfileFileName);
    InMemorySettingsStore settings;
    RuntimeSelections selections(settings, nullptr);
    EXPECT_EQ(selections.workProfile().id, WorkProfile::all().at(1).id);

    // An unknown ID is no error: the choice falls to "default", and that ID, not the one asked
    // for, reaches the file.
    selections.selectWorkProfile("no-such-profile");
    EXPECT_EQ(selections.workProfile().id, "default");
    // The file then holds the bare ID, without a trailing newline.
    EXPECT_EQ(readAppDataTextFile(selectedWorkProfileFileName), "default");
}

// Members are built in the order they are declared. selections is built on settings, and applier
// on the members above it, so moving a member up or down can hand out one that does not exist yet.
// The hooks capture this, so an Applied has to stay where it was made and must not be copied or
// moved.
struct Applied {
    InMemorySettingsStore settings;
    RuntimeSelections selections{settings, nullptr};
    PendingInputs pending;
    QString tokenUpdate;
    int cancelled = 0;
    SideEffectApplier applier{selections, pending, settings,
                              SideEffectApplier::Hooks{[this](const QString& token) { tokenUpdate = token; },
                                                       {},
                                                       {},
                                                       [this](const QString&) -> QCoro::Task<void> {
                                                           // Counts the call and finishes at once, so applying
                                                           // a cancel effect has nothing to wait for.
                                                           ++cancelled;
                                                           co_return;
                                                       }}};

    explicit Applied(QJsonObject stored = {}) : settings(std::move(stored)) {}
    // Waits until the effects are applied, then returns the difference in the revision, so earlier
    // changes do not count. 0 means the sidebar has nothing new to show. The chat is fixed as
    // "chat", and pending input has to be looked up under that name.
    qint64 apply(QList<BridgeSideEffect> effects) {
        const qint64 before = selections.sidebarStateRevision();
        awaitVoidTask(applier.apply(std::move(effects), "chat"));
        return selections.sidebarStateRevision() - before;
    }
};

// A model provider is absorbed only when it comes directly after the provider. Claude then ollama
// gives one bump; with ClearPendingInput between them it gives two, and since that effect bumps
// nothing itself, both come from the selections.
TEST_F(RuntimeStateTest, SetProviderAbsorbsADirectlyFollowingModelProvider) {
    Applied absorbed({{"bridge.selectedCustomProviderID", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}});
    EXPECT_EQ(
        absorbed.apply({E::SetProvider{AgentProvider::claude}, E::SetModelProvider{ModelProvider::ollama}}),
        1)
        << "one selectProvider call, the model provider not applied again";
    EXPECT_EQ(absorbed.selections.provider(), AgentProvider::claude);
    EXPECT_EQ(absorbed.selections.modelProvider(), ModelProvider::ollama);
    EXPECT_EQ(absorbed.settings.string("bridge.selectedModelProvider"), "ollama");
    // Choosing a built-in agent also drops the stored custom provider, so the two choices cannot
    // contradict each other at the next load.
    EXPECT_FALSE(absorbed.settings.contains("bridge.selectedCustomProviderID"));

    Applied alone;
    // With no model provider after it, the agent brings its own: claude ends up on claude.
    EXPECT_EQ(alone.apply({E::SetProvider{AgentProvider::claude}}), 1);
    EXPECT_EQ(alone.selections.modelProvider(), ModelProvider::claude);

    Applied separated;
    EXPECT_EQ(separated.apply({E::SetProvider{AgentProvider::claude}, E::ClearPendingInput{},
                               E::SetModelProvider{ModelProvider::ollama}}),
              2);

    Applied antigravity({{"bridge.selectedCustomProviderID", "6F9619FF-8B86-D011-B42D-00C04FC964FF"}});
    // Antigravity is not taken by this effect and codex is selected in its place. The ollama that
    // follows is absorbed all the same, so the model provider ends as codex and the revision moves
    // once.
    EXPECT_EQ(antigravity.apply(
                  {E::SetProvider{AgentProvider::antigravity}, E::SetModelProvider{ModelProvider::ollama}}),
              1);
    EXPECT_EQ(antigravity.selections.provider(), AgentProvider::codex);
    EXPECT_EQ(antigravity.selections.modelProvider(), ModelProvider::codex);
    EXPECT_EQ(antigravity.settings.string("bridge.selectedProvider"), "codex");
    EXPECT_FALSE(antigravity.settings.contains("bridge.selectedCustomProviderID"));
}

// Twelve effects go in. Nine of them store a setting and the expected count is nine; the token,
// the pending input and the cancel go to a hook or to PendingInputs and are checked there.
TEST_F(RuntimeStateTest, SettingsEffectsStoreTrimmedValuesAndBumpTheRevision) {
    Applied applied({{"telegram.lastUpdateID", 5}});
    const qint64 bumps = applied.apply({
        E::SetTelegramChatID{" 12345\n"},
        E::SetTelegramBotUsername{"  bot "},
        E::SetTelegramAllowedUserID{" 7 "},
        E::SetTelegramPollingInterval{2.5},
        E::SetCodexReasoningEffort{" high "},
        E::SetClaudeEffort{"max\n"},
        E::SetClaudePermissionMode{" plan"},
        E::SetSandbox{CodexSandboxMode::dangerFullAccess},
        E::SetModel{"  gpt-x "},
        E::SetTelegramBotToken{" new-token "},
        E::SetPendingInput{PendingInput::RunCommand{}},
        E::CancelExecutors{},
    });
    EXPECT_EQ(bumps, 9);
    EXPECT_EQ(applied.settings.string("telegram.chatID"), "12345");
    EXPECT_EQ(applied.settings.string("telegram.botUsername"), "bot");
    EXPECT_EQ(applied.settings.string("telegram.allowedUserID"), "7");
    EXPECT_EQ(applied.settings.number("telegram.pollingIntervalSeconds"), 2.5);
    EXPECT_EQ(applied.settings.string("codex.modelReasoningEffort"), "high");
    EXPECT_EQ(applied.settings.string("claude.effort"), "max");
    EXPECT_EQ(applied.settings.string("claude.permissionMode"), "plan");
    EXPECT_EQ(applied.settings.string("codex.defaultSandbox"), "danger-full-access");
    // The sandbox is kept in two places, the live selection and the store, and one effect has to
    // change both.
    EXPECT_EQ(applied.selections.sandboxMode(), CodexSandboxMode::dangerFullAccess);
    EXPECT_EQ(applied.settings.string("codex.defaultModel"), "gpt-x");
    EXPECT_EQ(applied.tokenUpdate, " new-token ") << "the runtime trims and forgets the offset";
    EXPECT_EQ(applied.pending.input("chat"), PendingInput(PendingInput::RunCommand{}));
    EXPECT_EQ(applied.cancelled, 1);

    // Clearing pending input is no sidebar change, and neither is an empty list of effects.
    EXPECT_EQ(applied.apply({E::ClearPendingInput{}}), 0);
    EXPECT_FALSE(applied.pending.input("chat"));
    EXPECT_EQ(applied.apply({}), 0);
}

// Update IDs belong to one bot, so a position kept from the old token could make the poller pass
// over the new bot's updates. It has to go from the store, from the runtime and from the poller's
// offset. The token is trimmed here, which completes the path of the untrimmed one that the
// applier hands to its hook.
TEST_F(RuntimeStateTest, NewBotTokenForgetsTheUpdatePosition) {
    InMemorySettingsStore settings(QJsonObject{{"telegram.lastUpdateID", 41}});
    BridgeRuntimeModel runtime(settings);
    // Shows that 41 was really loaded; without this the checks below would also pass on a runtime
    // that never read the position.
    ASSERT_EQ(runtime.lastHandledUpdateID(), 41);
    runtime.updateBotToken("  fresh:token \n");
    EXPECT_EQ(settings.string("telegram.botToken"), "fresh:token");
    EXPECT_FALSE(settings.contains("telegram.lastUpdateID"));
    EXPECT_FALSE(runtime.lastHandledUpdateID());
    EXPECT_FALSE(runtime.poller().updateOffset());
}

TEST_F(RuntimeStateTest, LogKeepsTheNewest300AndRemovesSecrets) {
    BridgeLog log;
    // The text is taken by value because QString's replace changes it in place.
    log.setRedactor([](QString text) { return text.replace("secret", "<redacted>"); });
    for (int i = 1; i <= 301; ++i)
        log.append(BridgeLogEntry::Kind::system, QStringLiteral("line %1\nsecret").arg(i));
    ASSERT_EQ(log.entries().size(), 300);
    EXPECT_EQ(log.entries().front().text, "line 2\n<redacted>");
    EXPECT_EQ(log.entries().back().text, "line 301\n<redacted>");
    EXPECT_EQ(parseBridgeLogEntryKind("error"), BridgeLogEntry::Kind::error);
    // Kind names are matched by exact letter case, and an unknown one gives no value rather than a
    // default kind.
    EXPECT_FALSE(parseBridgeLogEntryKind("Error"));
}

// One interaction can be shown in several places. Its titles and its trail are kept under one
// canonical key, and a Telegram copy reaches them through an alias made of its chat and message
// ID.
TEST_F(RuntimeStateTest, InteractionHostsTieCopiesAndSummariseTheTrail) {
    InteractionHosts hosts;
    BridgeSurfaceMessage card;
    // The first two buttons carry the same data, and the title remembered for it is the first one,
    // "Approve".
    card.keyboard = BridgeSurfaceKeyboard{
        {{{"Approve", "ap:1:yes"}, {"Also approve", "ap:1:yes"}}, {{"Run tests", "x"}}}};
    const QString key = InteractionHosts::newInteractionKey();
    ASSERT_TRUE(key.startsWith("interaction:"));
    hosts.rememberButtonTitles(key, card);
    EXPECT_EQ(hosts.buttonTitle(key, "ap:1:yes"), "Approve");

    const QString telegram = InteractionHosts::telegramKey("42", 7);
    EXPECT_EQ(telegram, "telegram:42:7");
    hosts.linkAlias(telegram, key);
    // Linking a key to itself must change nothing: the key still resolves to itself and the alias
    // above still leads to it.
    hosts.linkAlias(key, key);
    EXPECT_EQ(hosts.canonicalKey(telegram), key);
    EXPECT_EQ(hosts.canonicalKey(key), key);
    EXPECT_EQ(hosts.buttonTitle(telegram, "x"), "Run tests");
    hosts.recordTelegramMirrorMessage("42", 7, key);
    // The copy was recorded under the canonical key but is found through the alias as well.
    EXPECT_EQ(hosts.telegramMirrorMessage(telegram), (InteractionHosts::TelegramCopy{"42", 7}));

    hosts.appendSelection(" \n", key);
    EXPECT_FALSE(hosts.takeSelectionSummary(key)) << "a blank title adds nothing";
    EXPECT_FALSE(hosts.buttonTitle(key, "x")) << "taking the summary forgets the titles";
    // Titles are trimmed and joined in the order they were chosen. Taking the summary also empties
    // it, so a second take gives nothing.
    hosts.appendSelection(" Approve ", key);
    hosts.appendSelection("Run tests", key);
    EXPECT_EQ(hosts.takeSelectionSummary(key)->text, "선택: Approve → Run tests");
    EXPECT_FALSE(hosts.takeSelectionSummary(key));

    // The titles were forgotten when a summary was taken, so they are stored again first;
    // otherwise the last check would pass without testing anything.
    hosts.rememberButtonTitles(key, card);
    hosts.rememberButtonTitles(key, BridgeSurfaceMessage{});
    EXPECT_FALSE(hosts.buttonTitle(key, "x")) << "a message without buttons removes the titles";
}

// To continue b, a has to be longer than b and nearly agree with its beginning. For a b of 20
// characters, 17 in common are enough and 16 are not. Equal texts are no continuation, and neither
// are two empty ones.
TEST_F(RuntimeStateTest, TextContinuationComparesUserPerceivedCharacters) {
    const QString b20 = "abcdefghijklmnopqrst";
    // Keeps the first common characters of b20, fills up to its length with '#' and adds a tail,
    // so only the agreement varies: variant(17) is "abcdefghijklmnopq###more".
    const auto variant = [&](int common) {
        return b20.left(common) + QString(b20.size() - common, '#') + "more";
    };
    const struct {
        QString a, b;
        bool expected;
    } rows[] = {{"hello world", "hello", true},
                {"hello", "hello", false},
                {"hell", "hello", false},
                {variant(19), b20, true},
                {variant(17), b20, true},
                {variant(16), b20, false},
                {"x", "", true},
                {"", "", false},
                {"e\u0301e\u0301x", "e\u0301e\u0301", true}};
    for (const auto& row : rows)
        EXPECT_EQ(ProviderProgressCoalescer::isTextContinuation(row.a, row.b), row.expected)
            << row.a.toStdString() << " / " << row.b.toStdString();
}

// A timestamp needs the offset, since without it the moment is not fixed. 01:59:59 at +0200 on the
// first of February is the same instant as 23:59:59 UTC the day before. The ISO form with T and Z
// is refused.
TEST_F(RuntimeStateTest, BuildAnnouncementOnlyForAFreshBuild) {
    const auto instant = parseBuildTimestamp("2026-01-31 23:59:59 +0000");
    ASSERT_TRUE(instant);
    EXPECT_EQ(*instant, QDateTime(QDate(2026, 1, 31), QTime(23, 59, 59), Qt::UTC));
    EXPECT_EQ(parseBuildTimestamp("2026-02-01 01:59:59 +0200"), instant);
    EXPECT_FALSE(parseBuildTimestamp("2026-01-31T23:59:59Z"));
    EXPECT_FALSE(parseBuildTimestamp("2026-01-31 23:59:59"));

    const auto built = parseBuildTimestamp(buildTimestamp());
    ASSERT_TRUE(built);
    // The ages are counted from the build's own stamp, so the result does not depend on when the
    // test runs. The limit of 300 seconds is exclusive: 299 still announces, 300 no longer does.
    EXPECT_EQ(freshBuildAnnouncement(built->addSecs(299)),
              "Corvane build " + buildLabel() + " is now online.");
    EXPECT_FALSE(freshBuildAnnouncement(built->addSecs(300)));
}

// Services may be held longer than the runtime that made them, so each call has to notice that the
// runtime is gone and answer with a harmless value.
TEST_F(RuntimeStateTest, ServicesAnswerTheirFallbacksOnceTheRuntimeIsGone) {
    InMemorySettingsStore settings;
    auto runtime = std::make_unique<BridgeRuntimeModel>(settings);
    const auto services = runtime->makeCommandServices(BridgeCommandSurface::cli);
    // Asked while the runtime still lives, the update check is unavailable for another reason. The
    // different text after the reset shows that the fallback answered.
    const auto check = awaitTask(services->updates.checkAppUpdate());
    ASSERT_TRUE(check);
    EXPECT_EQ(*check, CorvaneAppUpdateCheckResult{CorvaneAppUpdateCheckResult::Unavailable{
                          "App updates are only available from the desktop app."}});

    // From here on services is the only thing left. A plain pointer back to the runtime would
    // dangle in the calls below.
    runtime.reset();
    EXPECT_EQ(services->projects.listMessage(0), BridgeSurfaceMessage());
    EXPECT_EQ(services->models.configuredModel(AgentProvider::codex), "");
    EXPECT_EQ(services->ask.cancellationRevision(), 0u);
    // The query succeeds and finds nothing, whereas adding a project below reports an error: the
    // caller must not believe that it was stored.
    EXPECT_EQ(services->projects.selectStoredByQuery("1").value(), std::nullopt);
    EXPECT_EQ(services->projects.selectionMessage("kept", "ignored"), "kept");
    EXPECT_EQ(awaitTask(services->ask.execute("p", "c", {}, false, {}, false)), BridgeSurfaceMessage());
    EXPECT_EQ(awaitTask(services->updates.installAppUpdate()), "Bridge is unavailable.");
    EXPECT_EQ(
        awaitTask(services->updates.checkAppUpdate()),
        CorvaneAppUpdateCheckResult{CorvaneAppUpdateCheckResult::Unavailable{"Bridge is unavailable."}});
    EXPECT_EQ(services->projects.add("/tmp", std::nullopt).error().code,
              RemoteProjectStoreError::Code::invalidPath);
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// The lock belongs to the trimmed token, so the same bot with spaces around its token is refused
// as well. The refusal counts within one process too, since both attempts are made here.
TEST_F(RuntimeStateTest, PollingLockIsExclusivePerTokenAndNamesNoToken) {
    const QString token = QStringLiteral("123:secret-token");
    auto first = PollingLock::tryAcquire(token);
    ASSERT_TRUE(first);
    const auto second = PollingLock::tryAcquire(" " + token + "\n");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().failure, PollingLock::Failure::heldElsewhere);
    EXPECT_TRUE(PollingLock::tryAcquire("another:token")) << "other bots are not held back";

    const auto folder = privateTemporaryDirectory();
    ASSERT_TRUE(folder);
    const QStringList files = QDir(*folder).entryList(QDir::Files);
    // With an empty folder the loop would check nothing and the test would pass.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        EXPECT_FALSE(file.contains("secret")) << file.toStdString();
        // Mode 0600 lets only the owner read and write the file.
        EXPECT_EQ(unixMode(*folder + "/" + file), 0600);
    }

    // first is still in scope, so it is the explicit release that frees the token for the next
    // attempt.
    first->release();
    EXPECT_TRUE(PollingLock::tryAcquire(token));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// Knows two definitions under IDs made afresh for each catalog. Another ID counts as deleted,
// which is how the test gets a stale selection.
class FakeCatalog : public CustomProviderCatalog {
public:
    QUuid codex = QUuid::createUuid();
    QUuid antigravity = QUuid::createUuid();
    int reloads = 0;
    void reload() override { ++reloads; }
    bool contains(const QUuid& id) const override { return id == codex || id == antigravity; }
    std::optional<AgentProvider> builtInAgent(const QUuid& id) const override {
        if (id == antigravity)
            return AgentProvider::antigravity;
        return id == codex ? std::optional(AgentProvider::codex) : std::nullopt;
    }
    QUuid builtInCodexDefinitionID() const override { return codex; }
};

// Its cancel completes without suspending, so the test can count the calls as soon as the command
// returns.
class CountingExecutor : public CancellableExecutor {
public:
    int cancels = 0;
    QCoro::Task<void> cancelAll() override {
        ++cancels;
        co_return;
    }
};

TEST_F(RuntimeStateTest, EveryDispatchValidatesTheCustomProviderAndCancelStopsTheExecutors) {
    // This random ID is not in the catalog below, so it stands for a selection whose definition
    // has since been removed.
    InMemorySettingsStore settings(
        QJsonObject{{"bridge.selectedCustomProviderID", QUuid::createUuid().toString()}});
    BridgeRuntimeModel runtime(settings);
    FakeCatalog catalog;
    CountingExecutor first, second;
    runtime.setCustomProviderCatalog(&catalog);
    runtime.addCancellableExecutor(&first);
    runtime.addCancellableExecutor(&second);

    const QString chat = Conversation::terminal().id();
    // /help serves only as some input to dispatch: the one reload shows that the check runs for a
    // command that uses no provider.
    awaitTask(submitInput(runtime, chat, "/help"));
    EXPECT_EQ(catalog.reloads, 1);
    EXPECT_EQ(runtime.selections().customProviderID(), catalog.codex) << "a deleted definition is replaced";
    // The replacement is written to the store too, in upper case and without braces.
    EXPECT_EQ(settings.string("bridge.selectedCustomProviderID"),
              catalog.codex.toString(QUuid::WithoutBraces).toUpper());

    // A catalog definition can select antigravity, while the SetProvider effect and a stored
    // "antigravity" without a catalog both end at codex.
    runtime.selections().selectCustomProvider(catalog.antigravity, true);
    EXPECT_EQ(runtime.selections().provider(), AgentProvider::antigravity);
    EXPECT_EQ(settings.string("bridge.selectedProvider"), "antigravity");
    awaitTask(submitInput(runtime, chat, "/help"));
    EXPECT_EQ(runtime.selections().customProviderID(), catalog.antigravity) << "an existing definition stays";

    const quint64 revision = runtime.executionCancellationRevision();
    // These services are made before the cancel and are still expected to report the new revision,
    // so they have to read it from the runtime at each call and not keep a copy.
    const auto services = runtime.makeCommandServices(BridgeCommandSurface::cli);
    // No /cancel feature is built yet: one registered here returns the side effect.
    class CancelFeature : public BridgeFeature {
    public:
        bool canHandle(const TelegramBridgeCommand& command) const override {
            return std::holds_alternative<TelegramBridgeCommand::Cancel>(command.value);
        }
        // The feature stops nothing itself. It returns the effect, and the runtime applies it,
        // which raises the revision by one and calls each registered executor once.
        QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext&) override {
            BridgeCommandOutput output;
            output.message.text = "cancelled";
            output.sideEffects = {BridgeSideEffect::CancelExecutors{}};
            co_return output;
        }
    };
    runtime.commandRegistry().registerFeature(std::make_shared<CancelFeature>());
    awaitTask(submitInput(runtime, chat, "/cancel"));
    EXPECT_EQ(runtime.executionCancellationRevision(), revision + 1);
    EXPECT_EQ(services->ask.cancellationRevision(), revision + 1);
    EXPECT_EQ(first.cancels, 1);
    EXPECT_EQ(second.cancels, 1);
}

} // namespace
} // namespace corvane::test
