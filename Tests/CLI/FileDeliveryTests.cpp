/*
 * Exercises file delivery from both ends: the client, called directly or through the program, and
 * the session, which stands for one running prompt. The client checks its input, puts a request
 * into the session's folder and polls for a receipt; the bridge side takes requests from that
 * folder and writes the receipts. Both sides meet only in the file system, so the tests play the
 * missing side with a thread, a callback or planted files, and then check that the folder is empty
 * again. Several cases need a second user and therefore differ, or are left out, when the tests do
 * not run as root.
 */
#include "CLITestSupport.h"
#include "FileDeliveryClient.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Runtime/Delivery/DeliveryFile.h"
#include "Support/AccountGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Vocabulary/FileDeliverySession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Compared with the whole of standard error, so the final line break is part of the expectation.
const QString deliveryUsageFailure =
    QStringLiteral("File delivery failed: Usage: corvane deliver <file-path> --context <delivery-context>\n");

class FileDeliveryTest : public IsolatedTest {
protected:
    // The file is closed, and its bytes flushed, when the local QFile goes out of scope on return.
    // Opening is checked with EXPECT because gtest's ASSERT macros can't be used in a function
    // that returns a value. Passing {} gives an empty file, which the size tests then stretch.
    QString writeFile(const QString& name, const QByteArray& bytes = "payload") {
        const QString path = env.root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString dataDirectory() { return *appDataDirectory(); }

    FileDeliverySession startSession() {
        auto session = FileDeliverySession::start(dataDirectory());
        EXPECT_TRUE(session.has_value());
        return *session;
    }

    // Hidden and System make dot files, pipes and dangling links count as leftovers too. A folder
    // that does not exist also gives an empty list, so an empty result alone does not prove that
    // the folder is there.
    static QStringList entries(const QString& directory) {
        return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                         QDir::NoDotAndDotDot);
    }
};

// Answers every request with `receipt`, remembering the paths it was asked to deliver.
struct Responder {
    // Held by reference, so the session must outlive the responder.
    const FileDeliverySession& session;
    FileDeliverySession::Receipt receipt;
    QStringList deliveredPaths;

    // Does one round without waiting, so it has to be called repeatedly while the program runs;
    // runCLI is given it as a callback for that. The receipt goes out under the name of its
    // request, which is how the waiting client finds its own answer. A failed ASSERT leaves only
    // this function, not the test that called it.
    void poll() {
        for (const auto& pending : session.takeRequests()) {
            ASSERT_TRUE(pending.request.has_value());
            deliveredPaths << pending.request->path;
            ASSERT_TRUE(session.writeReceipt(pending.name, receipt).has_value());
        }
    }
};

TEST_F(FileDeliveryTest, ContextFoldersArePrivateAndGoneWhenThePromptEnds) {
    const FileDeliverySession session = startSession();
    EXPECT_EQ(unixMode(FileDeliverySession::deliveryRoot(dataDirectory())), 0700);
    EXPECT_EQ(unixMode(session.directory()), 0700);
    // The folder is named after the id in upper case without braces. A client that is handed the
    // context in another form has to arrive at this same spelling.
    EXPECT_EQ(QFileInfo(session.directory()).fileName(),
              session.id().toString(QUuid::WithoutBraces).toUpper());
    session.end();
    EXPECT_FALSE(QFileInfo::exists(session.directory()));

    // Missing parent folders are made too, private like the rest.
    const QString fresh = env.root() + "/fresh/data";
    // Neither "fresh" nor "data" exists yet, so start has to create both levels above its own
    // folders.
    const auto started = FileDeliverySession::start(fresh);
    ASSERT_TRUE(started.has_value()) << started.error().description().toStdString();
    EXPECT_EQ(unixMode(fresh), 0700);
    EXPECT_TRUE(QFileInfo(started->directory()).isDir());
}

