/*
 * Checks the store that joins built-in CLI definitions with the user's own, which it keeps as JSON
 * in the global project memory. A change shows in the store's list at once and is written later,
 * so the tests await its task through written() or turn the event loop through settled() before
 * they look at what is stored. The fixture reads and writes that JSON directly, beside the store.
 * Other programs are played by a second store, a held database or child processes, and failing
 * reads by functions handed to the store.
 */
#include "CustomProviders/CustomProviderStore.h"
#include "Projects/CustomProviderDefinitions.h"
#include "Projects/ProjectLocation.h"
#include "Support/AwaitTask.h"
#include "Support/HeldMemoryDatabase.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

CustomProviderProbeResult
probed(std::optional<QString> command = std::nullopt,
       std::optional<CustomProviderPreset> preset = CustomProviderPreset::printStdin) {
    // Without a preset the probe counts as failed. A command given here takes the place of the one
    // passed to add(), and without one the passed command is used: the first test gets "zeta
    // --quiet", not "ignored".
    CustomProviderProbeResult probe;
    probe.status = preset ? QStringLiteral("ok") : QStringLiteral("failed");
    probe.command = std::move(command);
    probe.detectedPreset = preset;
    probe.probedAt = QDateTime::currentDateTimeUtc();
    return probe;
}

QStringList names(const CustomProviderStore& store) {
    QStringList list;
    for (const auto& definition : store.providers())
        list.append(definition.name);
    return list;
}

QStringList builtInNames() {
    QStringList list;
    for (const auto& definition : CustomProviderStore::builtInProviderDefinitions())
        list.append(definition.name);
    return list;
}

// A change, once it is written.
template <typename T> T written(QCoro::Task<T> change) {
    // value() throws when no answer came in time, which fails the test at once instead of letting
    // it go on with an empty result.
    return awaitTask(std::move(change)).value();
}

// Once what the store's worker read or wrote has landed.
bool settled(const CustomProviderStore& store) {
    // qWaitFor processes events while it waits, so results meant for this thread can land. It
    // gives false on timeout, hence the ASSERT_TRUE around the calls.
    return QTest::qWaitFor([&] { return !store.isBusy(); }, otherProcessWait);
}

class CustomProviderStoreTest : public IsolatedTest {
protected:
    QJsonArray stored() const {
        // A failed load looks the same as an empty list here, so a test expecting entries fails
        // either way.
        return ProjectMemoryStore::loadCustomProviderDefinitions(ProjectMemoryStore::globalMemoryProjectPath)
            .value_or(QJsonArray());
    }
    void store(const QJsonArray& definitions) {
        // A fatal assertion needs a function returning void, and it leaves only this helper, not
        // the test that called it.
        ASSERT_TRUE(ProjectMemoryStore::saveCustomProviderDefinitions(
            definitions, ProjectMemoryStore::globalMemoryProjectPath));
    }
};

TEST_F(CustomProviderStoreTest, UserDefinitionsLiveInTheGlobalMemoryAndBuiltInsAreNeverWritten) {
    ASSERT_FALSE(builtInNames().isEmpty());
    CustomProviderStore first;
    ASSERT_TRUE(settled(first));
    EXPECT_EQ(names(first), builtInNames());
    // Attached after the first read has landed, so only the two adds below can be counted.
    QSignalSpy changed(&first, &CustomProviderStore::stateDidChange);

    const auto added = written(first.add("  zeta tool ", "ignored", probed("zeta --quiet")));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "zeta tool");
    EXPECT_EQ(added->command, "zeta --quiet");
    EXPECT_EQ(added->detectedPreset, CustomProviderPreset::printStdin);
    ASSERT_TRUE(written(first.add("Alpha", " alpha ", probed(std::nullopt, std::nullopt))));
    // Each change shows at once; written as shown, it is not announced again.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(first.lastSaveError(), std::nullopt);
    // After an add the whole list is in name order, built-ins included.
    QStringList sorted = names(first);
    // The sort runs on a copy. If the store's list is already in order, copy and list are equal; a
    // stable sort keeps names that differ only in letter case where they were, so ties cannot
    // cause a false difference.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(names(first), sorted);

    // Two entries, the user's own: the built-ins shown beside them did not reach the storage.
    EXPECT_EQ(stored().size(), 2);
    CustomProviderStore second;
    ASSERT_TRUE(settled(second));
    EXPECT_EQ(names(second), builtInNames() + QStringList({"Alpha", "zeta tool"}))
        << "a reload puts the built-ins first, then the stored order";
    // Compares the whole definition, not just its name, so every compared field must survive the
    // trip through JSON.
    EXPECT_EQ(second.provider(added->id), added);
}

