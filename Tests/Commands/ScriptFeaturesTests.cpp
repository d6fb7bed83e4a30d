/*
 * Plays whole conversations with the script features: registering a script step by step, listing
 * and removing scripts, and running them by name or button. Service callbacks answer from real
 * project and command stores, while runs are written to a list of strings instead of being
 * started. A dialogue depends on its pending input, so reply and tapInDialogue apply the side
 * effects of an answer and carry the new input to the next step; send and tap leave it alone.
 * Requests waiting for an execution target are kept under short keys and can be used once.
 */
#include "Commands/CommandRegistry.h"
#include "Commands/HelpFeature.h"
#include "Commands/ProjectPanels.h"
#include "Commands/ScriptAddFeature.h"
#include "Commands/ScriptPanels.h"
#include "Commands/ScriptRunFeature.h"
#include "Commands/ScriptsFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Scripts/CustomCommandStore.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Presentation = BridgeCommandOutput::Presentation;
using Mode = CustomScriptExecutionMode;

// The three script features over real stores, with services that answer from them the way the runtime's
// do; runs are recorded instead of started.
class ScriptFeaturesTest : public IsolatedTest {
protected:
    ScriptFeaturesTest() {
        registry.registerFeature(std::make_shared<ScriptsFeature>());
        registry.registerFeature(std::make_shared<ScriptRunFeature>());
        registry.registerFeature(std::make_shared<ScriptAddFeature>());
        // A fixed one-line panel stands for the project list, so a test can tell when a script
        // answer has the project panel appended to it.
        services->projects.listMessage = [](qint64) {
            BridgeSurfaceMessage panel;
            panel.text = QStringLiteral("Projects page 1/1:");
            panel.keyboard =
                BridgeSurfaceKeyboard{{{BridgeSurfaceButton{"1. Shop", "project:select:x", {}, {}}}}};
            return panel;
        };
        auto& scripts = services->scripts;
        scripts.listMessage = [this](qint64 page) {
            // The project list callback is handed along for the case where no project is selected
            // and projects have to be offered instead.
            return scriptsPanel(projects, commands, page, services->projects.listMessage).message;
        };
        scripts.removePromptMessage = [this] { return scriptRemovalPanel(projects, commands).message; };
        scripts.removeByID = [this](const QUuid& id) -> QCoro::Task<ScriptRemoval> {
            // Stays in its default state when no command has the id; the button then answers "List
            // expired. Run /scripts."
            ScriptRemoval removal;
            for (const auto& command : commands.commands())
                if (command.id == id) {
                    // The removal frees the list this loop walks.
                    const QString title = command.displayTitle();
                    // The removal is awaited right here, so this callback does its work before it
                    // returns a task.
                    if (const auto removed = awaitTask(commands.removeCommand(id)).value(); !removed)
                        removal =
                            std::expected<QString, QString>(std::unexpected(removed.error().description()));
                    else
                        removal = std::expected<QString, QString>(title);
                    break;
                }
            // The finished value is wrapped in a small coroutine to fit the task type. The value
            // is a parameter and not a capture, because the coroutine keeps its parameters alive
            // while the lambda object is gone after this statement.
            return
                [](ScriptRemoval done) -> QCoro::Task<ScriptRemoval> { co_return done; }(std::move(removal));
        };
        scripts.commandByQuery = [this](const QString& query, const QUuid& project) {
            return commands.commandByQuery(query, project);
        };
        scripts.commandByName = [this](const QString& name, const QUuid& project) {
            return commands.commandByName(name, project);
        };
        // The index counts from 0 in the display order of the selected project's list, so a
        // project has to be selected before this is called. A negative index or one past the end
        // gives nullopt.
        scripts.commandAtIndex = [this](qint64 index) -> std::optional<CustomScriptCommand> {
            const auto listed = commands.displayOrderedCommands(projects.selectedProject()->id);
            return index >= 0 && index < listed.size() ? std::optional(listed[index]) : std::nullopt;
        };
        scripts.shellRunnerBusy = [this] { return busy; };
        scripts.stageExecutionModeRequest = [this](const PendingCustomScriptExecutionModeRequest& request) {
            // Keys follow the number of requests still waiting: the first is K0, and once that one
            // is consumed the next is K0 again.
            const QString key = QStringLiteral("K%1").arg(staged.size());
            staged.insert(key, request);
            return key;
        };
        scripts.consumeExecutionModeRequest =
            [this](const QString& key) -> std::optional<PendingCustomScriptExecutionModeRequest> {
            if (!staged.contains(key))
                return std::nullopt;
            // take removes the request while returning it, so a second tap on the same target
            // button finds nothing.
            return staged.take(key);
        };
        scripts.sendStartMessage = [this](CustomScriptCommand command, std::optional<QString>, QString,
                                          std::optional<qint64>) -> QCoro::Task<void> {
            // Start notices share the list with the runs, which lets a test check that the notice
            // comes first.
            runs.append(QStringLiteral("start ") + command.name);
            co_return;
        };
        scripts.execute =
            [this](CustomScriptCommand command, std::optional<QString> arguments,
                   QString chatID) -> QCoro::Task<std::expected<BridgeSurfaceMessage, QString>> {
            const QString line =
                QStringLiteral("run %1 %2 [%3] @%4")
                    .arg(command.name, toString(command.executionMode), arguments.value_or("-"), chatID);
            runs.append(line);
            BridgeSurfaceMessage reply;
            reply.text = line;
            co_return reply;
        };
        scripts.startExecution = [this](CustomScriptCommand command, std::optional<QString>, QString chatID,
                                        std::optional<qint64>) {
            // Recorded with its own word, so a run started from a list button can be told from one
            // whose result is awaited.
            runs.append(QStringLiteral("detached %1 @%2").arg(command.name, chatID));
        };
        // Drafts belong to a conversation; the tests switch this id to act as another chat.
        context.conversationID = QStringLiteral("chat-1");
        context.services = services;
        context.stores.projectStore = &projects;
        context.stores.commandStore = &commands;
    }

