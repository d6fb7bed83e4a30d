#include "CLITestSupport.h"
#include "Commands/BridgeFeature.h"
#include "Interactive/CLISurfaceRenderer.h"
#include "Interactive/InteractiveMode.h"
#include "Interactive/TerminalLineReader.h"
#include "Platform/InMemorySettingsStore.h"
#include "Platform/OneShot.h"
#include "Projects/RemoteProjectStore.h"
#include "Runtime/Base/BridgeLog.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Base/RuntimeServiceInterfaces.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Input/SurfaceActions.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/ScriptRuns/CustomCommands.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Support/AwaitTask.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Vocabulary/Conversation.h"

#include <QCoroTask>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Stands in, ahead of the build's own features, for chat commands (a built-in command with an argument it
// does not know comes as an unknown command): "/provider bogus" lists with buttons, /clean_build_data
// fails, "/set_sandbox nowhere" runs until the executors are told to stop.
class StandInFeature : public BridgeFeature, public CancellableExecutor {
public:
    // With standingIn off this declines everything, and the same commands go to whichever feature
    // is asked next.
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return standingIn && (std::holds_alternative<TelegramBridgeCommand::Unknown>(command.value) ||
                              std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value));
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext&) override {
        BridgeCommandOutput output;
        if (std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value))
            co_return std::unexpected(CommandError{QStringLiteral("the memory database is locked")});
        // Both unknown commands arrive as the same type, so the message that came with them tells
        // them apart: one beginning with "Sandbox" hangs, any other falls through to the list with
        // buttons.
        if (const auto* unknown = std::get_if<TelegramBridgeCommand::Unknown>(&command.value);
            unknown && unknown->message.startsWith("Sandbox")) {
            // Set before the wait, so that a test can see the request has really begun before it
            // interrupts or types on.
            running = true;
            co_await stopped;
            output.message.text = QStringLiteral("Stopped.");
            co_return output;
        }
        // The terminal cannot show buttons. From this keyboard comes the "Pick with: /project_use"
        // hint that the tests expect under the text.
        output.message.text = QStringLiteral("Projects:\n1. app\n2. site");
        output.message.keyboard = BridgeSurfaceKeyboard{{{BridgeSurfaceButton{"app", "project:select:0"},
                                                          BridgeSurfaceButton{"site", "project:select:1"}},
                                                         {BridgeSurfaceButton{"Next", "project:page:1"}}}};
        co_return output;
    }
    // Fulfilling the one-shot resumes the request waiting in handle(), which then answers
    // "Stopped.". When stubborn is set the request stays suspended, and the test has to fulfil the
    // one-shot itself before the session can end.
    QCoro::Task<void> cancelAll() override {
        if (!stubborn)
            stopped.fulfil(true);
        co_return;
    }

    bool standingIn = true; // off: another test feature takes these commands
    bool stubborn = false;  // a run that does not stop when told to
    bool running = false;
    OneShot<bool> stopped;
};

// The base for tests on one runtime with in-memory settings. The pipe plays the keyboard: a test
// writes to one end, and a line reader it creates itself takes the other.
class InteractiveSessionTest : public IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(input), 0);
        // The feature is made known in two roles: first in the order of commands, so that it is
        // asked before the built-in ones, and as a cancellable executor, so that a cancel reaches
        // its cancelAll().
        runtime.commandRegistry().registerFeature(feature, CommandRegistry::Order::first);
        runtime.addCancellableExecutor(feature.get());
    }
    void TearDown() override {
        ::close(input[0]);
        if (input[1] >= 0)
            ::close(input[1]);
    }
    // The pipe keeps the text until it is read, so a test may type before the session starts as
    // well as during it.
    void type(const QByteArray& text) { ASSERT_EQ(::write(input[1], text.data(), text.size()), text.size()); }
    // What came after the start-up /help reply.
    QString afterStartUp() const { return output.section("build: ", 1).section('\n', 1); }

    // The read end comes first, as pipe() fills it in. A test that closes the write end to signal
    // the end of input sets it back to -1, which keeps TearDown from closing the same number
    // twice.
    int input[2] = {-1, -1};
    InMemorySettingsStore settings;
    // Declared after the settings it is built on: members are destroyed in reverse order, so the
    // settings are still there while the runtime goes.
    BridgeRuntimeModel runtime{settings};
    std::shared_ptr<StandInFeature> feature = std::make_shared<StandInFeature>();
    QString output;
    // Counts the calls of the session's second callback, the way out for a run that does not stop.
    // The test only counts, so it can go on and check what was printed.
    int forcedQuits = 0;
};

