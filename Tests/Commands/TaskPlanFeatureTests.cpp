/*
 * Drives the task plan commands, their awaited replies and the draft buttons, then checks four
 * things: the answer, its side effects, the Markdown plan file on disk and the prompts the agent
 * was given. The fixture replaces the profile ask with a coroutine that logs each turn, takes the
 * plan file's path out of the prompt and lets a scripted agent edit that file, so progress is real
 * file content and not a mock's claim. Test body and coroutine share the agent, the turn log, the
 * limit flag, the revision and the gate. A test therefore sets these up before it sends the
 * command whose turns read them.
 */
#include "ChatCommandTestSupport.h"
#include "Commands/FeatureOutputs.h"
#include "Commands/TaskPlanFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Platform/OneShot.h"
#include "Projects/RemoteProjectStore.h"
#include "Support/Waits.h"
#include "TaskPlans/TaskPlanFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <functional>

namespace corvane::test {
namespace {

using Presentation = BridgeCommandOutput::Presentation;

// A file that cannot be opened reads as an empty string, just like an empty file, so a missing
// plan shows up as a failed content check and not as an error here.
QString read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Replaces the whole content. A fatal assertion needs a void function and leaves just this helper,
// so the calling test runs on after a failed open. The file closes when the function returns,
// which puts the text on disk before the next read.
void write(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// What a plan's agent does in one turn: edits the plan file it was named, and answers.
using Agent = std::function<QString(const QString& planFile, int turn)>;

// How the recovery offer closes the limit it tells.
const QString resetLines = QString::fromUtf8("\n\n복구 예상 시간: 17:00\n원하는 동작을 선택하세요.");

// A run's reply at a usage limit, as every agent's run makes it: the limit, its reset time and the
// offer's buttons, whose retry runs the given command again (else the prompt).
BridgeSurfaceMessage offerAsTheRunMakesIt(const QString& limit, const QString& chat,
                                          const std::optional<QString>& command) {
    BridgeSurfaceMessage reply = plainMessage(limit + resetLines);
    // The button's data is the chat, a space and the retry command, so "chat-1" with
    // "/task_plan_resume x" gives "chat-1 /task_plan_resume x". A dash marks a run that was given
    // no command to retry.
    reply.keyboard = BridgeSurfaceKeyboard{{{regularButton("Retry", chat + " " + command.value_or("-"))}}};
    reply.tellsUsageLimit = true;
    return reply;
}

// One tick is the smallest step that moves a plan on: "- [ ] a" followed by "- [ ] b" becomes "-
// [x] a" followed by "- [ ] b". The five characters replaced are exactly the box with its dash, so
// profile tag and task text stay as they are. The file must still hold an open item, since the
// position comes straight from the search.
QString tickFirstOpen(const QString& planFile) {
    QString text = read(planFile);
    text.replace(text.indexOf("- [ ]"), 5, "- [x]");
    write(planFile, text);
    return QStringLiteral("Ticked one item.");
}

// The task plan feature over a selected project, with a scripted agent behind the profile ask.
class TaskPlanFeatureTest : public ChatCommandTest {
protected:
    // What the ask received for one turn, kept in the order the turns began. Drafting a checklist
    // is logged here as a turn too.
    struct Turn {
        QString prompt;
        QString profileID;
        bool autoApprove;
    };

    // Makes the project folder, adds and selects the project, and then swaps in the scripted ask.
    // The selection matters because the commands refuse to work without one.
    void SetUp() override {
        use(std::make_shared<TaskPlanFeature>());
        ASSERT_TRUE(QDir().mkpath(projectPath));
        const auto added = store.addProject(projectPath, QStringLiteral("app"));
        // Stops the setup before the result is dereferenced below.
        ASSERT_TRUE(added);
        store.selectProject(added->id, "test");
        project = *added;
        context.stores.projectStore = &store;
        // The arguments are taken by value because the coroutine may be suspended at the gate
        // after the caller's own objects are gone; by value they live in its frame.
        services->ask.executeWithProfile =
            [this](QString prompt, QString chat, std::optional<QString> replyContext, bool bypass,
                   std::optional<BridgeSurfaceEvent::Origin> origin, WorkProfile profile, bool autoApprove,
                   std::optional<QString> limitRetryCommand) -> QCoro::Task<BridgeSurfaceMessage> {
            // Non-fatal checks are used here because the fatal ones expand to a plain return,
            // which a coroutine may not contain.
            EXPECT_EQ(chat, "chat-1");
            EXPECT_FALSE(replyContext || bypass || origin);
            // Logged before the gate, so a test can see that a turn has begun while it is still
            // being held.
            turns.append({prompt, profile.id, autoApprove});
            // Counts from 1 and follows the log's size, so a test that clears the log starts again
            // at turn 1.
            const int turn = int(turns.size());
            if (gate) {
                // Waits on a copy, because the test empties the optional while this turn is
                // suspended. Copies share one state, so fulfilling another copy still wakes this
                // one.
                auto wait = *gate;
                co_await wait;
            }
            // The multiline option lets the anchors match at line breaks, so the capture is the
            // rest of that one line. A prompt without such a line gives the agent an empty path.
            static const QRegularExpression planLine("^Plan file: (.*)$",
                                                     QRegularExpression::MultilineOption);
            const QString planFile = planLine.match(prompt).captured(1);
            // With no agent set the turn answers "ok" and leaves the plan file alone.
            const QString said = agent ? agent(planFile, turn) : QStringLiteral("ok");
            co_return limited ? offerAsTheRunMakesIt(said, chat, limitRetryCommand) : plainMessage(said);
        };
        // Reads the member at each call, so a change made during a turn is seen by the next look
        // at it.
        services->ask.cancellationRevision = [this] { return revision; };
    }

    // Full paths in name order. A folder that does not exist yet gives an empty list, which is how
    // tests show that nothing was written.
    QStringList planFiles() const {
        QStringList files;
        for (const QString& name :
             QDir(projectPath + "/.corvane/task-plans").entryList(QDir::Files, QDir::Name))
            files << projectPath + "/.corvane/task-plans/" + name;
        return files;
    }

    // Returns a value, so it can only record a wrong count and not end the test: with no file it
    // gives an empty path, with several the first by name.
    QString onlyPlan() const {
        const auto files = planFiles();
        EXPECT_EQ(files.size(), 1);
        return files.value(0);
    }

    // Cuts the project path and the slash after it, which leaves the form the answers use, such as
    // ".corvane/task-plans/plain.md". The file has to lie below the project.
    QString display(const QString& file) const { return file.mid(projectPath.size() + 1); }

    // The input the answer asks to wait for next, or nothing if no side effect sets one.
    std::optional<PendingInput> pendingSet(const BridgeCommandOutput& output) const {
        for (const auto& effect : output.sideEffects)
            if (const auto* set = std::get_if<BridgeSideEffect::SetPendingInput>(&effect.value))
                return set->input;
        return std::nullopt;
    }

    // Must stay declared before the store, whose initialiser takes it: members are built in the
    // order of declaration.
    InMemorySettingsStore settings;
    RemoteProjectStore store{settings, QString()};
    const QString projectPath = env.root() + "/app";
    RemoteProject project;
    Agent agent;
    bool limited = false; // each turn ends at the agent's usage limit, which the reply tells
    QList<Turn> turns;
    // The starting number carries no meaning. A test raises it during a turn to stand for a
    // cancellation.
    quint64 revision = 7;
    // While empty, turns run straight through; once filled, each turn that starts waits for it to
    // be fulfilled.
    std::optional<OneShot<bool>> gate;
};

TEST_F(TaskPlanFeatureTest, ATypedListBecomesAPlanFileThatTheAgentWorksThroughToTheEnd) {
    agent = [](const QString& file, int) { return tickFirstOpen(file); };
    // The list begins on the line after the command. The first item names its profile and the
    // second does not, so the second is written to the file with the default profile.
    const auto output = send("/task_plan\n[profile:developer] a\nb");
    ASSERT_TRUE(output);
    const QString file = onlyPlan();
    // The name is fixed in shape but not in value: eight digits, six digits and eight hex digits.
    EXPECT_TRUE(QRegularExpression("^\\.corvane/task-plans/task-plan-\\d{8}-\\d{6}-[0-9a-f]{8}\\.md$")
                    .match(display(file))
                    .hasMatch())
        << file.toStdString();
    EXPECT_EQ(output->message, plainMessage("Task plan complete.\n" + display(file)));
    EXPECT_EQ(output->sideEffects, QList<BridgeSideEffect>{BridgeSideEffect::ClearPendingInput{}});
    EXPECT_EQ(output->presentation, Presentation::append);

    const QString text = read(file);
    EXPECT_TRUE(text.startsWith("# Corvane Task Plan\n\nCreated: ")) << text.toStdString();
    // Compared as one unbroken piece, which pins the order of the header lines as well as their
    // values. Both ticks made by the agent must have survived the final status change.
    EXPECT_TRUE(text.contains("\nProject: app\nPath: " + projectPath +
                              "\nStatus: complete\nAuto-approve requests: disabled\n\n## Tasks\n"
                              "- [x] [profile:developer] a\n- [x] [profile:default] b"))
        << text.toStdString();

    ASSERT_EQ(turns.size(), 2);
    // The profile tag is taken off the task and shown on a line of its own, while the file keeps
    // the tag in front of the item. The path in the prompt is the full one, unlike the path in the
    // answer.
    EXPECT_EQ(turns[0].prompt,
              "Continue the Corvane managed task plan.\n\nProject: " + projectPath + "\nPlan file: " + file +
                  "\nCurrent task profile: 구현 (developer)\nCurrent task: a\nTurn: 1\n\n"
                  "Work only on the first incomplete checklist item unless it is already complete.\n"
                  "Update the plan file as you work:\n"
                  "- Mark a task as [x] only when it is genuinely complete.\n"
                  "- Add a short progress note under the task when useful.\n"
                  "- Leave unfinished tasks as [ ].\n\n"
                  "Stop after a coherent chunk and report the current status.");
    // The second turn moves on to b because the first one ticked a, and it switches profile with
    // the item.
    EXPECT_EQ(turns[1].profileID, "default");
    EXPECT_TRUE(turns[1].prompt.contains("Current task: b\nTurn: 2\n"));
    EXPECT_FALSE(turns[0].autoApprove || turns[1].autoApprove);
}

TEST_F(TaskPlanFeatureTest, MissingListsAndGoalsAreAskedFor) {
    const QString listRequest = "Send the task list.\nExample:\n[설계] right inspector flow 정리\n"
                                "[구현] file preview popover 추가\n[리뷰] regression 확인";
    const QString goalRequest =
        "Send the goal or rough steps.\nI will ask the selected provider to draft a task "
        "checklist, then ask you to confirm before running it.";
    // Blank space after a command counts as no argument. A lone flag does count as one, so it gets
    // the answer for a list without tasks, but still waits for a list.
    const std::tuple<QString, QString, PendingInput> cases[] = {
        {"/task_plan", listRequest, PendingInput::TaskPlanItems{}},
        {"/task_plan   \n  ", listRequest, PendingInput::TaskPlanItems{}},
        {"/task_plan_prompt", goalRequest, PendingInput::TaskPlanPrompt{}},
        {"/task_plan_prompt    ", goalRequest, PendingInput::TaskPlanPrompt{}},
        {"/task_plan --auto-approve", "No tasks were found. Send one task per line.",
         PendingInput::TaskPlanItems{}},
    };
    for (const auto& [command, text, pending] : cases) {
        const auto output = send(command);
        ASSERT_TRUE(output) << command.toStdString();
        EXPECT_EQ(output->message, plainMessage(text)) << command.toStdString();
        EXPECT_EQ(pendingSet(*output), pending) << command.toStdString();
    }

    // A blank reply does not end the question: the answer says what was empty and waits for the
    // same kind of input again.
    const auto emptyList = reply(PendingInput::TaskPlanItems{}, "  \n ");
    ASSERT_TRUE(emptyList);
    EXPECT_EQ(emptyList->message.text, "Task list is empty. Send one task per line.");
    EXPECT_EQ(pendingSet(*emptyList), PendingInput(PendingInput::TaskPlanItems{}));
    const auto emptyGoal = reply(PendingInput::TaskPlanPrompt{}, " ");
    ASSERT_TRUE(emptyGoal);
    EXPECT_EQ(emptyGoal->message.text, "Task goal is empty. Send the goal or rough steps.");
    EXPECT_EQ(pendingSet(*emptyGoal), PendingInput(PendingInput::TaskPlanPrompt{}));

    // Another feature's question is left alone.
    const auto other = awaitTask(registry.dispatchPendingInput(PendingInput::RunCommand{}, "ls", context));
    // Both outer layers must hold a value before the inner one can be looked at. An empty inner
    // optional means that no registered feature took the input.
    ASSERT_TRUE(other && other->has_value());
    EXPECT_EQ(**other, std::nullopt);
    // Up to here every command and reply asked for more, so there must be no plan file and no
    // turn.
    EXPECT_TRUE(planFiles().isEmpty());
    EXPECT_TRUE(turns.isEmpty());

    // A list sent as the awaited reply starts the plan.
    agent = [](const QString& file, int) { return tickFirstOpen(file); };
    // One item and one tick per turn, so the plan completes within this reply.
    const auto started = reply(PendingInput::TaskPlanItems{}, " only task ");
    ASSERT_TRUE(started);
    EXPECT_TRUE(started->message.text.startsWith("Task plan complete.\n"))
        << started->message.text.toStdString();
}

TEST_F(TaskPlanFeatureTest, WithoutASelectedProjectNothingIsWritten) {
    // Undoes the selection made in the setup; the project itself stays in the store.
    store.selectProject(std::nullopt, "test");
    const std::pair<QString, QString> cases[] = {
        {"/task_plan a", "Select a project before starting a task plan. Run /projects first."},
        {"/task_plan_prompt a goal", "Select a project before drafting a task plan. Run /projects first."},
        {"/task_plan_resume", "Select a project before resuming a task plan. Run /projects first."},
    };
    for (const auto& [command, text] : cases) {
        const auto output = send(command);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->message, plainMessage(text));
        EXPECT_TRUE(output->sideEffects.isEmpty());
    }
    EXPECT_TRUE(turns.isEmpty());
    // Not even the folder for plans may appear when a command is refused.
    EXPECT_FALSE(QFileInfo::exists(projectPath + "/.corvane"));
}

TEST_F(TaskPlanFeatureTest, AnAgentThatChangesNothingForTheSameReasonPausesThePlan) {
    // Replies that differ only in spacing are the same reason; a different reason starts a new chain.
    const QStringList replies{"Still  working\non it", "Blocked by a test", "  Blocked by\n a test\n"};
    // Turn 1 gives one reason and turn 2 another, which starts the count afresh. Turn 3 equals
    // turn 2 once runs of white space are made one space, so the count reaches 2 and the plan
    // pauses. A fourth turn would index past the list.
    agent = [&](const QString&, int turn) { return replies[turn - 1]; };
    const auto output = send("/task_plan a\nb");
    ASSERT_TRUE(output);
    const QString file = onlyPlan();
    // The message says 2 attempts although 3 turns ran, since turn 1 belonged to another chain.
    // The quoted reason is the last reply, trimmed at its ends but with its inner line break kept,
    // so the spacing is evened out for the comparison alone.
    EXPECT_EQ(output->message.text,
              "Task plan paused because the same task made no plan-file progress for the same reason after 2 "
              "attempts.\n" +
                  display(file) + "\n\nCurrent task: a\nReason:\nBlocked by\n a test");
    EXPECT_EQ(turns.size(), 3);
    EXPECT_EQ(readTaskPlanStatus(file), "paused");
}

TEST_F(TaskPlanFeatureTest, TheTurnBudgetPausesUnlessTheLastAllowedTurnFinishesThePlan) {
    // A note a turn is progress, so no stall: only the budget of three turns for one item ends the run.
    const auto note = [](const QString& file, int turn) {
        // Any change to the file's text is progress, even though the item stays open.
        write(file, read(file) + QStringLiteral("\n  note %1").arg(turn));
        return QStringLiteral("noted");
    };
    agent = note;
    const auto paused = send("/task_plan one");
    ASSERT_TRUE(paused);
    const QString file = planFiles().value(0);
    EXPECT_EQ(paused->message.text, "Task plan paused after 3 provider turns.\nCheck remaining items in " +
                                        display(file) + " and run /task_plan_resume again if needed.");
    EXPECT_EQ(readTaskPlanStatus(file), "paused");
    EXPECT_EQ(turns.size(), 3);

    // Turn numbers come from the log's size, so this lets the second plan count from 1 again.
    turns.clear();
    // Turns 1 and 2 add a note and turn 3 ticks the item. The plan is then finished on the very
    // turn that uses up the budget, and finishing has to win over pausing.
    agent = [&](const QString& plan, int turn) { return turn < 3 ? note(plan, turn) : tickFirstOpen(plan); };
    const auto finished = send("/task_plan two");
    ASSERT_TRUE(finished);
    QStringList files = planFiles();
    // Name order need not follow the order in which plans were made, so the second plan is found
    // by taking away the first.
    files.removeAll(file);
    ASSERT_EQ(files.size(), 1);
    const QString second = files.first();
    EXPECT_TRUE(finished->message.text.startsWith("Task plan complete.\n"))
        << finished->message.text.toStdString();
    EXPECT_EQ(turns.size(), 3);
    EXPECT_EQ(readTaskPlanStatus(second), "complete");
}

TEST_F(TaskPlanFeatureTest, AUsageLimitPausesWithTheResumeOfferAndResumeFinishesTheSameFile) {
    // The item is ticked before the limit is reported. The pause must keep that work, so the next
    // run starts at b.
    agent = [](const QString& file, int) {
        tickFirstOpen(file);
        return QStringLiteral("You've hit your usage limit. Try again at 5:00 PM.");
    };
    // Held on for this one command. Left on, the resumed turns below would end at the limit as
    // well.
    limited = true;
    const auto paused = send("/task_plan a\nb\nc");
    limited = false;
    ASSERT_TRUE(paused);
    const QString file = onlyPlan();
    EXPECT_EQ(paused->message.text,
              "Task plan paused because the provider reported a usage or token limit.\n" + display(file) +
                  "\n\nYou've hit your usage limit. Try again at 5:00 PM." + resetLines);
    EXPECT_TRUE(paused->message.tellsUsageLimit);
    // The retry resumes this file by its path and does not repeat the typed list, so the work goes
    // on in the same plan.
    EXPECT_EQ(buttons(paused->message), QStringList{"Retry → chat-1 /task_plan_resume " + display(file)});
    EXPECT_EQ(readTaskPlanStatus(file), "paused");
    EXPECT_EQ(turns.size(), 1);

    // The offer's own command resumes this very plan, as does "latest" in any case.
    agent = [](const QString& plan, int turn) {
        // The log still holds the limited turn, so the first resumed turn is number 2. It ticks b,
        // and the turns after it change nothing.
        return turn == 2 ? tickFirstOpen(plan) : QStringLiteral("no");
    };
    const auto byPath = send("/task_plan_resume " + display(file));
    ASSERT_TRUE(byPath);
    // One limited turn, one that ticks b and two that leave c as it was make four.
    EXPECT_EQ(turns.size(), 4) << "b ticked, then c twice unchanged";
    EXPECT_TRUE(byPath->message.text.startsWith("Task plan paused because the same task"))
        << byPath->message.text.toStdString();

    agent = [](const QString& plan, int) { return tickFirstOpen(plan); };
    const auto resumed = send("/task_plan_resume LATEST");
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->message, plainMessage("Task plan complete.\n" + display(file)));
    // Resuming leaves pending input alone, whereas starting from a typed list clears it.
    EXPECT_TRUE(resumed->sideEffects.isEmpty());
    EXPECT_EQ(readTaskPlanStatus(file), "complete");
    EXPECT_TRUE(turns.last().prompt.contains("Current task: c\n"));

