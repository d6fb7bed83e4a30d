/*
 * Follows a file from a delivery request to the chat and the app window, first in parts and then
 * as a whole. A request file in a session folder is taken by the watcher, opened and checked as a
 * delivery file, passed to a handler, and answered by a receipt of the same name. The serving is
 * tested apart from that, with a fake Bot API server and a list of surface events, for sends
 * without a chat and sends that fail. One test then runs an agent script that calls the real
 * command-line program, and the last one kills child processes to leave session folders behind for
 * a new serving to clear.
 */
#include "RuntimeTestFixture.h"

#include "CustomProviders/CustomProviderStore.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Delivery/DeliveryFile.h"
#include "Runtime/Delivery/FileDeliveryServing.h"
#include "Runtime/Delivery/FileDeliveryWatcher.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/AwaitTask.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Telegram/TelegramBotAPI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString delivered = QStringLiteral("File delivered.");
const QString notRegular = QStringLiteral("Delivery requires a readable regular file.");

// An unreadable file and an empty one both give an empty array, so a caller that expects some
// bytes fails in either case.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion leaves this helper but not the test that called it; the failure is recorded
// and the test goes on. An existing file is cut to nothing first.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Hidden and system entries are included so that dot files, pipes and dangling links show up too.
// Sorting by name is case-sensitive, which puts capitals before small letters.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Plays both ends around the watcher: the tests leave request files in a real session folder, and
// a recording handler stands where the sending to the chat would be.
class FileDeliveryWatcherTest : public IsolatedTest {
protected:
    void SetUp() override {
        auto started = FileDeliverySession::start(*appDataDirectory());
        ASSERT_TRUE(started) << started.error().description().toStdString();
        session.emplace(*started);
    }

    // A request as the command-line client leaves it, under a name of the test's choosing.
    void request(const QString& name, const QByteArray& body) {
        // Written atomically, so that a watcher already running cannot read half a request.
        ASSERT_TRUE(writeFileAtomically(session->directory() + "/" + name + ".request", body));
    }
    // For well-formed requests; the overload above takes raw bytes, so that a test can also leave
    // a body that does not decode.
    void request(const QString& name, const QString& path) {
        request(name, FileDeliverySession::Request{path}.encoded());
    }

    // None means either that there is no receipt yet or that it does not decode, so a wait for a
    // receipt goes on until a readable one is there.
    std::optional<FileDeliverySession::Receipt> receipt(const QString& name) const {
        QFile file(session->directory() + "/" + name + ".receipt");
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        auto decoded = FileDeliverySession::Receipt::decode(file.readAll());
        return decoded ? std::optional(*decoded) : std::nullopt;
    }

    // Takes each delivered file's content; the file named `refusedName` is refused with `refusal`.
    FileDeliveryWatcher::Handler recordingHandler() {
        return [this](DeliveryFile file) -> QCoro::Task<FileDeliveryWatcher::Outcome> {
            // Copies are numbered by the files handled so far: 0, 1, 2. Nothing in this coroutine
            // suspends between taking the number and the append below, so two calls cannot get the
            // same one.
            const QString copy = env.root() + "/copies/" + QString::number(handled.size());
            QDir().mkpath(env.root() + "/copies");
            auto copied = file.copyTo(copy);
            // A failed copy is recorded as well, with a text that no test file contains, so it
            // shows up as wrong content instead of a missing entry.
            handled.emplaceBack(file.path(), copied ? contentOf(copy) : QByteArray("copy failed"));
            // The refusal comes after the recording, so a refused file still counts as one the
            // handler saw.
            if (file.fileName() == refusedName)
                co_return std::unexpected(FileDeliverySession::Failure{refusal});
            co_return FileDeliveryWatcher::Outcome();
        };
    }

    std::optional<FileDeliverySession> session;
    // The path and the copied bytes of each file, in the order the handler got them.
    QList<std::pair<QString, QByteArray>> handled;
    QString refusedName = QStringLiteral("refused.txt");
    QString refusal = QStringLiteral("Telegram is not connected.");
};

