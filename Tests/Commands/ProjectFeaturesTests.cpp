/*
 * Runs typed commands, button taps and typed replies through a CommandRegistry and checks the
 * panels, toasts and store changes that come back. A fixture wires the two project features to one
 * RemoteProjectStore over in-memory settings; its service callbacks read and change that store, so
 * a test can compare an answer with the stored state. Helpers unwrap the dispatched result and
 * flatten keyboards to strings. Side effects are inspected but not applied, so a dialogue test
 * hands in the pending input itself at each step.
 */
#include "Commands/CommandRegistry.h"
#include "Commands/ProjectAddFeature.h"
#include "Commands/ProjectPanels.h"
#include "Commands/ProjectsFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/RemoteProjectStore.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Both project features over a real store, with services that reach the store the way the runtime's do.
class ProjectFeaturesTest : public IsolatedTest {
protected:
    ProjectFeaturesTest() {
        registry.registerFeature(std::make_shared<ProjectsFeature>());
        registry.registerFeature(std::make_shared<ProjectAddFeature>());
        auto& projects = services->projects;
        // The page number is passed on exactly as it arrives, negative or too large; no clamping
        // happens in this callback.
        projects.listMessage = [this](qint64 page) { return projectsPanelMessage(store, page); };
        projects.removalListMessage = [this] { return projectsRemovalPanelMessage(store); };
        projects.selectItem =
            [this](const ProjectListItem& item,
                   ProjectSelectionAction action) -> std::expected<QString, RemoteProjectStoreError> {
            // std::get throws if the item holds another alternative, so this callback serves
            // stored projects alone.
            const auto& project = std::get<StoredProjectListItem>(item).project;
            // The action becomes part of the audit source: a tapped select button is recorded as
            // telegram:project_picker.
            if (auto selected =
                    store.selectProject(project.id, QStringLiteral("telegram:") + toString(action));
                !selected)
                return std::unexpected(selected.error());
            return projectSelectedText(project);
        };
        // Typed queries do not pass through selectItem, so their audit source is a fixed text
        // here. That is what lets the audit entries tell a typed choice from a tapped one.
        projects.selectStoredByQuery = [this](const QString& query) {
            return store.selectProjectByQuery(query, QStringLiteral("telegram:project_use"));
        };
        // Hands the text back unchanged and ignores the second argument, so the expected selection
        // answers consist of the name and path lines alone.
        projects.selectionMessage = [](const QString& text, const std::optional<QString>&) { return text; };
        projects.add = [this](const QString& path, const std::optional<QString>& name) {
            return store.addProject(path, name);
        };
        // Three outcomes leave this callback: the removed project's name, nullopt when no project
        // has the id, and the store's error when the removal is refused. They surface as the
        // toasts "Removed P1", "Already removed" and "Project not removed".
        projects.removeStoredByID =
            [this](const QUuid& id) -> std::expected<std::optional<QString>, RemoteProjectStoreError> {
            for (const auto& project : store.projects())
                if (project.id == id) {
                    // The name is copied while the entry still exists, because the answer needs it
                    // after the removal.
                    const QString name = project.name;
                    if (auto removed = store.removeProject(id); !removed)
                        return std::unexpected(removed.error());
                    // Leaves the loop at once, since the list being walked has just lost an entry.
                    return name;
                }
            return std::nullopt;
        };
        // The context works on the same services object that the fixture keeps, so a test can
        // replace a callback later and the next dispatch uses the replacement.
        context.services = services;
        context.stores.projectStore = &store;
    }

    // Registered one after the other, so the last one is listed first.
    void addProjects(int count) {
        // A count of 2 registers P1 in folder p1 and P2 in folder p2. A failing ASSERT returns
        // from this helper but not from the calling test, which then goes on with fewer projects.
        for (int index = 1; index <= count; ++index)
            ASSERT_TRUE(
                store.addProject(folder(QStringLiteral("p%1").arg(index)), QStringLiteral("P%1").arg(index)));
    }

    QString folder(const QString& name) const { return root.path() + QLatin1Char('/') + name; }