    const auto nothingLeft = send("/task_plan_resume");
    ASSERT_TRUE(nothingLeft);
    EXPECT_EQ(nothingLeft->message.text, "No unfinished task plan was found in .corvane/task-plans.");
    // Named, a finished plan is taken anyway and completes without a turn.
    const qsizetype turnsBefore = turns.size();
    // Just the file name is sent, without its folder.
    const auto named = send("/task_plan_resume " + file.section('/', -1));
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->message.text.startsWith("Task plan complete.\n"));
    EXPECT_EQ(turns.size(), turnsBefore);
}

TEST_F(TaskPlanFeatureTest, CancellingDuringATurnPausesThePlanWhenTheTurnReturns) {
    // The revision rises in the middle of the turn, and the agent still ticks its item and
    // answers. The cancellation is acted on when the turn is back, before b gets a turn.
    agent = [this](const QString& file, int) {
        ++revision;
        return tickFirstOpen(file);
    };
    const auto output = send("/task_plan a\nb");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->message.text,
              "Task plan paused because execution was cancelled.\n" + display(onlyPlan()));
    EXPECT_EQ(turns.size(), 1);
}

TEST_F(TaskPlanFeatureTest, AutoApprovalIsTheUsersChoiceAndTheFilesLastWordOnIt) {
    agent = [](const QString& file, int) { return tickFirstOpen(file); };
    // The flag stands on a line of its own ahead of the list. The single turn below shows that it
    // was taken as a choice and not as a task.
    ASSERT_TRUE(send("/task_plan\n--auto-approve\na"));
    const QString file = onlyPlan();
    EXPECT_TRUE(read(file).contains("\nAuto-approve requests: enabled\n"));
    ASSERT_EQ(turns.size(), 1);
    EXPECT_TRUE(turns[0].autoApprove);

    // The last auto-approve line of the file decides, below the header as well: the file is the plan.
    const QString plain = projectPath + "/.corvane/task-plans/plain.md";
    // The header says enabled and the line after the tasks says disabled. Reading the header
    // alone, or stopping at the first match, would run this turn with approval on.
    write(plain, "# Corvane Task Plan\nStatus: paused\nAuto-approve requests: enabled\n\n## Tasks\n- [ ] x\n"
                 "Auto-approve requests: disabled");
    const auto resumed = send("/task_plan_resume plain.md");
    ASSERT_TRUE(resumed);
    EXPECT_FALSE(turns.last().autoApprove);
    EXPECT_EQ(resumed->message, plainMessage("Task plan complete.\n" + display(plain)));
}

