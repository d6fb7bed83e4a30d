/*
 * Checks the text, buttons and localized window text of the project and script panels. The panel
 * builders are called directly with fixed options, and the same checks are then run on messages
 * that come from dispatched commands over real stores. Keyboards are flattened to strings so that
 * a whole panel can be compared at once. On the command path, projects and scripts must be added
 * before a command is sent, and script panels also need a selected project. The last test covers
 * the button helpers alone: which titles get a key and how long titles are cut.
 */
#include "Commands/CommandRegistry.h"
#include "Commands/PanelButtons.h"
#include "Commands/PanelMessages.h"
#include "Commands/ProjectPanels.h"
#include "Commands/ProjectsFeature.h"
#include "Commands/ScriptPanels.h"
#include "Commands/ScriptsFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Scripts/CustomCommandStore.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// "title → action [key]" per button, rows joined by " | "; the key is left out when the button has none.
QStringList rows(const BridgeSurfaceMessage& message) {
    QStringList rows;
    // A message without a keyboard gives an empty list, so callers can use value() and contains()
    // without a check of their own.
    if (message.keyboard)
        for (const auto& row : message.keyboard->rows) {
            QStringList buttons;
            for (const auto& button : row) {
                QString shown = button.title + " → " + button.actionID;
                // Regular buttons show no role. Whatever is neither regular nor cancel is printed
                // as destructive.
                if (button.role != BridgeSurfaceButton::Role::regular)
                    shown +=
                        button.role == BridgeSurfaceButton::Role::cancel ? " (cancel)" : " (destructive)";
                if (button.localizedTitle)
                    shown += " [" + button.localizedTitle->key + "]";
                buttons << shown;
            }
            rows << buttons.join(" | ");
        }
    return rows;
}

// The path uses the trimmed name while the name keeps its blanks, so a test can pass a padded
// name. A project that is not stored has no UUID, and its button then has to carry the path.
// Stored projects share one default UUID, so pass another where the IDs must differ.
BridgeProjectOption project(const QString& name, bool selected = false, bool stored = true,
                            const QString& uuid = "{00000000-0000-0000-0000-0000000000aa}") {
    return BridgeProjectOption{"/src/" + name.trimmed(),
                               name,
                               "/src/" + name.trimmed(),
                               stored,
                               selected,
                               stored ? std::optional(QUuid(uuid)) : std::nullopt};
}

// The command is the title in lower case and the ID is the title after "ID-", which shows in the
// expected strings which of the two a button or line uses. A script without a scope is shown as
// "general" when removing.
BridgeScriptOption script(const QString& title, const std::optional<QString>& scope = std::nullopt) {
    return BridgeScriptOption{"ID-" + title, title, title.toLower(), "runs " + title, "app", scope};
}

// Cancel has a role but no localization key, so no bracket follows.
const QString cancelRow = "Cancel → ui:cancel (cancel)";
// The same UUID as in project(), but in the form that button data uses: upper case and without
// braces.
const QString aa = "00000000-0000-0000-0000-0000000000AA";