    // Creates the folder, registers it and selects it in one go, so later commands have a current
    // project. The returned copy gives the test its id and path.
    RemoteProject selectProject(const QString& name = QStringLiteral("Shop")) {
        QDir().mkpath(root.path() + "/" + name);
        const auto project = projects.addProject(root.path() + "/" + name, name);
        EXPECT_TRUE(project);
        projects.selectProject(project->id, QStringLiteral("test"));
        return *project;
    }

    // Without a project id the script is general and shows up for whichever project is selected.
    // The script path is made from the name: build gives scripts/build.sh.
    CustomScriptCommand addCommand(const QString& name, Mode mode = Mode::app,
                                   const std::optional<QUuid>& project = std::nullopt) {
        return *awaitTask(commands.addCommand(name, std::nullopt, QStringLiteral("scripts/%1.sh").arg(name),
                                              std::nullopt, mode, project))
                    .value();
    }

    // Leaves side effects unapplied, so a typed command does not move the dialogue state kept in
    // pending.
    BridgeCommandOutput send(const QString& text) {
        auto result = awaitTask(registry.dispatchCommand(TelegramBridgeCommand::parse(text), context));
        EXPECT_TRUE(result && *result && **result) << text.toStdString();
        return result && *result && **result ? ***result : BridgeCommandOutput{};
    }
    BridgeCommandOutput tap(const QString& data) {
        // Text that does not parse fails the check and is not dispatched, and a default output
        // comes back.
        const auto action = CallbackAction::fromData(data);
        EXPECT_TRUE(action) << data.toStdString();
        auto result = action ? awaitTask(registry.dispatchCallback(*action, context)) : std::nullopt;
        EXPECT_TRUE(result && *result && **result) << data.toStdString();
        return result && *result && **result ? ***result : BridgeCommandOutput{};
    }
    // A typed reply, handed over as the runtime does: the pending input is taken first and comes back
    // only when the answer sets it again.
    BridgeCommandOutput reply(const QString& text) {
        EXPECT_TRUE(pending) << text.toStdString();
        // Copied before the reset, because the dispatch below still needs it.
        const PendingInput taken = *pending;
        pending.reset();
        context.pendingInput.reset();
        auto result = awaitTask(registry.dispatchPendingInput(taken, text, context));
        EXPECT_TRUE(result && *result && **result) << text.toStdString();
        auto output = result && *result && **result ? ***result : BridgeCommandOutput{};
        // Without this the dialogue would end after each reply, since the input was taken above.
        apply(output);
        return output;
    }
    // A tap with the chat's pending input in its context, its side effects applied afterwards.
    BridgeCommandOutput tapInDialogue(const QString& data) {
        context.pendingInput = pending;
        auto output = tap(data);
        apply(output);
        return output;
    }
    void apply(const BridgeCommandOutput& output) {
        // Effects are applied in their order, so where an output both clears and sets the input,
        // the later one decides.
        for (const auto& effect : output.sideEffects) {
            if (const auto* set = std::get_if<BridgeSideEffect::SetPendingInput>(&effect.value))
                pending = set->input;
            if (effect.is<BridgeSideEffect::ClearPendingInput>())
                pending.reset();
        }
        // The context mirrors pending, because features look there to see which step the chat is
        // at.
        context.pendingInput = pending;
    }