TEST_F(TaskPlanFeatureTest, AnyPlanFileInsideTheProjectCanBeResumedByName) {
    agent = [](const QString& file, int) { return tickFirstOpen(file); };
    ASSERT_TRUE(QDir().mkpath(projectPath + "/docs"));
    // This plan lies outside the usual folder and has another title, and it is still resumed
    // because its path is inside the project.
    write(projectPath + "/docs/plan.md", "# Plan\nStatus: paused\n\n## Tasks\n- [ ] write the docs\n");
    const auto resumed = send("/task_plan_resume docs/plan.md");
    ASSERT_TRUE(resumed);
    // The answer's text is printed on failure, since a refusal would explain why no turn ran.
    ASSERT_EQ(turns.size(), 1) << resumed->message.text.toStdString();
    EXPECT_TRUE(read(projectPath + "/docs/plan.md").contains("- [x] write the docs"));
}

TEST_F(TaskPlanFeatureTest, ResumeRefusesWhatItCannotRun) {
    const QString folder = projectPath + "/.corvane/task-plans";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Header and status are present but there is no item, which counts as a plan that cannot be
    // read.
    write(folder + "/empty.md", "# Corvane Task Plan\nStatus: paused\n\n## Tasks\n");
    // The sibling's name begins with the project's own, so its path starts with the same
    // characters. Comparing path prefixes without the closing slash would take it for a folder
    // inside the project.
    ASSERT_TRUE(QDir().mkpath(env.root() + "/app-x/.corvane/task-plans"));
    write(env.root() + "/app-x/.corvane/task-plans/p.md", "- [ ] outside");
    // From the plan folder three steps up lead through .corvane and app to the root, so the
    // relative path names the file that really exists in app-x. The absolute path names the same
    // file, and both get the answer for a missing plan.
    const std::pair<QString, QString> cases[] = {
        {"/task_plan_resume empty.md", "Task plan could not be read.\n.corvane/task-plans/empty.md"},
        {"/task_plan_resume missing.md", "No unfinished task plan was found in .corvane/task-plans."},
        {"/task_plan_resume ../../../app-x/.corvane/task-plans/p.md",
         "No unfinished task plan was found in .corvane/task-plans."},
        {"/task_plan_resume " + env.root() + "/app-x/.corvane/task-plans/p.md",
         "No unfinished task plan was found in .corvane/task-plans."},
    };
    for (const auto& [command, text] : cases) {
        const auto output = send(command);
        ASSERT_TRUE(output);
        EXPECT_EQ(output->message, plainMessage(text)) << command.toStdString();
    }
    // A refusal must not rewrite the status of the plan it could not run.
    EXPECT_EQ(readTaskPlanStatus(folder + "/empty.md"), "paused");
    EXPECT_TRUE(turns.isEmpty());
}

