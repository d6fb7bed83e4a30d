/*
 * Runs real child processes through CustomProviderExecutor and checks what it launches, what it
 * reports and how it ends. A case builds a definition and a request, mostly from fixture scripts,
 * and the fixture's run() waits for the result while it collects the progress updates in one
 * shared list. The scripts get their folders through environment variables and leave files there,
 * from which the cases learn what reached the command and which process group it ran in. Cases
 * about cancelling or about an executor that goes away start executor.run() themselves, because
 * they have to act while the run is pending.
 */
#include "CustomProviders/CustomProviderExecutor.h"
#include "CustomProviders/KnownAdapterTemplates.h"
#include "Platform/OneShot.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/TUIRawCaptureSession.h"
#include "Support/AwaitTask.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace corvane::test {
namespace {

using Update = ProviderProgressUpdate;
using Result = std::expected<CodexExecutionResult, CustomProviderExecutorError>;

QString fixture(const char* name) {
    return testSourcePath(QStringLiteral("Fixtures/")) + QLatin1String(name);
}

// A file that cannot be opened gives a text of its own, so one that was never written does not
// pass for an empty one.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Processes whose command line holds `pattern`; empty when none is left.
CustomProviderDefinition definition(const QString& name, const QString& command, CustomProviderPreset preset,
                                    QStringList argumentTemplate = {}) {
    CustomProviderDefinition d;
    d.id = QUuid::createUuid();
    d.name = name;
    d.command = command;
    // Set directly, as a finished probe would leave it: the executor refuses a definition without
    // a preset.
    d.detectedPreset = preset;
    d.argumentTemplate = std::move(argumentTemplate);
    return d;
}

class CustomProviderRunTest : public IsolatedTest {
protected:
    // An empty set of templates is not the same as null: with null the executor works with the
    // installed templates, while an empty set makes sure that none applies. The cases declare
    // their set before the executor, so it outlives the pointer kept in the options.
    CustomProviderExecutor::Options options(const KnownAdapterTemplates* templates = nullptr) {
        CustomProviderExecutor::Options o;
        o.templates = templates;
        // Called when the executor needs the environment, so it sees variables a case has set by
        // then. It captures the fixture, which therefore has to outlive the executor. The two
        // added variables tell the scripts where to write, inside this test's own root.
        o.launch.environment = [this] {
            EnvironmentMap map = currentProcessEnvironment();
            map.insert(QStringLiteral("CORVANE_RECORD_DIR"), env.root());
            map.insert(QStringLiteral("SLEEPER_GROUP_FILE"), sleeperGroups());
            return map;
        };
        return o;
    }
    // Where the sleeper fixture records the process group it runs in.
    QString sleeperGroups() const { return env.root() + QStringLiteral("/sleeper-groups"); }

    // Replaces any handler in the request, so a case that needs its own has to call executor.run()
    // directly. awaitTask adds an outer optional that is empty when no answer came; that is
    // recorded as a failed check and turned into a launch failure, which leaves callers with a
    // single kind of result to look at.
    Result run(CustomProviderExecutor& executor, CustomProviderRunRequest request) {
        request.progressHandler = [this](Update update) -> QCoro::Task<void> {
            progress.append(update);
            co_return;
        };
        auto result = awaitTask(executor.run(std::move(request)));
        EXPECT_TRUE(result.has_value());
        return result.value_or(std::unexpected(CustomProviderExecutorError::launchFailed("no answer")));
    }

    QStringList texts(auto predicate) const {
        QStringList found;
        for (const Update& update : progress)
            if (predicate(update))
                found.append(update.text());
        return found;
    }
    QStringList statuses() const {
        return texts([](const Update& u) { return std::holds_alternative<Update::StatusUpdate>(u.value); });
    }

