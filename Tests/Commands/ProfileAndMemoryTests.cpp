/*
 * Runs the /profile and /memory commands and their buttons through the chat test base, and checks
 * the text, buttons, toast, presentation and side effects of each answer. A profile choice comes
 * back as a side effect in the output, so the tests read it there and not from the context. Memory
 * lookups go to the store of the selected project, so a project must be added and selected first.
 * The export tests must also set the runtime directory before tapping, because that decides where
 * the file goes.
 */
#include "ChatCommandTestSupport.h"

#include "Commands/MemoryFeature.h"
#include "Commands/ProfileFeature.h"
#include "Platform/InMemorySettingsStore.h"
#include "Projects/ProjectMemoryRecord.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RemoteProjectStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane::test {
namespace {

using Presentation = BridgeCommandOutput::Presentation;

class ProfileTest : public ChatCommandTest {
protected:
    ProfileTest() { use(std::make_shared<ProfileFeature>()); }

    // The ID is searched with its parentheses and backticks, so the same word in a title or
    // description does not match. A missing profile gives an empty string, which then fails the
    // caller's startsWith check.
    static QString lineOf(const BridgeCommandOutput& output, const QString& id) {
        for (const QString& line : output.message.text.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("(`") + id + QStringLiteral("`)")))
                return line;
        return {};
    }
};

TEST_F(ProfileTest, AQuerySelectsIgnoringCase) {
    const auto output = send(QStringLiteral("/profile OWNER"));
    ASSERT_TRUE(output);
    const WorkProfile owner = *WorkProfile::withExactID(QStringLiteral("owner"));
    // The list is compared in order: the profile is set first, then the pending input is cleared.
    // The ID has its stored spelling, "owner", although "OWNER" was typed.
    EXPECT_EQ(output->sideEffects, (QList<BridgeSideEffect>{BridgeSideEffect::SetWorkProfile{"owner"},
                                                            BridgeSideEffect::ClearPendingInput{}}));
    EXPECT_EQ(output->callbackToast, owner.title);
    EXPECT_TRUE(lineOf(*output, QStringLiteral("owner")).startsWith(QStringLiteral("● ")));
    EXPECT_TRUE(lineOf(*output, QStringLiteral("default")).startsWith(QStringLiteral("○ ")));
    EXPECT_TRUE(output->message.text.endsWith(QStringLiteral("\n\nSelected profile: ") + owner.title));
    EXPECT_TRUE(
        output->message.text.startsWith(QStringLiteral("# Work Profile\n\nSelected: ") + owner.title));
    EXPECT_EQ(output->message.localizedText->arguments, (QStringList{"owner", "selected", "owner"}));
    const auto rows = buttons(output->message);
    // One row for each profile and one for Close. The size is asserted because rows[1] is read
    // next.
    ASSERT_EQ(rows.size(), WorkProfile::all().size() + 1);
    EXPECT_EQ(rows[1], QStringLiteral("✓ ") + owner.title + QStringLiteral(" → profile:select:owner"));
    EXPECT_EQ(rows.last(), QStringLiteral("Close → ui:cancel"));
}

TEST_F(ProfileTest, UnknownNamesAndIdsChangeNothing) {
    // A profile other than the default is selected, so a wrong fall back to the default would
    // show.
    context.bridge.selectedWorkProfile = *WorkProfile::withExactID(QStringLiteral("planner"));
    // The second blank must not become part of the name, so the answer quotes "wizard" alone.
    const auto typed = send(QStringLiteral("/profile  wizard"));
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->message.text.endsWith(QStringLiteral("\n\nUnknown profile: wizard")));
    EXPECT_TRUE(lineOf(*typed, QStringLiteral("planner")).startsWith(QStringLiteral("● ")));
    // The pending input is cleared even for an unknown name, but no SetWorkProfile effect may
    // appear.
    EXPECT_EQ(typed->sideEffects, QList<BridgeSideEffect>{BridgeSideEffect::ClearPendingInput{}});
    EXPECT_EQ(typed->presentation, Presentation::append);

    const auto tapped = tap(QStringLiteral("profile:select:gone"));
    ASSERT_TRUE(tapped);
    EXPECT_TRUE(tapped->message.text.endsWith(QStringLiteral("\n\nUnknown profile: gone")));
    EXPECT_EQ(tapped->sideEffects, QList<BridgeSideEffect>{BridgeSideEffect::ClearPendingInput{}});
    // A typed command appends a new message, while a tap edits the message that holds the button.
    EXPECT_EQ(tapped->presentation, Presentation::edit);
}