TEST_F(CustomProviderStoreTest, ABadStoredDefinitionCostsNeitherTheOthersNorItself) {
    CustomProviderStore writer;
    const auto good = written(writer.add("Good", "good", probed()));
    ASSERT_TRUE(good);
    // Has a name but an unknown preset, so it cannot be decoded. Like the bare 42 below, it must
    // stay out of the list yet remain in the storage.
    const QJsonObject broken{{"name", "Broken"}, {"detectedPreset", "telepathy"}};
    // Complete and decodable, so only its name can rule it out. The upper case shows that the
    // clash with a built-in is found whatever the letter case.
    const QJsonObject builtInNamed{{"id", "A1B2C3D4-0000-4000-8000-000000000009"},
                                   {"name", builtInNames().first().toUpper()},
                                   {"command", "x"},
                                   {"argumentTemplate", QJsonArray()},
                                   {"createdAt", 0},
                                   {"updatedAt", 0}};
    store(QJsonArray{good->toJson(), broken, 42, builtInNamed});

    CustomProviderStore reader;
    ASSERT_TRUE(settled(reader));
    EXPECT_EQ(names(reader), builtInNames() + QStringList{"Good"});
    ASSERT_TRUE(written(reader.add("Next", "next", probed())));
    // From here on the name means this array and hides the helper function, so the add that uses
    // the helper has to come first.
    const QJsonArray written = stored();
    EXPECT_TRUE(written.contains(broken));
    EXPECT_TRUE(written.contains(42));
    // Four are left of five: Good, Broken, 42 and the new Next.
    EXPECT_EQ(written.size(), 4) << "the built-in's namesake is dropped, the undecodable ones kept";
}

TEST_F(CustomProviderStoreTest, AReferenceIsAnIdANumberANameOrPartOfOne) {
    CustomProviderStore store;
    const auto tool = *written(store.add("Gemini Helper", "gemini", probed()));
    // Taken after the add, because numbers refer to places in the list as it stands now, with the
    // new tool sorted in among the built-ins.
    const QList<CustomProviderDefinition> list = store.providers();
    // Numbers count from one: "2" is list[1] and "+1" is list[0], while "0" and size + 1 fall
    // outside and find nothing. Names match whatever the letter case, in whole or in part, so
    // "HELP" finds "Gemini Helper". Blanks around an id are ignored, but a reference of blanks
    // alone finds nothing rather than being part of every name.
    const struct {
        QString reference;
        std::optional<QString> expected;
    } cases[] = {
        {" " + tool.id.toString(QUuid::WithoutBraces) + " ", tool.name},
        {QUuid::createUuid().toString(QUuid::WithoutBraces), std::nullopt},
        {"2", list[1].name},
        {"+1", list[0].name},
        {"0", std::nullopt},
        {QString::number(list.size() + 1), std::nullopt},
        {"gemini helper", tool.name},
        {"HELP", tool.name},
        {"  ", std::nullopt},
        {"nothing like it", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto found = store.provider(testCase.reference);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, testCase.expected)
            << testCase.reference.toStdString();
    }
}