    BridgeCommandOutput send(const QString& text) {
        auto result = awaitTask(registry.dispatchCommand(TelegramBridgeCommand::parse(text), context));
        // Three layers have to be filled before ***result may be read: the awaited value, the
        // command result in it, and the output inside that. If one is empty, the check fails and a
        // default output is returned, so the test can go on without dereferencing nothing.
        EXPECT_TRUE(result && *result && **result) << text.toStdString();
        return result && *result && **result ? ***result : BridgeCommandOutput{};
    }
    // Starts from the callback text, so parsing is exercised along with the dispatch. Text that
    // does not parse fails the check and is never dispatched.
    BridgeCommandOutput tap(const QString& data) {
        const auto action = CallbackAction::fromData(data);
        EXPECT_TRUE(action) << data.toStdString();
        auto result = action ? awaitTask(registry.dispatchCallback(*action, context)) : std::nullopt;
        EXPECT_TRUE(result && *result && **result) << data.toStdString();
        return result && *result && **result ? ***result : BridgeCommandOutput{};
    }
    // The caller supplies the pending input, so a dialogue step can be tested without playing the
    // steps before it.
    BridgeCommandOutput reply(const PendingInput& pending, const QString& text) {
        auto result = awaitTask(registry.dispatchPendingInput(pending, text, context));
        EXPECT_TRUE(result && *result && **result) << text.toStdString();
        return result && *result && **result ? ***result : BridgeCommandOutput{};
    }

    // Gives one string per keyboard row with the titles joined by " | ", which lets a test compare
    // the layout as a list. A message without a keyboard gives an empty list.
    static QStringList rows(const BridgeSurfaceMessage& message) {
        QStringList rows;
        if (message.keyboard)
            for (const auto& row : message.keyboard->rows) {
                QStringList titles;
                for (const auto& button : row)
                    titles << button.title;
                rows << titles.join(QStringLiteral(" | "));
            }
        return rows;
    }
    // Returns the input of the first SetPendingInput effect, or nullopt if the output does not ask
    // for a reply.
    static std::optional<PendingInput> pendingSet(const BridgeCommandOutput& output) {
        for (const auto& effect : output.sideEffects)
            if (const auto* set = std::get_if<BridgeSideEffect::SetPendingInput>(&effect.value))
                return set->input;
        return std::nullopt;
    }

    QTemporaryDir root;
    InMemorySettingsStore settings;
    // Built on settings, so it must be declared after it: members are constructed in declaration
    // order and destroyed in reverse.
    RemoteProjectStore store{settings, QString()};
    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
};

TEST_F(ProjectFeaturesTest, WithoutProjectsThePanelsOfferOnlyAddAndTheWayOut) {
    const auto panel = send("/projects");
    EXPECT_EQ(panel.message.text, "No projects found. Tap Add or run Codex once in your project.");
    // There is no Remove button next to Add while the store is empty; compare the "Add | Remove"
    // row in the paging test.
    EXPECT_EQ(rows(panel.message), (QStringList{"Add", "Cancel"}));
    // A typed command appends a new message, while a tapped page button edits the message it sits
    // on.
    EXPECT_EQ(panel.presentation, BridgeCommandOutput::Presentation::append);

    const auto removal = tap("project:remove-list");
    EXPECT_EQ(removal.message.text, "No projects to remove on this page.");
    EXPECT_EQ(rows(removal.message), (QStringList{"← Back", "Cancel"}));
    EXPECT_EQ(removal.callbackToast, "Remove a project");
}

// A page holds eight projects, so nine make two pages. Callback page numbers count from 0 and the
// shown ones from 1: project:page:1 is "page 2/2".
TEST_F(ProjectFeaturesTest, NineProjectsPageAsOneOfTwoAndTwoOfTwoAndPagesAreClamped) {
    addProjects(9);
    const auto& shown = store.projectListSnapshot().projects;
    const auto first = send("/projects");
    EXPECT_TRUE(first.message.text.startsWith("Projects page 1/2:\nTap a button to select.\n1. " +
                                              shown[0].name + "\n   " + shown[0].path + "\n2. " +
                                              shown[1].name));
    EXPECT_EQ(rows(first.message).mid(0, 2), (QStringList{"Add | Remove", "1. " + shown[0].name}));
    // Row 0 is "Add | Remove" and rows 1 to 8 are the projects, so the navigation starts at row 9.
    // The first page has no Prev button.
    EXPECT_EQ(rows(first.message).mid(9), (QStringList{"Refresh | Next ▶", "Cancel"}));

    // Page 99 is past the end and must show the same last page as page 1.
    for (const QString data : {"project:page:1", "project:page:99"}) {
        const auto second = tap(data);
        EXPECT_EQ(second.message.text, "Projects page 2/2:\nTap a button to select.\n9. " + shown[8].name +
                                           "\n   " + shown[8].path);
        // The numbering runs on across pages, so the single project here is 9 and not 1. The last
        // page has no Next button.
        EXPECT_EQ(rows(second.message).mid(1),
                  (QStringList{"9. " + shown[8].name, "◀ Prev | Refresh", "Cancel"}));
        EXPECT_EQ(second.presentation, BridgeCommandOutput::Presentation::edit);
    }
    // A negative page falls back to the first one.
    EXPECT_TRUE(tap("project:page:-3").message.text.startsWith("Projects page 1/2:"));
}

