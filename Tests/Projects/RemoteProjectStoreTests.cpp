/*
 * Exercises RemoteProjectStore through its public calls and checks what it holds, what it leaves
 * in the settings, what it announces through stateDidChange and what it writes to its audit. A
 * typical test seeds settings held in memory, builds a store on them, acts, then compares the
 * store with the raw keys. Building a second store on the same settings stands in for a restart.
 * Tables of cases use separate settings for each case, so one cannot colour the next. Where order
 * is tested, short sleeps keep the times apart. The last test has chosen keys refuse writes, to
 * show that a failed change leaves no trace.
 */
#include "Platform/InMemorySettingsStore.h"
#include "Projects/ProjectListItem.h"
#include "Projects/RemoteProjectStore.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>
#include <functional>

using namespace corvane;

namespace {

// GoogleTest builds a new fixture object for each test, so the settings start empty in each one.
// The member has to outlive the stores built on it, which it does because they are locals of the
// test bodies.
class ProjectRegistry : public corvane::test::IsolatedTest {
protected:
    InMemorySettingsStore settings;

    // Lets a test read the log from disk without asking the store. It fits a store constructed
    // with standardAuditFilename as its second argument, not those constructed with {}.
    QString auditFile() const {
        return env.dataDirectory() + "/" + RemoteProjectStore::standardAuditFilename;
    }

    // Builds a stored list of one project. The key lastSelectedAt is left out altogether unless a
    // time is given, because an absent time is a case of its own for loading. projectJson(idA,
    // "old", 10, 99) yields the path "/p/old", createdAt 10 and lastSelectedAt 99.
    static QString projectJson(const QString& id, const QString& name, double created,
                               std::optional<double> selected = {}) {
        QJsonObject object{{"id", id}, {"name", name}, {"path", "/p/" + name}, {"createdAt", created}};
        if (selected)
            object.insert("lastSelectedAt", *selected);
        return QString::fromUtf8(QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact));
    }
};

// Settings whose writes to the named keys fail as a full disk or a file-size limit makes them fail.
class RefusingSettingsStore final : public SettingsStore {
public:
    // Looked up on each setValue, so a test can do its preparation with an empty list and name the
    // failing keys just before the call under test.
    QStringList refused;

    std::optional<QJsonValue> value(const QString& key) const override { return m_values.value(key); }
    WriteResult setValue(const QString& key, const QJsonValue& value) override {
        // The refusal comes before the inner store is touched, so the previous value stays
        // readable, and a caller that goes on as if the write had worked is found out by reading
        // the key again.
        if (refused.contains(key))
            return std::unexpected(SettingsError{SettingsError::Code::writeFailed, "File too large"});
        return m_values.setValue(key, value);
    }
    // Removal is not subject to the refused list; it goes straight to the inner store.
    WriteResult remove(const QString& key) override { return m_values.remove(key); }
    QStringList keys() const override { return m_values.keys(); }

private:
    InMemorySettingsStore m_values;
};

// Made of digits alone, so they look the same in upper and lower case and the letter case used for
// saved ids cannot affect a comparison.
const QString idA = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString idB = QStringLiteral("22222222-2222-2222-2222-222222222222");

} // namespace

TEST_F(ProjectRegistry, AddProjectNormalisesAndCreates) {
    RemoteProjectStore store(settings, {});
    QSignalSpy changes(&store, &RemoteProjectStore::stateDidChange);

    // Covers three rules at once: spaces around the path are trimmed, a leading ~ becomes the home
    // directory, and a name of nothing but spaces gives way to the last path component, here
    // "app".
    const auto added = store.addProject("  ~/work/app  ", QStringLiteral("  "));
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->path, env.home() + "/work/app");
    EXPECT_EQ(added->name, "app");
    EXPECT_EQ(added->lastSelectedAt, added->createdAt);
    EXPECT_TRUE(QFileInfo(env.home() + "/work/app").isDir());
    EXPECT_EQ(changes.count(), 1);

    // The path reduces to the one above: "." drops out, "x/.." cancels and the final slash goes,
    // leaving work/app. Registering a directory twice is allowed, and the second entry gets its
    // own id and name.
    const auto dotted = store.addProject(env.home() + "/work/./x/../app/", QStringLiteral(" Named "));
    ASSERT_TRUE(dotted.has_value());
    EXPECT_EQ(dotted->path, env.home() + "/work/app");
    EXPECT_EQ(dotted->name, "Named");
    EXPECT_NE(dotted->id, added->id);
    EXPECT_EQ(store.projectForPath("~/work/app")->id, added->id); // the older registration

    QFile plain(env.home() + "/file.txt");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(store.addProject("   ").error().description(), "Invalid path.");
    EXPECT_EQ(store.addProject(env.home() + "/file.txt").error().description(), "Path is not a directory.");
    // Still 2 after the two rejected paths: a failed add is neither announced nor put in the list.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(store.projects().size(), 2);

    // Saved as compact JSON with upper-case ids, read back by a second store.
    RemoteProjectStore reopened(settings, {});
    EXPECT_EQ(reopened.projects(), store.projects());
    EXPECT_TRUE(settings.stringOrEmpty("bridge.projectsJSON")
                    .contains(added->id.toString(QUuid::WithoutBraces).toUpper()));
}