TEST_F(CustomProviderStoreTest, RefusalsChangeNothing) {
    CustomProviderStore store;
    ASSERT_TRUE(settled(store));
    QSignalSpy changed(&store, &CustomProviderStore::stateDidChange);
    const auto before = store.providers();
    EXPECT_EQ(written(store.add(" ", "x", probed())).error(), CustomProviderStoreError::invalidName);
    // The passed command "x" would do, but a blank command from the probe is refused rather than
    // replaced by it.
    EXPECT_EQ(written(store.add("Tool", "x", probed("   "))).error(),
              CustomProviderStoreError::invalidCommand);
    EXPECT_EQ(written(store.add(builtInNames().first().toLower(), "x", probed())).error(),
              CustomProviderStoreError::reservedName);
    EXPECT_EQ(written(store.applyProbe(QUuid::createUuid(), probed())).error(),
              CustomProviderStoreError::notFound);
    EXPECT_FALSE(written(store.remove(CustomProviderStore::builtInProviderDefinitions().first().id)));
    // One check after all five refusals covers the shown list, the signal and the storage
    // together.
    EXPECT_EQ(store.providers(), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(CustomProviderStoreTest, AProbeUpdatesADefinitionAndABuiltInOnlyUntilTheNextReload) {
    CustomProviderStore store;
    const auto tool = *written(store.add("Tool", "tool", probed(std::nullopt, std::nullopt)));
    const auto updated = written(store.applyProbe(tool.id, probed("tool --stdin")));
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->command, "tool --stdin");
    // A probe changes the definition in place: the command is new, the creation time stays.
    EXPECT_EQ(updated->createdAt, tool.createdAt);
    // A separate store sees only what was written, so this shows that the probe's result was saved
    // and not merely shown.
    CustomProviderStore reader;
    ASSERT_TRUE(settled(reader));
    EXPECT_EQ(reader.provider(tool.id)->command, "tool --stdin");

    const auto builtIn = CustomProviderStore::builtInProviderDefinitions().first();
    ASSERT_TRUE(written(store.applyProbe(builtIn.id, probed("changed"))));
    EXPECT_EQ(store.provider(builtIn.id)->command, "changed");
    // The built-in's change lived in this store's memory alone, so the reload brings back the
    // command from the installed definitions.
    store.reload();
    ASSERT_TRUE(settled(store));
    EXPECT_EQ(store.provider(builtIn.id)->command, builtIn.command);
}

// A reload keeps what it has only while the stored definitions are unchanged: what the other program wrote,
// at once or after the file had settled, is read at the next reload.
TEST_F(CustomProviderStoreTest, AReloadReadsWhatTheOtherProgramWrote) {
    CustomProviderStore mine;
    CustomProviderStore other;
    const auto tool = written(other.add("Tool", "tool", probed(std::nullopt, std::nullopt)));
    ASSERT_TRUE(tool);
    mine.reload();
    ASSERT_TRUE(settled(mine));
    EXPECT_TRUE(mine.provider(tool->id));

    // The first reload came right after the other store's write. This pause gives the file time to
    // settle, so the next reload starts from a quiet file, and the removal that follows must still
    // be noticed.
    QTest::qWait(300);
    mine.reload();
    ASSERT_TRUE(settled(mine));
    ASSERT_TRUE(written(other.remove(tool->id)));
    mine.reload();
    ASSERT_TRUE(settled(mine));
    EXPECT_FALSE(mine.provider(tool->id));
}

// The other program may hold the memory, having written to it, while a change is made here: the change
// shows at once, this thread turns on meanwhile (the holder lets go only then), and the change is made to
// what is stored once the memory is free, so what the other program wrote stays.
TEST_F(CustomProviderStoreTest, AChangeWhileTheOtherProgramHoldsTheMemoryKeepsWhatItWrote) {
    // Settled before the other store adds "Theirs", so this list does not know of it. Writing this
    // list back as it stands would lose that entry.
    CustomProviderStore mine;
    ASSERT_TRUE(settled(mine));
    CustomProviderStore other;
    ASSERT_TRUE(written(other.add("Theirs", "theirs", probed())));
    HeldMemoryDatabase holder(
        ProjectMemoryStore::databasePath(ProjectMemoryStore::globalMemoryProjectPath)->toStdString());
    ASSERT_TRUE(holder.holds());

    // Kept as a task, not awaited: the next two checks look at the moment when the change is shown
    // but cannot yet be written.
    auto adding = mine.add("Mine", "mine", probed());
    EXPECT_TRUE(mine.provider(QStringLiteral("Mine")));
    EXPECT_TRUE(mine.isBusy());
    // A zero timer fires only once the event loop turns, which happens inside written() below. If
    // the add blocked this thread, the holder would never let go.
    QTimer::singleShot(0, [&] { holder.release(); });
    ASSERT_TRUE(written(std::move(adding)));
    EXPECT_TRUE(holder.released());
    EXPECT_EQ(mine.lastSaveError(), std::nullopt);
    // The finished change also brought the other program's entry into this store's list, without a
    // reload.
    EXPECT_TRUE(mine.provider(QStringLiteral("Theirs")));
    QStringList names;
    for (const QJsonValue& each : stored())
        names << each.toObject().value("name").toString();
    EXPECT_EQ(names, QStringList({"Mine", "Theirs"}));
}

} // namespace