TEST_F(TaskPlanFeatureTest, APlanIsDrivenByOneLoopAtATime) {
    // Filled before the command goes out, so the first turn is caught and the plan stays in
    // progress for the checks below.
    gate.emplace();
    agent = [](const QString& file, int) { return tickFirstOpen(file); };
    // Dispatched without waiting for the answer, which cannot come while the gate is closed.
    auto first = registry.dispatchCommand(TelegramBridgeCommand::parse("/task_plan a"), context);
    // Runs the event loop until the turn is logged. The log entry comes before the wait at the
    // gate, so from here the plan is known to be in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return turns.size() == 1; }, otherProcessWait));
    const QString file = onlyPlan();

    for (const QString& command :
         {QStringLiteral("/task_plan_resume"), "/task_plan_resume " + display(file)}) {
        const auto second = send(command);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->message, plainMessage("Task plan is already running.\n" + display(file)));
    }
    EXPECT_EQ(turns.size(), 1);

    // The copy keeps the shared state reachable once the member is emptied. Emptying comes first,
    // so a turn that starts after the release finds no gate.
    const auto waiting = *gate;
    gate.reset();
    waiting.fulfil(true);
    const auto finished = awaitTask(std::move(first));
    ASSERT_TRUE(finished && finished->has_value() && finished->value());
    EXPECT_TRUE(finished->value()->message.text.startsWith("Task plan complete.\n"));
}