TEST(PanelMessagesTest, EachPanelCarriesItsTextKeyboardAndWindowText) {
    // Page index 1 of 3 is shown as "2/3", and with an offset of 8 the first project gets number
    // 9. The numbering comes from the offset, not from the page index.
    const auto projects = localizedProjectsPanelMessage(
        {project("Shop", true), project("Blog", false, false)}, 1, 3, 8, "project:add", "project:remove-list",
        "project:page:0", "project:page:1", "project:page:2");
    EXPECT_EQ(projects.text,
              "Projects page 2/3:\nTap a button to select.\n9. Shop *\n   /src/Shop\n10. Blog\n   "
              "/src/Blog");
    // "Shop" is selected by its UUID and "Blog", which is not stored, by its path. The three
    // paging buttons share one row.
    EXPECT_EQ(rows(projects),
              (QStringList{"Add → project:add [command.button.add] | Remove → project:remove-list "
                           "[command.button.remove]",
                           "9. Shop * → project:select:" + aa, "10. Blog → project:select:/src/Blog",
                           "◀ Prev → project:page:0 [command.button.previous] | Refresh → project:page:1 "
                           "[command.button.refresh] | Next ▶ → project:page:2 [command.button.next]",
                           cancelRow}));
    // The window text has its own arguments: the page number, the page count and the finished
    // list. The plain message text is the fallback.
    EXPECT_EQ(projects.localizedText,
              (BridgeLocalizedText{"command.panel.projects",
                                   {"2", "3", "9. Shop *\n   /src/Shop\n10. Blog\n   /src/Blog"},
                                   projects.text}));

    // "Blog" is not stored, so it is listed in the text but gets no remove button.
    const auto removal = localizedProjectRemovalPanelMessage(
        {project("Shop", true), project("Blog", false, false)}, 0, "project:page:0");
    EXPECT_EQ(removal.text,
              "Remove a project:\nTap a red row to delete that project from the bridge store.\n1. "
              "Shop\n   /src/Shop\n2. Blog\n   /src/Blog");
    EXPECT_EQ(rows(removal), (QStringList{"🗑 1. Shop → project:remove:" + aa + " (destructive)",
                                          "← Back → project:page:0 [command.button.back]", cancelRow}));
    EXPECT_EQ(removal.localizedText->key, "command.panel.projects.remove");
    // The message text above shows "Shop" without a star, but the window argument keeps it.
    EXPECT_EQ(removal.localizedText->arguments,
              QStringList{"1. Shop *\n   /src/Shop\n2. Blog\n   /src/Blog"});

    // Neither a previous nor a next action is given, as on a single page, so Refresh stands alone
    // in its row.
    const auto scripts =
        localizedScriptsPanelMessage("Shop", "/src/Shop", {script("Deploy"), script("Test")}, 0, 1, 0,
                                     "cmd:add", "cmd:remove-list", std::nullopt, "cmd:page:0", std::nullopt);
    EXPECT_EQ(scripts.text,
              "Scripts for Shop page 1/1:\nTap a button to run.\nScripts run with cwd set to "
              "/src/Shop.\n1. Deploy (deploy, app)\n   runs Deploy\n2. Test (test, app)\n   runs Test");
    // Run buttons carry the script's index in the list. The removal buttons further down carry its
    // ID.
    EXPECT_EQ(
        rows(scripts),
        (QStringList{"Add → cmd:add [command.button.add] | Remove → cmd:remove-list [command.button.remove]",
                     "1. Deploy → cmd:run:0", "2. Test → cmd:run:1",
                     "Refresh → cmd:page:0 [command.button.refresh]", cancelRow}));
    // The working directory is an argument of its own, apart from the project's name, and the list
    // is one argument with line breaks.
    EXPECT_EQ(scripts.localizedText->arguments,
              (QStringList{"Shop", "1", "1", "/src/Shop",
                           "1. Deploy (deploy, app)\n   runs Deploy\n2. Test (test, app)\n   runs Test"}));

    // One script has a scope and one has none, so both labels appear. In the text the scope takes
    // the place of the command: "(project, app)" where the run list has "(deploy, app)".
    const auto scriptRemoval = localizedScriptRemovalPanelMessage(
        "Shop + general scope", {script("Deploy", "project"), script("Test")}, "cmd:page:0");
    EXPECT_EQ(scriptRemoval.text,
              "Select script to remove in Shop + general scope:\nTap a button to remove.\n\n1. "
              "Deploy (project, app)\n   runs Deploy\n2. Test (general, app)\n   runs Test");
    EXPECT_EQ(rows(scriptRemoval),
              (QStringList{"1. Remove Deploy [project] → cmd:remove:ID-Deploy (destructive)",
                           "2. Remove Test [general] → cmd:remove:ID-Test (destructive)",
                           "Back to scripts → cmd:page:0 [command.button.backToScripts]", cancelRow}));
    EXPECT_EQ(
        scriptRemoval.localizedText,
        (BridgeLocalizedText{"command.panel.scripts.remove",
                             {"Shop + general scope", "1. Deploy (project, app)\n   runs Deploy\n2. Test "
                                                      "(general, app)\n   runs Test"},
                             scriptRemoval.text}));

    // With nothing to remove, the keyboard is that of an empty scripts page: Add, Remove and
    // Refresh, and no Back button. The action passed for going back does not appear as such.
    const auto noScripts = localizedScriptRemovalPanelMessage("general scope", {}, "cmd:page:0");
    EXPECT_EQ(noScripts.text, "No scripts available to remove in general scope.\nRun /scripts and tap Add to "
                              "register one.");
    EXPECT_EQ(
        rows(noScripts),
        (QStringList{"Add → cmd:add [command.button.add] | Remove → cmd:remove-list [command.button.remove]",
                     "Refresh → cmd:page:0 [command.button.refresh]", cancelRow}));
    EXPECT_EQ(noScripts.localizedText->arguments, QStringList{"general scope"});
}

