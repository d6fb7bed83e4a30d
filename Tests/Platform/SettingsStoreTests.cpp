/*
 * Exercises the settings store on a JSON file while others use the same file: a second store
 * object, a child process, or code that damages the file, holds its lock or makes the system
 * refuse a call. One case also runs against the in-memory store. The child is this same
 * executable, started with a filter for one test and told by environment variables what to write.
 * The failure tests first make a good write, then cause the failure, then check that the last good
 * values survive. A freshly opened store on the same path shows what reached the disk, apart from
 * what the first store remembers.
 */
#include "Platform/InMemorySettingsStore.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Support/ResourceLimit.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using corvane::test::FileSizeLimit;
using corvane::test::IsolatedTest;
using corvane::test::ResourceLimit;

namespace {

// Runs this test executable again as a separate process that writes settings (see ChildWriter below).
void writeFromAnotherProcess(const QString& settingsPath, const QString& script) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_SETTINGS_CHILD_FILE", settingsPath);
    // The script is a JSON object of keys and new values, where null means remove. The environment
    // carries it because the command line belongs to the test framework.
    environment.insert("CORVANE_SETTINGS_CHILD_SCRIPT", script);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsChildWriter.Write"});
    // A failed ASSERT leaves just this helper, not the test that called it, so the caller's later
    // checks still run.
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

} // namespace

// Not a test of its own: the body of the child process that writeFromAnotherProcess starts.
TEST(SettingsChildWriter, Write) {
    // In an ordinary run the variable is unset, so this test skips itself and touches no settings
    // file.
    const QString path = qEnvironmentVariable("CORVANE_SETTINGS_CHILD_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    JsonFileSettingsStore store(path);
    const auto script = QJsonDocument::fromJson(qgetenv("CORVANE_SETTINGS_CHILD_SCRIPT")).object();
    for (auto it = script.begin(); it != script.end(); ++it) {
        const auto written =
            it.value().isNull() ? store.remove(it.key()) : store.setValue(it.key(), it.value());
        // A refused change is told to the parent, which holds the store to its word: refused, nothing kept.
        if (!written)
            std::printf("refused %s %d\n", qPrintable(it.key()), int(written.error().code));
    }
}

class SettingsStoreTest : public IsolatedTest {};

TEST_F(SettingsStoreTest, ValuesWrittenByAnotherProcessKeepTheirTypes) {
    JsonFileSettingsStore store(env.settingsFile());
    // Gives the store a remembered value before the child runs. The child's null removes that key,
    // so the last check fails if the store answers from memory without noticing the foreign
    // change.
    store.setString("telegram.botToken", "before");
    writeFromAnotherProcess(env.settingsFile(),
                            R"({"telegram.pollingIntervalSeconds":"5","codex.skipGitRepoCheck":false,
                                "telegram.chatID":"-100123","bridge.limit":2.5,"telegram.botToken":null})");

    // A text that looks like a number stays text, and reading it as a number gives nothing instead
    // of converting it. The chat ID is stored as text in the same way.
    EXPECT_EQ(store.string("telegram.pollingIntervalSeconds"), QString("5"));
    EXPECT_EQ(store.number("telegram.pollingIntervalSeconds"), std::nullopt) << "a text is not a number";
    EXPECT_EQ(store.boolean("codex.skipGitRepoCheck"), false);
    EXPECT_EQ(store.number("bridge.limit"), 2.5);
    EXPECT_EQ(store.string("telegram.chatID"), QString("-100123"));
    EXPECT_FALSE(store.contains("telegram.botToken"));
}