TEST_F(TaskPlanFeatureTest, ADraftIsProposedWithButtonsAndRunsOnceConfirmed) {
    agent = [](const QString&, int) {
        // Five lines yield three items: the heading and the flag are dropped, the bullet loses its
        // dash, and the introductory sentence becomes an item because it is ordinary text.
        return QStringLiteral(
            "Here is the plan:\n## Steps\n[profile:architect] design it\n--auto-approve\n- build it");
    };
    const auto proposed = send("/task_plan_prompt ship the feature");
    ASSERT_TRUE(proposed);
    const QString file = onlyPlan();
    const QString name = file.section('/', -1);
    EXPECT_EQ(proposed->message.text,
              "Task plan draft created.\n" + display(file) +
                  "\n\n1. [기본] Here is the plan:\n2. [설계] design it\n3. [기본] build it"
                  "\n\nRun this draft?");
    // The buttons carry the bare file name; the folder follows from the selected project when one
    // is tapped.
    EXPECT_EQ(buttons(proposed->message),
              QStringList{"실행 → taskdraft:run:" + name + " | 취소 → taskdraft:cancel:" + name});
    EXPECT_EQ(proposed->message.keyboard->rows[0][1].role, BridgeSurfaceButton::Role::cancel);
    EXPECT_EQ(proposed->sideEffects, QList<BridgeSideEffect>{BridgeSideEffect::ClearPendingInput{}});
    EXPECT_EQ(readTaskPlanStatus(file), "draft");
    EXPECT_TRUE(read(file).contains("Auto-approve requests: disabled"))
        << "the agent's flag line chooses nothing";
    ASSERT_EQ(turns.size(), 1);
    // The beginning and the end of the prompt are pinned, while the instructions between them are
    // free to change.
    EXPECT_TRUE(turns[0].prompt.startsWith(
        "Draft a Corvane managed task checklist from the user's goal.\n\nProject: " + projectPath +
        "\n\nReturn only runnable checklist items."));
    EXPECT_TRUE(
        turns[0].prompt.endsWith("Available profiles:\n- default: 기본\n- owner: 오너\n- planner: 기획\n"
                                 "- architect: 설계\n- developer: 구현\n- designer: 디자인\n- reviewer: 리뷰"
                                 "\n\nUser goal:\nship the feature"));
    EXPECT_FALSE(turns[0].autoApprove);

    // A draft is never what "latest" resumes.
    EXPECT_EQ(send("/task_plan_resume")->message.text,
              "No unfinished task plan was found in .corvane/task-plans.");

    // The drafting agent is swapped for a ticking one before the tap, as the tap runs the plan at
    // once.
    agent = [](const QString& plan, int) { return tickFirstOpen(plan); };
    const auto ran = tap("taskdraft:run:" + name);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->message, plainMessage("Task plan complete.\n" + display(file)));
    EXPECT_EQ(ran->presentation, Presentation::edit);
    // One turn for the draft and one for each of the three items.
    EXPECT_EQ(turns.size(), 4);
    // Both buttons stay visible in old messages. After the run neither may start the plan again or
    // mark it cancelled, which the status check below confirms.
    for (const QString& again : {"taskdraft:run:" + name, "taskdraft:cancel:" + name}) {
        const auto stale = tap(again);
        ASSERT_TRUE(stale);
        EXPECT_EQ(stale->message, plainMessage("Task plan draft was not found or is no longer pending."));
        EXPECT_EQ(stale->presentation, Presentation::edit);
    }
    EXPECT_EQ(readTaskPlanStatus(file), "complete");
}