// 86 projects are stored, but the panel stops at 80, which makes 10 pages of 8.
TEST_F(ProjectFeaturesTest, PanelsReachTheFirstEightyAndCutLongButtonTitles) {
    addProjects(85);
    ASSERT_TRUE(store.addProject(folder("long"), QStringLiteral("A project name of thirty-one ch")));
    // The project just added is the last in registration order; selecting it is what puts the " *"
    // mark on its entry.
    store.selectProject(store.projects().last().id, QStringLiteral("test"));
    const auto panel = send("/projects");
    EXPECT_TRUE(panel.message.text.startsWith("Projects page 1/10:"));
    EXPECT_TRUE(panel.message.text.contains(". A project name of thirty-one ch *\n"));
    // The name has 31 characters. The button keeps the first 27 and adds "...", 30 in all, and the
    // selection mark follows after the cut. The message text above keeps the full name.
    EXPECT_EQ(rows(panel.message)[1], "1. A project name of thirty-on... *");
    EXPECT_TRUE(tap("project:page:10").message.text.startsWith("Projects page 10/10:"));
    // The removal panel is not paged: 80 project rows plus one row for Back and one for Cancel.
    EXPECT_EQ(tap("project:remove-list").message.keyboard->rows.size(), 80 + 2);

    // The typed index counts the whole list.
    const RemoteProject last = store.projectListSnapshot().projects.last();
    // Number 86 lies beyond the 80 entries a panel can show, yet it still selects the last project
    // of the snapshot.
    EXPECT_EQ(send("/project_use 86").message.text, "Using project: " + last.name + "\n" + last.path);
}

TEST_F(ProjectFeaturesTest, ProjectUseByNumberNameOrPathSelectsAndAudits) {
    addProjects(3);
    // Typed numbers count from 1 in snapshot order, so "/project_use 2" has to find index 1. The
    // expected project is copied before any selection is made.
    const RemoteProject second = store.projectListSnapshot().projects[1];
    const auto byNumber = send("/project_use 2");
    EXPECT_EQ(byNumber.message.text, "Using project: " + second.name + "\n" + second.path);
    EXPECT_EQ(byNumber.message.localizedText->key, "command.projects.selected");
    ASSERT_TRUE(store.selectedProject());
    EXPECT_EQ(store.selectedProject()->id, second.id);
    // One selection must leave exactly one audit entry.
    ASSERT_EQ(store.selectionAuditEntries().size(), 1);
    EXPECT_EQ(store.selectionAuditEntries().last().source, "telegram:project_use");

    // The query is lower case while the stored name is P3; the folder is also called p3.
    EXPECT_EQ(send("/project_use p3").message.text, "Using project: P3\n" + folder("p3"));
    EXPECT_EQ(send("/project_use " + folder("p1")).message.text, "Using project: P1\n" + folder("p1"));
    // Numbers start at 1, so 0 is as unknown as 999 is with three projects. Both get the same
    // answer as a name that matches nothing.
    for (const QString query : {"0", "999", "nothing"}) {
        const auto missing = send("/project_use " + query);
        EXPECT_EQ(missing.message.text, "Project not found: " + query);
        EXPECT_EQ(missing.message.localizedText->arguments, QStringList{query});
    }
    // A query of blanks counts as no query and shows the list instead of a "not found" answer.
    EXPECT_TRUE(send("/project_use   ").message.text.startsWith("Projects page 1/1:"));
    // P1 was the last successful selection, made by its path. The three failed queries after it
    // must not have moved the mark.
    EXPECT_TRUE(send("/projects").message.text.contains(". P1 *\n"));
}