    // Lists each button as its title and its action, so one comparison covers both the wording and
    // what a tap would send.
    static QStringList buttons(const BridgeSurfaceMessage& message) {
        QStringList rows;
        if (message.keyboard)
            for (const auto& row : message.keyboard->rows) {
                QStringList titles;
                for (const auto& button : row)
                    titles << button.title + " → " + button.actionID;
                rows << titles.join(" | ");
            }
        return rows;
    }
    // Returns what follows the prefix in the first matching button, such as the draft key after
    // cmd:add-confirm:, or an empty string if none matches. The message must have a keyboard.
    static QString keyOf(const BridgeSurfaceMessage& message, const QString& prefix) {
        for (const auto& row : message.keyboard->rows)
            for (const auto& button : row)
                if (button.actionID.startsWith(prefix))
                    return button.actionID.mid(prefix.size());
        return {};
    }

    QTemporaryDir root;
    InMemorySettingsStore settings;
    // Reads and writes through settings, which therefore has to be declared before it.
    RemoteProjectStore projects{settings, QString()};
    CustomCommandStore commands;
    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
    // The input the chat is waiting for; empty means that the next message is an ordinary one.
    std::optional<PendingInput> pending;
    QHash<QString, PendingCustomScriptExecutionModeRequest> staged;
    QStringList runs;
    bool busy = false;
};