TEST_F(TaskPlanFeatureTest, ACancelledDraftStaysCancelled) {
    agent = [](const QString&, int) { return QStringLiteral("[profile:developer] build it"); };
    // Here the user writes the flag, so it takes effect and is cut from the goal sent to the
    // agent. The same line in an agent's draft is ignored.
    const auto proposed = reply(PendingInput::TaskPlanPrompt{}, "--auto-approve\n ship it ");
    ASSERT_TRUE(proposed);
    const QString file = onlyPlan();
    const QString name = file.section('/', -1);
    EXPECT_TRUE(proposed->message.text.endsWith("\n\n1. [구현] build it\n\nRun this draft?"))
        << proposed->message.text.toStdString();
    EXPECT_TRUE(read(file).contains("\nAuto-approve requests: enabled\n"));
    EXPECT_TRUE(turns[0].prompt.endsWith("\n\nUser goal:\nship it")) << turns[0].prompt.toStdString();

    const auto cancelled = tap("taskdraft:cancel:" + name);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->message, plainMessage("Task plan draft cancelled.\n" + display(file)));
    EXPECT_EQ(cancelled->presentation, Presentation::edit);
    // The run button is tapped after the cancellation and finds no pending draft, so the status
    // and the turn count below stay as they were.
    EXPECT_EQ(tap("taskdraft:run:" + name)->message.text,
              "Task plan draft was not found or is no longer pending.");
    EXPECT_EQ(readTaskPlanStatus(file), "cancelled");
    EXPECT_EQ(turns.size(), 1);
}