TEST_F(InteractiveSessionTest, RepliesFailuresAndButtonHintsArePrintedAndTheLoopGoesOn) {
    TerminalLineReader lines(input[0]);
    InteractiveMode mode(runtime.terminalFront(), lines,
                         {[&](const QString& text) { output += text; }, [&] { ++forcedQuits; }});
    // All three lines are in the pipe before the loop starts, so the output also shows that each
    // is answered in full before the next is taken.
    type("/clean_build_data\n/provider bogus\nexit\n");
    ASSERT_TRUE(awaitVoidTask(mode.run()));
    // The typed lines are missing because a pipe echoes nothing. The failure is printed like a
    // reply and the next prompt follows, so an error in one command does not end the session.
    EXPECT_EQ(afterStartUp(), "> \n"
                              "Failed to process message: the memory database is locked\n"
                              "> \n"
                              "Projects:\n1. app\n2. site\n"
                              "\n"
                              "Pick with: /project_use <number from the list above>\n"
                              "> Bye.\n");
}

TEST_F(InteractiveSessionTest, CtrlCCancelsARunningRequestFirstAndQuitsAtThePrompt) {
    TerminalLineReader lines(input[0]);
    InteractiveMode mode(runtime.terminalFront(), lines,
                         {[&](const QString& text) { output += text; }, [&] { ++forcedQuits; }});
    type("/set_sandbox nowhere\n");
    // The task is kept rather than awaited, because the session has to go on while the test
    // interrupts it.
    auto session = mode.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feature->running; }, otherProcessWait));

    // A request is running, so this first interrupt reaches the feature's cancelAll(). The request
    // then answers by itself and the prompt comes back.
    mode.interrupt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.endsWith("Stopped.\n> "); }, otherProcessWait))
        << output.toStdString();
    EXPECT_TRUE(afterStartUp().startsWith(
        "> \nCancelling the running request — press Ctrl-C again to quit.\n\nStopped.\n> "));

    // The same call now finds nothing running and ends the loop instead.
    mode.interrupt();
    ASSERT_TRUE(awaitVoidTask(std::move(session)));
    // After an interrupt the farewell starts on a line of its own, since the cursor still stands
    // behind the prompt. After a typed quit word it follows the prompt directly.
    EXPECT_TRUE(output.endsWith("Stopped.\n> \nBye.\n")) << output.toStdString();
    EXPECT_EQ(forcedQuits, 0);
}

TEST_F(InteractiveSessionTest, ASecondCtrlCQuitsWhenTheRunDoesNotStop) {
    feature->stubborn = true;
    TerminalLineReader lines(input[0]);
    InteractiveMode mode(runtime.terminalFront(), lines,
                         {[&](const QString& text) { output += text; }, [&] { ++forcedQuits; }});
    type("/set_sandbox nowhere\n");
    auto session = mode.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feature->running; }, otherProcessWait));
    mode.interrupt();
    // The first interrupt must not force the way out, so the count is watched for 20 ms before it
    // is checked.
    holdStill([&] { return forcedQuits; }, std::chrono::milliseconds(20));
    EXPECT_EQ(forcedQuits, 0);
    mode.interrupt();
    // There is no wait here: the callback has to be called within interrupt() itself, since the
    // run gives no sign of stopping.
    EXPECT_EQ(forcedQuits, 1);
    EXPECT_TRUE(output.endsWith("press Ctrl-C again to quit.\n\nBye.\n")) << output.toStdString();

    // Here the process has ended; the test lets the run finish on its own.
    feature->stopped.fulfil(true);
    ::close(input[1]);
    // Marks the write end as closed for TearDown. With the request released and the input at its
    // end, the session can finish while the loop and the line reader it uses still exist.
    input[1] = -1;
    EXPECT_TRUE(awaitVoidTask(std::move(session)));
}