// Covers accepted files, files refused on intake, a file refused by the handler and bodies that do
// not decode, all in one folder, so that one bad request is also shown not to hold up the others.
TEST_F(FileDeliveryWatcherTest, EveryRequestIsAnsweredOnceWithTheOutcomeOfItsFile) {
    const QString files = env.root() + "/files";
    ASSERT_TRUE(QDir().mkpath(files));
    writeBytes(files + "/plain.txt", "plain bytes");
    writeBytes(files + "/refused.txt", "refused bytes");
    // Both files are created empty and then grown, which spares writing the bytes out. This one is
    // exactly at the limit and the next is one byte over, so the bound is tested from both sides.
    writeBytes(files + "/limit.bin", {});
    QFile::resize(files + "/limit.bin", FileDeliverySession::maximumFileSize);
    writeBytes(files + "/over.bin", {});
    QFile::resize(files + "/over.bin", FileDeliverySession::maximumFileSize + 1);
    ASSERT_TRUE(QFile::link(files + "/plain.txt", files + "/link.txt"));
    ASSERT_TRUE(QDir().mkpath(files + "/folder"));
    // Opening a pipe that has no writer blocks by default, so this case also catches an intake
    // that would wait on the open before it looks at the file type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(files + "/pipe").constData(), 0600), 0);
    writeBytes(files + "/theirs.txt", "theirs");
    // Giving a file to another user takes root rights. Without them the ownership case is left out
    // below, and the file just lies there unrequested.
    const bool canGiveAway = ::geteuid() == 0;
    if (canGiveAway) {
        ASSERT_EQ(::chown(QFile::encodeName(files + "/theirs.txt").constData(), 65534, 65534), 0);
    }

    struct Case {
        QString name;
        QByteArray body;
        std::optional<QString> error; // none: delivered
    };
    std::vector<Case> cases = {
        {"plain", FileDeliverySession::Request{files + "/plain.txt"}.encoded(), std::nullopt},
        {"limit", FileDeliverySession::Request{files + "/limit.bin"}.encoded(), std::nullopt},
        {"over", FileDeliverySession::Request{files + "/over.bin"}.encoded(),
         "Delivery files must be at most 45 MiB."},
        {"refused", FileDeliverySession::Request{files + "/refused.txt"}.encoded(), refusal},
        {"link", FileDeliverySession::Request{files + "/link.txt"}.encoded(),
         "Delivery refuses a symbolic link; deliver the file it points to."},
        {"folder", FileDeliverySession::Request{files + "/folder"}.encoded(), notRegular},
        {"pipe", FileDeliverySession::Request{files + "/pipe"}.encoded(), notRegular},
        {"missing", FileDeliverySession::Request{files + "/missing.txt"}.encoded(),
         files + "/missing.txt: No such file or directory"},
        {"relative", FileDeliverySession::Request{"plain.txt"}.encoded(),
         "Delivery requires an absolute file path."},
        {"garbled", "{not json", std::nullopt},
        {"pathless", R"({"file":"/etc/hostname"})",
         R"(The delivery request could not be decoded: "path" is missing)"},
    };
    if (canGiveAway)
        cases.push_back({"theirs", FileDeliverySession::Request{files + "/theirs.txt"}.encoded(),
                         "Delivery requires a file that you own."});
    // The requests are all in place before the watcher is created, so that the order in which it
    // takes them can be checked.
    for (const Case& c : cases)
        request(c.name, c.body);
    // Entries that only look like requests are never taken.
    const QStringList bystanders = {"a.request.txt", "b.receipt", "C.REQUEST", "request"};
    // Each of these holds a valid request for plain.txt, so if one were taken the handler would
    // see that file a second time.
    for (const QString& name : bystanders)
        writeBytes(session->directory() + "/" + name,
                   FileDeliverySession::Request{files + "/plain.txt"}.encoded());

    FileDeliveryWatcher watcher(*session, recordingHandler());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(cases.begin(), cases.end(),
                               [&](const Case& c) { return receipt(c.name).has_value(); });
        },
        otherProcessWait));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto answered = receipt(c.name);
        // The parser's own wording after the colon is left open, so only the start is compared.
        // The empty error in the table does not mean delivered for this case.
        if (c.name == "garbled") {
            ASSERT_TRUE(answered->error);
            EXPECT_TRUE(answered->error->startsWith("The delivery request could not be decoded: "));
            continue;
        }
        EXPECT_EQ(answered->error, c.error);
    }
    // The handler saw the accepted files only, each once, in name order, with their own bytes.
    ASSERT_EQ(handled.size(), 3);
    // The order is that of the request names: limit comes before plain, although the table lists
    // plain first. Requests turned down on intake are absent here.
    EXPECT_EQ(handled[0].first, files + "/limit.bin");
    // The size is enough here: the grown file has no content of its own to compare.
    EXPECT_EQ(handled[0].second.size(), FileDeliverySession::maximumFileSize);
    EXPECT_EQ(handled[1], std::pair(files + "/plain.txt", QByteArray("plain bytes")));
    EXPECT_EQ(handled[2], std::pair(files + "/refused.txt", QByteArray("refused bytes")));

    // Receipts are filtered out except b.receipt, which the test put there itself. A request file
    // that had been answered but not removed would appear in this list.
    QStringList left = entries(session->directory());
    left.removeIf([](const QString& name) { return name.endsWith(".receipt") && name != "b.receipt"; });
    EXPECT_EQ(left, QStringList({"C.REQUEST", "a.request.txt", "b.receipt", "request"}));
}

