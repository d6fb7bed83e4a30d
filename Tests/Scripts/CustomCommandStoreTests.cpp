/*
 * Checks a store that keeps custom script commands as a JSON array in the data folder, from single
 * changes to two processes writing at once. Each test builds stores over the same file and
 * settings object, makes changes through awaited tasks, then compares the store's list with what
 * is on disk. Several stores over one file stand for a restart or for a second program, so the
 * tests lean on every change starting from the file's current content. Files written by hand must
 * be in place before a store is made, since it loads at once.
 */
#include "Platform/InMemorySettingsStore.h"
#include "Scripts/CustomCommandStore.h"
#include "Scripts/ScriptsSettings.h"
#include "Support/AwaitTask.h"
#include "Support/HeldFileLock.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Readable lists in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {
namespace {

using Code = CustomCommandStoreError::Code;
using Mode = CustomScriptExecutionMode;

// The format test expects this id in the file letter for letter, in capitals, so a change here has
// to be made there too.
const QUuid projectA = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001"));
const QUuid projectB = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002"));

// Opens the store's file directly as well as through the store, so a test can tell what was saved
// from what is only in memory.
class CustomCommandStoreTest : public IsolatedTest {
protected:
    QString filePath() const { return env.dataDirectory() + "/" + CustomCommandStore::standardFilename; }