TEST_F(ScriptFeaturesTest, TheAddDialogueRegistersAGeneralScript) {
    const auto start = tapInDialogue("cmd:add");
    EXPECT_EQ(start.message.text, "Choose script scope:");
    EXPECT_EQ(buttons(start.message),
              (QStringList{"General script → cmd:add-scope:general | Project script → cmd:add-scope:project",
                           "Cancel → cmd:add-cancel-flow"}));
    EXPECT_EQ(start.callbackToast, "Add script");

    const auto scope = tapInDialogue("cmd:add-scope:general");
    EXPECT_EQ(scope.message.text,
              "Send display name for the general script.\nSend /cancel or tap Cancel to stop.");
    EXPECT_EQ(scope.callbackToast, "General script");
    // The name is accepted in spite of the blanks around it. It is shown later as Deploy Build and
    // becomes /deploy_build, lower case with an underscore.
    EXPECT_EQ(reply("  Deploy Build ").presentation, Presentation::summarizeThenAppend);
    const auto path = reply("scripts/deploy.sh");
    EXPECT_TRUE(path.message.text.startsWith("Choose execution mode:\nApp executes:"));
    EXPECT_EQ(buttons(path.message),
              (QStringList{"App executes → cmd:add-mode:app | Terminal tab → cmd:add-mode:terminal",
                           "System executes → cmd:add-mode:system | Ask when running → cmd:add-mode:ask",
                           "Cancel → cmd:add-cancel-flow"}));

    const auto mode = tapInDialogue("cmd:add-mode:app");
    EXPECT_EQ(mode.message.text,
              "Execution: App executes\nSend description, or tap Skip. Description is optional.");
    const auto confirmation = tapInDialogue("cmd:add-skip-desc");
    // The description was skipped, so the confirmation shows the script path in its place.
    EXPECT_EQ(confirmation.message.text,
              "Confirm script registration:\nscope: General script\ndisplay: Deploy "
              "Build\nslash command: /deploy_build\nscript: scripts/deploy.sh\ndescription: "
              "scripts/deploy.sh\nexecution: App executes");
    EXPECT_EQ(confirmation.callbackToast, "Skipped");
    EXPECT_FALSE(pending) << "after Skip the next message is a prompt again";
    const QString key = keyOf(confirmation.message, "cmd:add-confirm:");
    // The confirm and cancel buttons carry the key of this draft.
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(key, key.toUpper());
    // Cancel now names the draft by its key, unlike the cancel-flow button of the earlier steps.
    EXPECT_EQ(buttons(confirmation.message).last(), "Cancel → cmd:add-cancel:" + key);
    EXPECT_EQ(confirmation.message.keyboard->rows.last()[0].role, BridgeSurfaceButton::Role::cancel);

    const auto saved = tapInDialogue("cmd:add-confirm:" + key);
    // Nothing was typed as description, so the saved text has no such line, although the
    // confirmation showed one.
    EXPECT_EQ(saved.message.text,
              "Script saved.\nscope: General script\ndisplay: Deploy Build\nslash command: "
              "/deploy_build\nscript: scripts/deploy.sh\nexecution: App executes");
    EXPECT_EQ(saved.callbackToast, "Saved");
    ASSERT_EQ(commands.commands().size(), 1);
    EXPECT_EQ(commands.commands()[0].name, "deploy_build");
    // A general script is stored without a project id.
    EXPECT_EQ(commands.commands()[0].projectID, std::nullopt);

    // Confirming uses the draft up, so a second tap cannot save the script twice.
    const auto again = tapInDialogue("cmd:add-confirm:" + key);
    EXPECT_EQ(again.message.text, "Request expired.");
    EXPECT_EQ(again.callbackToast, "Request expired.");
}