TEST_F(ProfileTest, AStoredIdNoLongerKnownShowsTheDefault) {
    // Only the ID is replaced, which is enough to make the profile unknown because it is looked up
    // by ID.
    context.bridge.selectedWorkProfile.id = QStringLiteral("retired");
    const auto output = send(QStringLiteral("/profile"));
    ASSERT_TRUE(output);
    EXPECT_TRUE(lineOf(*output, QStringLiteral("default")).startsWith(QStringLiteral("● ")));
    // Both result lines, "Selected profile: " and "Unknown profile: ", contain this text. The
    // heading does not, so showing the panel must report neither.
    EXPECT_FALSE(output->message.text.contains(QStringLiteral("profile: ")));

    // The selected one's button selects it again, in place.
    const auto again = tap(QStringLiteral("profile:select:default"));
    ASSERT_TRUE(again);
    // The default is already marked, but the context still holds "retired". The effect must be
    // sent all the same, or the unknown ID would stay.
    EXPECT_EQ(again->sideEffects.first(), BridgeSideEffect{BridgeSideEffect::SetWorkProfile{"default"}});
    EXPECT_EQ(again->presentation, Presentation::edit);
}

class MemoryTest : public ChatCommandTest {
protected:
    // The context keeps a pointer to the store, which belongs to the fixture and so outlives the
    // commands of a test. The folder is created here because selectProject adds it later.
    MemoryTest() {
        use(std::make_shared<MemoryFeature>());
        context.stores.projectStore = &store;
        QDir().mkpath(projectPath());
    }

    QString projectPath() const { return env.root() + QStringLiteral("/work/app"); }

    // Not done in the constructor, so that tests can also cover the state without a project.
    RemoteProject selectProject() {
        const auto project = store.addProject(projectPath(), QStringLiteral("My App"));
        EXPECT_TRUE(project);
        store.selectProject(project->id, QStringLiteral("test"));
        return *project;
    }

    // The store is built from settings, so settings has to be declared first.
    InMemorySettingsStore settings;
    RemoteProjectStore store{settings, QString()};
};

TEST_F(MemoryTest, WithoutAProjectOnlyTheButtonsSayWhatIsMissing) {
    const QString hint = QStringLiteral("No project selected. Run /projects and tap one first.");
    const auto panel = send(QStringLiteral("/memory"));
    ASSERT_TRUE(panel);
    // The whole text is compared, which shows that the hint is missing from the panel itself.
    EXPECT_EQ(panel->message.text,
              QStringLiteral(
                  "# Project Memory\n\nProject: not selected\nProvider prompt instructions: always on\n\n"
                  "Provider prompts include the compact CorvaneCLI memory instructions. Memory is kept in "
                  "Corvane app storage per project."));
    EXPECT_EQ(buttons(panel->message),
              (QStringList{"View memory index → memory:index", "Export memory file → memory:export",
                           "Close → ui:cancel"}));

    const auto index = tap(QStringLiteral("memory:index"));
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->message.text.endsWith(QStringLiteral("\n\n") + hint));
    EXPECT_EQ(index->callbackToast, QStringLiteral("No project"));
    // The index leaves the panel and appends an answer, while the failed export below edits the
    // panel in place and attaches nothing.
    EXPECT_EQ(index->presentation, Presentation::summarizeThenAppend);

    const auto exported = tap(QStringLiteral("memory:export"));
    ASSERT_TRUE(exported);
    EXPECT_TRUE(exported->message.text.endsWith(hint));
    EXPECT_EQ(exported->presentation, Presentation::edit);
    EXPECT_TRUE(exported->message.attachments.isEmpty());
}

TEST_F(MemoryTest, UsageIsAnsweredWithoutAProject) {
    // The word is recognized in any letter case and with blanks around it. No project is selected
    // in this test, so the usage text cannot depend on one.
    for (const QString& typed : {QStringLiteral("/memory USAGE"), QStringLiteral("/memory   usage  ")}) {
        const auto output = send(typed);
        ASSERT_TRUE(output);
        const QStringList lines = output->message.text.split(QLatin1Char('\n'));
        // Asserted because the lines are read by index up to 15.
        ASSERT_EQ(lines.size(), 16);
        EXPECT_EQ(lines[0], QStringLiteral("Corvane app usage"));
        EXPECT_EQ(lines[3], QStringLiteral("  corvane deliver <file-path> --context <delivery-context>"));
        EXPECT_EQ(lines[15], QStringLiteral("Query these built-in instructions with: corvane memory usage"));
        EXPECT_FALSE(output->message.keyboard);
    }
}