// The chat's project and script commands over real stores, the panels built as the runtime builds them.
class PanelCommands {
public:
    // The service callbacks capture this, and the context points to the member stores, so the
    // object must stay where it was built for as long as commands run. The body starts after all
    // members are initialized, which is why it can use services although that is declared near the
    // end.
    explicit PanelCommands(const QString& root) : m_root(root) {
        registry.registerFeature(std::make_shared<ProjectsFeature>());
        registry.registerFeature(std::make_shared<ScriptsFeature>());
        services->projects.listMessage = [this](qint64 page) { return projectsPanelMessage(projects, page); };
        services->projects.removalListMessage = [this] { return projectsRemovalPanelMessage(projects); };
        // The project list callback is read when the scripts panel is requested, not when this
        // callback is set, so the order of the assignments here does not matter.
        services->scripts.listMessage = [this](qint64 page) {
            return scriptsPanel(projects, commands, page, services->projects.listMessage).message;
        };
        services->scripts.removePromptMessage = [this] {
            return scriptRemovalPanel(projects, commands).message;
        };
        // Features reach the panels through the services and the data through the stores, so both
        // have to be in the context before the first dispatch.
        context.services = services;
        context.stores.projectStore = &projects;
        context.stores.commandStore = &commands;
    }

    // Each project gets a numbered folder of its own, so a name such as "Sale%1 %2" does not end
    // up in a path. The folder is created before the store is asked to add it, and selecting comes
    // last because it needs the new ID.
    RemoteProject addProject(const QString& name, bool select = false) {
        const QString path = m_root + "/" + QString::number(++m_folders);
        QDir().mkpath(path);
        const auto added = projects.addProject(path, name);
        EXPECT_TRUE(added) << name.toStdString();
        if (select)
            projects.selectProject(added->id, "test");
        return *added;
    }
    // Names are padded to two digits, "s01" to "s09" for a count of 9, so that their text order is
    // also their number order. Each add is awaited before the next one starts.
    void addScripts(int count, const QUuid& project) {
        for (int index = 1; index <= count; ++index)
            EXPECT_TRUE(awaitTask(commands.addCommand(QString("s%1").arg(index, 2, 10, QChar('0')),
                                                      std::nullopt, "run.sh", std::nullopt,
                                                      CustomScriptExecutionMode::app, project))
                            .value());
    }

    // Three nested results must hold a value before the message can be read. If one does not, the
    // failure is recorded and a default message is returned, so the caller's checks still run.
    BridgeSurfaceMessage send(const QString& text) {
        auto result = awaitTask(registry.dispatchCommand(TelegramBridgeCommand::parse(text), context));
        EXPECT_TRUE(result && *result && **result) << text.toStdString();
        return result && *result && **result ? (***result).message : BridgeSurfaceMessage{};
    }
    // Data must be something fromData can parse, because the parsed action is dereferenced at
    // once. The result is unwrapped as in send.
    BridgeSurfaceMessage tap(const QString& data) {
        auto result = awaitTask(registry.dispatchCallback(*CallbackAction::fromData(data), context));
        EXPECT_TRUE(result && *result && **result) << data.toStdString();
        return result && *result && **result ? (***result).message : BridgeSurfaceMessage{};
    }