TEST_F(FileDeliveryWatcherTest, AStoppedWatcherTakesNoRequestAndOneLostWhileServingTakesTheFolder) {
    writeBytes(env.root() + "/plain.txt", "plain");
    {
        // This watcher is stopped before the request is written, so whatever happened to the
        // request afterwards would be the work of a stopped watcher.
        FileDeliveryWatcher watcher(*session, recordingHandler(), 10ms);
        watcher.stop();
        request("late", env.root() + "/plain.txt");
        // Both signs of a served request are watched together, the handler call and the receipt,
        // since either one alone could come first.
        holdStill([&] { return std::pair(handled.size(), receipt("late").has_value()); },
                  std::chrono::milliseconds(200));
        EXPECT_TRUE(handled.isEmpty());
        EXPECT_FALSE(receipt("late"));
    }
    // The run closes a stopped watcher's session itself.
    EXPECT_TRUE(QFileInfo::exists(session->directory()));
    { FileDeliveryWatcher watcher(*session, recordingHandler(), 10ms); }
    // The second watcher was still serving when its scope ended, and its destructor took the
    // folder along, with the unanswered request in it.
    EXPECT_FALSE(QFileInfo::exists(session->directory()));
}

TEST(DeliveryFile, TheCopyIsOfTheFileThatWasCheckedEvenWhenItsPathIsSwappedAfterwards) {
    IsolatedEnvironment env;
    const QString path = env.root() + "/report.txt";
    writeBytes(path, "checked content");
    // From here on the object has to hold the opened file itself. The path is only a name, and the
    // steps below make it lead elsewhere.
    auto file = DeliveryFile::open(path);
    ASSERT_TRUE(file) << file.error().description().toStdString();

    writeBytes(env.root() + "/secret", "not for the chat");
    // Removing the name does not remove the content while the file is still open, so the checked
    // bytes can still be copied.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(env.root() + "/secret", path));

    ASSERT_TRUE(file->copyTo(env.root() + "/copy"));
    EXPECT_EQ(contentOf(env.root() + "/copy"), "checked content");
    // The copy is for its owner alone, whatever mode the source had.
    EXPECT_EQ(unixMode(env.root() + "/copy"), 0600);
    // An existing destination is never written through.
    const auto again = file->copyTo(env.root() + "/secret");
    EXPECT_FALSE(again);
    EXPECT_EQ(contentOf(env.root() + "/secret"), "not for the chat");
}

// The serving alone, for the paths a chat prompt does not take: no Telegram chat, a failed send.
class FileDeliveryServingTest : public RuntimeTest {
protected:
    // The serving reports to the app through the callback, which here appends to a list, so a test
    // can read what the window would have been shown.
    FileDeliveryServingTest()
        : botAPI(&network), outbox(botAPI),
          serving(outbox, log, [this](const BridgeSurfaceEvent& event) { events.append(event); }) {}