TEST_F(TaskPlanFeatureTest, DraftButtonsOnlyReachDraftsOfTheSelectedProjectsPlanFolder) {
    ASSERT_TRUE(QDir().mkpath(env.root() + "/elsewhere"));
    // A proper draft in every respect but its place, so a refusal can come only from where it
    // lies.
    write(env.root() + "/elsewhere/d.md", "Status: draft\n- [ ] a");
    const QString notFound = "Task plan draft was not found or is no longer pending.";
    for (const QString& data : {QStringLiteral("taskdraft:run:../../../elsewhere/d.md"),
                                "taskdraft:run:" + env.root() + "/elsewhere/d.md",
                                QStringLiteral("taskdraft:cancel:../../../elsewhere/d.md"),
                                QStringLiteral("taskdraft:run:missing.md")})
        EXPECT_EQ(tap(data)->message.text, notFound) << data.toStdString();
    // The cancel button also pointed at this file, and its status must be untouched.
    EXPECT_EQ(readTaskPlanStatus(env.root() + "/elsewhere/d.md"), "draft");

    // Without a project the two buttons part ways: running asks for a project in a new message,
    // while cancelling edits the old one to say that the draft was not found.
    store.selectProject(std::nullopt, "test");
    const auto run = tap("taskdraft:run:d.md");
    EXPECT_EQ(run->message.text, "Select a project before running this task draft. Run /projects first.");
    EXPECT_EQ(run->presentation, Presentation::append);
    const auto cancel = tap("taskdraft:cancel:d.md");
    EXPECT_EQ(cancel->message.text, notFound);
    EXPECT_EQ(cancel->presentation, Presentation::edit);
    EXPECT_TRUE(turns.isEmpty());
}