TEST_F(SettingsStoreTest, ConcurrentWritersOfDifferentKeysLoseNothing) {
    // Both stores are opened before there is anything to read. When "mine" writes "c", its own
    // last write knew nothing of "b", so it must take in the file's present content first or it
    // would erase the other's key.
    JsonFileSettingsStore mine(env.settingsFile());
    JsonFileSettingsStore theirs(env.settingsFile());
    mine.setString("a", "1");
    theirs.setString("b", "2");
    mine.setString("c", "3");
    JsonFileSettingsStore reader(env.settingsFile());
    EXPECT_EQ(reader.keys().size(), 3);
    EXPECT_EQ(reader.string("b"), QString("2"));
}

TEST_F(SettingsStoreTest, FileIsPrivate) {
    JsonFileSettingsStore store(env.settingsFile());
    store.setString("telegram.botToken", "secret");
    // The file and its folder are both closed to group and others, since the values may include
    // credentials.
    EXPECT_EQ(test::unixMode(env.settingsFile()), 0600);
    EXPECT_EQ(test::unixMode(QFileInfo(env.settingsFile()).absolutePath()), 0700);
}

TEST_F(SettingsStoreTest, DataValuesRoundTripAndOtherTypesAreNotData) {
    InMemorySettingsStore memory;
    JsonFileSettingsStore file(env.settingsFile());
    for (SettingsStore* store : std::initializer_list<SettingsStore*>{&memory, &file}) {
        // The length is given because the bytes begin with a zero, which would end a C string at
        // once. It counts 2 + 7 + 1 bytes plus the literal's own closing zero, 11 in all. The byte
        // 0xff is not valid UTF-8, so the bytes cannot pass through JSON as plain text.
        const QByteArray bytes("\x00\x01{\"a\":1}\xff", 11);
        store->setData("k.data", bytes);
        EXPECT_EQ(store->data("k.data"), bytes);
        // A text shaped like encoded bytes must not be read back as data, and neither must an
        // object that has the "$data" key but no valid encoding in it.
        store->setString("k.text", "aGVsbG8=");
        EXPECT_EQ(store->data("k.text"), std::nullopt);
        store->setValue("k.object", QJsonObject{{"$data", "###"}});
        EXPECT_EQ(store->data("k.object"), std::nullopt);
    }
}

TEST_F(SettingsStoreTest, CorruptFileIsKeptAsideAndNotOverwritten) {
    QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath());
    QFile corrupt(env.settingsFile());
    ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("{not json");
    corrupt.close();

    JsonFileSettingsStore store(env.settingsFile());
    // Opening a file that cannot be parsed gives an empty store, not a failure. The write that
    // follows must not cost the user the old content, which is why exactly one file set aside is
    // expected, byte for byte as it was.
    EXPECT_TRUE(store.keys().isEmpty());
    store.setString("a", "b");
    const QStringList aside = QDir(QFileInfo(env.settingsFile()).absolutePath())
                                  .entryList({"settings.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(env.settingsFile()).absolutePath() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{not json");
}

TEST_F(SettingsStoreTest, ChangeSignalForOwnAndForeignWrites) {
    JsonFileSettingsStore store(env.settingsFile());
    QSignalSpy spy(&store, &SettingsStore::changed);
    store.setString("x", "1");
    // The store's own write is announced before setString returns, with no event loop in between.
    // Taking the signal out of the spy leaves it empty for the foreign change below.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), "x");
    writeFromAnotherProcess(env.settingsFile(), R"({"y":true})");
    // News of another process's write needs the event loop, so this waits with a deadline instead
    // of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty(); }, corvane::test::otherProcessWait));
    EXPECT_EQ(spy.takeFirst().at(0).toString(), "y");
}