    // Two layers of result: an empty optional means that the file could not even be opened and the
    // test has failed, while a filled one holds the serving's own outcome, which may be an error.
    // Without a chat ID the delivery is for the app alone.
    std::optional<FileDeliveryServing::Outcome> deliver(const QString& path, std::optional<QString> chatID) {
        auto file = DeliveryFile::open(path);
        if (!file) {
            ADD_FAILURE() << file.error().description().toStdString();
            return std::nullopt;
        }
        BridgeConfig config;
        config.botToken = QString::fromLatin1(FakeBotAPIServer::defaultToken);
        return awaitTask(serving.deliverFileToSurfaces(std::move(*file), config, std::move(chatID)));
    }

    // The order of declaration matters, because members are built in this order and destroyed in
    // reverse: the API uses the network manager, the outbox uses the API, and the serving uses the
    // outbox, the log and the event list.
    QNetworkAccessManager network;
    TelegramBotAPI botAPI;
    ChatOutbox outbox;
    BridgeLog log;
    QList<BridgeSurfaceEvent> events;
    FileDeliveryServing serving;
};

TEST_F(FileDeliveryServingTest, TheAppShowsTheFileWhateverBecomesOfTheTelegramSend) {
    // A name that intake would sanitise keeps its own form here.
    const QString path = env.root() + "/.notes: draft #2.md";
    writeBytes(path, "draft");

    const auto appOnly = deliver(path, std::nullopt);
    ASSERT_TRUE(appOnly && *appOnly);
    EXPECT_TRUE(server.requests("sendDocument").isEmpty());
    ASSERT_EQ(events.size(), 1);
    const BridgeSurfaceEvent& shown = events.first();
    EXPECT_EQ(shown.origin, BridgeSurfaceEvent::Origin::app);
    EXPECT_EQ(shown.kind, BridgeSurfaceEvent::Kind::assistantMessage);
    EXPECT_TRUE(shown.presentation.isAppend());
    EXPECT_EQ(shown.message.text, "");
    ASSERT_EQ(shown.message.attachments.size(), 1);
    EXPECT_EQ(shown.message.attachments.first().fileName, ".notes: draft #2.md");
    const QString copy = shown.message.attachments.first().fileURL.toLocalFile();
    EXPECT_EQ(contentOf(copy), "draft");
    EXPECT_EQ(QFileInfo(copy).fileName(), ".notes: draft #2.md");
    const QString outgoing = QFileInfo(copy).absolutePath();
    // The folder name ends in a UUID in capitals, in groups of 8, 4, 4, 4 and 12 digits. A folder
    // per delivery lets the copy keep the file's own name without meeting an earlier copy.
    EXPECT_TRUE(
        QRegularExpression("/bridge-media/pending/outgoing-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")
            .match(outgoing)
            .hasMatch())
        << outgoing.toStdString();
    EXPECT_EQ(unixMode(outgoing), 0700);

    server.scriptReply("sendDocument", FakeBotReply::telegramError(400, "Bad Request: chat not found"));
    const auto failed = deliver(path, QString::number(configuredChat));
    ASSERT_TRUE(failed);
    // The optional is filled but the outcome in it is an error: the file was opened and shown, and
    // only the send failed.
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().description().toStdString(),
              "File attached in app, but Telegram delivery failed: Telegram request failed: HTTP 400: Bad "
              "Request: chat not found");
    ASSERT_EQ(events.size(), 2) << "the window keeps the file the chat did not get";
    // The same file delivered twice gives two separate copies.
    EXPECT_NE(events[1].message.attachments.first().fileURL, events[0].message.attachments.first().fileURL);
    // Bot API request addresses contain the bot token, so an error text that quoted the address
    // would carry it into the log.
    for (const auto& entry : log.entries())
        EXPECT_FALSE(entry.text.contains(FakeBotAPIServer::defaultToken));
}