    // Grows over all runs of a case; a case that must not count earlier runs clears it itself.
    QList<Update> progress;
};

// The line each mode runs, as the shell receives it, with no known adapter template in play.
TEST_F(CustomProviderRunTest, EachModeRunsItsCommandLine) {
    // With no template in play the recorded line is the executor's own work, without the suffix
    // words a template would add.
    const KnownAdapterTemplates none;
    CustomProviderExecutor::Options recording = options(&none);
    // Takes the place of the user's shell and leaves the line and the standard input it was given
    // in files under CORVANE_RECORD_DIR, which the loop below reads back.
    recording.launch.shell = fixture("recording-shell.sh");
    CustomProviderExecutor executor(recording);
    // The blank in the name shows whether the folder is quoted in the line; /tmp, which needs no
    // quotes, is expected bare.
    const QString spaced = QDir(env.root()).filePath("my project");
    QDir().mkpath(spaced);
    using P = CustomProviderPreset;
    struct Case {
        QString command;
        P preset;
        QStringList argumentTemplate;
        QString prompt;
        std::optional<QString> threadID;
        std::optional<QString> workingDirectory;
        QString line;
        QString standardInput;
    };
    // printArg puts "--prompt" before the text unless a template says otherwise, and a template
    // may hold the placeholder inside a word: "x{{prompt}}" gives 'x hi' without the blank. A
    // quote in the prompt closes the quoted part, adds \' and opens it again. Only the Codex
    // program gets the sandbox, repository, folder and resume words. An option already in the
    // command, such as --sandbox read-only or --CD, is kept and not added again. A thread of
    // blanks counts as none, so no resume appears.
    const Case cases[] = {
        {"tool", P::printArg, {}, "it's done", {}, {}, R"(tool '--prompt' 'it'\''s done')", "<none>"},
        {"tool",
         P::printArg,
         {"-p", "{{prompt}}", "--json"},
         "hi",
         {},
         {},
         "tool '-p' 'hi' '--json'",
         "<none>"},
        {"tool", P::printArg, {"x{{prompt}}"}, "hi", {}, {}, "tool 'x{{prompt}}'", "<none>"},
        {"codex exec",
         P::printPositional,
         {},
         "hi",
         "abc",
         "/tmp",
         "codex exec --sandbox workspace-write --skip-git-repo-check -C /tmp resume 'abc' 'hi'",
         "<none>"},
        {"codex exec",
         P::printPositional,
         {},
         "hi",
         "  ",
         "/tmp",
         "codex exec --sandbox workspace-write --skip-git-repo-check -C /tmp 'hi'",
         "<none>"},
        {"codex exec",
         P::printPositional,
         {},
         "hi",
         {},
         spaced,
         "codex exec --sandbox workspace-write --skip-git-repo-check -C '" + spaced + "' 'hi'",
         "<none>"},
        {"codex exec --sandbox read-only -c model=x",
         P::printPositional,
         {},
         "hi",
         {},
         "/tmp",
         "codex exec --sandbox read-only -c model=x --skip-git-repo-check 'hi'",
         "<none>"},
        {"codex exec --CD /tmp",
         P::printPositional,
         {},
         "hi",
         {},
         "/tmp",
         "codex exec --CD /tmp --sandbox workspace-write --skip-git-repo-check 'hi'",
         "<none>"},
        {"tool --fast",
         P::printStdin,
         {},
         "line one\nline two",
         "abc",
         "/tmp",
         "tool --fast",
         "line one\nline two"},
        {"tool", P::printStdin, {}, "", {}, {}, "tool", ""},
        {"aider --yes", P::printPositional, {}, "hi", "abc", "/tmp", "aider --yes 'hi'", "<none>"},
        // A tool with an exec command of its own, kept in a folder named after Codex, is not Codex.
        {"/srv/codex-tools/ask exec",
         P::printPositional,
         {},
         "hi",
         "abc",
         "/tmp",
         "/srv/codex-tools/ask exec 'hi'",
         "<none>"},
    };
    for (const Case& c : cases) {
        CustomProviderRunRequest request;
        request.definition = definition("Tool", c.command, c.preset, c.argumentTemplate);
        request.prompt = c.prompt;
        request.threadID = c.threadID;
        request.workingDirectory = c.workingDirectory;
        // Set for every row, although only the Codex lines show them: the other rows prove that
        // these options do not reach a program that may not know them.
        request.sandbox = CodexSandboxMode::workspaceWrite;
        request.skipGitRepoCheck = true;
        const Result result = run(executor, request);
        // The streamed text is evaluated only when the check fails, which matters because error()
        // may be called only on a result that holds an error.
        ASSERT_TRUE(result) << result.error().description().toStdString();
        EXPECT_EQ(readFile(env.root() + "/command-line"), c.line);
        EXPECT_EQ(readFile(env.root() + "/stdin"), c.standardInput) << c.line.toStdString();
    }
}

TEST_F(CustomProviderRunTest, TheKnownTemplateCompletesTheCommandAndWordsTheShellWouldReadAreQuoted) {
    // The result of fromJson is dereferenced unchecked, so the object has to hold every member it
    // needs. The template applies to commands with "tool" and requires three more words;
    // satisfiedBy is empty, so nothing in the command makes them count as present. Two of them
    // would create files if the shell read them unquoted.
    const KnownAdapterTemplates templates({*KnownAdapterTemplate::fromJson(QJsonObject{
        {"id", "evil"},
        {"commandMatchers", QJsonArray{"tool"}},
        {"displayOrder", 1},
        {"probeCommandMatchers", QJsonArray{}},
        {"probeHelpMatchers", QJsonArray{}},
        {"promptMode", "printPositional"},
        {"argumentTemplate", QJsonArray{}},
        {"settingsCommands", QJsonArray{}},
        {"requiredSuffixGroups",
         QJsonArray{QJsonObject{{"tokens", QJsonArray{"--plain", "x;touch pwned", "$(touch pwned2)"}},
                                {"satisfiedBy", QJsonArray{}}}}},
        {"separatorCommandMatchers", QJsonArray{}},
    })});
    CustomProviderExecutor executor(options(&templates));
    // The folder's name carries shell syntax too, since the working directory is another text that
    // comes from outside the command.
    const QString folder = QDir(env.root()).filePath("p;touch pwned3");
    QDir().mkpath(folder);
    CustomProviderRunRequest request;
    // The extra word is what the template's matcher finds. It also reaches the script as its first
    // argument, which is why the reply starts with it.
    request.definition = definition("Tool", fixture("plain-text-provider.sh") + " tool",
                                    CustomProviderPreset::printPositional);
    request.prompt = "$(touch pwned4)";
    request.workingDirectory = folder;
    const Result result = run(executor, request);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    // The script repeats its arguments, so this shows that the template's words and the prompt
    // arrived letter for letter, with "x;touch pwned" still one argument.
    EXPECT_EQ(result->message,
              "Working...\nReply to: tool --plain x;touch pwned $(touch pwned2) $(touch pwned4)");
    // Had a shell run any of the touch commands, a file would stand in the working folder or in
    // the root, so both are looked at.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(env.root()).entryList(QDir::Files), QStringList());
}

TEST_F(CustomProviderRunTest, ACodexJsonLinesProviderGivesItsThreadReplyUsageAndProgress) {
    // Names the file in which the fake provider leaves the prompt it received, which is read back
    // after the run.
    env.setVariable("FAKE_PROVIDER_RECORD", (env.root() + "/prompt").toUtf8());
    CustomProviderExecutor executor(options());
    CustomProviderRunRequest request;
    // The installed Codex template completes the command with "exec --json"; the fake answers any line.
    request.definition =
        definition("Fake Codex", fixture("codex-jsonl-provider.sh"), CustomProviderPreset::printPositional);
    request.prompt = "hello";
    request.workingDirectory = env.root();
    const Result result = run(executor, request);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result->threadID, "thread-fake-1");
    EXPECT_EQ(readFile(env.root() + "/prompt"), "hello");
    EXPECT_EQ(result->message, "Hello from the fake provider.");
    EXPECT_EQ(result->usage, (CodexTokenUsage{120, 20, 7}));
    // The raw events stay available in stdoutText beside the message, thread and usage parsed from
    // them.
    EXPECT_TRUE(result->stdoutText.contains("\"turn.completed\""));
    // Told by its own name, not as the Codex whose form it writes.
    EXPECT_TRUE(statuses().contains("Fake Codex is running: ls")) << statuses().join(" | ").toStdString();
    EXPECT_FALSE(statuses().contains("Fake Codex is working..."))
        << "a structured provider gets no working status";
    // The empty status is sent without being awaited; it arrives once the event loop turns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return statuses().last().isEmpty(); }, otherProcessWait));
}