TEST_F(SettingsStoreTest, ForeignChangesFoundByAReadOrAWriteThatChangesNothingAreStillAnnounced) {
    JsonFileSettingsStore store(env.settingsFile());
    JsonFileSettingsStore other(env.settingsFile());
    QSignalSpy spy(&store, &SettingsStore::changed);
    other.setString("y", "1");
    EXPECT_EQ(store.string("y"), QString("1")); // this read takes the news before the watcher can
    other.setString("z", "2");
    store.remove("absent"); // reloads under the lock, then has nothing to write
    EXPECT_TRUE(QTest::qWaitFor([&] { return spy.count() >= 2; }, corvane::test::otherProcessWait));
    // After two signals the test keeps watching for 50 ms, so that a second announcement of the
    // same key, once by the read and once by the watcher, would show up as a third entry.
    corvane::test::holdStill([&] { return spy.count(); }, std::chrono::milliseconds(50));
    QStringList keys;
    for (const auto& arguments : spy)
        keys << arguments.at(0).toString();
    // The order of the two announcements is not part of the rule, so the keys are sorted before
    // the comparison.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"y", "z"}));
}

TEST_F(SettingsStoreTest, AFileCaughtHalfWrittenKeepsTheLastValuesAndIsKeptAsideOnlyWhenReplaced) {
    JsonFileSettingsStore store(env.settingsFile());
    store.setString("telegram.chatID", "-100123");
    // Truncates and rewrites the file in place, without the store's lock, which is how a program
    // that knows nothing of the store can leave it half written.
    const auto overwrite = [&](const QByteArray& bytes) {
        QFile file(env.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const auto asideFiles = [&] {
        return QDir(QFileInfo(env.settingsFile()).absolutePath())
            .entryList({"settings.json.corrupt-*"}, QDir::Files);
    };

    // The text breaks off inside a string, so the JSON is invalid. The store must keep its last
    // good values and leave the file alone, because the other writer may still be finishing it.
    overwrite("{\"telegram.chatID\": \"-100");
    EXPECT_EQ(store.string("telegram.chatID"), QString("-100123")) << "a half-written file changes nothing";
    EXPECT_TRUE(asideFiles().isEmpty()) << "reading never moves the file";

    overwrite("{\"telegram.chatID\": \"-100999\"}");
    EXPECT_EQ(store.string("telegram.chatID"), QString("-100999"));

    overwrite("not json at all");
    // A write has to replace the unreadable file, so here it is set aside. The new content is
    // built from the last values read plus the change, which is why the chat ID below is -100999
    // and not the older -100123.
    store.setString("telegram.botUsername", "bot");
    ASSERT_EQ(asideFiles().size(), 1) << "the unreadable file is kept before it is replaced";
    JsonFileSettingsStore reader(env.settingsFile());
    EXPECT_EQ(reader.string("telegram.chatID"), QString("-100999"));
    EXPECT_EQ(reader.string("telegram.botUsername"), QString("bot"));
}

TEST_F(SettingsStoreTest, TwoProcessesWritingManyKeysAtOnceLoseNothing) {
    // Each child writes 60 keys of its own, 120 together, and each key is a separate write. Both
    // children are started before either is waited for, so that their writes can overlap.
    constexpr int keysPerWriter = 60;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString& prefix : {QStringLiteral("desktop."), QStringLiteral("cli.")}) {
        QJsonObject script;
        for (int i = 0; i < keysPerWriter; ++i)
            script.insert(prefix + QString::number(i), i);
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_SETTINGS_CHILD_FILE", env.settingsFile());
        environment.insert("CORVANE_SETTINGS_CHILD_SCRIPT",
                           QJsonDocument(script).toJson(QJsonDocument::Compact));
        child->setProcessEnvironment(environment);
        child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SettingsChildWriter.Write"});
        writers.push_back(std::move(child));
    }
    // Every change is kept or refused as busy, never taken and lost. On a disk whose flushes wait behind
    // other programs', one writer can hold the lock past the other's wait: that writer is refused, and
    // says so.
    QStringList refused;
    for (auto& child : writers) {
        ASSERT_TRUE(child->waitForFinished(120000));
        const QString output = QString::fromUtf8(child->readAllStandardOutput());
        ASSERT_EQ(child->exitCode(), 0) << output.toStdString();
        // The child's output mixes the test framework's lines with its own reports of the form
        // "refused key code". The keys contain no space, so such a line splits into exactly three
        // parts.
        for (const QString& line : output.split('\n'))
            if (line.startsWith("refused ")) {
                const QStringList parts = line.split(' ');
                ASSERT_EQ(parts.size(), 3) << line.toStdString();
                EXPECT_EQ(parts[2], QString::number(int(SettingsError::Code::lockBusy)))
                    << line.toStdString();
                refused << parts[1];
            }
    }
    QStringList kept;
    for (const QString& prefix : {QStringLiteral("desktop."), QStringLiteral("cli.")})
        for (int i = 0; i < keysPerWriter; ++i)
            if (!refused.contains(prefix + QString::number(i)))
                kept << prefix + QString::number(i);
    // If each of the 120 changes were refused, both lists below would be empty and equal, and the
    // test would pass without having shown anything.
    ASSERT_LT(refused.size(), 2 * keysPerWriter) << "no change went through";
    JsonFileSettingsStore reader(env.settingsFile());
    QStringList keys = reader.keys();
    keys.sort();
    kept.sort();
    // Checks both directions: an accepted key that is missing was lost, and a refused key that is
    // present was written after all.
    EXPECT_EQ(keys, kept);
    // The number after the dot is also the value, so "cli.7" must hold 7. This catches a key that
    // survived with another key's value.
    for (const QString& key : kept)
        EXPECT_EQ(reader.number(key), key.section('.', 1).toDouble()) << key.toStdString();
}

namespace {

// No file handle left: open() hands out the lowest free number, so with the limit at that number
// every further open fails with EMFILE.
std::unique_ptr<ResourceLimit> exhaustFileHandles() {
    const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(next);
    // The limit is one more than the highest number allowed. If the probe got 12, numbers up to 11
    // stay usable and the next open would need 12. Handles that are already open keep working.
    return std::make_unique<ResourceLimit>(RLIMIT_NOFILE, rlim_t(next));
}

} // namespace

TEST_F(SettingsStoreTest, AFileThatCannotBeReadKeepsTheLastValuesAndRefusesChangesUntilItReadsAgain) {
    JsonFileSettingsStore store(env.settingsFile());
    ASSERT_TRUE(store.setString("telegram.botToken", "secret"));
    // Without a foreign change, the store could answer from memory and never attempt the read that
    // is meant to fail.
    JsonFileSettingsStore(env.settingsFile()).setString("telegram.chatID", "-100123"); // a change to pick up

    // Declared outside the block so that the results are checked after the limit has been lifted;
    // the block's end destroys the limit.
    SettingsStore::WriteResult refused;
    std::optional<QString> tokenWhileUnreadable;
    {
        const auto limit = exhaustFileHandles();
        ASSERT_TRUE(limit->applied());
        tokenWhileUnreadable = store.string("telegram.botToken");
        // Writing from memory alone would drop the chat ID that the store could not read, so the
        // change is refused with the system's reason.
        refused = store.setString("telegram.botUsername", "lost");
    }
    EXPECT_EQ(tokenWhileUnreadable, QString("secret")) << "a failed read is not an empty file";
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().description().toStdString(), testing::HasSubstr("Too many open files"));

    // Once the file reads again, a change starts from what the file holds rather than from nothing.
    ASSERT_TRUE(store.setString("telegram.botUsername", "bot"));
    JsonFileSettingsStore reader(env.settingsFile());
    EXPECT_EQ(reader.string("telegram.botToken"), QString("secret"));
    EXPECT_EQ(reader.string("telegram.chatID"), QString("-100123"));
    EXPECT_EQ(reader.string("telegram.botUsername"), QString("bot"));
}