TEST_F(ProjectRegistry, DisplayOrder) {
    // Equal times: names compared as file browsers do.
    settings.setString("bridge.projectsJSON", "[{\"id\":\"" + idA +
                                                  "\",\"name\":\"file10\",\"path\":\"/a\",\"createdAt\":5},"
                                                  "{\"id\":\"" +
                                                  idB +
                                                  "\",\"name\":\"File2\",\"path\":\"/b\",\"createdAt\":5}]");
    RemoteProjectStore store(settings, {});
    ASSERT_EQ(store.projectListSnapshot().projects.size(), 2);
    // With case ignored, the names first differ at 10 against 2. Taken as numbers, 2 is smaller
    // and File2 leads; compared digit by digit, 1 would come before 2 and file10 would lead.
    EXPECT_EQ(store.projectListSnapshot().projects[0].name, "File2");
    EXPECT_EQ(store.projects()[0].name, "file10"); // stored order is untouched

    // A new project comes first; a selected one comes first again.
    const auto added = store.addProject(env.root() + "/new");
    // The two seeded projects have no selection time and fall back to createdAt 5, so one added
    // now is later than both.
    EXPECT_EQ(store.projectListSnapshot().projects[0].id, added->id);
    // Keeps the coming selection time later than the time of the add. Without the pause the two
    // could be equal, and the order would then come from the names instead of the selection.
    QThread::msleep(2);
    store.selectProject(QUuid::fromString(idA), "app:project_picker");
    EXPECT_EQ(store.projectListSnapshot().projects[0].name, "file10");
    EXPECT_EQ(store.projectListSnapshot().selectedProject->name, "file10");

    // The project is already selected and already first, so its place and name stay the same. Its
    // newer selection time must still make the item unequal, or code that compares items would
    // take the list for unchanged.
    const ProjectListItem before = StoredProjectListItem{store.projectListSnapshot().projects[0]};
    QThread::msleep(2);
    store.selectProject(QUuid::fromString(idA), "app:project_picker");
    EXPECT_NE(ProjectListItem(StoredProjectListItem{store.projectListSnapshot().projects[0]}), before);
}