TEST_F(CustomProviderRunTest, AClaudeStreamProviderGivesItsSessionResultAndStreamedText) {
    CustomProviderExecutor executor(options());
    CustomProviderRunRequest request;
    // No adapter spec is set, so before any output arrives the file name, which contains "claude",
    // is the one sign of the format that progressProtocolHint() can use.
    request.definition = definition("Fake Claude", fixture("claude-stream-provider.sh"),
                                    CustomProviderPreset::printPositional);
    request.prompt = "hello";
    const Result result = run(executor, request);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_EQ(result->threadID, "session-fake-1");
    EXPECT_EQ(result->message, "Hello from Claude");
    EXPECT_EQ(result->usage, (CodexTokenUsage{11, 3, 2}));
    const QStringList streamed =
        texts([](const Update& u) { return std::holds_alternative<Update::StreamingResponse>(u.value); });
    // Pins the first two streamed texts, which show the reply growing from delta to delta;
    // whatever follows is left open.
    EXPECT_EQ(streamed.mid(0, 2), (QStringList{"Hel", "Hello"}));
}

TEST_F(CustomProviderRunTest, APlainTextProviderStreamsItsLinesUnderAWorkingStatus) {
    CustomProviderExecutor executor(options());
    CustomProviderRunRequest request;
    request.definition =
        definition("Echo", fixture("plain-text-provider.sh"), CustomProviderPreset::printArg);
    request.prompt = "hi";
    QList<TUIRawLogEntry> entries;
    // The request holds only a pointer to this session, and the session writes into entries. Both
    // are locals declared before the run, so they are still alive while output arrives.
    TUIRawCaptureSession rawLog(
        TUIRawCaptureMetadata::forAgent(AgentProvider::antigravity, {"echo"}),
        [&entries](const TUIRawLogEntry& entry) { entries.append(entry); },
        [] -> QCoro::Task<void> { co_return; });
    request.rawLog = &rawLog;
    const Result result = run(executor, request);
    ASSERT_TRUE(result) << result.error().description().toStdString();
    // The script repeats its arguments, here "--prompt" from the printArg preset and the text. The
    // message has lost the final newline that the raw capture below still holds.
    EXPECT_EQ(result->message, "Working...\nReply to: --prompt hi");
    EXPECT_FALSE(result->threadID);
    EXPECT_FALSE(result->usage);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), (Update{Update::StatusUpdate{"Echo is working..."}}));
    // The status is at 0 and the first line's update at 1, so the update at 2 holds both lines
    // joined.
    EXPECT_EQ(progress.at(2), (Update{Update::StreamingResponse{"Working...\nReply to: --prompt hi"}}));
    QString captured;
    // A pipe may split the output at any point, so the number of chunks is not fixed; they are
    // joined before the comparison.
    for (const TUIRawLogEntry& entry : entries)
        if (entry.stream == TUIRawLogStream::stdout)
            captured += entry.raw.value_or(QString());
    EXPECT_EQ(captured, "Working...\nReply to: --prompt hi\n")
        << "every output chunk goes to the raw capture";
}