TEST_F(SettingsStoreTest, AFifoAtThePathNeitherHangsTheStoreNorIsReplaced) {
    QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath());
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, which would
    // freeze a program at startup if its settings path were one.
    ASSERT_EQ(::mkfifo(QFile::encodeName(env.settingsFile()).constData(), 0600), 0);

    // Should opening the store wait on the FIFO, a writer attached after a deadline frees it, so the test
    // fails instead of hanging.
    std::promise<void> opened;
    std::atomic<bool> rescued = false;
    std::thread rescuer([&, done = opened.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
            return;
        // The flag is set before the FIFO is opened, so it records the rescue even if the open
        // fails. O_NONBLOCK keeps this thread from waiting in turn: without a reader, the open
        // fails at once.
        rescued = true;
        ::close(::open(QFile::encodeName(env.settingsFile()).constData(), O_WRONLY | O_NONBLOCK));
    });
    auto store = std::make_unique<JsonFileSettingsStore>(env.settingsFile());
    // Must come before the join, or the rescuer would sit out its five seconds and report a rescue
    // that was not needed. After the join, the flag has its final value.
    opened.set_value();
    rescuer.join();
    EXPECT_FALSE(rescued) << "opening the store waited on the FIFO";

    EXPECT_TRUE(store->keys().isEmpty());
    const auto refused = store->setString("telegram.botToken", "secret");
    ASSERT_FALSE(refused);
    // Reading gives an empty store, but a write is refused. Replacing the FIFO would destroy
    // something that the store did not create.
    EXPECT_EQ(refused.error().code, SettingsError::Code::unreadable);
    EXPECT_THAT(refused.error().description().toStdString(), testing::HasSubstr("not a regular file"));
    EXPECT_TRUE(QFileInfo(env.settingsFile()).exists() && !QFileInfo(env.settingsFile()).isFile());
}