    // Members are built in the order of declaration, so settings must stay above the project store
    // that is built from it.
    InMemorySettingsStore settings;
    RemoteProjectStore projects{settings, QString()};
    CustomCommandStore commands;

private:
    QString m_root;
    int m_folders = 0;
    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
};

// Adds nothing of its own; the isolated environment supplies the root under which the projects'
// folders are made.
class PanelEdgeCasesTest : public IsolatedTest {};

// The two names lie on either side of the button limit: 28 characters fit, and 29 are cut to 27
// and three dots.
const QString name28 = "A name of exactly 28 letters";
const QString name29 = "A name of exactly 29 letters!";

// The match is on the start of a whole row, so it finds a row by its leftmost button and returns
// the other buttons of that row too. No match gives an empty string.
QString buttonTitled(const BridgeSurfaceMessage& message, const QString& start) {
    for (const QString& row : rows(message))
        if (row.startsWith(start))
            return row;
    return {};
}

// Each case holds one rule and checks it on a message from the builder and, where a command can
// produce it, on one from the command. A rule that holds for fixed options could still be lost in
// the way the stores' data reaches the builder.
TEST_F(PanelEdgeCasesTest, HoldForTheBuildersAndThroughTheProjectsAndScriptsCommands) {
    using Build = std::function<BridgeSurfaceMessage()>;
    using Command = std::function<BridgeSurfaceMessage(PanelCommands&)>;
    using Check = std::function<void(const BridgeSurfaceMessage&)>;
    const struct {
        const char* name;
        Build built;
        Command throughCommand; // empty where no command can produce the case
        Check check;
    } cases[] = {
        {"a long name is cut on its button only, a name of 28 stays whole",
         [] {
             // The second name is padded to 31 characters. It still shows whole, so blanks are
             // trimmed before the length is measured.
             return localizedProjectsPanelMessage({project(name29), project("  " + name28 + " ")}, 0, 1, 0,
                                                  "a", "r", {}, "p", {});
         },
         [](PanelCommands& commands) {
             commands.addProject(name29);
             commands.addProject(name28);
             return commands.send("/projects");
         },
         [](const BridgeSurfaceMessage& message) {
             // Either may be listed first.
             const QString shown = rows(message).join('\n');
             // The pattern starts after the number because the order of the two projects is left
             // open.
             EXPECT_TRUE(shown.contains(". A name of exactly 29 letter... → project:select:"))
                 << shown.toStdString();
             EXPECT_TRUE(shown.contains(". " + name28 + " → project:select:")) << shown.toStdString();
             // The line break after the name shows that the text has all 29 characters and no
             // dots.
             EXPECT_TRUE(message.text.contains(". " + name29 + "\n"));
         }},
        {"the selected project is marked in the text and on its button",
         [] {
             return localizedProjectsPanelMessage({project("Shop", true)}, 0, 1, 0, "a", "r", {}, "p", {});
         },
         [](PanelCommands& commands) {
             commands.addProject("Shop", true);
             return commands.send("/projects");
         },
         [](const BridgeSurfaceMessage& message) {
             EXPECT_TRUE(message.text.contains("\n1. Shop *\n"));
             EXPECT_TRUE(buttonTitled(message, "1. ").startsWith("1. Shop * →"));
         }},
        {"the removal text has no mark, its window argument keeps it",
         [] { return localizedProjectRemovalPanelMessage({project("Shop", true)}, 0, "back"); },
         [](PanelCommands& commands) {
             // The project is selected on purpose: without a selection a missing star would prove
             // nothing.
             commands.addProject("Shop", true);
             return commands.tap("project:remove-list");
         },
         [](const BridgeSurfaceMessage& message) {
             EXPECT_TRUE(message.text.contains("\n1. Shop\n"));
             EXPECT_FALSE(message.text.contains("*"));
             // Using value(0) gives an empty string for an empty list, so a missing argument fails
             // the check instead of the program.
             EXPECT_TRUE(message.localizedText->arguments.value(0).startsWith("1. Shop *\n"));
         }},
        {"no stored project: no Remove button although a remove action is given",
         [] {
             // A remove action is passed, but the one project is not stored and so cannot be
             // removed.
             return localizedProjectsPanelMessage({project("Loose", false, false)}, 0, 1, 0, "project:add",
                                                  "project:remove-list", {}, "p", {});
         },
         {},
         [](const BridgeSurfaceMessage& message) {
             // The whole row is compared, so a second button in it would fail the check.
             EXPECT_EQ(rows(message).value(0), "Add → project:add [command.button.add]");
         }},
        {"with an index offset of 8 the first script is number 9 and runs index 8",
         [] {
             // Page index 1 with offset 8 gives the number 8 + 1 = 9 and the action index 8.
             return localizedScriptsPanelMessage("Shop", "/src/Shop", {script("Deploy")}, 1, 2, 8, "cmd:add",
                                                 "cmd:remove-list", "cmd:page:0", "cmd:page:1", {});
         },
         [](PanelCommands& commands) {
             // Nine scripts with eight to a page leave one for the second page, which has index 1.
             // Their project must be selected, since the panel shows the selected project's
             // scripts.
             commands.addScripts(9, commands.addProject("Shop", true).id);
             return commands.tap("cmd:page:1");
         },
         [](const BridgeSurfaceMessage& message) {
             // Row 0 holds Add and Remove, so the first script is in row 1. Its title is left
             // open.
             EXPECT_TRUE(rows(message).value(1).startsWith("9. "));
             EXPECT_TRUE(rows(message).value(1).endsWith(" → cmd:run:8"));
             EXPECT_TRUE(message.text.contains("\n9. "));
         }},
        {"an empty scripts page refreshes the first page whatever refresh action was given",
         [] {
             // Page index 3 and a refresh action for that page are given, yet Refresh must lead to
             // page 0. An empty list has no later page to return to.
             return localizedScriptsPanelMessage("Shop", "/src/Shop", {}, 3, 4, 24, "cmd:add",
                                                 "cmd:remove-list", "cmd:page:2", "cmd:page:3", {});
         },
         [](PanelCommands& commands) {
             // A selected project without scripts leads to the same empty page.
             commands.addProject("Shop", true);
             return commands.send("/scripts");
         },
         [](const BridgeSurfaceMessage& message) {
             EXPECT_EQ(rows(message).value(1), "Refresh → cmd:page:0 [command.button.refresh]");
             // The empty page has its own key, and the project's name is its one argument.
             EXPECT_EQ(message.localizedText,
                       (BridgeLocalizedText{"command.panel.scripts.empty", {"Shop"}, message.text}));
         }},
        {"paging and back buttons carry their keys, Cancel alone has none",
         [] {
             return localizedProjectsPanelMessage({project("Shop")}, 1, 3, 8, "a", "r", "project:page:0",
                                                  "project:page:1", "project:page:2");
         },
         [](PanelCommands& commands) {
             // 17 projects fill pages of 8, 8 and 1, so the middle page has both a previous and a
             // next button.
             for (int index = 0; index < 17; ++index)
                 commands.addProject(QString("P%1").arg(index));
             return commands.tap("project:page:1");
         },
         [](const BridgeSurfaceMessage& message) {
             // ASSERT returns from this lambda only, which is enough to protect the keyboard
             // access below.
             ASSERT_TRUE(message.keyboard);
             const auto& keyboard = message.keyboard->rows;
             // The last row is left out because Cancel has no key. Select buttons are skipped
             // because their titles are project names, not fixed words that can be translated.
             for (const auto& row : keyboard.mid(0, keyboard.size() - 1))
                 for (const auto& button : row)
                     if (!button.actionID.startsWith("project:select:")) {
                         EXPECT_TRUE(button.localizedTitle) << button.title.toStdString();
                     }
             EXPECT_TRUE(rows(message).contains(
                 "◀ Prev → project:page:0 [command.button.previous] | Refresh → project:page:1 "
                 "[command.button.refresh] | Next ▶ → project:page:2 [command.button.next]"));
             EXPECT_EQ(rows(message).last(), cancelRow);
         }},
        {"a name with placeholders shows as typed",
         [] {
             // Chained QString::arg calls would also replace a "%1" that came in with an earlier
             // value. The names must therefore pass through the text without being read as
             // placeholders.
             return localizedScriptsPanelMessage("Sale%1 %2", "/src/%3", {script("%1$@")}, 0, 1, 0, "cmd:add",
                                                 "cmd:remove-list", {}, "cmd:page:0", {});
         },
         [](PanelCommands& commands) {
             // The name goes to the store with its percent signs, while the folder on disk has
             // just a number.
             commands.addScripts(1, commands.addProject("Sale%1 %2", true).id);
             return commands.send("/scripts");
         },
         [](const BridgeSurfaceMessage& message) {
             EXPECT_TRUE(message.text.startsWith("Scripts for Sale%1 %2 page 1/1:\n"))
                 << message.text.toStdString();
             // The window argument has to keep the typed name as well, because the window text is
             // built from it.
             EXPECT_EQ(message.localizedText->arguments.value(0), "Sale%1 %2");
         }},
        {"the removal page's Back button carries its key",
         [] { return localizedProjectRemovalPanelMessage({project("Shop")}, 0, "project:page:0"); },
         [](PanelCommands& commands) {
             // The project is stored but not selected, which is enough for the removal list.
             commands.addProject("Shop");
             return commands.tap("project:remove-list");
         },
         [](const BridgeSurfaceMessage& message) {
             // The first row is skipped because its UUID comes from the store and is not known
             // here.
             EXPECT_EQ(rows(message).mid(1),
                       (QStringList{"← Back → project:page:0 [command.button.back]", cancelRow}));
         }},
    };
    // The trace adds the case's name to any failure, which matters because both paths run the same
    // check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(c.built());
        // An empty function counts as false, so a case without a command is checked on the builder
        // alone.
        if (c.throughCommand) {
            // New in-memory settings for each case keep the projects of earlier cases out of the
            // list. Folder numbers start at 1 again, which works because mkpath accepts a folder
            // that exists.
            PanelCommands commands(env.root());
            c.check(c.throughCommand(commands));
        }
    }
}