    // Creates the data folder first, because opening a file for writing does not create its
    // parent. The file closes on return, so a store made afterwards reads all the bytes.
    void writeFile(const QByteArray& bytes) const {
        QDir().mkpath(env.dataDirectory());
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing or unparsable file yields an empty array, so callers check the size before relying
    // on an element.
    QJsonArray fileArray() const {
        QFile file(filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    // Each call gives a separate store with its own list, loaded from whatever the file holds at
    // that moment.
    std::unique_ptr<CustomCommandStore> makeStore() {
        auto store =
            std::make_unique<CustomCommandStore>(CustomCommandStore::standardFilename, &settings, true);
        store->load();
        return store;
    }

    // Registers a command that is expected to succeed. A refusal is recorded as a failure and an
    // empty command returned, so the calling test carries on. The outer value() unwraps the
    // awaited task, and what remains is the store's own result or error.
    static CustomScriptCommand add(CustomCommandStore& store, const QString& name,
                                   const std::optional<QUuid>& project = std::nullopt,
                                   const QString& path = QStringLiteral("scripts/run.sh")) {
        auto added =
            awaitTask(store.addCommand(name, std::nullopt, path, std::nullopt, Mode::app, project)).value();
        EXPECT_TRUE(added) << name.toStdString();
        return added.value_or(CustomScriptCommand{});
    }

    // Marks a command "@p" if it belongs to a project and "@g" if it is general. The mark does not
    // tell projectA from projectB, so tests that need that compare ids.
    static QStringList names(const QList<CustomScriptCommand>& commands) {
        QStringList names;
        for (const auto& command : commands)
            names.append(command.name + (command.projectID ? QStringLiteral("@p") : QStringLiteral("@g")));
        return names;
    }

    // Stores hold a pointer to this. As a fixture member it outlives the stores local to a test
    // body.
    InMemorySettingsStore settings;
};

// A command is identified by its scope and its normalised name: "/Deploy" becomes "deploy" and so
// hits the first command, whose id and creation time stay while the other fields are replaced.
TEST_F(CustomCommandStoreTest, RegisteringTheSameScopeAndNameUpdatesInPlace) {
    auto store = makeStore();
    const auto first = add(*store, "deploy");
    add(*store, "build");
    const auto updated = awaitTask(store->addCommand("/Deploy", QStringLiteral("  Ship it "), "~/bin/ship.sh",
                                                     QStringLiteral(" prod "), Mode::system, std::nullopt))
                             .value();
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->id, first.id);
    EXPECT_EQ(updated->createdAt, first.createdAt);
    EXPECT_EQ(updated->displayName, QString("Ship it"));
    EXPECT_EQ(updated->scriptPath, QDir::homePath() + "/bin/ship.sh");
    EXPECT_EQ(updated->description, QString("prod"));
    EXPECT_EQ(updated->executionMode, Mode::system);
    EXPECT_EQ(names(store->commands()), QStringList({"deploy@g", "build@g"})) << "the update keeps its place";

    // The same name in another scope is another command.
    add(*store, "deploy", projectA);
    // Four in all: the general deploy and build, and one deploy for each project.
    add(*store, "deploy", projectB);
    EXPECT_EQ(store->commands().size(), 4);
}

TEST_F(CustomCommandStoreTest, BlankTextsBecomeAbsentAndErrorsChangeNothing) {
    auto store = makeStore();
    const auto blank = awaitTask(store->addCommand("tidy", QStringLiteral("   "), "tidy.sh",
                                                   QStringLiteral(" \n "), Mode::ask, projectA))
                           .value();
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->displayName, std::nullopt);
    EXPECT_EQ(blank->description, std::nullopt);
    // With no display name the title falls back to the slash and name, and with no description the
    // detail falls back to the script path.
    EXPECT_EQ(blank->displayTitle(), "/tidy");
    EXPECT_EQ(blank->detailText(), "tidy.sh");

    // Attached after the successful registration, so it counts only signals from the refused ones
    // below.
    QSignalSpy changed(store.get(), &CustomCommandStore::commandsChanged);
    // The name is checked before the path.
    EXPECT_EQ(awaitTask(store->addCommand("help", {}, "  ", {}, Mode::app, {})).value().error().code,
              Code::reservedName);
    EXPECT_EQ(awaitTask(store->addCommand("bad-name", {}, "  ", {}, Mode::app, {})).value().error().code,
              Code::invalidName);
    EXPECT_EQ(awaitTask(store->addCommand("ok", {}, "  ", {}, Mode::app, {})).value().error().code,
              Code::invalidScriptPath);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store->commands().size(), 1);
}

TEST_F(CustomCommandStoreTest, TheFileKeepsItsFormatAndIsReadBack) {
    {
        // This store is gone before the file is read, so what the reopened one shows can only have
        // come from disk.
        auto store = makeStore();
        ASSERT_TRUE(awaitTask(store->addCommand("deploy_build", QStringLiteral("Deploy Build"),
                                                "scripts/deploy.sh", std::nullopt, Mode::terminal, projectA))
                        .value());
    }
    const QJsonArray array = fileArray();
    ASSERT_EQ(array.size(), 1);
    const QJsonObject object = array[0].toObject();
    EXPECT_EQ(object.value("name").toString(), "deploy_build");
    EXPECT_EQ(object.value("projectID").toString(), "AAAAAAAA-0000-0000-0000-000000000001");
    EXPECT_EQ(object.value("executionMode").toString(), "terminal");
    EXPECT_TRUE(object.value("createdAt").isDouble());
    // Optional fields are left out when empty, so a reader must treat a missing key as no value.
    EXPECT_FALSE(object.contains("description")) << "absent, not null";
    // QUuid writes lower case by itself, so the store has to turn ids into capitals when it saves.
    EXPECT_EQ(object.value("id").toString(), object.value("id").toString().toUpper());

    auto reopened = makeStore();
    ASSERT_EQ(reopened->commands().size(), 1);
    EXPECT_EQ(reopened->commands()[0].displayName, QString("Deploy Build"));
    EXPECT_EQ(reopened->commands()[0].executionMode, Mode::terminal);
}

TEST_F(CustomCommandStoreTest, AnOlderFileLoadsAndIsSavedInTheNewForm) {
    // The older form names the path scriptRelativePath and has no executionMode, which then loads
    // as app.
    writeFile(R"([{"id":"11111111-2222-3333-4444-555555555555","name":"old","scriptRelativePath":"bin/old.sh",
                   "createdAt":700000000.5}])");
    auto store = makeStore();
    ASSERT_EQ(store->commands().size(), 1);
    EXPECT_EQ(store->commands()[0].scriptPath, "bin/old.sh");
    EXPECT_EQ(store->commands()[0].executionMode, Mode::app);

    // Saving any change rewrites the whole list, which is what brings the old entry into the new
    // form. New commands go at the end, so the old one is still at index 0.
    add(*store, "newer");
    const QJsonObject old = fileArray()[0].toObject();
    EXPECT_EQ(old.value("scriptPath").toString(), "bin/old.sh");
    EXPECT_EQ(old.value("executionMode").toString(), "app");
    EXPECT_FALSE(old.contains("scriptRelativePath"));
    // The fraction of a second must survive loading and saving.
    EXPECT_DOUBLE_EQ(old.value("createdAt").toDouble(), 700000000.5);
}