TEST_F(SettingsStoreTest, ALockThatStaysBusyIsReportedToTheWriter) {
    JsonFileSettingsStore store(env.settingsFile());
    ASSERT_TRUE(store.setString("telegram.chatID", "-100123"));
    // Opened without O_CREAT, so this relies on the write above having left the lock file in
    // place.
    const int holder =
        ::open(QFile::encodeName(env.settingsFile() + ".lock").constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // flock ties a lock to one opening of the file, not to the process. This separate handle
    // therefore blocks the store although both live in the same process.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // The call gives up after the store's own waiting time instead of blocking for good. The lock
    // is released right after it by closing the handle, before the checks, so that a failed ASSERT
    // cannot leave it held.
    const auto refused = store.setString("telegram.chatID", "-100999");
    ::close(holder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, SettingsError::Code::lockBusy);
    EXPECT_EQ(JsonFileSettingsStore(env.settingsFile()).string("telegram.chatID"), QString("-100123"));
    EXPECT_TRUE(store.setString("telegram.chatID", "-100999")) << "the lock is taken once it is free";
}

TEST_F(SettingsStoreTest, AWriteTheFileSystemRefusesGivesTheSystemsReason) {
    JsonFileSettingsStore store(env.settingsFile());
    ASSERT_TRUE(store.setString("telegram.chatID", "-100123"));
    // A file-size limit fails the large write the way a full disk does, without filling one.
    SettingsStore::WriteResult refused;
    {
        // The first small write fits under 4096 bytes, but the 100000 characters below do not, so
        // the failure strikes while the new content is being written.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.applied());
        refused = store.setString("bridge.projectsJSON", QString(100000, QLatin1Char('x')));
    }
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, SettingsError::Code::writeFailed);
    EXPECT_THAT(refused.error().description().toStdString(), testing::HasSubstr("File too large"));
    // The old file must be whole and without the new key. That holds as long as the new content is
    // completed elsewhere before it takes the file's place; writing in place would have left a
    // truncated file here.
    EXPECT_EQ(JsonFileSettingsStore(env.settingsFile()).string("telegram.chatID"), QString("-100123"));
    EXPECT_FALSE(JsonFileSettingsStore(env.settingsFile()).contains("bridge.projectsJSON"));
}