TEST(PanelButtonsTest, OnlyExactStandardTitlesGetAKeyAndTitlesAreCutByCharacters) {
    // "Add " with a trailing blank and "add" in lower case get no key, so titles are compared
    // exactly. "Cancel" is spelled as the panels spell it and still has none.
    const struct {
        const char* title;
        const char* key; // empty: none
    } cases[] = {{"Add", "command.button.add"},
                 {"Back to scripts", "command.button.backToScripts"},
                 {"◀ Prev", "command.button.previous"},
                 {"Add ", ""},
                 {"add", ""},
                 {"Cancel", ""}};
    for (const auto& c : cases) {
        // The title must come back unchanged whether or not a key is found.
        const auto button = localizedPanelButton(BridgeSurfaceButton{c.title, "x", {}, std::nullopt});
        EXPECT_EQ(button.title, QString::fromUtf8(c.title));
        EXPECT_EQ(button.localizedTitle ? button.localizedTitle->key : QString(), QString::fromUtf8(c.key))
            << c.title;
        if (button.localizedTitle) {
            // The fallback repeats the title, so a button whose key cannot be resolved can still
            // show the same words.
            EXPECT_EQ(button.localizedTitle->fallback, button.title);
        }
    }
    // Emoji and combined letters count as one character each.
    const QString flags = QString("🇩🇪").repeated(29);
    // One flag is two code points and four UTF-16 units, so 29 flags have a QString length of 116
    // but count as 29. That is one over the limit, so 27 stay and no flag is split.
    EXPECT_EQ(trimmedTitle(flags, 28), QString("🇩🇪").repeated(27) + "...");
    // Here 28 letters take 56 UTF-16 units. Counted as characters they just fit, so nothing is
    // cut.
    const QString accented = QString::fromUtf8("e\xCC\x81").repeated(28); // e and a combining accent
    EXPECT_EQ(trimmedTitle(accented, 28), accented);
}

} // namespace
} // namespace corvane::test