// A /cancel typed while a line runs ends the prompts typed before it, which wait in the terminal behind
// that line, and counts them; the commands and the quit word typed with them still come, in their order.
TEST_F(InteractiveSessionTest, ACancelTypedDuringARunEndsThePromptsTypedBeforeItAndKeepsTheCommands) {
    TerminalLineReader lines(input[0]);
    InteractiveMode mode(runtime.terminalFront(), lines,
                         {[&](const QString& text) { output += text; }, [&] { ++forcedQuits; }});
    type("/set_sandbox nowhere\n");
    auto session = mode.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feature->running; }, otherProcessWait));
    // These lines arrive while the first command still hangs. Only /cancel is acted on at once;
    // the others are waiting behind the running line.
    type("look at the loader\n/provider bogus\n/cancel\nexit\n");
    ASSERT_TRUE(awaitVoidTask(std::move(session)));
    // The hanging command is not a prompt, so it counts as 0 running although the cancel stops it.
    // "look at the loader" is the 1 waiting prompt and leaves no answer behind. The list for
    // "/provider bogus" and the farewell for "exit" follow once the first command has ended.
    EXPECT_EQ(afterStartUp(), "> \n"
                              "Cancelled 0 running and 1 waiting prompt.\n"
                              "\n"
                              "Stopped.\n"
                              "> \n"
                              "Projects:\n1. app\n2. site\n"
                              "\n"
                              "Pick with: /project_use <number from the list above>\n"
                              "> Bye.\n");
}

TEST_F(InteractiveSessionTest, OnlyScriptOutputOfTheRuntimesEventsIsShown) {
    TerminalLineReader lines(input[0]);
    InteractiveMode mode(runtime.terminalFront(), lines,
                         {[&](const QString& text) { output += text; }, [&] { ++forcedQuits; }});
    auto session = mode.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.endsWith("> "); }, otherProcessWait));

    BridgeSurfaceEvent event;
    event.message.text = "shown";
    // The same text goes out from three origins and may appear only once, so any origin let
    // through by mistake would show as a repetition.
    for (const auto origin : {BridgeSurfaceEvent::Origin::provider, BridgeSurfaceEvent::Origin::telegram,
                              BridgeSurfaceEvent::Origin::script}) {
        event.origin = origin;
        runtime.emitSurfaceEvent(event);
    }
    // The origin is still script from the last pass of the loop, so the control part alone has to
    // keep this event from being printed.
    event.control = BridgeSurfaceEvent::Control{true};
    runtime.emitSurfaceEvent(event); // a working state, even from a script, is not printed
    // The output has to stay the same for a while before the input is closed, which gives an event
    // printed by mistake the time to show up.
    holdStill([&] { return output; }, std::chrono::milliseconds(50));
    ::close(input[1]);
    input[1] = -1;
    ASSERT_TRUE(awaitVoidTask(std::move(session)));
    // The event breaks the prompt's line and no new prompt is drawn after it, so the farewell at
    // the end of input follows on the next line.
    EXPECT_EQ(afterStartUp(), "> \nshown\nBye.\n");
}

// What a person at the terminal sees for one typed line, the hint under a keyboard included.
QStringList typed(BridgeRuntimeModel& runtime, const QString& line) {
    // The loop is left out: the line goes straight to the terminal surface and the renderer's
    // prints are collected one by one. Callers depend on their order, with the reply's text at
    // index 1 and the hint as the last entry.
    QStringList printed;
    CLISurfaceRenderer([&](const QString& text) {
        printed << text;
    }).render(*awaitTask(runtime.cliSurface().submitCLISurfaceInput(line)));
    return printed;
}

// The command a hint names, filled in the way its placeholder asks for the second entry of the list.
QString followed(const QString& hint, const QString& secondNumber, const QString& secondModelID) {
    // "Pick with: /project_use <number from the list above>" gives the command "/project_use" and
    // the placeholder "number from the list above", which becomes "/project_use 2". A plain second
    // word belongs to the command, and the placeholder may be missing.
    static const QRegularExpression command(QStringLiteral("(/[a-z_]+(?: [a-z-]+)?)(?: <([^>]+)>)?"));
    const auto match = command.match(hint);
    if (!match.hasMatch())
        return {};
    const QString placeholder = match.captured(2);
    if (placeholder.isEmpty())
        return match.captured(1);
    if (placeholder.startsWith(QLatin1String("number")))
        return match.captured(1) + ' ' + secondNumber;
    if (placeholder.startsWith(QLatin1String("model id")))
        return match.captured(1) + ' ' + secondModelID;
    // Named choices are in the list's order: the second entry is the second name.
    const QString second = placeholder.section('|', 1, 1);
    // A placeholder "<x|y>" gives "y". One without a bar has no second name, so its own text is
    // used.
    return match.captured(1) + ' ' + (second.isEmpty() ? placeholder : second);
}