TEST_F(FileDeliveryTest, ChecksInputsInOrderBeforeWritingAnything) {
    const QString file = writeFile("report.txt");
    const QString folder = env.root();
    // A well-formed id for which no session was ever started, so no folder exists for it. The
    // client can't tell this from a prompt that has ended and gives the same message.
    const QString ended = QUuid::createUuid().toString(QUuid::WithoutBraces);
    struct Case {
        const char* name;
        QString path;
        QString context;
        std::optional<QString> dataDirectory;
        QString error;
    };
    // Several cases break two rules at once to pin the order of the checks. The first has a bad
    // context and a folder as its file and hears about the context, so the context's form is
    // checked first. The "folder" case has a good form but no session and hears about the file, so
    // the file comes before the search for the session. The braced UUID gets as far as that
    // search, which shows that balanced braces are accepted while a lone brace or a line end is
    // not.
    const std::vector<Case> cases = {
        {"not a UUID, bad file too", folder, "not-a-uuid", dataDirectory(), "Invalid delivery context."},
        {"braced UUID", file, "{" + ended.toUpper() + "}", dataDirectory(),
         "Delivery context is no longer active. Use the current prompt's context."},
        {"unbalanced brace", file, "{" + ended, dataDirectory(), "Invalid delivery context."},
        {"UUID and a line end", file, ended + "\n", dataDirectory(), "Invalid delivery context."},
        {"no data directory", file, ended, std::nullopt, "Invalid delivery context."},
        {"folder", folder, ended, dataDirectory(), "Delivery requires a readable regular file."},
        {"missing file", env.root() + "/missing.txt", ended, dataDirectory(),
         env.root() + "/missing.txt: No such file or directory"},
        {"ended prompt", file, ended, dataDirectory(),
         "Delivery context is no longer active. Use the current prompt's context."},
    };
    for (const Case& c : cases) {
        const auto result = deliverFileFromCLI(c.path, c.context, c.dataDirectory);
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().description(), c.error) << c.name;
    }
    // A refused call must leave no trace, not even the root folder for deliveries.
    EXPECT_FALSE(QFileInfo::exists(FileDeliverySession::deliveryRoot(dataDirectory())));
}

TEST_F(FileDeliveryTest, SizeLimitIsFortyFiveMebibytesInclusive) {
    const QString path = writeFile("big.bin", {});
    // Resizing reaches the limit without the test having to produce the content. Exactly the limit
    // passes, and one byte more is refused.
    ASSERT_TRUE(QFile::resize(path, FileDeliverySession::maximumFileSize));
    EXPECT_TRUE(fileDeliveryValidate(path).has_value());
    ASSERT_TRUE(QFile::resize(path, FileDeliverySession::maximumFileSize + 1));
    const auto result = fileDeliveryValidate(path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description(), "Delivery files must be at most 45 MiB.");
}

TEST_F(FileDeliveryTest, TheClientRefusesWhatTheBridgeWouldRefuse) {
    const QString file = writeFile("report.txt");
    const QString link = env.root() + "/link.txt";
    ASSERT_TRUE(QFile::link(file, link));
    // Someone else's file: as root one handed to "nobody", otherwise one of root's.
    QString foreign = QStringLiteral("/etc/passwd");
    // Root owns /etc/passwd, so for root that file would not be someone else's.
    if (::geteuid() == 0) {
        foreign = writeFile("foreign.txt");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    }
    // Nothing here creates relative.txt, yet the expected answer is about the form of the path and
    // not about a missing file, so the form is judged first.
    const struct {
        QString path;
        QString refusal;
    } cases[] = {
        {link, "Delivery refuses a symbolic link; deliver the file it points to."},
        {foreign, "Delivery requires a file that you own."},
        {"relative.txt", "Delivery requires an absolute file path."},
    };
    for (const auto& test : cases) {
        const auto checked = fileDeliveryValidate(test.path);
        ASSERT_FALSE(checked.has_value()) << test.path.toStdString();
        EXPECT_EQ(checked.error().description(), test.refusal);
        // The bridge says the same of the same file, so the agent hears it before it waits.
        EXPECT_EQ(DeliveryFile::open(test.path).error().description(), test.refusal);
    }
    EXPECT_TRUE(fileDeliveryValidate(file).has_value());
}

} // namespace