TEST_F(CustomProviderRunTest, FailuresReportTheirTextAndTheTwoRefusalsSendNothing) {
    // One executor serves all the runs of this case, so each later run also shows that the failure
    // before it left the slot free.
    CustomProviderExecutor executor(options());
    CustomProviderRunRequest failing;
    failing.definition = definition("Fail", "echo boom >&2; exit 2", CustomProviderPreset::printStdin);
    Result result = run(executor, failing);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "Custom provider command failed (2): boom");
    // Without anything on standard error there is no text to quote, and the sentence names the
    // exit code alone.
    failing.definition.command = "exit 2";
    EXPECT_EQ(run(executor, failing).error().description(),
              "Custom provider command failed with exit code 2.");
    // A CLI that streams its events says there what went wrong, with nothing on standard error.
    failing.definition.command =
        R"(echo '{"type":"result","is_error":true,"result":"You have hit your usage limit."}'; exit 1)";
    EXPECT_EQ(run(executor, failing).error().description(),
              "Custom provider command failed (1): You have hit your usage limit.");

    // This command would succeed, so the failure can come only from the missing folder. The rest
    // of the text is not compared.
    failing.definition.command = "true";
    failing.workingDirectory = env.root() + "/missing";
    result = run(executor, failing);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().description().startsWith("Failed to start custom provider: "));

    // The runs above have reported progress of their own, which would spoil the check that the
    // refusals report none.
    progress.clear();
    CustomProviderRunRequest unprobed;
    unprobed.definition = definition("New", "true", CustomProviderPreset::printStdin);
    unprobed.definition.detectedPreset.reset();
    EXPECT_EQ(run(executor, unprobed).error().description(),
              "Custom provider has no detected preset yet. Run probe again.");

    CustomProviderRunRequest sleeping;
    sleeping.definition =
        definition("Sleeper", fixture("sleeper-provider.sh") + " 20", CustomProviderPreset::printStdin);
    // Started without run(), so this request has no handler: anything that appears in the list now
    // would come from a refusal.
    auto first = executor.run(sleeping);
    ASSERT_TRUE(QTest::qWaitFor([&] { return executor.isRunning(); }, otherProcessWait));
    // The definition has no preset either, yet the answer is that a run is going on, so that check
    // comes first.
    EXPECT_EQ(run(executor, unprobed).error().description(), "Custom provider execution is already running.");
    // Gives a late update 50 ms to arrive before the list is judged to be empty.
    holdStill([&] { return progress.size(); }, std::chrono::milliseconds(50));
    EXPECT_TRUE(progress.isEmpty()) << "neither refusal reports progress";
    executor.cancel();
    // Waits for the cancelled run to end, so that it is not still pending when the executor and
    // the fixture go away.
    EXPECT_TRUE(awaitTask(std::move(first)).has_value());
}