TEST_F(InteractiveSessionTest, EveryButtonHintNamesACommandThatDoesWhatTheButtonDoes) {
    feature->standingIn = false;
    const QString root = env.root();
    // Two projects are needed because the second entry is the one picked; the first could pass
    // merely by being selected already.
    for (const QString name : {"app", "site"})
        ASSERT_TRUE(QDir().mkpath(root + '/' + name));
    ASSERT_TRUE(runtime.projectStore().addProject(root + "/app", QStringLiteral("app")));
    const auto site = runtime.projectStore().addProject(root + "/site", QStringLiteral("site"));
    ASSERT_TRUE(site);
    auto& scripts = runtime.customCommands().store();
    ASSERT_TRUE(awaitTask(scripts.addCommand("alpha", {}, "alpha.sh", {}, CustomScriptExecutionMode::app, {}))
                    .value());
    ASSERT_TRUE(
        awaitTask(scripts.addCommand("zeta", {}, "zeta.sh", {}, CustomScriptExecutionMode::app, {})).value());

    // The second model of the picker: its id is on the line under its title when the two differ.
    const QStringList picker = typed(runtime, "/set_model");
    // value() gives an empty string when the list is too short, so a missing reply ends in the
    // ASSERT below rather than in a read past the end.
    const QStringList pickerLines = picker.value(1).split('\n');
    const qsizetype second = pickerLines.indexOf(QRegularExpression(QStringLiteral("^2\\. .*")));
    ASSERT_GE(second, 0) << picker.join('\n').toStdString();
    // A line "2. Title *" gives "Title". Cutting only at the first ". " keeps a title whole that
    // contains one itself.
    QString secondModelID = pickerLines[second].section(". ", 1).remove(QStringLiteral(" *"));
    if (pickerLines.value(second + 1).startsWith(QLatin1String("   ")))
        secondModelID = pickerLines[second + 1].trimmed();

    // The title of the second entry of a panel's list: "2. <title>", a selection mark aside.
    const auto secondTitle = [](const QString& panel) {
        // The lazy capture leaves the mark to the optional group, so "2. site *" and "2. site"
        // both give "site". Without a second entry the result is an empty string.
        static const QRegularExpression entry(QStringLiteral("(?m)^2\\. (.*?)(?: \\*)?$"));
        return entry.match(panel).captured(1);
    };
    // Each check gets the panel as it was before the pick and the reply to it. Where the runtime's
    // state can be read, the check looks there, since a reply could claim a choice that was not
    // made.
    const struct {
        QString panel;
        std::function<bool(const QString& panel, const QString& reply)> didWhatTheButtonDoes;
    } cases[] = {
        {"/set_model",
         [&](const QString&, const QString&) {
             const RuntimeSelections& selected = runtime.selections();
             return selected.configuredModel(selected.provider(), selected.modelProvider()) == secondModelID;
         }},
        {"/projects",
         [&](const QString& panel, const QString&) {
             const auto selected = runtime.projectStore().selectedProject();
             return selected && selected->name == secondTitle(panel);
         }},
        {"/scripts",
         [&](const QString& panel, const QString& reply) {
             // The panel titles a script by its command, slash included, and "/zeta" is second
             // after "/alpha".
             return secondTitle(panel).startsWith(QLatin1String("/zeta")) &&
                    reply.contains(QLatin1String("zeta"));
         }},
        {"/provider",
         [&](const QString& panel, const QString& reply) {
             // The empty title has to be ruled out first, because every string contains the empty
             // one and the check would pass on a panel without a second entry.
             return !secondTitle(panel).isEmpty() && reply.contains(secondTitle(panel));
         }},
        {"/reasoning",
         [](const QString&, const QString& reply) { return reply == "Codex reasoning effort set: low"; }},
        // Asked by number too: the second agent that drives Ollama is Codex.
        {"/provider ollama",
         [](const QString&, const QString& reply) { return reply.contains(QLatin1String("Codex")); }},
        // Asked by number: the second option is the second preset's first step.
        {"/provider local-llm",
         [](const QString&, const QString& reply) {
             return reply.startsWith(QLatin1String("Register a LM Studio endpoint."));
         }},
    };
    // The cases share one runtime and run in this order, so a choice made in one is still in force
    // in the next.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.panel.toStdString());
        // The project is set outright, so this case does not lean on the pick that the /projects
        // case made before it.
        if (test.panel == "/scripts")
            runtime.projectStore().selectProject(site->id, QStringLiteral("test"));
        const QStringList panel = typed(runtime, test.panel);
        const QString hint = panel.last();
        // A hint that starts with "Options:" asks for a bare number, so "2" is the whole line to
        // type. Other hints name a command that has to be filled in.
        const QString command = hint.startsWith(QLatin1String("Options:"))
                                    ? QStringLiteral("2")
                                    : followed(hint, "2", secondModelID);
        ASSERT_FALSE(command.isEmpty()) << "the hint names no command: " << hint.toStdString();
        const QString reply = typed(runtime, command).value(1);
        EXPECT_FALSE(reply.startsWith(QLatin1String("Unknown command"))) << command.toStdString();
        EXPECT_TRUE(test.didWhatTheButtonDoes(panel.value(1), reply))
            << hint.toStdString() << " -> " << command.toStdString() << " -> " << reply.toStdString();
    }
}