TEST_F(ScriptFeaturesTest, WrongAnswersKeepTheChatAtItsStep) {
    tapInDialogue("cmd:add-scope:general");
    // Blanks count as empty, "!!!" gives no valid command name, and "Help" collides with a
    // reserved one. Each answer has its own wording but leaves the chat at the display name step.
    const struct {
        const char* text;
        const char* answer;
    } displayNames[] = {
        {"  ", "Display name is empty. Send display name."},
        {"!!!",
         "Invalid display name: Command name must be 1-32 chars and use only lowercase letters, numbers, and "
         "underscores.\nChoose a name that can become a slash command, e.g. Deploy Build -> /deploy_build."},
        {"Help",
         "Invalid display name: Command name is reserved by Corvane.\nChoose a name that can become a slash "
         "command, e.g. Deploy Build -> /deploy_build."},
    };
    for (const auto& c : displayNames) {
        EXPECT_EQ(reply(c.text).message.text, c.answer);
        EXPECT_TRUE(pending &&
                    std::holds_alternative<PendingInput::CustomCommandAddDisplayName>(pending->value));
    }
    reply("Build");
    EXPECT_EQ(reply(" ").message.text, "Script path is empty. Send absolute, ~, or project-relative path.");
    // A ~ followed by another name is refused; the ~/ form in the next reply is accepted.
    EXPECT_EQ(reply("~other/x.sh").message.text, "Invalid script path: Script path must be absolute, start "
                                                 "with '~', or be relative to the selected project.");
    reply("~/bin/build.sh");
    // The mode has to be tapped. Typed text brings the three button rows back and the step stays
    // as it was.
    const auto hint = reply("app please");
    EXPECT_EQ(hint.message.text, "Tap App executes, Terminal tab, System executes, or Ask when running.");
    EXPECT_EQ(buttons(hint.message).size(), 3);
    // The pending input still holds the path as typed; the home folder is filled in by the time of
    // the confirmation.
    EXPECT_EQ(pending, PendingInput(PendingInput::CustomCommandAddExecutionMode{CustomScriptScope::general,
                                                                                "Build", "~/bin/build.sh"}));
    // Skip belongs to the description step, so a tap on it here is turned down and the mode
    // question stays open.
    EXPECT_EQ(tapInDialogue("cmd:add-skip-desc").message.text, "Request expired.")
        << "not at the description step";
    // This moves the chat on to the description, which makes the next tap on a mode button out of
    // date.
    tapInDialogue("cmd:add-mode:ask");
    EXPECT_EQ(tapInDialogue("cmd:add-mode:app").message.text, "Request expired.") << "not at the mode step";

    // The reply is trimmed and used as the description, and the ~ of the path now appears as the
    // home folder.
    const auto confirmation = reply("  builds it  ");
    EXPECT_TRUE(confirmation.message.text.contains("\nscript: " + QDir::homePath() +
                                                   "/bin/build.sh\ndescription: "
                                                   "builds it\nexecution: Ask when running"));
    const auto saved = tapInDialogue("cmd:add-confirm:" + keyOf(confirmation.message, "cmd:add-confirm:"));
    EXPECT_TRUE(saved.message.text.endsWith("\nexecution: Ask when running\ndescription: builds it"));
}

TEST_F(ScriptFeaturesTest, ProjectScriptsNeedASelectedProjectAndDraftsStayInTheirChat) {
    // With no project selected the answer offers the project list and starts no dialogue, so
    // nothing stays pending.
    const auto missing = tapInDialogue("cmd:add-scope:project");
    EXPECT_EQ(missing.message.text, "Select a project before adding a project script.\n\nProjects page 1/1:");
    EXPECT_EQ(buttons(missing.message), QStringList{"1. Shop → project:select:x"});
    EXPECT_EQ(missing.callbackToast, "Select a project first.");
    EXPECT_FALSE(pending);

    const RemoteProject shop = selectProject();
    tapInDialogue("cmd:add-scope:project");
    reply("Lint");
    reply("scripts/lint.sh");
    tapInDialogue("cmd:add-mode:terminal");
    // A typed dash has the effect of Skip: the confirmation shows the script path and no
    // description is stored.
    const auto confirmation = reply("-");
    EXPECT_TRUE(confirmation.message.text.endsWith(
        "\ndescription: scripts/lint.sh\nexecution: Terminal tab\nproject: Shop"));
    const QString key = keyOf(confirmation.message, "cmd:add-confirm:");

    // The key is valid but belongs to chat-1, so chat-2 gets the expired answer and nothing is
    // saved.
    context.conversationID = QStringLiteral("chat-2");
    EXPECT_EQ(tapInDialogue("cmd:add-confirm:" + key).message.text, "Request expired.");
    EXPECT_TRUE(commands.commands().isEmpty());

    // The failed attempt from the other chat must not have used up the draft; its owner can still
    // confirm it.
    context.conversationID = QStringLiteral("chat-1");
    const auto saved = tapInDialogue("cmd:add-confirm:" + key);
    EXPECT_TRUE(saved.message.text.endsWith("\nexecution: Terminal tab\nproject: Shop"));
    ASSERT_EQ(commands.commands().size(), 1);
    EXPECT_EQ(commands.commands()[0].projectID, shop.id);
    EXPECT_EQ(commands.commands()[0].description, std::nullopt);
}