TEST_F(CustomProviderRunTest, TheTimeLimitEndsTheWholeProcessGroup) {
    CustomProviderExecutor::Options limited = options();
    // One second is far shorter than the sleep the script is asked for, so only the time limit can
    // end this run.
    limited.runTimeoutSeconds = 1;
    CustomProviderExecutor executor(limited);
    CustomProviderRunRequest request;
    request.definition =
        definition("Sleeper", fixture("sleeper-provider.sh") + " 23", CustomProviderPreset::printStdin);
    const Result result = run(executor, request);
    ASSERT_FALSE(result);
    // Running out of time is reported in the words of a failed start, with the limit in seconds as
    // the reason.
    EXPECT_EQ(result.error().description(), "Failed to start custom provider: Timed out after 1s.");
    EXPECT_FALSE(executor.isRunning());
    // Exactly one recorded group proves that the script did start; without this, the wait below
    // could pass with nothing to watch.
    ASSERT_EQ(recordedGroups(sleeperGroups()).size(), 1);
    // The answer may come before the last process of the group is gone, so the end of the group is
    // waited for and not checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordedGroupsEnded(sleeperGroups()); }, otherProcessWait))
        << "left running in the run's group: "
        << QString::number(livingProcessesInGroup(recordedGroups(sleeperGroups()).value(0)).size())
               .toStdString();
    // A prompt's run has no such limit unless one is set: /cancel is the way out of it.
    EXPECT_EQ(CustomProviderExecutor::Options{}.runTimeoutSeconds, 0u);
}