// A panel whose buttons the terminal has no command for says where its work is done, never that the view
// is the chat's alone, and its text asks for no tap.
TEST_F(InteractiveSessionTest, APanelWithoutATerminalCommandSaysWhereItIsDone) {
    feature->standingIn = false;
    ASSERT_TRUE(QDir().mkpath(env.root() + "/app"));
    const auto app = runtime.projectStore().addProject(env.root() + "/app", QStringLiteral("app"));
    ASSERT_TRUE(app);
    runtime.projectStore().selectProject(app->id, QStringLiteral("test"));
    // No script is registered for the project here, so the /scripts panel has no entry to pick and
    // its hint says where to add one.
    for (const auto& [panel, hint] :
         {std::pair{"/memory", "From a shell: CorvaneCLI memory index, or CorvaneCLI memory export <file>"},
          std::pair{"/scripts", "Register one with Add on the /scripts panel in the chat or the window."}}) {
        SCOPED_TRACE(panel);
        const QStringList printed = typed(runtime, panel);
        EXPECT_EQ(printed.last(), hint);
        EXPECT_FALSE(printed.join('\n').contains(QLatin1String("Tap "))) << printed.join('\n').toStdString();
    }
}

} // namespace

namespace {

// An agent asking on the terminal in the middle of a run, as an approval request would.
class AskingFeature : public BridgeFeature {
public:
    explicit AskingFeature(CLISurface& surface) : m_surface(surface) {}
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext&) override {
        CLIDecisionRequest request;
        request.title = QStringLiteral("Codex approval");
        request.message = QStringLiteral("Run `make test`?");
        request.options = {{QStringLiteral("accept"), QStringLiteral("Approve")},
                           {QStringLiteral("decline"), QStringLiteral("Decline")}};
        // The key allows a free answer: a line that fits no option then comes back as text.
        // Without a key such a line cancels, as the last test in this file shows.
        request.textInputKey = QStringLiteral("reason");
        // The command stays suspended here until the question is answered, so the next typed line
        // is taken as the answer and not as a command.
        const auto answer = co_await m_surface.requestDecision(request);
        BridgeCommandOutput output;
        // All three parts of the answer are spelled out for the test to compare. The kinds appear
        // as 0 for an option, 1 for free text and 2 for a cancel, and the index is -1 when no
        // option was picked.
        output.message.text =
            QStringLiteral("answer %1 %2 %3").arg(int(answer.kind)).arg(answer.optionIndex).arg(answer.text);
        co_return output;
    }

private:
    CLISurface& m_surface;
};