TEST_F(ScriptFeaturesTest, CancellingAndTheUnofferedScriptCreationActions) {
    tapInDialogue("cmd:add-scope:general");
    const auto cancelled = tapInDialogue("cmd:add-cancel-flow");
    EXPECT_EQ(cancelled.message.text, "Script registration cancelled.");
    EXPECT_EQ(cancelled.callbackToast, "Cancelled");
    EXPECT_FALSE(pending);
    // An unknown key is answered like a real one, so cancelling does not depend on the draft still
    // being there.
    EXPECT_EQ(tapInDialogue("cmd:add-cancel:NOSUCHKEY").message.text, "Script registration cancelled.");

    const auto create = tap("cmd:create-script:ABC");
    // An empty text with a toast means that the tap is answered but there is no message to show.
    EXPECT_EQ(create.message.text, "");
    EXPECT_EQ(create.callbackToast, "Request expired.");
    EXPECT_EQ(tap("cmd:cancel-script:ABC").message.text, "Script creation cancelled.");
}

TEST_F(ScriptFeaturesTest, NineScriptsPageAsTwoAndPagesAreClamped) {
    const RemoteProject shop = selectProject();
    // Registered against the order in which they are listed: i9 comes first here and ends up
    // ninth.
    for (const char* name : {"i9", "h8", "g7", "f6", "e5", "d4", "c3", "b2"})
        addCommand(name);
    // The one project script; the other eight are general, and a single list numbers them all from
    // 1 to 9.
    addCommand("a1", Mode::ask, shop.id);

    const auto first = send("/scripts");
    EXPECT_TRUE(first.message.text.startsWith(
        "Scripts for Shop page 1/2:\nTap a button to run.\nScripts run with cwd "
        "set to " +
        shop.path + ".\n1. /a1 (a1, ask)\n   scripts/a1.sh\n2. /b2"));
    // Row 0 is "Add | Remove", so row 8 is the eighth script. Its title counts from 1 and its
    // action from 0, hence "8. /h8" with cmd:run:7.
    EXPECT_EQ(buttons(first.message).mid(8),
              (QStringList{"8. /h8 → cmd:run:7", "Refresh → cmd:page:0 | Next ▶ → cmd:page:1",
                           "Cancel → ui:cancel"}));
    // Page 5 is past the end and has to show the same page as 1, the last one.
    for (const char* data : {"cmd:page:1", "cmd:page:5"}) {
        const auto second = tap(data);
        EXPECT_EQ(second.message.text,
                  "Scripts for Shop page 2/2:\nTap a button to run.\nScripts run with cwd set to " +
                      shop.path + ".\n9. /i9 (i9, app)\n   scripts/i9.sh");
        // The run index counts the whole list and not the page, so the only script on page two is
        // cmd:run:8.
        EXPECT_EQ(buttons(second.message),
                  (QStringList{"Add → cmd:add | Remove → cmd:remove-list", "9. /i9 → cmd:run:8",
                               "◀ Prev → cmd:page:0 | Refresh → cmd:page:1", "Cancel → ui:cancel"}));
        EXPECT_EQ(second.presentation, Presentation::edit);
    }
    EXPECT_TRUE(tap("cmd:page:-3").message.text.startsWith("Scripts for Shop page 1/2:"));
}

TEST_F(ScriptFeaturesTest, PlaceholdersInANameAreShownAsTyped) {
    // The name looks like QString::arg placeholders. Were it put into a text that is filled in
    // again afterwards, %1 would be replaced by another value.
    const RemoteProject sale = selectProject(QStringLiteral("Sale%1 %2"));
    addCommand("a1");
    EXPECT_EQ(send("/scripts").message.text,
              "Scripts for Sale%1 %2 page 1/1:\nTap a button to run.\nScripts run with cwd set to " +
                  sale.path + ".\n1. /a1 (a1, app)\n   scripts/a1.sh");
    const BridgeSurfaceMessage projectsPanel = projectsPanelMessage(projects, 0);
    EXPECT_EQ(projectsPanel.text,
              "Projects page 1/1:\nTap a button to select.\n1. Sale%1 %2 *\n   " + sale.path);
    // Row 1 is the first project row, below "Add | Remove"; section keeps the title in front of
    // the arrow.
    EXPECT_EQ(buttons(projectsPanel).value(1).section(" → ", 0, 0), "1. Sale%1 %2 *");
}