TEST_F(ProjectRegistry, LoadingFallsBackToOlderKeys) {
    struct Case {
        // nullopt leaves the key unset, which differs from storing an empty list: "[]" is a valid
        // answer and ends the search.
        std::optional<QString> projects;
        std::optional<QString> legacyProjects;
        int expectedCount;
        bool expectLegacy;
    };
    const QString legacy = projectJson(idA, "old", 10, 99);
    // The newer key wins whenever its whole list decodes, even if it is empty. The second row
    // lacks path and createdAt in its one element, so the list is rejected and the older key
    // supplies "old". A lastSelectedAt of null does no such harm and counts as absent.
    const Case cases[] = {
        {std::nullopt, legacy, 1, true},
        {QStringLiteral("[{\"id\":\"") + idB + "\",\"name\":\"x\"}]", legacy, 1, true}, // one bad element
        {QStringLiteral("[]"), legacy, 0, false},
        {projectJson(idB, "new", 20), legacy, 1, false},
        {QStringLiteral("[{\"id\":\"") + idB +
             "\",\"name\":\"new\",\"path\":\"/p\",\"createdAt\":20,\"lastSelectedAt\":null}]",
         legacy, 1, false},
        {QStringLiteral("not json"), std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        InMemorySettingsStore defaults;
        if (c.projects)
            defaults.setString("bridge.projectsJSON", *c.projects);
        if (c.legacyProjects)
            defaults.setString("codex.projectsJSON", *c.legacyProjects);
        RemoteProjectStore store(defaults, {});
        ASSERT_EQ(store.projects().size(), c.expectedCount);
        if (c.expectedCount == 1) {
            const RemoteProject& project = store.projects().first();
            EXPECT_EQ(project.name, c.expectLegacy ? "old" : "new");
            // For the older list both times are 10, although it was seeded with a selection time
            // of 99.
            EXPECT_EQ(project.lastSelectedAt,
                      project.createdAt); // legacy selection times are dropped, absent ones default
        }
        // The count of keys equals the count seeded, so loading from the older key does not copy
        // its list to the newer one or write anything else.
        EXPECT_EQ(defaults.keys().size(), int(c.projects.has_value()) + int(c.legacyProjects.has_value()));
    }
}

// A stored list that does not decode loads as no list, but the first save keeps it, as it stood, before
// replacing it: one broken element must not take every registered project with it.
TEST_F(ProjectRegistry, AListThatDoesNotDecodeIsKeptWhenASaveReplacesIt) {
    const QString legacy = projectJson(idA, "old", 10);
    struct Case {
        const char* name;
        // A JSON value and not a string, because one case puts an array where the store expects
        // text.
        QJsonValue stored;
        std::optional<QString> legacyProjects;
        int loaded;
    };
    // The last case is valid JSON but an object instead of a list. It counts as unreadable too, so
    // the older list is loaded while the "{}" still has to be kept on saving.
    const Case cases[] = {
        {"one bad element", QStringLiteral("[{\"id\":\"") + idB + "\",\"name\":\"x\"}]", std::nullopt, 0},
        {"not JSON", QStringLiteral("[{\"id\":"), std::nullopt, 0},
        {"not a text", QJsonArray{1, 2}, std::nullopt, 0},
        {"older list beside it", QStringLiteral("{}"), legacy, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemorySettingsStore defaults;
        defaults.setValue("bridge.projectsJSON", c.stored);
        if (c.legacyProjects)
            defaults.setString("codex.projectsJSON", *c.legacyProjects);
        RemoteProjectStore store(defaults, {});
        ASSERT_EQ(store.projects().size(), c.loaded);
        EXPECT_FALSE(defaults.contains("bridge.unreadableProjectsJSON")); // loading only reads
        ASSERT_TRUE(store.addProject(env.root() + "/a"));
        // The raw value is wrapped as one element of an array. For the case that stored [1,2] this
        // gives [[1,2]], so the elements of the broken value do not mix with values kept later.
        EXPECT_EQ(defaults.value("bridge.unreadableProjectsJSON"), QJsonArray{c.stored});
        // In the last case this is 1 + 1 = 2. The project from the older key must have been saved
        // under the newer one along with the added project, because a newer list that decodes
        // hides the older one.
        EXPECT_EQ(RemoteProjectStore(defaults, {}).projects().size(), c.loaded + 1);
        // A list that decodes is not kept again, and a later broken one joins the first.
        ASSERT_TRUE(store.addProject(env.root() + "/b"));
        EXPECT_EQ(defaults.value("bridge.unreadableProjectsJSON"), QJsonArray{c.stored});
        // Written behind the back of a store that is already loaded. The save therefore has to
        // look at what the key holds at that moment and cannot rely on what it found at
        // construction.
        defaults.setString("bridge.projectsJSON", "broken");
        ASSERT_TRUE(store.addProject(env.root() + "/c"));
        EXPECT_EQ(defaults.value("bridge.unreadableProjectsJSON"), (QJsonArray{c.stored, "broken"}));
    }

    // When the copy cannot be written, the list is not replaced either.
    RefusingSettingsStore refusing;
    refusing.setString("bridge.projectsJSON", "broken");
    // Refuses the copy alone; the list's own key would still accept a write. That "broken"
    // survives shows that the copy must succeed before the list is replaced.
    refusing.refused = {QStringLiteral("bridge.unreadableProjectsJSON")};
    RemoteProjectStore store(refusing, {});
    EXPECT_FALSE(store.addProject(env.root() + "/a"));
    EXPECT_EQ(refusing.string("bridge.projectsJSON"), "broken");
    // The list in memory stays empty as well, so the store does not offer a project that was never
    // saved.
    EXPECT_TRUE(store.projects().isEmpty());
}

TEST_F(ProjectRegistry, SelectedIdFallbacks) {
    const QString map = QStringLiteral("{\"claude\":\"C\",\"codex\":\"X\"}");
    struct Case {
        std::optional<QString> selected;
        std::optional<QString> byProvider;
        std::optional<QString> provider;
        QString expected;
        AgentProvider expectedProvider;
    };
    // The store's own key comes first, and an empty text there is an answer: nothing is selected.
    // Next comes the entry for the provider, where "antigravity", a missing provider and an
    // unknown one are all treated as codex. An empty map under local-llm ends with an empty id
    // although an older id exists, while a codex entry that is not text ends with the older id.
    const Case cases[] = {
        {QString(), map, QStringLiteral("claude"), QString(), AgentProvider::claude},
        {std::nullopt, map, QStringLiteral("claude"), "C", AgentProvider::claude},
        {std::nullopt, map, QStringLiteral("antigravity"), "X", AgentProvider::codex},
        {std::nullopt, map, std::nullopt, "X", AgentProvider::codex},
        {std::nullopt, QStringLiteral("{}"), QStringLiteral("local-llm"), QString(), AgentProvider::localLLM},
        {std::nullopt, QStringLiteral("{\"codex\":1}"), QStringLiteral("nonsense"), "LEGACY",
         AgentProvider::codex},
    };
    for (const Case& c : cases) {
        InMemorySettingsStore defaults;
        // Present in every case, so an expected value other than LEGACY also shows that the older
        // key was not used.
        defaults.setString("codex.selectedProjectID", "LEGACY");
        if (c.selected)
            defaults.setString("bridge.selectedProjectID", *c.selected);
        if (c.byProvider)
            defaults.setString("bridge.selectedProjectIDsByProviderJSON", *c.byProvider);
        if (c.provider)
            defaults.setString("bridge.selectedProvider", *c.provider);
        RemoteProjectStore store(defaults, {});
        // No projects are registered here and the ids are not UUIDs, so this value is the stored
        // text, not checked against the list.
        EXPECT_EQ(store.selectedProjectIDValue(), c.expected);
        EXPECT_EQ(store.selectedProvider(), c.expectedProvider);
        EXPECT_EQ(defaults.string("bridge.selectedProvider"), c.provider); // never rewritten at load
    }
}

TEST_F(ProjectRegistry, RemovingTheSelectedProjectClearsTheSelection) {
    RemoteProjectStore store(settings, {});
    const auto project = store.addProject(env.root() + "/a");
    store.selectProject(project->id, "cli:project_use");
    // Created after the add and the selection, so the counts below cover the removals alone.
    QSignalSpy changes(&store, &RemoteProjectStore::stateDidChange);
    store.removeProject(QUuid::createUuid()); // unknown id: still saved and announced
    EXPECT_EQ(changes.count(), 1);
    store.removeProject(project->id);
    EXPECT_EQ(changes.count(), 2);
    // An empty text must remain under the key. If the key were removed instead, the next load
    // would go on to the older keys.
    EXPECT_EQ(settings.string("bridge.selectedProjectID"), QString());
    EXPECT_FALSE(store.projectListSnapshot().selectedProject.has_value());
    EXPECT_EQ(store.selectionAuditEntries().size(), 1); // removal is not audited

    // Puts the removed project's id under the older key. The new store must stop at the empty text
    // and not bring that selection back.
    settings.setString("codex.selectedProjectID", project->idString());
    RemoteProjectStore reopened(settings, {});
    EXPECT_EQ(reopened.selectedProjectIDValue(), QString());
}

TEST_F(ProjectRegistry, SelectByQuery) {
    RemoteProjectStore store(settings, {});
    const auto first = store.addProject(env.home() + "/Alpha");
    // The pauses give the three projects distinct times, so the order rests on newest first and
    // not on the rule for equal times.
    QThread::msleep(2);
    const auto second = store.addProject(env.home() + "/beta");
    QThread::msleep(2);
    const auto third = store.addProject(env.home() + "/3");
    // Display order is now 3, beta, Alpha.
    struct Case {
        const char* query;
        std::optional<QUuid> expected;
    };
    // Queries are trimmed, and one that reads as a whole number is a position counted from 1: " 2
    // " is beta and "+3" is Alpha, while 0, -1 and 4 are out of range and match nothing. Other
    // text is matched against names and paths without regard to case, with ~ expanded.
    const Case cases[] = {
        {"0", std::nullopt},   {"-1", std::nullopt},   {"4", std::nullopt},
        {"   ", std::nullopt}, {" 2 ", second->id},    {"+3", first->id},
        {"ALPHA", first->id},  {"~/BETA", second->id}, {"nothing", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each successful query moves its project first; restore the order by a fresh store per case.
        InMemorySettingsStore defaults;
        for (const QString& key : settings.keys())
            defaults.setValue(key, *settings.value(key));
        RemoteProjectStore fresh(defaults, {});
        const auto found = fresh.selectProjectByQuery(QString::fromUtf8(c.query), "telegram:project_use");
        // The result has two layers. The outer one fails if the selection could not be saved; the
        // inner one is empty if nothing matched. A query without a match therefore passes this
        // line.
        ASSERT_TRUE(found.has_value()) << c.query;
        EXPECT_EQ(*found ? std::optional<QUuid>((*found)->id) : std::nullopt, c.expected) << c.query;
        EXPECT_EQ(fresh.selectionAuditEntries().size(), c.expected ? 1 : 0) << c.query;
    }
    // idString is lowered on purpose: ids are saved in upper case, and a query must find them in
    // either case.
    const auto byId = store.selectProjectByQuery(third->idString().toLower(), "app:project_use");
    ASSERT_TRUE(byId.has_value() && byId->has_value());
    EXPECT_EQ((*byId)->id, third->id);
    EXPECT_EQ((*byId)->lastSelectedAt, third->lastSelectedAt); // returned as found, before the stamp
    // A number is a position, not a name: "3" is the third listed, not the project named 3.
    EXPECT_EQ(store.selectProjectByQuery("3", "app:project_use").value()->id, first->id);
}

TEST_F(ProjectRegistry, AuditLogKeepsTheNewest500) {
    RemoteProjectStore store(settings, RemoteProjectStore::standardAuditFilename);
    const auto project = store.addProject(env.root() + "/a");
    store.selectProject(project->id, "app:project_picker");
    store.selectProject(project->id, "app:project_picker");
    const auto& entries = store.selectionAuditEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0].previousProject.has_value());
    // Choosing the project that is already chosen is still logged, with the same project on both
    // sides.
    EXPECT_EQ(entries[1].previousProject, entries[1].selectedProject);

    store.selectProject(std::nullopt, "cli:project_use");
    EXPECT_EQ(settings.string("bridge.selectedProjectID"), QString());
    EXPECT_FALSE(store.selectionAuditEntries().last().selectedProject.has_value());

    // Three entries exist by now, so 500 more make 503 and the limit of 500 drops the first three.
    // The random ids match no project, yet each selection is logged.
    for (int i = 0; i < 500; ++i)
        store.selectProject(QUuid::createUuid(), QStringLiteral("telegram:%1").arg(i));
    EXPECT_EQ(store.selectionAuditEntries().size(), 500);
    EXPECT_EQ(store.selectionAuditEntries().first().source, "telegram:0"); // the three oldest are gone

    QFile file(auditFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray stored = QJsonDocument::fromJson(file.readAll()).array();
    // Read from the file itself, since the limit has to hold on disk as well as in memory.
    ASSERT_EQ(stored.size(), 500);
    EXPECT_EQ(stored.first().toObject().value("source").toString(), "telegram:0");
    // A selection without a known project is written by leaving the key out, not by storing null.
    EXPECT_FALSE(stored.first().toObject().contains("selectedProject"));

    RemoteProjectStore reopened(settings, RemoteProjectStore::standardAuditFilename);
    EXPECT_EQ(reopened.selectionAuditEntries(), store.selectionAuditEntries());
}

TEST_F(ProjectRegistry, ProviderPreference) {
    settings.setString("bridge.selectedProvider", "claude");
    RemoteProjectStore store(settings, {});
    QSignalSpy changes(&store, &RemoteProjectStore::stateDidChange);
    // A request for antigravity is kept as codex, both in the store and in the settings.
    store.setSelectedProvider(AgentProvider::antigravity);
    EXPECT_EQ(store.selectedProvider(), AgentProvider::codex);
    EXPECT_EQ(settings.string("bridge.selectedProvider"), "codex");
    EXPECT_EQ(changes.count(), 1);
    // It resolves to codex again, which is already selected, so there is no change to announce.
    store.setSelectedProvider(AgentProvider::antigravity);
    EXPECT_EQ(changes.count(), 1);
    store.setSelectedProvider(AgentProvider::localLLM);
    EXPECT_EQ(settings.string("bridge.selectedProvider"), "local-llm");
}

// A change the settings refuse is not made: the registry stays as the disk has it (a fresh store reads
// the same), nothing is announced or audited, and the caller learns why.
TEST_F(ProjectRegistry, AChangeTheSettingsRefuseIsNotMade) {
    using Operation =
        std::function<std::optional<RemoteProjectStoreError>(RemoteProjectStore&, const QUuid&)>;
    // Generic because the operations return different results: the one from selectProjectByQuery
    // carries an optional project. Success becomes nullopt, so a case that wrongly succeeds fails
    // at the has_value check.
    const auto failure = [](const auto& result) -> std::optional<RemoteProjectStoreError> {
        return result ? std::nullopt : std::optional(result.error());
    };
    struct Case {
        const char* name;
        QStringList refused;
        Operation operation;
    };
    const QString projectsKey = QStringLiteral("bridge.projectsJSON");
    const QString selectionKey = QStringLiteral("bridge.selectedProjectID");
    const Operation removeSelected = [&](RemoteProjectStore& store, const QUuid& selected) {
        return failure(store.removeProject(selected));
    };
    // With two projects in the list, whichever end is not the selected one is the other project,
    // so this does not depend on the order in which they are stored.
    const Operation selectOther = [&](RemoteProjectStore& store, const QUuid& selected) {
        const QUuid other = store.projects().first().id == selected ? store.projects().last().id
                                                                    : store.projects().first().id;
        return failure(store.selectProject(other, "cli:project_use"));
    };
    const Operation selectNone = [&](RemoteProjectStore& store, const QUuid&) {
        return failure(store.selectProject(std::nullopt, "cli:project_use"));
    };
    const Operation selectByName = [&](RemoteProjectStore& store, const QUuid&) {
        return failure(store.selectProjectByQuery("b", "telegram:project_use"));
    };
    // Selecting a project changes two keys: the list, for the new selection time, and the selected
    // id. Refusing them one at a time shows that neither keeps its half of the change when the
    // other fails.
    const Case cases[] = {
        {"remove the selected project", {projectsKey}, removeSelected},
        {"select another, list refused", {projectsKey}, selectOther},
        {"select another, selection refused", {selectionKey}, selectOther},
        {"clear the selection", {selectionKey}, selectNone},
        {"select by name", {projectsKey, selectionKey}, selectByName},
    };
    for (const Case& c : cases) {
        // Hides the fixture's member of the same name, so each case starts from an empty store of
        // its own.
        RefusingSettingsStore settings;
        RemoteProjectStore store(settings, {});
        ASSERT_TRUE(store.addProject(env.root() + "/a"));
        ASSERT_TRUE(store.addProject(env.root() + "/b"));
        const QUuid selected = store.projects().first().id;
        ASSERT_TRUE(store.selectProject(selected, "cli:project_use"));
        // A copy, not a reference, because it has to show the state from before the refused
        // change.
        const QList<RemoteProject> before = store.projects();
        const QString storedList = settings.string(projectsKey).value_or(QString());
        QSignalSpy changes(&store, &RemoteProjectStore::stateDidChange);

        // Set after the preparation, whose writes had to succeed, and before the one call under
        // test.
        settings.refused = c.refused;
        const auto error = c.operation(store, selected);
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->description(),
                  "The settings file cannot be written (File too large); the change was not saved.")
            << c.name;
        EXPECT_EQ(store.projects(), before) << c.name;
        EXPECT_EQ(store.selectedProject()->id, selected) << c.name;
        EXPECT_EQ(store.projectListSnapshot().selectedProject->id, selected) << c.name;
        // The one entry comes from the selection made during preparation.
        EXPECT_EQ(store.selectionAuditEntries().size(), 1) << c.name;
        EXPECT_EQ(changes.count(), 0) << c.name;
        // Compares the raw text, so a list that was written and then not put back would show here
        // even if the store in memory looked right.
        EXPECT_EQ(settings.string(projectsKey), storedList) << c.name;

        settings.refused.clear();
        // Loads from the settings alone and so shows what a restart would find after the failed
        // change.
        const RemoteProjectStore reread(settings, {});
        EXPECT_EQ(reread.projects(), store.projects()) << c.name;
        EXPECT_EQ(reread.selectedProjectIDValue(), store.selectedProjectIDValue()) << c.name;
    }
}