TEST_F(InteractiveSessionTest, AnApprovalDuringARunIsAskedAndAnsweredOnTheTerminal) {
    feature->standingIn = false;
    runtime.commandRegistry().registerFeature(std::make_shared<AskingFeature>(runtime.cliSurface()),
                                              CommandRegistry::Order::first);
    TerminalLineReader lines(input[0]);
    InteractiveMode mode(runtime.terminalFront(), lines,
                         {[&](const QString& text) { output += text; }, [&] { ++forcedQuits; }});
    // Each command is followed by its answer. " decl " is trimmed and matches the beginning of
    // "Decline", which gives option index 1; "not an option" fits neither title and comes back as
    // text; the empty line cancels.
    type("/clean_build_data\n decl \n/clean_build_data\nnot an option\n/clean_build_data\n\n");
    ::close(input[1]);
    input[1] = -1;
    ASSERT_TRUE(awaitVoidTask(mode.run()));
    // It takes a typed answer too, and says so.
    const QString prompt = "\nCodex approval\n\nRun `make test`?\n\nOptions:\n  [1] Approve\n  [2] Decline\n"
                           "Reply with a number, an option label or your own text (empty = cancel):\n";
    // How it ended is its asker's to tell.
    EXPECT_EQ(afterStartUp(), "> " + prompt + "\nanswer 0 1\n" + "> " + prompt +
                                  "\nanswer 1 -1 not an option\n" + "> " + prompt +
                                  "\nanswer 2 -1\n> Bye.\n");
}

// An agent's approval asked through the runtime's own decisions, as a prompt run asks it: on the terminal,
// with a copy in the configured Telegram chat.
class ApprovingFeature : public BridgeFeature {
public:
    explicit ApprovingFeature(BridgeRuntimeModel& runtime) : m_runtime(runtime) {}
    bool canHandle(const TelegramBridgeCommand& command) const override {
        return std::holds_alternative<TelegramBridgeCommand::CleanBuildData>(command.value);
    }
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand, const CommandContext& context) override {
        using Decision = CodexUserDecision;
        // Each option carries the decision it stands for, so the caller gets a decision back and
        // not an index or a label.
        const CodexUserInputRequest request{
            "Codex approval",
            "Run `make test`?",
            {{"accept", "Approve", {Decision::Accept{}}}, {"decline", "Decline", {Decision::Decline{}}}},
            std::nullopt,
            std::nullopt};
        // The conversation's id directs the question to the terminal, and the configuration goes
        // along with it for the copy in the chat.
        const Decision decision = co_await m_runtime.providerDecisions().requestDecision(
            request, context.config, Conversation::terminal().id());
        BridgeCommandOutput output;
        // Declining and every other outcome give the same text, so the test can tell an approval
        // from all the rest.
        output.message.text = std::holds_alternative<Decision::Accept>(decision.value)
                                  ? QStringLiteral("accepted")
                                  : QStringLiteral("not accepted");
        co_return output;
    }

private:
    BridgeRuntimeModel& m_runtime;
};

// The runtime is not a member here as it is in the other fixture. Members are built before SetUp
// runs, and the variable with the server's address has to be set before a runtime exists, so the
// test creates its own.
class TerminalQuestionMirrorTest : public IsolatedTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        ASSERT_EQ(::pipe(input), 0);
    }
    void TearDown() override {
        ::close(input[0]);
        if (input[1] >= 0)
            ::close(input[1]);
    }
    void type(const QByteArray& text) { ASSERT_EQ(::write(input[1], text.data(), text.size()), text.size()); }

    int input[2] = {-1, -1};
    FakeBotAPIServer server;
};