TEST_F(ScriptFeaturesTest, PanelsWithoutAProjectOrScripts) {
    // A script exists already, so the first answer depends on the missing project and not on an
    // empty list.
    addCommand("general");
    const auto noProject = send("/scripts");
    EXPECT_EQ(noProject.message.text, "Select a project to list scripts.\n\nProjects page 1/1:");
    EXPECT_EQ(buttons(noProject.message), QStringList{"1. Shop → project:select:x"});

    selectProject();
    const auto removal = tap("cmd:remove-list");
    EXPECT_EQ(removal.message.text,
              "Select script to remove in Shop + general scope:\nTap a button to remove.\n\n1. "
              "/general (general, app)\n   scripts/general.sh");
    EXPECT_EQ(removal.callbackToast, "Remove script");
    // The removal button carries the command's id, so it cannot hit another script once the list
    // has changed.
    const QString id = keyOf(removal.message, "cmd:remove:");
    const auto removed = tap("cmd:remove:" + id);
    EXPECT_EQ(removed.callbackToast, "Removed /general");
    // The answer to a removal is the refreshed removal panel, which is empty now that the one
    // script is gone.
    EXPECT_EQ(
        removed.message.text,
        "No scripts available to remove in Shop + general scope.\nRun /scripts and tap Add to register one.");
    // The id no longer matches a command, so the tap is answered by a toast alone.
    const auto gone = tap("cmd:remove:" + id);
    EXPECT_EQ(gone.message.text, "");
    EXPECT_EQ(gone.callbackToast, "List expired. Run /scripts.");

    const auto empty = send("/scripts");
    EXPECT_EQ(empty.message.text,
              "No scripts registered for Shop.\nTap Add to register one.\nThe script runs with cwd "
              "set to the selected project and receives $projdir, $projname, $project_id, and $args.");
    // Here the Remove button stays even with no scripts, unlike the project panel, which drops it
    // when empty.
    EXPECT_EQ(buttons(empty.message), (QStringList{"Add → cmd:add | Remove → cmd:remove-list",
                                                   "Refresh → cmd:page:0", "Cancel → ui:cancel"}));
}

TEST_F(ScriptFeaturesTest, TheBotFatherTemplateListsTheMenuCommands) {
    const auto output = send("/commands");
    EXPECT_EQ(output.message.text, "Copy the next message into BotFather after /setcommands.");
    // The template travels as a separate message, so it can be copied whole without the
    // instruction above it.
    ASSERT_EQ(output.message.followUpTexts.size(), 1);
    const QStringList lines = output.message.followUpTexts[0].split('\n');
    // One line per command in the form "name - text", starting with help and ending with
    // agent_settings.
    EXPECT_EQ(lines.size(), 14);
    EXPECT_TRUE(lines[0].startsWith("help - "));
    EXPECT_TRUE(lines.last().startsWith("agent_settings - "));
    EXPECT_EQ(tap("cmd:botfather").callbackToast, "BotFather template");
}