// Not a test of its own: the body of a child process that the test below starts, one program of two.
TEST(CustomProviderStoreChildWriter, AddProviders) {
    // Set only by the parent test, so an ordinary run of the whole suite skips this body. It uses
    // a plain TEST and not the isolated fixture, because it has to write to the same memory that
    // its parent reads.
    const QString prefix = qEnvironmentVariable("CORVANE_PROVIDERS_CHILD_PREFIX");
    if (prefix.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    CustomProviderStore store;
    ASSERT_TRUE(settled(store));
    for (int index = 0; index < 20; ++index) {
        // Each add is awaited before the next, so one child never has two changes under way; the
        // contention comes from the other child.
        ASSERT_TRUE(written(store.add(prefix + QString::number(index), "tool", probed())));
        // Acknowledged: no save error.
        ASSERT_EQ(store.lastSaveError(), std::nullopt) << store.lastSaveError()->toStdString();
    }
}

namespace {

// Two programs (the window and the terminal program, say) adding CLIs at the same moment: every change
// either of them was told was saved is stored.
TEST_F(CustomProviderStoreTest, TwoProgramsAddingAtOnceKeepEveryChange) {
    // Both children are started before either is waited for, otherwise their writes would not
    // overlap.
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* prefix : {"window ", "terminal "}) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_PROVIDERS_CHILD_PREFIX", prefix);
        child->setProcessEnvironment(environment);
        // Puts both output streams into what readAll() returns, so a failing child's assertion
        // text appears in the parent's message.
        child->setProcessChannelMode(QProcess::MergedChannels);
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=CustomProviderStoreChildWriter.AddProviders"});
        writers.push_back(std::move(child));
    }
    for (auto& child : writers) {
        ASSERT_TRUE(child->waitForFinished(120000));
        ASSERT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }
    QStringList names;
    for (const QJsonValue& each : stored())
        names << each.toObject().value("name").toString();
    // Two children with 20 adds each. The count rules out extra entries, and the loop below names
    // any that are lost.
    EXPECT_EQ(names.size(), 40) << names.join(", ").toStdString();
    for (const char* prefix : {"window ", "terminal "})
        for (int index = 0; index < 20; ++index)
            EXPECT_TRUE(names.contains(prefix + QString::number(index))) << prefix << index;
}

// A read that fails (the other program holding the memory, say) is tried again by the store before a run
// waiting for it is told; one that fails every try leaves the chosen CLI unrun, with the reason, and a
// CLI the list holds runs whatever a later read found.
TEST_F(CustomProviderStoreTest, AFailedReadIsTriedAgainAndARunIsToldWhenEveryTryFailed) {
    const QUuid chosen = QUuid::createUuid();
    CustomProviderDefinition definition;
    definition.id = chosen;
    definition.name = QStringLiteral("Mine");
    definition.command = QStringLiteral("mine");
    definition.createdAt = definition.updatedAt = QDateTime::currentDateTimeUtc();
    // The middle case fails on every try but the last and must still succeed; the final case uses
    // up every try.
    const struct {
        int failures;
        bool found;
    } cases[] = {
        {0, true}, {CustomProviderStore::readAttempts - 1, true}, {CustomProviderStore::readAttempts, false}};
    for (const auto& testCase : cases) {
        // Shared rather than captured by reference, as the read function is handed to the store
        // and keeps its own hold on the counter. Atomic, because reads happen on the store's
        // worker while this thread looks at the count.
        auto reads = std::make_shared<std::atomic<int>>(0);
        CustomProviderStore store(CustomProviderStore::Persistence{
            [reads, failures = testCase.failures, definition]() -> std::expected<QJsonArray, QString> {
                // fetch_add gives the count before this call, so exactly the first `failures`
                // reads fail: with 1, call 0 fails and call 1 succeeds.
                if (reads->fetch_add(1) < failures)
                    return std::unexpected(QStringLiteral("database is locked"));
                return QJsonArray{definition.toJson()};
            },
            [](const CustomProviderStore::Persistence::Change&) { return std::expected<void, QString>(); }});
        // The outer layer says whether an answer came in time; the inner one is the reason for
        // refusing the run, empty when it may go ahead.
        const auto refusal = awaitTask(CustomProviderStore::untilReadEnds(&store, chosen));
        ASSERT_TRUE(refusal) << testCase.failures;
        // Reading stops at the first success, so 0 failures take 1 read. With readAttempts
        // failures the sum would be one too many, and the limit caps it.
        EXPECT_EQ(reads->load(), std::min(testCase.failures + 1, CustomProviderStore::readAttempts))
            << testCase.failures;
        EXPECT_EQ(store.hasRead(), testCase.found) << testCase.failures;
        EXPECT_EQ(store.provider(chosen).has_value(), testCase.found) << testCase.failures;
        if (testCase.found) {
            EXPECT_EQ(*refusal, std::nullopt) << testCase.failures;
            continue;
        }
        ASSERT_TRUE(*refusal);
        EXPECT_EQ(**refusal, "database is locked");
        EXPECT_EQ(store.lastReadError(), QStringLiteral("database is locked"));
        // A built-in is always in the list: nothing to refuse.
        const auto builtIn = CustomProviderStore::builtInProviderDefinitions().first().id;
        const auto builtInRefusal = awaitTask(CustomProviderStore::untilReadEnds(&store, builtIn));
        ASSERT_TRUE(builtInRefusal);
        EXPECT_EQ(*builtInRefusal, std::nullopt);
    }
}

} // namespace
} // namespace corvane::test