TEST_F(TerminalQuestionMirrorTest, AQuestionAnsweredInTheChatEndsTheTerminalsPrompt) {
    // A token and a chat are configured, so the question also goes to the fake chat. No polling is
    // needed, because the tap is handed to the runtime directly below.
    InMemorySettingsStore settings(
        QJsonObject{{"telegram.botToken", QString::fromLatin1(FakeBotAPIServer::defaultToken)},
                    {"telegram.chatID", "4242"}});
    BridgeRuntimeModel runtime(settings);
    runtime.commandRegistry().registerFeature(std::make_shared<ApprovingFeature>(runtime),
                                              CommandRegistry::Order::first);
    QString output;
    TerminalLineReader lines(input[0]);
    InteractiveMode mode(runtime.terminalFront(), lines,
                         {[&](const QString& text) { output += text; }, [] {}});
    auto session = mode.run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.endsWith("> "); }, otherProcessWait));

    type("/clean_build_data\n");
    // Nothing more is typed after this command and the pipe stays open, so the question can be
    // settled only from the chat.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.endsWith("(empty = cancel):\n"); }, otherProcessWait))
        << output.toStdString();
    // The question's Telegram copy is tapped: "Approve". A build younger than five minutes announces
    // itself first, so the copy is looked for rather than taken as the first message.
    QString approve;
    std::optional<qint64> copyID;
    // Looks through the sent messages for one with an "Approve" button and takes the data that a
    // tap on it would return. It runs again on each round of the wait, so a copy that arrives late
    // is still found.
    const auto findApprove = [&] {
        for (const auto& request : server.requests("sendMessage"))
            for (const auto& row :
                 request.json.value("reply_markup").toObject().value("inline_keyboard").toArray())
                for (const auto& button : row.toArray())
                    if (button.toObject().value("text").toString() == "Approve") {
                        approve = button.toObject().value("callback_data").toString();
                        // The request itself does not hold the id its message was given, so the id
                        // is looked up by the text in the server's list of the chat's messages.
                        for (const auto& message : server.chatMessages("4242"))
                            if (message.text == request.json.value("text").toString())
                                copyID = message.messageID;
                    }
        return !approve.isEmpty() && copyID;
    };
    ASSERT_TRUE(QTest::qWaitFor(findApprove, otherProcessWait));
    // The tap is played by calling the handler with the button's data, the chat and a reference
    // made of the chat and the message id, for example "telegram:4242:7" for message 7.
    ASSERT_TRUE(awaitTask(runtime.surfaceActions().handle(
        approve, runtime.loadBridgeConfig(), "4242",
        {"telegram:4242:" + QString::number(*copyID), std::nullopt, nullptr})));

    // The terminal stops asking at once, and the next line is a command again, not an answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.endsWith("accepted\n> "); }, otherProcessWait))
        << output.toStdString();
    // The terminal shows the choice made elsewhere before the command's own reply, so the person
    // there can see why the question went away.
    EXPECT_TRUE(output.contains("(empty = cancel):\nSelected: Approve\n\n\naccepted\n> "))
        << output.toStdString();
    // "exit" has to be read as a quit word. Had the terminal still been asking, the line would
    // have gone to the question instead, which the last check rules out.
    type("exit\n");
    ASSERT_TRUE(awaitVoidTask(std::move(session)));
    EXPECT_TRUE(output.endsWith("accepted\n> Bye.\n")) << output.toStdString();
    EXPECT_FALSE(output.contains("No match")) << output.toStdString();
}

TEST(CLIDecisionAnswerTest, NumbersIdsAndTitlePrefixesPickAnOption) {
    // No key for free text is given, so whatever fits no option has to end as a cancel.
    const CLIDecisionRequest request{
        "t", "m", {{"accept", "Approve once"}, {"session", "Approve for session"}}, {}};
    using Kind = CLIDecisionAnswer::Kind;
    // Typed numbers count from 1, so " 2 " gives index 1, while "0" and "3" lie outside the two
    // options and cancel. "SESSION" matches an id whatever its case. "approve" begins both titles
    // and the first one wins with index 0; "approve for" fits only the second.
    const struct {
        QString answer;
        CLIDecisionAnswer expected;
    } cases[] = {
        {" 2 ", {Kind::option, 1}},     {"SESSION", {Kind::option, 1}},
        {"approve", {Kind::option, 0}}, {"approve for", {Kind::option, 1}},
        {"3", {Kind::cancel}},          {"0", {Kind::cancel}},
        {"", {Kind::cancel}},           {"maybe", {Kind::cancel}},
    };
    // Whole answers are compared, so a cancel must also leave the index and the text at their
    // defaults.
    for (const auto& test : cases)
        EXPECT_EQ(matchCLIDecisionAnswer(request, test.answer), test.expected) << test.answer.toStdString();
}

} // namespace