TEST_F(MemoryTest, SearchAndIndexOfTheSelectedProject) {
    selectProject();
    // A word other than "usage" is a search. With no record written yet, the answer still has the
    // project header and the buttons.
    const auto empty = send(QStringLiteral("/memory sqlite"));
    ASSERT_TRUE(empty);
    // The path is taken from the store, as it need not be spelled the way projectPath() spells it.
    EXPECT_TRUE(empty->message.text.startsWith(QStringLiteral("# Project Memory\n\nproject: My App\npath: ") +
                                               store.selectedProject()->path + QStringLiteral("\n\n")));
    EXPECT_EQ(buttons(empty->message), (QStringList{"Memory Settings → memory:root", "Close → ui:cancel"}));

    // The callback changes the document and returns an empty result to report success. The same
    // query can then find the new text.
    ASSERT_TRUE(
        ProjectMemoryStore::update(store.selectedProject()->path, [](ProjectMemoryStore::Document& document) {
            ProjectMemoryStore::writeRecord(document, QStringLiteral("decisions/storage"),
                                            QStringLiteral("Keep SQLite for memory."));
            return MemoryResult<void>();
        }));
    const auto found = send(QStringLiteral("/memory sqlite"));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->message.text.contains(QStringLiteral("Keep SQLite for memory.")));
    EXPECT_EQ(found->message.localizedText->key, QStringLiteral("command.memory.lookup"));

    const auto index = tap(QStringLiteral("memory:index"));
    ASSERT_TRUE(index);
    // The index shows "decisions", the first part of the record's key "decisions/storage".
    EXPECT_TRUE(index->message.text.contains(QStringLiteral("decisions")));
    EXPECT_EQ(index->callbackToast, QStringLiteral("Memory index"));
}

TEST_F(MemoryTest, ExportWritesOnePrivateFileAndAttachesIt) {
    selectProject();
    ASSERT_TRUE(
        ProjectMemoryStore::update(store.selectedProject()->path, [](ProjectMemoryStore::Document& document) {
            ProjectMemoryStore::writeRecord(document, QStringLiteral("notes/a"), QStringLiteral("alpha"));
            return MemoryResult<void>();
        }));
    // The variable must be set before the tap. The folder is limited to its owner, as the XDG
    // rules demand of a runtime directory.
    env.setVariable("XDG_RUNTIME_DIR", env.root().toUtf8() + "/run");
    QDir().mkpath(env.root() + QStringLiteral("/run"));
    QFile::setPermissions(env.root() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const auto output = tap(QStringLiteral("memory:export"));
    ASSERT_TRUE(output);
    EXPECT_TRUE(
        output->message.text.startsWith(QStringLiteral("# Project Memory Export\n\nProject: My App\n\n")));
    EXPECT_EQ(output->callbackToast, QStringLiteral("Memory exported"));
    // Asserted because the first attachment is read next.
    ASSERT_EQ(output->message.attachments.size(), 1);
    const QString file = output->message.attachments[0].fileURL.toLocalFile();
    // The blank in "My App" becomes a hyphen in the file name. The part after the last hyphen is
    // left open.
    EXPECT_TRUE(file.startsWith(env.root() +
                                QStringLiteral("/run/Corvane/CorvaneMemoryExports/corvane-memory-My-App-")));
    EXPECT_TRUE(file.endsWith(QStringLiteral(".cvmem")));
    // The test root may itself lie under the temp path, so the check names the export folder and
    // not just the temp path.
    EXPECT_FALSE(file.startsWith(QDir::tempPath() + QStringLiteral("/CorvaneMemoryExports")));
    // The mode is octal: read, write and search for the owner and nothing for others.
    EXPECT_EQ(unixMode(QFileInfo(file).absolutePath()), 0700);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("alpha"));
}

TEST_F(MemoryTest, AnExportFolderThatIsALinkIsRefused) {
    selectProject();
    const QString run = env.root() + QStringLiteral("/run");
    QDir().mkpath(run + QStringLiteral("/elsewhere"));
    // The runtime folder has the same permissions as in the successful export, so the link is the
    // one thing left to cause a refusal.
    QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The link stands where the export would make its folder and leads to a folder that exists.
    // Following it would succeed, so a failure shows that links are refused.
    ASSERT_TRUE(QFile::link(run + QStringLiteral("/elsewhere"), run + QStringLiteral("/Corvane")));
    env.setVariable("XDG_RUNTIME_DIR", run.toUtf8());

    const auto output = tap(QStringLiteral("memory:export"));
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->message.text.startsWith(QStringLiteral("Memory export failed.\n\n")))
        << output->message.text.toStdString();
    EXPECT_TRUE(output->message.attachments.isEmpty());
    EXPECT_FALSE(output->callbackToast);
    EXPECT_EQ(buttons(output->message), (QStringList{"Memory Settings → memory:root", "Close → ui:cancel"}));
    // The error text alone would not rule out a file written before the refusal, so the link's
    // target must be empty too.
    EXPECT_TRUE(QDir(run + QStringLiteral("/elsewhere")).isEmpty());
}

} // namespace
} // namespace corvane::test