TEST_F(ProjectFeaturesTest, SelectAndRemoveButtonsResolveTheirProjectWhenTapped) {
    addProjects(2);
    // Taken before anything is removed, because the ids are still needed for buttons whose project
    // is gone by then.
    const QList<RemoteProject> projects = store.projects();
    // The button data carries the project's id rather than its place in the list, so an old button
    // cannot hit a different project after the list has shifted.
    const QString selectFirst = CallbackAction(CallbackAction::ProjectSelect{projects[0].id}).data();
    const QString removeFirst = CallbackAction(CallbackAction::ProjectRemove{projects[0].id}).data();

    const auto selected = tap(selectFirst);
    EXPECT_EQ(selected.message.text, "Using project: P1\n" + folder("p1"));
    EXPECT_EQ(selected.callbackToast, "Project selected");
    EXPECT_EQ(selected.presentation, BridgeCommandOutput::Presentation::summarizeThenAppend);
    EXPECT_EQ(store.selectionAuditEntries().last().source, "telegram:project_picker");

    // The answer says what went, then lists what is left; where nothing is left, it says so too.
    const auto removed = tap(removeFirst);
    EXPECT_EQ(removed.callbackToast, "Removed P1");
    EXPECT_EQ(removed.message.text, "Project removed: P1\n\nRemove a project:\nTap a red row to delete that "
                                    "project from the bridge store.\n1. P2\n   " +
                                        folder("p2"));
    EXPECT_EQ(removed.message.keyboard->rows[0][0].role, BridgeSurfaceButton::Role::destructive);
    // P1 was the selected project, so removing it also has to clear the selection.
    EXPECT_FALSE(store.selectedProject());
    // The second tap finds no project with that id. The toast says so and the text starts with the
    // remaining list, without a "Project removed" line.
    const auto again = tap(removeFirst);
    EXPECT_EQ(again.callbackToast, "Already removed");
    EXPECT_TRUE(again.message.text.startsWith("Remove a project:\n"));
    const auto last = tap(CallbackAction(CallbackAction::ProjectRemove{projects[1].id}).data());
    EXPECT_EQ(last.message.text, "Project removed: P2\n\nNo projects to remove on this page.");
    EXPECT_EQ(last.message.keyboard->rows.first().first().title, "← Back");

    // A select button that outlived its project gets an explanation and leaves the selection
    // empty.
    const auto stale = tap(selectFirst);
    EXPECT_EQ(stale.message.text, "Project entry no longer available. Open /projects again.");
    EXPECT_FALSE(store.selectedProject());
}