// A chat prompt whose agent delivers files with the real command-line program.
class FileDeliveryEndToEndTest : public RuntimeTest {
protected:
    // Puts a script in the place of the agent program and tells it through the environment where
    // to find the built command-line program and the delivery root.
    void SetUp() override {
        RuntimeTest::SetUp();
        // This program exits at once with a failure, so nothing run through SHELL can bring in the
        // settings of whoever runs the tests.
        env.setVariable("SHELL", "/bin/false");
        const QString bin = env.root() + "/bin";
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_TRUE(QFile::copy(testSourcePath(QStringLiteral("Fixtures/delivering-agent")), bin + "/agy"));
        // The test's folder comes first in the search path, so the script is found ahead of an
        // installed agy; the rest stays for the tools the script needs.
        env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
        env.setVariable("DELIVER_CLI", builtProgramPath(QStringLiteral("CorvaneCLI")).toUtf8());
        env.setVariable("DELIVER_ROOT", (*appDataDirectory() + "/file-delivery").toUtf8());
    }

    // Empty until something has been sent, so the wait below can poll it from the start.
    QString lastSent() const {
        const auto sent = sentTo(configuredChat);
        return sent.isEmpty() ? QString() : sent.last().json.value("text").toString();
    }

    // Declared before the runtime, so that it is destroyed after the runtime made from it.
    std::unique_ptr<InMemorySettingsStore> settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(FileDeliveryEndToEndTest, AnAgentHandsAFileToTheChatAndTheWindowWhileItsPromptRuns) {
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));
    const QString report = project + "/report (v2) #1.txt";
    writeBytes(report, "quarterly numbers");
    ASSERT_TRUE(QFile::link(report, project + "/shortcut.txt"));
    // Two paths, one per line: the report is to be accepted and the link to it refused, which
    // yields one exit status of each kind.
    env.setVariable("DELIVER_FILES", (report + "\n" + project + "/shortcut.txt").toUtf8());

    settings = std::make_unique<InMemorySettingsStore>(
        configured({{"telegram.chatID", QString::number(configuredChat)},
                    {"telegram.allowedUserID", QString::number(owner)},
                    {"telegram.lastUpdateID", 1}}));
    runtime = makeRuntime(*settings);
    const auto added = runtime->projectStore().addProject(project, QStringLiteral("demo"));
    ASSERT_TRUE(added);
    runtime->projectStore().selectProject(added->id, "test");
    runtime->selections().selectCustomProvider(
        CustomProviderStore::builtInProviderID(AgentProvider::antigravity), true);
    QList<BridgeSurfaceEvent> events;
    // Connected before the bridge starts, so that no event of the run is missed.
    QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                     [&](const BridgeSurfaceEvent& event) { events.append(event); });
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "send me the report", owner));
    // The failing call is the second one, so its status in the reply means that both calls are
    // over. The runner must be idle too, because the checks at the end look at what is left after
    // the run.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lastSent().contains("exit=1") && !runtime->promptRunner().isExecuting(); }, 60'000))
        << lastSent().toStdString();

    // The agent's own account of both calls: the CLI's words and status.
    const QString reply = lastSent();
    const QString context = QRegularExpression("context=(\\S+)").match(reply).captured(1);
    // With an empty name the check at the end would look at the delivery root itself, which stays.
    ASSERT_FALSE(context.isEmpty()) << reply.toStdString();
    EXPECT_TRUE(reply.contains("mode=700\n")) << reply.toStdString();
    EXPECT_TRUE(reply.contains(delivered + "\nexit=0\n")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith("File delivery failed: Delivery refuses a symbolic link; deliver the file it "
                               "points to.\nexit=1"))
        << reply.toStdString();

    // Telegram got the one accepted file as a document, under its own name.
    const auto uploads = server.requests("sendDocument");
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(uploads.first().part("chat_id")->body, QByteArray::number(configuredChat));
    EXPECT_EQ(uploads.first().part("document")->fileName, "report (v2) #1.txt");
    EXPECT_EQ(uploads.first().part("document")->body, "quarterly numbers");

    // The window showed it from the media folder, as sent by the agent that ran.
    QList<BridgeSurfaceAttachment> shown;
    // Attachments are gathered over all the agent's messages, because the file and the closing
    // text may arrive as separate events.
    for (const auto& event : events)
        if (event.kind == BridgeSurfaceEvent::Kind::assistantMessage) {
            shown += event.message.attachments;
            EXPECT_EQ(event.message.agentName, QStringLiteral("Antigravity"));
        }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().fileName, "report (v2) #1.txt");
    EXPECT_TRUE(shown.first().fileURL.toLocalFile().startsWith(*appDataDirectory() +
                                                               "/bridge-media/pending/outgoing-"));
    EXPECT_EQ(contentOf(shown.first().fileURL.toLocalFile()), "quarterly numbers");

    // The context lived only as long as the prompt; the delivered file is untouched.
    const QString root = *appDataDirectory() + "/file-delivery";
    EXPECT_EQ(unixMode(root), 0700);
    EXPECT_FALSE(QFileInfo::exists(root + "/" + context));
    EXPECT_EQ(contentOf(report), "quarterly numbers");
}

} // namespace
} // namespace corvane::test