TEST_F(TaskPlanFeatureTest, ADraftReplyWithoutTasksOrWithAUsageLimitWritesNothing) {
    // Headings are not items, so nothing is left to run and the reply is quoted back to the user.
    agent = [](const QString&, int) { return QStringLiteral("# Plan\n## Nothing"); };
    const auto empty = send("/task_plan_prompt goal");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message.text,
              "The provider did not return any task items I can run.\n\nExpected lines like:\n"
              "[profile:architect] clarify requirements\n[profile:developer] implement the change"
              "\n\nProvider response:\n# Plan\n## Nothing");

    agent = [](const QString&, int) { return QStringLiteral("Rate limit reached, try again later."); };
    limited = true;
    const auto limitedDraft = send("/task_plan_prompt goal");
    ASSERT_TRUE(limitedDraft);
    EXPECT_EQ(limitedDraft->message.text, "Rate limit reached, try again later." + resetLines);
    // There is no plan file to resume yet, so the retry repeats the draft command with its goal.
    EXPECT_EQ(buttons(limitedDraft->message), QStringList{"Retry → chat-1 /task_plan_prompt goal"});
    EXPECT_EQ(limitedDraft->sideEffects, QList<BridgeSideEffect>{BridgeSideEffect::ClearPendingInput{}});
    // Covers both drafts of this test, the one without items and the one at the limit.
    EXPECT_TRUE(planFiles().isEmpty());
}

} // namespace
} // namespace corvane::test