// Not a test of its own: the body of a child process that the test below starts as another user.
TEST(FileDeliveryChildWriter, Validate) {
    // The variable is set only for the child process, so an ordinary run of the whole suite skips
    // this test.
    const QString path = qEnvironmentVariable("CORVANE_DELIVERY_CHILD_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    const auto valid = fileDeliveryValidate(path);
    // The user is looked at first: if the switch away from root had not happened, the file would
    // be readable and "accepted" would point to the wrong cause.
    const QString verdict = ::geteuid() == 0 ? QStringLiteral("still root")
                            : valid          ? QStringLiteral("accepted")
                                             : valid.error().description();
    // The prefix lets the parent find this line among gtest's own output.
    std::printf("verdict: %s\n", verdict.toUtf8().constData());
}

namespace {

TEST_F(FileDeliveryTest, UnreadableFileIsRefused) {
    // Root reads every file, so the file is judged by an unprivileged user: when this runs as root, by a
    // child process of this test that runs as "nobody", which owns the file but may only write it.
    const passwd* nobody = ::getpwnam("nobody");
    // Required even without root, although the two ids are used only when running as root.
    ASSERT_NE(nobody, nullptr);
    // getpwnam returns storage that a later call may overwrite, so the ids are copied out at once.
    // The child's modifier also captures these plain values.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const bool asRoot = ::geteuid() == 0;
    QTemporaryDir folder(QStringLiteral("/tmp/corvane-unreadable-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    // QTemporaryDir creates its folder for the owner alone, so it has to be opened before "nobody"
    // can pass through it to the file and the program copy.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString path = folder.path() + "/secret.txt";
    QFile secret(path);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("payload");
    secret.close();
    // Mode 0200 lets the owner write but not read. The judging user owns the file in both setups,
    // so missing read permission is the only ground left for a refusal.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0200), 0);
    if (asRoot) {
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
    }

    // The build folder may lie where "nobody" cannot reach (a clone under a private folder), so the child
    // runs from a copy of this program in the open folder: a hard link where the file system allows one.
    QString judge = QCoreApplication::applicationFilePath();
    if (asRoot) {
        const QString copy = folder.path() + "/judge";
        // A hard link can't cross file systems, and /tmp is often a separate one, so a failed link
        // falls back to a full copy.
        if (::link(QFile::encodeName(judge).constData(), QFile::encodeName(copy).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(judge, copy));
        }
        // "nobody" does not own the copy and needs the read and execute bits for others to start
        // it.
        ASSERT_EQ(::chmod(QFile::encodeName(copy).constData(), 0755), 0);
        judge = copy;
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_DELIVERY_CHILD_FILE", path);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(folder.path());
    if (asRoot)
        child.setChildProcessModifier([uid, gid] {
            // The order matters: setgroups and setgid need root's rights, which setuid gives up
            // for good. Clearing the groups keeps root's group memberships from helping the child
            // to read. This runs between fork and exec, so a failure leaves through _exit, which
            // skips the exit handlers inherited from the parent, and status 3 then fails the exit
            // code check below.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(3);
        });
    // The filter limits the child to the one test that prints a verdict; without it, the child
    // would run this test again and start children of its own.
    child.start(judge, {"--gtest_filter=FileDeliveryChildWriter.Validate"});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    // The dot stops at the line end, so the capture holds the message alone. If the child had
    // skipped its test, it would exit with 0 but print no verdict, which is why the match is
    // asserted separately.
    const auto verdict = QRegularExpression("verdict: (.*)").match(output);
    ASSERT_TRUE(verdict.hasMatch()) << output.toStdString();
    EXPECT_EQ(verdict.captured(1), "Delivery requires a readable regular file.");
}

TEST_F(FileDeliveryTest, ReceiptOutcomesAndNoFilesLeftBehind) {
    const QString file = writeFile("report.txt");
    struct Case {
        const char* name;
        QByteArray receipt;
        std::optional<QString> error; // nothing: delivered
    };
    // A null error counts as no error, but an empty string is a failure without a reason: the
    // presence of the value decides, not its length. The undecodable case lists only the start of
    // the message, since the decoder's own words follow it.
    const std::vector<Case> cases = {
        {"success", "{}", std::nullopt},
        {"null error", R"({"error":null})", std::nullopt},
        {"failure", R"({"error":"File attached in app, but Telegram delivery failed: offline"})",
         "File attached in app, but Telegram delivery failed: offline"},
        {"empty reason", R"({"error":""})", QString()},
        {"undecodable", "{not json", "The delivery receipt could not be decoded: "},
    };
    for (const Case& c : cases) {
        const FileDeliverySession session = startSession();
        // The client call below blocks until it has an answer, so the bridge needs its own thread.
        // Only the flag is read while both threads run; requestedPath is a plain string and may be
        // read only after the join.
        std::atomic<bool> done = false;
        QString requestedPath;
        std::thread bridge([&] {
            while (!done) {
                for (const auto& pending : session.takeRequests()) {
                    requestedPath = pending.request ? pending.request->path : QString();
                    // Writes the raw bytes itself instead of calling writeReceipt, which takes a
                    // Receipt and so leaves no way to send broken JSON. The atomic write keeps the
                    // polling client from reading half a receipt.
                    writeFileAtomically(session.directory() + "/" + pending.name + ".receipt", c.receipt);
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        // The pair holds the time limit and the pause between polls: at most five seconds, looking
        // every 10 ms.
        const auto result = deliverFileFromCLI(file, session.id().toString(QUuid::WithoutBraces),
                                               dataDirectory(), {5s, 10ms});
        // Must come before the join, because the bridge loop ends only on this flag.
        done = true;
        bridge.join();
        EXPECT_EQ(requestedPath, file) << c.name;
        if (c.error) {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_TRUE(result.error().description().startsWith(*c.error)) << c.name;
            // Every string starts with an empty one, so the check above proves nothing for an
            // empty reason and equality is needed as well.
            if (c.error->isEmpty()) {
                EXPECT_EQ(result.error().description(), QString()) << c.name;
            }
        } else {
            EXPECT_TRUE(result.has_value()) << c.name;
        }
        // Request and receipt must both be gone after each outcome, even when the receipt could
        // not be decoded, while the user's source file stays.
        EXPECT_EQ(entries(session.directory()), QStringList()) << c.name;
        EXPECT_TRUE(QFileInfo::exists(file)) << c.name;
        session.end();
    }
}

TEST_F(FileDeliveryTest, TimesOutAndEndsWithThePromptRemovingItsRequest) {
    const QString file = writeFile("report.txt");
    const FileDeliverySession session = startSession();
    const QString context = session.id().toString(QUuid::WithoutBraces);

    // No bridge runs here, so the request goes unanswered and the 300 ms run out.
    auto result = deliverFileFromCLI(file, context, dataDirectory(), {300ms, 20ms});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description(),
              "Delivery confirmation timed out; check the conversation before retrying.");
    EXPECT_EQ(entries(session.directory()), QStringList());

    // The prompt ends only once the request is in its folder (writing it syncs to disk, which can take a
    // while on a busy machine); the client then notices within about one poll, well before its own
    // ten-second limit. Half that limit tells the two apart on any machine's load.
    std::chrono::steady_clock::time_point ended;
    std::thread promptEnds([&] {
        // Bounds the wait, so that a request that never appears ends in a failed check instead of
        // a hang at the join.
        QDeadlineTimer deadline(10'000);
        // The pattern needs the name to end in .request, so a temporary name such as
        // OWN.request.Ab12Cd does not count as a finished request.
        while (entries(session.directory()).filter(QRegularExpression("\\.request$")).isEmpty() &&
               !deadline.hasExpired())
            std::this_thread::sleep_for(5ms);
        // Taken before the folder is removed, so the measured span includes the removal and can
        // only come out longer, never too short. The main thread reads it after the join.
        ended = std::chrono::steady_clock::now();
        session.end();
    });
    result = deliverFileFromCLI(file, context, dataDirectory(), {10s, 100ms});
    // Taken before the join, so that waiting for the thread is not counted as the client's delay.
    const auto noticed = std::chrono::steady_clock::now();
    promptEnds.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().description(), "The prompt ended before delivery was confirmed.");
    EXPECT_LT(noticed - ended, 5s);
}

TEST_F(FileDeliveryTest, BridgeReadsNoRequestItCannotTrustButAnswersEach) {
    const FileDeliverySession session = startSession();
    const QString elsewhere = writeFile("planted.json", R"({"path":"/etc/passwd"})");
    // The link leads to a valid request, so following it would yield the path /etc/passwd instead
    // of a refusal.
    ASSERT_TRUE(QFile::link(elsewhere, session.directory() + "/LINK.request"));
    QStringList refused{"LINK"};
    // Only root can give a file away, so without root this case is left out and the expected list
    // stays shorter.
    if (::geteuid() == 0) {
        const QString foreign = session.directory() + "/FOREIGN.request";
        QFile::copy(elsewhere, foreign);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        refused << "FOREIGN";
    }
    // The inner folder keeps FOLDER.request from being empty, so a plain directory removal fails
    // and the entry stays in place after it has been refused.
    ASSERT_TRUE(QDir().mkpath(session.directory() + "/FOLDER.request/inside"));
    refused << "FOLDER";
    // Looks like the temporary file of an atomic write that has not finished. It must be neither
    // taken nor answered, which the total count below confirms.
    QFile partial(session.directory() + "/OWN.request.Ab12Cd");
    partial.open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        writeFileAtomically(session.directory() + "/OWN.request", R"({"path":"/tmp/x"})").has_value());

    const auto taken = session.takeRequests();
    QStringList refusedNames;
    for (const auto& pending : taken) {
        // The one good request gets no receipt here. The final check still finds nothing to take,
        // so taking a request is enough to remove it.
        if (pending.name == "OWN") {
            EXPECT_EQ(pending.request->path, "/tmp/x");
            continue;
        }
        refusedNames << pending.name;
        ASSERT_FALSE(pending.request.has_value()) << pending.name.toStdString();
        EXPECT_EQ(pending.request.error().description(),
                  "The delivery request was refused: it must be a regular file written by the bridge's own "
                  "user.");
        // The refusal travels back as an ordinary receipt, so a waiting client would hear the
        // reason instead of running into its time limit.
        ASSERT_TRUE(session.writeReceipt(pending.name, {pending.request.error().description()}));
    }
    // Both lists are sorted because the order in which requests are taken is not part of what is
    // tested.
    refusedNames.sort();
    refused.sort();
    EXPECT_EQ(refusedNames, refused);
    // One more for OWN, which refusedNames leaves out: as root three refusals and OWN make 4,
    // otherwise two and OWN make 3.
    EXPECT_EQ(taken.size(), size_t(refused.size() + 1));
    // Nothing planted was read through the link, and the link is gone, not what it led to.
    EXPECT_FALSE(QFileInfo::exists(session.directory() + "/LINK.request"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    // A folder that cannot be removed is not answered again while its receipt waits.
    EXPECT_TRUE(session.takeRequests().empty());
}

// A folder another user controls: open to everyone and, where the test may hand it over, not ours.
QString makeForeignFolder(const QString& path) {
    EXPECT_TRUE(QDir().mkpath(path));
    // Set explicitly because the umask would take bits away from the mode at creation. Without
    // root the folder stays the test user's own and is merely open to everyone.
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    if (::geteuid() == 0) {
        EXPECT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    }
    return path;
}

TEST_F(FileDeliveryTest, ClientRefusesDeliveryFoldersOthersControl) {
    const QString file = writeFile("report.txt");
    const QUuid context = QUuid::createUuid();
    // The session's own spelling of the id, used both as the folder name and as the context, so
    // the client looks exactly where the layouts build.
    const QString name = FileDeliverySession::canonicalText(context);
    const QString foreign = makeForeignFolder(env.root() + "/foreign");
    // The mode applies only to the last folder of the path; parents that mkpath creates on the way
    // get the default mode.
    const auto mkdir = [](const QString& path, int mode) {
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    };
    struct Case {
        const char* name;
        // Lays out <data>/file-delivery/<context> in its own way; returns the folder the client must refuse.
        std::function<QString(const QString& data)> layout;
        const char* reason;
        bool needsRoot = false;
    };
    // Each layout aims at one fault at one level, so the folder named in the message shows which
    // level was caught: the context folder, the delivery root or the data folder.
    const std::vector<Case> cases = {
        {"context folder links to another user's open folder",
         [&](const QString& data) {
             mkdir(data + "/file-delivery", 0700);
             QFile::link(foreign, data + "/file-delivery/" + name);
             return data + "/file-delivery/" + name;
         },
         "is not a plain folder"},
        {"context folder open to others",
         [&](const QString& data) {
             mkdir(data + "/file-delivery/" + name, 0777);
             return data + "/file-delivery/" + name;
         },
         "is writable by other users"},
        {"context folder of another user",
         [&](const QString& data) {
             // Private mode on purpose, so that ownership is the only ground for refusal.
             mkdir(data + "/file-delivery/" + name, 0700);
             ::chown(QFile::encodeName(data + "/file-delivery/" + name).constData(), 65534, 65534);
             return data + "/file-delivery/" + name;
         },
         "belongs to another user", true},
        {"delivery root is a link",
         [&](const QString& data) {
             mkdir(data, 0700);
             // The folder behind the link is private and complete, so the link itself is what has
             // to be refused.
             mkdir(env.root() + "/elsewhere/" + name, 0700);
             QFile::link(env.root() + "/elsewhere", data + "/file-delivery");
             return data + "/file-delivery";
         },
         "is not a plain folder"},
        {"data folder is a link",
         [&](const QString& data) {
             mkdir(env.root() + "/real-data/file-delivery/" + name, 0700);
             // Creates only the parent, because the link needs the name of the data folder to be
             // still free.
             QDir().mkpath(QFileInfo(data).absolutePath());
             QFile::link(env.root() + "/real-data", data);
             return data;
         },
         "is not a plain folder"},
    };
    int index = 0;
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // A new data folder for each case that runs, so one layout can't disturb the next:
        // case0/Corvane, then case1/Corvane.
        const QString data = env.root() + "/case" + QString::number(index++) + "/Corvane";
        const QString refused = c.layout(data);
        // If a folder were wrongly accepted, nobody would answer and the call would end with the
        // timeout message after two seconds, which fails the prefix check.
        const auto result = deliverFileFromCLI(file, name, data, {2s, 10ms});
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_TRUE(result.error().description().startsWith(
            QStringLiteral("File delivery refuses an unsafe folder: %1 %2").arg(refused, c.reason)))
            << c.name << ": " << result.error().description().toStdString();
    }
    EXPECT_EQ(entries(foreign), QStringList()); // no request ever reached the other user's folder
}

TEST_F(FileDeliveryTest, BridgeRefusesADataFolderOthersControl) {
    const QString foreign = makeForeignFolder(env.root() + "/foreign");
    struct Case {
        const char* name;
        QString data;
        QString reason;
    };
    ASSERT_TRUE(QFile::link(foreign, env.root() + "/linked"));
    // The mode lets the group write. Whether that matters depends on who is in the group, so this
    // folder becomes a case only once it belongs to a shared group.
    QDir().mkpath(env.root() + "/open");
    ::chmod(QFile::encodeName(env.root() + "/open").constData(), 0770);
    std::vector<Case> cases = {
        {"link to another user's open folder", env.root() + "/linked", "is not a plain folder"},
    };
    // A group another user is in: only root can give the folder to it.
    if (const auto group = sharedGroup(); ::geteuid() == 0 && group) {
        // uid_t(-1) leaves the owner as it is, so the group is the only thing wrong with this
        // folder.
        ASSERT_EQ(::chown(QFile::encodeName(env.root() + "/open").constData(), uid_t(-1), *group), 0);
        cases.push_back(
            {"own folder open to a shared group", env.root() + "/open", "is writable by other users"});
    }
    // Without root the "foreign" folder still belongs to the test user, so this reason could not
    // apply.
    if (::geteuid() == 0)
        cases.push_back({"another user's folder", foreign, "belongs to another user"});
    for (const Case& c : cases) {
        const auto session = FileDeliverySession::start(c.data);
        ASSERT_FALSE(session.has_value()) << c.name;
        EXPECT_TRUE(session.error().description().startsWith(
            QStringLiteral("File delivery refuses an unsafe folder: %1 %2").arg(c.data, c.reason)))
            << c.name << ": " << session.error().description().toStdString();
    }
    // A refused start must not have created its subfolders first. Where "open" was not used as a
    // case, it is empty anyway.
    EXPECT_EQ(entries(foreign), QStringList());
    EXPECT_EQ(entries(env.root() + "/open"), QStringList());
}

TEST_F(FileDeliveryTest, ProgramDeliversWithLowerCaseContextAndRelativePath) {
    writeFile("report.txt");
    const FileDeliverySession session = startSession();
    // The empty receipt carries no error, which the program reports as delivered.
    Responder bridge{session, {}, {}};
    const QString context = session.id().toString(QUuid::WithoutBraces).toLower();

    // The program runs in the test's root folder, so "report.txt" resolves there. The request must
    // carry the full path, since the bridge knows nothing of the caller's working directory.
    const CLIRun run =
        runCLI({"deliver", "report.txt", "--context", context}, env.root(), nullptr, [&] { bridge.poll(); });
    EXPECT_EQ(run.out, "File delivered.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(bridge.deliveredPaths, QStringList{env.root() + "/report.txt"});
    EXPECT_EQ(entries(session.directory()), QStringList());

    // The second run uses the same context, which stays valid for further deliveries until the
    // session ends.
    bridge.receipt.error = QStringLiteral("Telegram is not connected.");
    const CLIRun failed =
        runCLI({"deliver", "report.txt", "--context", context}, env.root(), nullptr, [&] { bridge.poll(); });
    EXPECT_EQ(failed.err, "File delivery failed: Telegram is not connected.\n");
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(entries(session.directory()), QStringList());
}

TEST_F(FileDeliveryTest, InterruptedProgramRemovesItsRequest) {
    const QString file = writeFile("report.txt");
    const FileDeliverySession session = startSession();
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(builtProgramPath(QStringLiteral("CorvaneCLI")),
                  {"deliver", file, "--context", session.id().toString(QUuid::WithoutBraces)});
    (void)QTest::qWaitFor([&] { return !entries(session.directory()).isEmpty(); }, 10'000);
    // The result of the wait is dropped because this check reports a timeout as well. No bridge
    // answers, so the single entry is the client's own and the program is still waiting when it
    // gets the signal.
    ASSERT_EQ(entries(session.directory()).size(), 1);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(otherProcessWait));
    // terminate sends SIGTERM on Unix. A normal exit shows that the program handled it and cleaned
    // up, instead of being killed by it.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(process.readAllStandardError(),
              "File delivery failed: Delivery was cancelled before it was confirmed.\n");
    EXPECT_EQ(entries(session.directory()), QStringList());
}

TEST_F(FileDeliveryTest, ProgramReportsBadCallsOnStandardError) {
    const QString file = writeFile("report.txt");
    const QString context = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString big = writeFile("big.bin", {});
    QFile::resize(big, FileDeliverySession::maximumFileSize + 1);
    struct Case {
        QStringList arguments;
        QString err;
    };
    // The first three show that the argument order is fixed: a missing value, an extra word or the
    // option in front of the file all give the usage line. The others go through the client's
    // checks, and only the last, with nothing else wrong, gets as far as the missing session.
    const std::vector<Case> cases = {
        {{"deliver", file, "--context"}, deliveryUsageFailure},
        {{"deliver", file, "--context", context, "extra"}, deliveryUsageFailure},
        {{"deliver", "--context", context, file}, deliveryUsageFailure},
        {{"deliver", file, "--context", "bad"}, "File delivery failed: Invalid delivery context.\n"},
        {{"deliver", env.root() + "/gone.txt", "--context", context},
         "File delivery failed: " + env.root() + "/gone.txt: No such file or directory\n"},
        {{"deliver", big, "--context", context},
         "File delivery failed: Delivery files must be at most 45 MiB.\n"},
        {{"deliver", file, "--context", context},
         "File delivery failed: Delivery context is no longer active. Use the current prompt's context.\n"},
    };
    for (const Case& c : cases) {
        const CLIRun run = runCLI(c.arguments);
        EXPECT_EQ(run.err, c.err) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
    }
}

} // namespace