TEST_F(ProjectFeaturesTest, AChangeTheSettingsRefuseIsAnsweredWithItsReason) {
    addProjects(1);
    const RemoteProject project = store.projects().first();
    // The store's reason must reach the chat word for word after the feature's own lead-in.
    const RemoteProjectStoreError refused{RemoteProjectStoreError::Code::fileSystem,
                                          "The settings file cannot be written (File too large); the change "
                                          "was not saved."};
    auto& projects = services->projects;
    // These replacements capture the local error by reference, so they may be called only while
    // this test body is running.
    projects.selectItem = [&](const ProjectListItem&, ProjectSelectionAction) {
        return std::expected<QString, RemoteProjectStoreError>(std::unexpected(refused));
    };
    projects.selectStoredByQuery = [&](const QString&) {
        return std::expected<std::optional<RemoteProject>, RemoteProjectStoreError>(std::unexpected(refused));
    };
    projects.removeStoredByID = [&](const QUuid&) {
        return std::expected<std::optional<QString>, RemoteProjectStoreError>(std::unexpected(refused));
    };

    const auto typed = send(QStringLiteral("/project_use P1"));
    const auto picked = tap(CallbackAction(CallbackAction::ProjectSelect{project.id}).data());
    const auto removed = tap(CallbackAction(CallbackAction::ProjectRemove{project.id}).data());
    // The cases refer to the three outputs above instead of copying them. The typed command
    // expects no toast, since there is no button tap to answer.
    const struct {
        const BridgeCommandOutput& output;
        QString text;
        std::optional<QString> toast;
    } cases[] = {
        {typed, "Failed to select project: " + refused.text, std::nullopt},
        {picked, "Failed to select project: " + refused.text, "Project not selected"},
        {removed, "Failed to remove project: " + refused.text, "Project not removed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.output.message.text, c.text);
        EXPECT_EQ(c.output.callbackToast, c.toast) << c.text.toStdString();
    }
}

TEST_F(ProjectFeaturesTest, ProjectAddInOneLineRegistersAndCreatesTheFolder) {
    // Two levels are missing here, new and new/deeper, so the command has to create the parent as
    // well.
    const QString path = folder("new/deeper");
    const auto added = send("/project_add " + path + " | My App");
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(added.message.text.startsWith("Project added: My App\n" + path + "\n\nProjects page 1/1:"));
    EXPECT_TRUE(rows(added.message).contains("1. My App"));
    // Adding a project does not select it.
    EXPECT_FALSE(store.selectedProject());

    // Without " | name" the last part of the path becomes the name. The path is already registered
    // as My App, and the count of 2 shows that it gets a second entry.
    EXPECT_TRUE(send("/project_add " + path).message.text.startsWith("Project added: deeper\n"));
    EXPECT_EQ(store.projects().size(), 2);

    // A leading ~ is replaced by the home folder before the project is stored, so the answer shows
    // the full path.
    EXPECT_TRUE(send("/project_add ~/code/tool")
                    .message.text.startsWith("Project added: tool\n" + QDir::homePath() + "/code/tool\n"));
    EXPECT_TRUE(QFileInfo(QDir::homePath() + "/code/tool").isDir());

    // The path must exist as an ordinary file for the "not a directory" answer.
    QFile file(folder("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(send("/project_add " + folder("plain")).message.text,
              "Failed to add project: Path is not a directory.");
    // A relative path is never created under the program's working folder.
    EXPECT_EQ(send("/project_add relative/dir").message.text, "Failed to add project: Invalid path.");
    EXPECT_FALSE(QFileInfo(QDir::current().filePath("relative")).exists());
    // My App, deeper and tool; the two refused paths added nothing.
    EXPECT_EQ(store.projects().size(), 3);
}

TEST_F(ProjectFeaturesTest, ProjectAddDialogueAsksForThePathThenTheName) {
    // All three lines lack a path. In the last one a name is given, but the question starts from
    // the path all the same and the pending input does not carry the name.
    for (const QString line : {"/project_add", "/project_add   ", "/project_add  | Name"}) {
        const auto asked = send(line);
        EXPECT_EQ(asked.message.text, "Send project absolute path.\nSend /help to reset.");
        EXPECT_EQ(pendingSet(asked), PendingInput(PendingInput::ProjectAddPath{}));
    }
    const auto fromButton = tap("project:add");
    EXPECT_EQ(fromButton.presentation, BridgeCommandOutput::Presentation::edit);
    EXPECT_EQ(pendingSet(fromButton), PendingInput(PendingInput::ProjectAddPath{}));

    // A blank reply sets the same pending input again, so the next message is still taken as the
    // path.
    const auto empty = reply(PendingInput::ProjectAddPath{}, "   ");
    EXPECT_EQ(empty.message.text, "Path is empty. Send project absolute path.");
    EXPECT_EQ(pendingSet(empty), PendingInput(PendingInput::ProjectAddPath{}));

    const QString path = folder("dialogue");
    // The reply is trimmed, and the clean path travels inside the next pending input until the
    // name arrives.
    const auto askName = reply(PendingInput::ProjectAddPath{}, "  " + path + "\n");
    EXPECT_EQ(askName.message.text, "Send display name, or send '-' to keep folder name.");
    EXPECT_EQ(pendingSet(askName), PendingInput(PendingInput::ProjectAddName{path}));

    // A dash, a padded dash and blanks all keep the folder name. Each round adds one more entry
    // for the same path.
    for (const QString keep : {"-", "  -  ", "   "})
        EXPECT_TRUE(reply(PendingInput::ProjectAddName{path}, keep)
                        .message.text.startsWith("Project added: dialogue\n"));
    EXPECT_TRUE(reply(PendingInput::ProjectAddName{path}, " Named ")
                    .message.text.startsWith("Project added: Named\n"));
    EXPECT_EQ(reply(PendingInput::ProjectAddName{"rel"}, "-").message.text,
              "Failed to add project: Invalid path.");
    // Three entries kept the folder name and one is called Named; the relative path added none.
    EXPECT_EQ(store.projects().size(), 4);
}

} // namespace
} // namespace corvane::test
