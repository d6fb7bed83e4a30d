/*
 * Drives the runtime's terminal surface in process: a line goes in through submit(), and the
 * messages of its outcome are compared as a list of texts. Two small features, registered ahead of
 * the others, give fixed answers and record what reached them, so a test can also tell when a line
 * was handled before any feature saw it. Further tests cover the event streams attached to the
 * surface and the project commands, whose effects are checked in the project store and the log as
 * well as in the reply.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Commands/BridgeFeature.h"
#include "Runtime/Base/PendingInputs.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Runtime/TerminalFront/SurfaceEventStream.h"
#include "Support/AwaitTask.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stdexcept>

namespace corvane::test {
namespace {

// Asked before the build's own features (a built-in command with an argument it does not know comes as an
// unknown command): answers "/provider bogus" with a message and two follow-ups, throws on
// "/set_sandbox nowhere" and fails on /clean_build_data.
class ScriptedFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::Unknown>(command.value) ||
               std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override {
        // Recorded before any branch, so a call that goes on to throw or fail is counted too.
        surfaces.append(context.surface);
        // The choice rests on the parser's explanation inside the unknown command, not on the line
        // typed. The exception is kept in the task and rethrown to whoever awaits it.
        if (const auto* unknown = std::get_if<TelegramBridgeCommand::Unknown>(&command.value);
            unknown && unknown->message.startsWith("Sandbox"))
            throw std::runtime_error("the feature broke");
        // The second way to fail: an error returned as a value. The surface is expected to word it
        // just like the exception.
        if (std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value))
            co_return std::unexpected(CommandError{QStringLiteral("no memory here")});
        BridgeCommandOutput output;
        output.message.text = QStringLiteral("status");
        output.message.followUpTexts = {QStringLiteral("first"), QStringLiteral("second")};
        co_return output;
    }

    QList<BridgeCommandSurface> surfaces;
};

// Takes any pending input with a short acknowledgement, ahead of the features that own those dialogues.
class SilentAnswerFeature : public BridgeFeature {
public:
    QCoro::Task<CommandResult> handlePendingInput(PendingInput, QString text,
                                                  const CommandContext&) override {
        // The record lets a test show that a line such as "/cancel" was not taken as an answer.
        answers.append(text);
        BridgeCommandOutput output;
        output.message.text = QStringLiteral("noted");
        co_return output;
    }

    QStringList answers;
};

class CLISurfaceTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->commandRegistry().registerFeature(feature, CommandRegistry::Order::first);
        runtime->commandRegistry().registerFeature(answerer, CommandRegistry::Order::first);
    }
    BridgeSurfaceActionOutcome submit(const QString& text) {
        // When awaiting yields no outcome, an empty one takes its place, so a comparison of texts
        // fails instead of reading a missing value.
        return awaitTask(runtime->cliSurface().submitCLISurfaceInput(text))
            .value_or(BridgeSurfaceActionOutcome{});
    }
    // Follow-up texts are left out on purpose of the comparison: they appear in this list if the
    // surface has turned them into messages of their own.
    static QStringList texts(const BridgeSurfaceActionOutcome& outcome) {
        QStringList list;
        for (const auto& message : outcome.appended)
            list << message.text;
        return list;
    }

    // Declared before the runtime and so destroyed after it, which keeps the settings alive for as
    // long as the runtime that was made with them.
    InMemorySettingsStore settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
    std::shared_ptr<ScriptedFeature> feature = std::make_shared<ScriptedFeature>();
    std::shared_ptr<SilentAnswerFeature> answerer = std::make_shared<SilentAnswerFeature>();
};

TEST_F(CLISurfaceTest, EachLineBecomesTheOutcomeToPrint) {
    EXPECT_EQ(texts(submit("   \n")), QStringList{"Send a command or prompt."});
    // The blank line was answered by the surface itself, without asking the feature.
    EXPECT_TRUE(feature->surfaces.isEmpty());

    const auto status = submit("  /provider bogus ");
    EXPECT_EQ(texts(status), (QStringList{"status", "first", "second"}));
    // The follow-ups have become the second and third messages, so the first must no longer carry
    // them or they would be printed twice.
    EXPECT_TRUE(status.appended.front().followUpTexts.isEmpty());
    EXPECT_FALSE(status.replacement || status.replacementKey || status.callbackToast);
    // One entry, from this line alone: the blank line before it left none.
    EXPECT_EQ(feature->surfaces, QList<BridgeCommandSurface>{BridgeCommandSurface::cli});

    EXPECT_EQ(texts(submit("/set_sandbox nowhere")),
              QStringList{"Failed to process message: the feature broke"});
    EXPECT_EQ(texts(submit("/clean_build_data")), QStringList{"Failed to process message: no memory here"});
    // In a project, a slash word that names no script is answered with the help.
    const auto project = runtime->projectStore().addProject(env.root());
    ASSERT_TRUE(project);
    runtime->projectStore().selectProject(project->id, QStringLiteral("test"));
    // The scripted feature would have answered "status" or thrown, so the help shows that this
    // word did not reach it as an unknown command.
    EXPECT_TRUE(texts(submit("/nosuch")).front().contains("\n\nCommands:\n"));
}

TEST_F(CLISurfaceTest, TextAnswersTheChatsPendingInputAndCancelDropsItFirst) {
    auto& pending = runtime->pendingInputs();
    pending.set(Conversation::terminal().id(), PendingInput{PendingInput::CustomProviderAddName{}});
    EXPECT_EQ(texts(submit("answer")), QStringList{"noted"}) << "the waiting question takes the text";
    EXPECT_EQ(answerer->answers, QStringList{"answer"});

    // Two conversations now wait for an answer. The cancel comes from the terminal, so it may drop
    // the terminal's question and must leave the one under "123".
    pending.set(Conversation::terminal().id(), PendingInput{PendingInput::AskPrompt{}});
    pending.set("123", PendingInput{PendingInput::AskPrompt{}});
    submit("/cancel");
    EXPECT_FALSE(pending.input(Conversation::terminal().id()));
    EXPECT_TRUE(pending.input("123")) << "another chat's question stays";
    // Still the single answer from before: the cancel dropped the question and was not passed on
    // as its answer.
    EXPECT_EQ(answerer->answers, QStringList{"answer"});
}

TEST_F(CLISurfaceTest, EveryRegisteredStreamGetsEveryEventUntilItFinishes) {
    auto& surface = runtime->cliSurface();
    auto first = std::make_shared<SurfaceEventStream>();
    auto second = std::make_shared<SurfaceEventStream>();
    auto replaced = std::make_shared<SurfaceEventStream>();
    const QUuid firstID = QUuid::createUuid();
    surface.addSurfaceEventContinuation(first, firstID);
    // The same stream is registered under two ids. Its place under the second id is then taken
    // over, but this registration stays and counts in the total checked further down.
    surface.addSurfaceEventContinuation(replaced, QUuid::createUuid());
    const QUuid secondID = QUuid::createUuid();
    surface.addSurfaceEventContinuation(replaced, secondID);
    surface.addSurfaceEventContinuation(second, secondID); // takes the place of the one before
    replaced.reset();

    BridgeSurfaceEvent event;
    event.origin = BridgeSurfaceEvent::Origin::script;
    event.message.text = "one";
    runtime->emitSurfaceEvent(event);
    event.message.text = "two";
    runtime->emitSurfaceEvent(event);
    // Both events were emitted before anything was read, so the streams must have kept them in
    // order.
    for (const auto& stream : {first, second}) {
        EXPECT_EQ(awaitTask(stream->next()).value()->message.text, "one");
        EXPECT_EQ(awaitTask(stream->next()).value()->message.text, "two");
    }

    first->finish();
    // The outer value is present and the inner one empty: the read completed and reported the end
    // of the stream, as opposed to not completing.
    EXPECT_EQ(awaitTask(first->next()).value(), std::nullopt);
    // Three ids were registered, and the finished stream's removal leaves two: the second stream
    // and the one under the random id. The removal may come later than finish(), hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return surface.continuationCount() == 2; }, otherProcessWait));
    runtime->emitSurfaceEvent(event);
    EXPECT_EQ(awaitTask(second->next()).value()->message.text, "two");

    // A consumer waiting when the event comes is resumed with it.
    auto waiting = second->next();
    // The earlier reads took all three events sent so far, so the pending read has nothing to
    // return until this one.
    runtime->emitSurfaceEvent(event);
    EXPECT_EQ(awaitTask(std::move(waiting)).value()->message.text, "two");
}

TEST_F(CLISurfaceTest, ProjectsAreAddedListedAndSelectedFromTheTerminal) {
    QTemporaryDir root;
    // Neither directory level exists yet; the command has to create both.
    const QString path = root.path() + "/fresh/app";
    EXPECT_TRUE(
        texts(submit("/project_add " + path + " | App")).front().startsWith("Project added: App\n" + path));
    EXPECT_TRUE(QFileInfo(path).isDir());
    ASSERT_TRUE(runtime->projectStore().addProject(root.path() + "/site"));

    const QString listed = texts(submit("/projects")).front();
    EXPECT_TRUE(listed.startsWith("Projects page 1/1:"));
    // The number before the dot is not checked, so the test does not depend on which project is
    // listed first.
    EXPECT_TRUE(listed.contains(". App\n   " + path));
    EXPECT_TRUE(listed.contains(". site\n"));

    // The command counts from one and the snapshot from zero, so "/project_use 2" means index 1.
    // Taking the project from the snapshot spares the test from assuming the order.
    const RemoteProject second = runtime->projectStore().projectListSnapshot().projects[1];
    EXPECT_EQ(texts(submit("/project_use 2")),
              QStringList{"Using project: " + second.name + "\n" + second.path});
    ASSERT_FALSE(runtime->projectStore().selectionAuditEntries().isEmpty());
    EXPECT_EQ(runtime->projectStore().selectionAuditEntries().last().source, "cli:project_use");
    // The "none" also shows that adding the two projects had not selected either of them.
    EXPECT_TRUE(logContains(*runtime, "Project selection [cli:project_use]: none -> " + second.name + " [" +
                                          canonicalUuidString(second.id) + "]"));
}

} // namespace
} // namespace corvane::test