TEST_F(CustomCommandStoreTest, AnUndecodableFileIsMovedAsideBeforeTheNextSave) {
    // The JSON itself is well formed; "cloud" is not an execution mode the store knows, and that
    // is enough for the load to come up empty.
    const QByteArray unreadable =
        R"([{"id":"11111111-2222-3333-4444-555555555555","name":"x","scriptPath":"x.sh","executionMode":"cloud","createdAt":1}])";
    writeFile(unreadable);
    auto store = makeStore();
    EXPECT_TRUE(store->commands().isEmpty());
    add(*store, "fresh");

    // The name ends in a varying part, hence the wildcard. Exactly one copy is expected, holding
    // the original bytes, while the new file has only the fresh command.
    const QStringList aside = QDir(env.dataDirectory()).entryList({"bridge.customCommands.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(env.dataDirectory() + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), unreadable);
    EXPECT_EQ(fileArray().size(), 1);
}

TEST_F(CustomCommandStoreTest, TheLegacySettingMovesIntoTheFileOnce) {
    settings.setString(
        ScriptsSettings::legacyCustomCommandsJSON.name(),
        R"([{"id":"11111111-2222-3333-4444-555555555555","name":"legacy","scriptPath":"l.sh","createdAt":5}])");
    // Loading alone does the move: no change is made to this store, yet the setting is gone
    // afterwards and the next store finds the command in the file.
    EXPECT_EQ(names(makeStore()->commands()), QStringList({"legacy@g"}));
    EXPECT_FALSE(settings.contains(ScriptsSettings::legacyCustomCommandsJSON.name()));

    // The file wins over a value that turns up later.
    settings.setString(ScriptsSettings::legacyCustomCommandsJSON.name(), "[]");
    // Had the later "[]" been taken, the list would be empty. The setting also stays where it is,
    // since only a move removes it.
    EXPECT_EQ(names(makeStore()->commands()), QStringList({"legacy@g"}));
    EXPECT_TRUE(settings.contains(ScriptsSettings::legacyCustomCommandsJSON.name()));

    // Without a file name the store lives in memory only.
    CustomCommandStore memoryOnly;
    memoryOnly.load();
    add(memoryOnly, "ephemeral");
    // Still just the legacy command, so the in-memory registration did not reach the file.
    EXPECT_EQ(fileArray().size(), 1);
}

// For projectA its own deploy hides the general one, while zeta, which has no namesake there,
// still shows. The commands of projectB never appear.
TEST_F(CustomCommandStoreTest, LookupsPreferTheProjectsOwnCommandAndFollowDisplayOrder) {
    auto store = makeStore();
    const auto generalDeploy = add(*store, "deploy");
    add(*store, "zeta");
    const auto ownDeploy = add(*store, "deploy", projectA);
    add(*store, "alpha", projectA);
    add(*store, "other", projectB);

    // The project's own commands come first, in the order they were registered, then the general
    // ones.
    EXPECT_EQ(names(store->commandsForProject(projectA)), QStringList({"deploy@p", "alpha@p", "zeta@g"}));
    EXPECT_EQ(names(store->displayOrderedCommands(projectA)), QStringList({"alpha@p", "deploy@p", "zeta@g"}));
    EXPECT_EQ(store->commandByName(" /DEPLOY", projectA)->id, ownDeploy.id);
    // projectB has no deploy of its own, so the general one answers.
    EXPECT_EQ(store->commandByName("deploy", projectB)->id, generalDeploy.id);
    EXPECT_EQ(store->commandByName("other", projectA), std::nullopt);

    // Numbers count from 1 in display order, here alpha, deploy, zeta: "2" is deploy and "+1" is
    // alpha, while 0 and 4 fall outside. Anything else is tried as a name, normalised first, so
    // "/Zeta" is found.
    const struct {
        const char* query;
        std::optional<QString> name;
    } queries[] = {
        {"2", "deploy"},   {"+1", "alpha"},    {"0", std::nullopt},     {"4", std::nullopt},
        {"/Zeta", "zeta"}, {"", std::nullopt}, {"other", std::nullopt},
    };
    for (const auto& c : queries) {
        const auto found = store->commandByQuery(QString::fromUtf8(c.query), projectA);
        EXPECT_EQ(found ? std::optional<QString>(found->name) : std::nullopt, c.name) << c.query;
    }
    // An id works as a query as well, in lower case and without braces.
    EXPECT_EQ(store->commandByQuery(ownDeploy.id.toString(QUuid::WithoutBraces).toLower(), projectA)->id,
              ownDeploy.id);
    // A given list is the one numbers refer to; names still fall back to the store.
    const QList<CustomScriptCommand> shown{generalDeploy};
    // In the given list number 1 is the general deploy; in projectA's display order it would be
    // alpha.
    EXPECT_EQ(store->commandByQuery("1", projectA, shown)->id, generalDeploy.id);
    EXPECT_EQ(store->commandByQuery("alpha", projectA, shown)->name, "alpha");
}

// Both stores load before the file exists, so neither list knows of the other's commands. That
// both survive shows that a change is applied to the file's current content and not to the list in
// memory.
TEST_F(CustomCommandStoreTest, TwoStoresOverOneFileKeepEachOthersChanges) {
    auto desktop = makeStore();
    auto terminal = makeStore();
    const auto fromDesktop = add(*desktop, "desktop_one");
    add(*terminal, "terminal_one");
    EXPECT_EQ(names(terminal->commands()), QStringList({"desktop_one@g", "terminal_one@g"}));
    EXPECT_EQ(fileArray().size(), 2);

    // A removal by one is not undone by the other's next save.
    ASSERT_TRUE(awaitTask(terminal->removeCommand(fromDesktop.id)).value());
    // The desktop store's list still held desktop_one from before the removal. Saving that list as
    // it stood would bring the command back.
    add(*desktop, "desktop_two");
    EXPECT_EQ(names(desktop->commands()), QStringList({"terminal_one@g", "desktop_two@g"}));
    EXPECT_EQ(fileArray().size(), 2);

    // Registering a name the other store took meanwhile updates that command rather than doubling it.
    awaitTask(desktop->addCommand("terminal_one", QStringLiteral("Renamed"), "t.sh", {}, Mode::app, {}))
        .value();
    EXPECT_EQ(fileArray().size(), 2);
}

// A change that cannot have the file's lock, held by the other program past the wait, is refused and
// changes nothing, in the list or the file: written without it, it could undo the other's change or be
// undone by it. Once the other lets go, the same change goes through.
TEST_F(CustomCommandStoreTest, AChangeWhoseFileTheOtherProgramKeepsLockedIsRefusedAndChangesNothing) {
    auto store = makeStore();
    const auto kept = add(*store, "kept");
    // The exact bytes, so that even a rewrite with equal content but another layout would show.
    const QByteArray before = [&] {
        QFile file(filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    store->setLockWait(std::chrono::milliseconds(50));
    {
        // Held until the end of this block; the registration after it relies on the lock being
        // free again.
        const HeldFileLock other(filePath() + ".lock");
        ASSERT_TRUE(other.holds());
        QSignalSpy changed(store.get(), &CustomCommandStore::commandsChanged);
        // The wait runs off this thread: its event loop turns meanwhile.
        int ticks = 0;
        // Fires only while this thread's event loop runs, so any tick counted during the
        // registration shows that the wait did not block it.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(1);
        // Long enough for the 1 ms timer to fire many times before the store gives up.
        store->setLockWait(std::chrono::milliseconds(300));
        const auto added =
            awaitTask(store->addCommand("refused", std::nullopt, "run.sh", std::nullopt, Mode::app, {}))
                .value();
        EXPECT_GT(ticks, 0) << "the wait held up the caller's thread";
        ticker.stop();
        // The removal has to run into the lock too, but no ticks are counted for it, so a short
        // wait will do.
        store->setLockWait(std::chrono::milliseconds(50));
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().code, Code::notSaved);
        EXPECT_TRUE(added.error().description().startsWith(
            "The custom commands could not be saved: another Corvane program has held "))
            << added.error().description().toStdString();
        const auto removed = awaitTask(store->removeCommand(kept.id)).value();
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error().code, Code::notSaved);
        EXPECT_EQ(names(store->commands()), QStringList{"kept@g"});
        // Neither refusal may announce a change, since the list is as it was.
        EXPECT_EQ(changed.count(), 0);
        QFile file(filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
    add(*store, "refused");
    EXPECT_EQ(names(store->commands()), QStringList({"kept@g", "refused@g"}));
    EXPECT_EQ(fileArray().size(), 2);
}

} // namespace

// Not a test of its own: the body of a child process that the test below starts.
TEST(CustomCommandStoreChildWriter, AddCommands) {
    // The parent test sets this variable. In an ordinary run it is empty and the body is skipped,
    // so the real file is not filled with test commands.
    const QString prefix = qEnvironmentVariable("CORVANE_COMMANDS_CHILD_PREFIX");
    if (prefix.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    CustomCommandStore store(CustomCommandStore::standardFilename);
    store.load();
    // Numbers run from 0 to 24 behind the prefix, so names from the two children never collide. A
    // refused registration ends the loop and makes the child exit with a failure, which the parent
    // checks.
    for (int index = 0; index < 25; ++index)
        ASSERT_TRUE(awaitTask(store.addCommand(prefix + QString::number(index), {}, "run.sh", {},
                                               CustomScriptExecutionMode::app, {}))
                        .value());
}

namespace {

// Each registration reads, changes and writes the whole file, so two processes without a shared
// lock would overwrite each other's additions.
TEST_F(CustomCommandStoreTest, TwoProcessesAddingAtOnceKeepBoth) {
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* prefix : {"desktop_", "cli_"}) {
        auto child = std::make_unique<QProcess>();
        // Starts from this process's own environment, so the child differs only by the prefix.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_COMMANDS_CHILD_PREFIX", prefix);
        child->setProcessEnvironment(environment);
        // Runs this same test program again, with a filter that selects only the writer body.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=CustomCommandStoreChildWriter.AddCommands"});
        writers.push_back(std::move(child));
    }
    // Waiting is a loop of its own: waiting inside the first would finish one writer before the
    // other started, and nothing would overlap.
    for (auto& child : writers) {
        ASSERT_TRUE(child->waitForFinished(120000));
        ASSERT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    const auto store = makeStore();
    // Two writers with 25 commands each. The count also catches a child that skipped its body,
    // since a skipped test still exits with 0.
    EXPECT_EQ(store->commands().size(), 50);
    // The commands were registered without a project, so a lookup for projectA reaches them as
    // general ones.
    EXPECT_TRUE(store->commandByName("desktop_24", projectA));
    EXPECT_TRUE(store->commandByName("cli_0", projectA));
}

} // namespace
} // namespace corvane::test