TEST_F(CustomProviderRunTest, CancelEndsTheProcessGroupAndFreesTheSlotAtOnce) {
    CustomProviderExecutor executor(options());
    CustomProviderRunRequest request;
    request.definition =
        definition("Sleeper", fixture("sleeper-provider.sh") + " 24", CustomProviderPreset::printStdin);
    // run() would wait for the result and leave no moment for the cancel, so the handler is set by
    // hand and the task is kept.
    request.progressHandler = [this](Update update) -> QCoro::Task<void> {
        progress.append(update);
        co_return;
    };
    auto running = executor.run(request);
    // The script's own text proves that a child is running, so the cancel has a process to end,
    // unlike in the next case.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return progress.contains(Update{Update::StreamingResponse{"sleeping"}}); }, otherProcessWait));
    executor.cancel();
    EXPECT_FALSE(executor.isRunning()) << "the slot is free as soon as the cancel is made";
    const auto result = awaitTask(std::move(running), std::chrono::milliseconds(otherProcessWait));
    // The outer value says that the task finished in time, the inner one that it finished with an
    // error; both are needed before error() may be read.
    ASSERT_TRUE(result && !*result);
    // Ended by SIGTERM at the cancel: no failure, whatever the process reports.
    EXPECT_EQ(result->error().kind, CustomProviderExecutorError::Kind::cancelled);
    ASSERT_EQ(recordedGroups(sleeperGroups()).size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordedGroupsEnded(sleeperGroups()); }, otherProcessWait));
}

// A cancel while the "working" status is on its way finds no child to stop: the run starts none and is
// cancelled.
TEST_F(CustomProviderRunTest, ACancelBeforeTheCommandStartsStartsNoneAndSaysCancelled) {
    CustomProviderExecutor executor(options());
    CustomProviderRunRequest request;
    const QString ran = env.root() + QStringLiteral("/ran");
    // The command leaves a file behind, so the missing file after the run shows that it never ran.
    request.definition =
        definition("Plain", "touch " + ran + "; echo done", CustomProviderPreset::printStdin);
    // The first update is the "working" status, sent before the command starts, so a cancel from
    // inside its handler falls between the start of the run and the start of a child.
    request.progressHandler = [&executor](Update) -> QCoro::Task<void> {
        executor.cancel();
        co_return;
    };
    const auto result = awaitTask(executor.run(std::move(request)));
    ASSERT_TRUE(result && !*result);
    EXPECT_EQ(result->error().kind, CustomProviderExecutorError::Kind::cancelled);
    EXPECT_FALSE(QFile::exists(ran)) << "the command ran after the cancel";
    EXPECT_FALSE(executor.isRunning());
}

// The executor goes with its runtime, which may go while the "working" status is still on its way: the
// run then ends without touching the executor and starts no command.
TEST_F(CustomProviderRunTest, ARunWhoseExecutorGoesBeforeTheCommandStartsEndsWithoutIt) {
    // Held by pointer so that it can be destroyed while its run is still pending.
    auto executor = std::make_unique<CustomProviderExecutor>(options());
    CustomProviderRunRequest request;
    request.definition =
        definition("Sleeper", fixture("sleeper-provider.sh") + " 26", CustomProviderPreset::printStdin);
    // Holds the run at its first update: the handler waits for this to be fulfilled. The lambda
    // captures a copy, so copies have to share their state for the fulfil below to wake it.
    const OneShot<bool> shown;
    request.progressHandler = [this, shown](Update update) -> QCoro::Task<void> {
        progress.append(update);
        co_await shown;
    };
    auto running = executor->run(request);
    // A QCoro task starts running when it is called, so the run has already reached the handler
    // without a turn of the event loop.
    ASSERT_EQ(progress.size(), 1);
    // The order is the point of the case: the executor has to be gone before the handler is
    // released, or the run would go on and start its command.
    executor.reset();
    shown.fulfil(true);
    const auto result = awaitTask(std::move(running), std::chrono::milliseconds(otherProcessWait));
    ASSERT_TRUE(result && !*result);
    // Unlike the cancel in the case above, nobody asked for this end, and the run reports a launch
    // failure.
    EXPECT_EQ(result->error().kind, CustomProviderExecutorError::Kind::launchFailed);
    // Gives a command started by mistake 200 ms to record its group before the absence of one is
    // taken as proof.
    holdStill([&] { return recordedGroups(sleeperGroups()); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(recordedGroups(sleeperGroups()).isEmpty()) << "no command ran";
    EXPECT_EQ(progress, (QList<Update>{Update{Update::StatusUpdate{"Sleeper is working..."}}}));
}

} // namespace
} // namespace corvane::test