namespace corvane::test {

// Not a test of its own: the body of a child process that the test below starts and kills in the
// middle of a run. It opens a delivery session, says where, and waits to be killed.
TEST(FileDeliveryChildWriter, HoldASession) {
    // An ordinary run of the whole suite comes through here as well and skips; the parent test
    // sets the variable for its child.
    if (qEnvironmentVariable("CORVANE_DELIVERY_CHILD").isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    const auto session = FileDeliverySession::start(*appDataDirectory());
    ASSERT_TRUE(session);
    std::printf("folder: %s\n", qPrintable(session->directory()));
    // Output to a pipe is buffered in full, so without the flush the parent would wait for a line
    // that is still held here.
    std::fflush(stdout);
    // The wait has an end, so a child whose parent failed to kill it does not stay for good.
    QTest::qWait(60000);
}

namespace {

TEST_F(FileDeliveryServingTest, AStartRemovesTheDeliveryFoldersOfProgramsThatAreGone) {
    const QString root = FileDeliverySession::deliveryRoot(*appDataDirectory());
    QStringList killed;
    for (int run = 0; run < 2; ++run) {
        QProcess child;
        // The child gets this process's environment as it stands, so it opens its session under
        // the same application data directory; the added variable turns the skipped test into the
        // session holder.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("CORVANE_DELIVERY_CHILD", "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=FileDeliveryChildWriter.*"});
        QString folder;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The test framework prints lines of its own first, and these are passed over.
                // From the matching line the 8 characters of the prefix are cut, and trimming
                // removes the line end.
                while (folder.isEmpty() && child.canReadLine())
                    if (const QString line = QString::fromLocal8Bit(child.readLine());
                        line.startsWith("folder: "))
                        folder = line.mid(8).trimmed();
                return !folder.isEmpty();
            },
            otherProcessWait));
        killed << folder;
        // A kill leaves the child no chance to run destructors, so its session folder stays
        // behind, as after a crash.
        child.kill();
        ASSERT_TRUE(child.waitForFinished(otherProcessWait));
    }
    // A folder from before the folders had locks, and a lock whose folder a killed program never made.
    const QString unlocked = FileDeliverySession::contextDirectory(*appDataDirectory(), QUuid::createUuid());
    ASSERT_TRUE(QDir().mkpath(unlocked));
    const QString strayLock =
        FileDeliverySession::contextDirectory(*appDataDirectory(), QUuid::createUuid()) + ".lock";
    writeBytes(strayLock, "");
    ASSERT_TRUE(QDir().mkpath(root + "/notes"));
    const auto running = FileDeliverySession::start(*appDataDirectory());
    ASSERT_TRUE(running);
    // The killed programs' folders must still be there at this point; otherwise their absence
    // below would not show that the new serving removed them.
    for (const QString& folder : killed)
        ASSERT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();

    // Constructing the serving is the step under test. The fixture's own serving was built before
    // these folders existed and so had nothing to remove.
    FileDeliveryServing next(outbox, log, [](const BridgeSurfaceEvent&) {});
    for (const QString& folder : killed + QStringList{unlocked, strayLock})
        EXPECT_FALSE(QFileInfo::exists(folder) || QFileInfo::exists(folder + ".lock"))
            << folder.toStdString();
    EXPECT_TRUE(QFileInfo(running->directory()).isDir()) << "a running program's folder stays";
    EXPECT_TRUE(QFileInfo(root + "/notes").isDir()) << "only contexts are removed";
    running->end();
    // Ending the live session removes its folder and leaves no lock beside it, since the listing
    // would show either.
    EXPECT_EQ(entries(root), QStringList{"notes"});
}

} // namespace
} // namespace corvane::test