TEST_F(ScriptFeaturesTest, TypedRunsFindTheCommandAndAskModeOffersTheTargets) {
    EXPECT_EQ(send("/deploy").message.text, "Select a project before running /deploy.\n\nProjects page 1/1:");
    const RemoteProject shop = selectProject();
    addCommand("deploy");
    // The same name exists twice, once as a general script in app mode and once for this project
    // in ask mode. Being asked for a target below shows that the project's script wins.
    addCommand("deploy", Mode::ask, shop.id);

    // The command name is matched without regard to case. Blanks around the arguments go, but the
    // double space and the quotes inside them stay as typed.
    const auto choice = send("/Deploy  prod  \"x y\" ");
    EXPECT_EQ(choice.message.text, "Choose execution target for /deploy prod  \"x y\".");
    EXPECT_EQ(buttons(choice.message),
              (QStringList{"App executes → cmd:run-mode:K0:app | Terminal tab → cmd:run-mode:K0:terminal",
                           "System executes → cmd:run-mode:K0:system", "Cancel → ui:cancel"}));
    // Ask mode must not start anything before a target is chosen.
    EXPECT_TRUE(runs.isEmpty());

    const auto ran = tap("cmd:run-mode:K0:system");
    EXPECT_EQ(ran.callbackToast, "System executes");
    EXPECT_EQ(ran.presentation, Presentation::edit);
    // The start notice comes before the run. The chosen target replaces ask, and the arguments
    // staged under K0 arrive unchanged.
    EXPECT_EQ(runs, (QStringList{"start deploy", "run deploy system [prod  \"x y\"] @chat-1"}));
    // The first tap consumed K0, so the same button cannot run the script again.
    EXPECT_EQ(tap("cmd:run-mode:K0:system").message.text,
              "Script execution request expired. Run the script again.");

    const QString help = helpText(context.surface);
    // The unknown name is repeated with the user's capitals, and the words after it are left out.
    EXPECT_EQ(send("/Nope now").message.text, "Unknown command: /Nope\n\n" + help);
    // Without an argument /command_run shows the list; the 22 characters compared are exactly this
    // heading.
    EXPECT_EQ(send("/command_run").message.text.left(22), "Scripts for Shop page ");
    // The 1 picks the first script of the list and the rest becomes its arguments, so only --fast
    // is shown.
    EXPECT_EQ(send("/command_run 1 --fast").message.text, "Choose execution target for /deploy --fast.");
    EXPECT_EQ(send("/command_run zzz").message.text, "Script not found: zzz");

    // Typed runs check the runner before they offer a target, so even an ask-mode script is
    // refused while it is busy.
    busy = true;
    EXPECT_TRUE(send("/deploy").message.text.startsWith("다른 shell 작업이 아직 실행 중입니다."));
}

TEST_F(ScriptFeaturesTest, RunButtonsStartTheScriptAndAnswerAtOnce) {
    EXPECT_EQ(tap("cmd:run:0").callbackToast, "Select a project first.");
    selectProject();
    // The list puts build at index 0 and check at index 1, which the run buttons below rely on.
    addCommand("build", Mode::terminal);
    addCommand("check", Mode::ask);

    // The answer is a notice and not the script's result, because the run goes on separately
    // through startExecution.
    const auto notice = tap("cmd:run:0");
    EXPECT_EQ(notice.message.text,
              "Running /build ...\nmode: Terminal tab\nTerminal tab mode is only visible in the "
              "app; this surface will run it directly.");
    EXPECT_EQ(notice.callbackToast, "Running /build");
    EXPECT_EQ(notice.presentation, Presentation::edit);
    EXPECT_EQ(runs, QStringList{"detached build @chat-1"});

    // The same terminal script gets another notice on the app surface, where the Terminal tab can
    // be seen.
    context.surface = BridgeCommandSurface::app;
    EXPECT_TRUE(tap("cmd:run:0").message.text.endsWith("\nThe script will run in the Terminal tab."));
    EXPECT_EQ(tap("cmd:run:1").message.text, "Choose execution target for /check.");
    // Two scripts are listed, so index 2 is just past the end and -1 lies before the start.
    for (const char* stale : {"cmd:run:2", "cmd:run:-1"}) {
        const auto output = tap(stale);
        EXPECT_EQ(output.message.text, "");
        EXPECT_EQ(output.callbackToast, "List expired. Run /scripts.");
    }
    busy = true;
    // A button tap reports the busy runner in its toast, while the typed command puts the long
    // explanation in the message.
    EXPECT_EQ(tap("cmd:run:0").callbackToast, "다른 shell 작업 실행 중");
}

} // namespace
} // namespace corvane::test
