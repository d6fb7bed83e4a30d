#include "Support/Afterlife.h"
#include "Support/AwaitTask.h"
#include "Support/SignalDispositions.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Update/ArchiveVerification.h"
#include "Update/InstallJournal.h"
#include "Update/InstallerScript.h"
#include "UpdateFixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace corvane::test {
namespace {

const QByteArray manifestPath = "/downloads/update.json";

// A process id that no longer runs: a finished child's.
qint64 goneProcessID() {
    QProcess done;
    done.start(QStringLiteral("true"));
    done.waitForFinished();
    return done.processId() ? done.processId() : 999999;
}

class UpdateInstallTest : public IsolatedTest {
protected:
    void SetUp() override {
        installFakeLayout(prefix(), "old", marker());
        const QString tree = path("new");
        writeFile(tree + QStringLiteral("/bin/Corvane"), fakeProgram("new", marker()), executable);
        writeFile(tree + QStringLiteral("/share/applications/corvane.desktop"),
                  "[Desktop Entry]\nName=Corvane 2\n");
        writeFile(tree + QStringLiteral("/lib/corvane/helper"), "helper", executable);
        writeFile(tree + QStringLiteral("/share/corvane/release.json"), releaseStamp("2609111329", "1.3.0"));
        archive = archiveOf(tree, path("release.tar.gz"));
        ASSERT_FALSE(archive.isEmpty());
        server.serve("/downloads/Corvane.tar.gz", {200, archive});
    }

    static QByteArray releaseStamp(const QByteArray& build, const QByteArray& version) {
        return R"({"build": ")" + build + R"(", "version": ")" + version + "\"}\n";
    }

    QString path(const QString& name) const { return env.root() + QLatin1Char('/') + name; }
    QString prefix() const { return path(QStringLiteral("prefix")); }
    QString marker() const { return path(QStringLiteral("started")); }

    void serveManifest(const QString& sha256, const std::optional<QByteArray>& signature) {
        QJsonObject members{{"version", "1.3.0"},
                            {"build", "2609111329"},
                            {"size", QString::number(archive.size())},
                            {"sha256", sha256},
                            {"url", "Corvane.tar.gz"}};
        if (signature)
            members.insert("signature", QString::fromLatin1(signature->toBase64()));
        server.serve(manifestPath, {200, manifestJson(members)});
    }

    void serveSignedManifest() {
        serveManifest(*sha256HexOfFile(path(QStringLiteral("release.tar.gz"))), key.sign(archive));
    }

    // Serves `bytes` as the archive, signed by the release key, with a manifest that names it.
    void serveSignedArchive(const QByteArray& bytes) {
        archive = bytes;
        writeFile(path("release.tar.gz"), archive);
        server.serve("/downloads/Corvane.tar.gz", {200, archive});
        serveSignedManifest();
    }

    std::unique_ptr<CorvaneUpdateController> controller(const QString& executablePath = {}) {
        return std::make_unique<CorvaneUpdateController>(controllerOptions(executablePath));
    }

    CorvaneUpdateController::Options controllerOptions(const QString& executablePath = {}) {
        CorvaneUpdateController::Options options;
        options.manifestURL = server.url(manifestPath);
        options.allowsLoopbackHttp = true;
        options.publicKeyPem = key.publicPem();
        options.currentBuild = QString::fromLatin1(runningBuild);
        options.currentVersion = QStringLiteral("1.3.0");
        options.executablePath =
            executablePath.isEmpty() ? prefix() + QStringLiteral("/bin/Corvane") : executablePath;
        options.processID = goneProcessID();
        options.workRoot = path(QStringLiteral("work"));
        options.terminate = [this] { ++terminations; };
        return options;
    }

    // Checks, installs, and gives the failure text (none when the hand-over happened).
    std::optional<QString> checkAndInstall(CorvaneUpdateController& updater) {
        awaitVoidTask(updater.checkForUpdates());
        EXPECT_TRUE(updater.status().is<CorvaneUpdateStatus::Available>());
        awaitVoidTask(updater.installAvailableUpdate(), std::chrono::seconds(30));
        if (const auto* failed = updater.status().as<CorvaneUpdateStatus::Failed>())
            return failed->message;
        EXPECT_TRUE(updater.status().is<CorvaneUpdateStatus::Installing>());
        return std::nullopt;
    }

    void expectOldProgramInPlace() {
        EXPECT_EQ(readFile(prefix() + QStringLiteral("/bin/Corvane")), fakeProgram("old", marker()));
        EXPECT_FALSE(QFileInfo::exists(prefix() + QStringLiteral("/lib/corvane/helper")));
    }

    // The old layout whole, folders the update would add included, or the new one whole.
    bool holdsOldLayout() const {
        return readFile(prefix() + QStringLiteral("/bin/Corvane")) == fakeProgram("old", marker()) &&
               readFile(prefix() + QStringLiteral("/share/applications/corvane.desktop")) ==
                   "[Desktop Entry]\nName=Corvane\n" &&
               !QFileInfo::exists(prefix() + QStringLiteral("/lib")) &&
               !QFileInfo::exists(prefix() + QStringLiteral("/share/corvane"));
    }
    bool holdsNewLayout() const {
        return readFile(prefix() + QStringLiteral("/bin/Corvane")) == fakeProgram("new", marker()) &&
               readFile(prefix() + QStringLiteral("/share/applications/corvane.desktop")) ==
                   "[Desktop Entry]\nName=Corvane 2\n" &&
               readFile(prefix() + QStringLiteral("/lib/corvane/helper")) == "helper" &&
               QFileInfo::exists(prefix() + QStringLiteral("/share/corvane/release.json"));
    }
    QString journal() const { return InstallJournal::folderIn(prefix()); }

    FakeUpdateServer server;
    TestSigningKey key;
    QByteArray archive;
    int terminations = 0;
};

TEST_F(UpdateInstallTest, ASignedArchiveReplacesTheInstalledProgramAndStartsIt) {
    serveSignedManifest();
    auto updater = controller();
    awaitVoidTask(updater->checkForUpdates());
    QList<CorvaneUpdateStatus> seen;
    QObject::connect(updater.get(), &CorvaneUpdateController::statusChanged,
                     [&] { seen << updater->status(); });
    {
        // What the window ignores or blocks reaches neither the installer nor the program it starts.
        const ProgramSignalSettings settings;
        ASSERT_EQ(checkAndInstall(*updater), std::nullopt);
    }
    EXPECT_EQ(terminations, 1);
    // Checking again, then downloading (with the manifest's size as the total), preparing, installing.
    ASSERT_GE(seen.size(), 5);
    EXPECT_TRUE(seen[0].is<CorvaneUpdateStatus::Checking>());
    EXPECT_TRUE(seen[1].is<CorvaneUpdateStatus::Available>());
    const auto* downloading = seen[2].as<CorvaneUpdateStatus::Downloading>();
    ASSERT_TRUE(downloading);
    EXPECT_EQ(downloading->progress.totalBytes, archive.size());
    EXPECT_TRUE(seen[seen.size() - 2].is<CorvaneUpdateStatus::Preparing>());
    EXPECT_EQ(unixMode(updater->lastWorkFolder()), 0700);

    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, otherProcessWait))
        << readFile(marker()).toStdString();
    EXPECT_EQ(signalMasksIn(readFile(marker() + QStringLiteral(".signals"))), kDefaultSignals);
    EXPECT_EQ(readFile(prefix() + QStringLiteral("/bin/Corvane")), fakeProgram("new", marker()));
    EXPECT_EQ(readFile(prefix() + QStringLiteral("/lib/corvane/helper")), "helper");
    EXPECT_EQ(readFile(prefix() + QStringLiteral("/share/applications/corvane.desktop")),
              "[Desktop Entry]\nName=Corvane 2\n");
    // Nothing of the install is left behind once it succeeded.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFileInfo::exists(updater->lastWorkFolder()); }, otherProcessWait));
    EXPECT_FALSE(QFileInfo::exists(journal()));
}

// The installed entry starts this prefix's program by its whole path; a release's entry, which cannot know
// the prefix, names it by its bare name: the update keeps the installed Exec and Icon lines.
TEST_F(UpdateInstallTest, TheUpdatedDesktopEntryKeepsTheInstalledProgramsPath) {
    const QString tree = path("named");
    writeFile(tree + QStringLiteral("/bin/Corvane"), fakeProgram("new", marker()), executable);
    writeFile(tree + QStringLiteral("/share/applications/corvane.desktop"),
              "[Desktop Entry]\nName=Corvane 2\nExec=Corvane\nIcon=corvane\n");
    writeFile(tree + QStringLiteral("/share/corvane/release.json"), releaseStamp("2609111329", "1.3.0"));
    const QByteArray named = archiveOf(tree, path("named.tar.gz"));
    ASSERT_FALSE(named.isEmpty());
    const QByteArray lines = "Exec=" + QFile::encodeName(prefix()) +
                             "/bin/Corvane\nIcon=" + QFile::encodeName(prefix()) +
                             "/share/icons/hicolor/scalable/apps/corvane.svg\n";
    writeFile(prefix() + QStringLiteral("/share/applications/corvane.desktop"),
              "[Desktop Entry]\nName=Corvane\n" + lines);
    serveSignedArchive(named);
    auto updater = controller();
    awaitVoidTask(updater->checkForUpdates());
    ASSERT_EQ(checkAndInstall(*updater), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, otherProcessWait))
        << readFile(marker()).toStdString();
    EXPECT_EQ(readFile(prefix() + QStringLiteral("/share/applications/corvane.desktop")),
              "[Desktop Entry]\nName=Corvane 2\n" + lines);
}

TEST_F(UpdateInstallTest, AWrongDigestOrSignatureFailsAndRemovesTheWorkFolder) {
    TestSigningKey stranger;
    struct Case {
        const char* name;
        QString sha256;
        std::optional<QByteArray> signature;
        CorvaneUpdateError::Kind kind;
    };
    const QString digest = *sha256HexOfFile(path(QStringLiteral("release.tar.gz")));
    const QList<Case> cases{
        {"digest", QString(64, QLatin1Char('0')), key.sign(archive),
         CorvaneUpdateError::Kind::checksumMismatch},
        {"digest with a trailing blank", digest + QLatin1Char(' '), key.sign(archive),
         CorvaneUpdateError::Kind::checksumMismatch},
        {"stranger's signature", digest.toUpper(), stranger.sign(archive),
         CorvaneUpdateError::Kind::signatureInvalid},
        {"no signature", digest, std::nullopt, CorvaneUpdateError::Kind::signatureInvalid},
        {"signature of other bytes", digest, key.sign("other"), CorvaneUpdateError::Kind::signatureInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveManifest(c.sha256, c.signature);
        auto updater = controller();
        EXPECT_EQ(checkAndInstall(*updater), CorvaneUpdateError::of(c.kind).description());
        EXPECT_EQ(terminations, 0);
        ASSERT_FALSE(updater->lastWorkFolder().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(updater->lastWorkFolder()));
        // A retry downloads again into a new work folder.
        const QString first = updater->lastWorkFolder();
        awaitVoidTask(updater->retryUpdate(), std::chrono::seconds(30));
        EXPECT_NE(updater->lastWorkFolder(), first);
        EXPECT_FALSE(QFileInfo::exists(updater->lastWorkFolder()));
        EXPECT_TRUE(updater->status().is<CorvaneUpdateStatus::Failed>());
    }
    EXPECT_TRUE(QDir(path(QStringLiteral("work"))).isEmpty());
    expectOldProgramInPlace();
    EXPECT_EQ(readFile(marker()), "");
}

TEST_F(UpdateInstallTest, AnArchiveThatIsNotTheOfferedReleaseFailsAndSaysWhy) {
    using Kind = CorvaneUpdateError::Kind;
    const auto text = [](Kind kind, const QString& argument = {}, const QString& second = {}) {
        return CorvaneUpdateError::of(kind, argument, second).description();
    };
    // A signed archive of the new tree, its release file saying `stamp`.
    const auto releaseWith = [&](const QByteArray& stamp, const char* name) {
        const QString tree = path(QStringLiteral("new"));
        if (stamp.isEmpty())
            QFile::remove(tree + QStringLiteral("/share/corvane/release.json"));
        else
            writeFile(tree + QStringLiteral("/share/corvane/release.json"), stamp);
        return archiveOf(tree, path(QString::fromLatin1(name)));
    };
    // Zeros that compress to a few kilobytes and unpack to far more than the bound.
    const QByteArray bomb = gzipped(
        tarBytes({{"bin/Corvane", '0', "x"}, {"share/zeros", '0', QByteArray(40 * 1024 * 1024, '\0')}}),
        path("bomb.gz"));
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    const QList<Case> cases{
        {"no program", gzipped(tarBytes({{"bin/Other", '0', "x"}}), path("a.gz")),
         text(Kind::missingAppBundle)},
        {"escaping member", gzipped(tarBytes({{"../escape", '0', "x"}}), path("b.gz")),
         text(Kind::unsafeArchive, QStringLiteral("../escape"))},
        {"device", gzipped(tarBytes({{"bin/Corvane", '0', "x"}, {"dev/null2", '3'}}), path("c.gz")),
         QStringLiteral("The update archive holds a device file, which an update never contains: dev/null2")},
        {"FIFO", gzipped(tarBytes({{"fifo", '6'}}), path("d.gz")),
         text(Kind::archiveFifo, QStringLiteral("fifo"))},
        {"more than it may unpack to", bomb,
         text(Kind::archiveTooLarge,
              QLocale().formattedDataSize(16 * 1024 * 1024, 1, QLocale::DataSizeSIFormat))},
        {"no release file", releaseWith({}, "e.tar.gz"), text(Kind::releaseStampMissing)},
        // An older signed release offered under the newer build's name.
        {"older build", releaseWith(releaseStamp("2609111320", "1.3.0"), "f.tar.gz"),
         QStringLiteral("The update archive holds build 2609111320, not the offered build 2609111329.")},
        {"other version", releaseWith(releaseStamp("2609111329", "1.2.9"), "g.tar.gz"),
         text(Kind::versionMismatch, QStringLiteral("1.2.9"), QStringLiteral("1.3.0"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveSignedArchive(c.bytes);
        auto updater = controller();
        EXPECT_EQ(checkAndInstall(*updater), c.expected);
        EXPECT_FALSE(QFileInfo::exists(updater->lastWorkFolder()));
    }
    EXPECT_FALSE(QFileInfo::exists(path("escape")));
    EXPECT_EQ(terminations, 0);
    expectOldProgramInPlace();
}

TEST_F(UpdateInstallTest, ADownloadPastTheManifestsSizeStopsAndSaysSo) {
    const QString stopped =
        CorvaneUpdateError::of(CorvaneUpdateError::Kind::downloadTooLarge,
                               QLocale().formattedDataSize(1000, 1, QLocale::DataSizeSIFormat))
            .description();
    struct Case {
        const char* name;
        FakeUpdateServer::Answer answer;
    };
    const QList<Case> cases{
        {"a length past the size", {200, QByteArray(300 * 1024, 'x')}},
        {"no length, no end", {200, QByteArray(64 * 1024, 'x'), false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve("/downloads/Corvane.tar.gz", c.answer);
        server.serve(manifestPath, {200, manifestJson({{"version", "1.3.0"},
                                                       {"build", "2609111329"},
                                                       {"size", "1000"},
                                                       {"sha256", QString(64, QLatin1Char('a'))},
                                                       {"url", "Corvane.tar.gz"}})});
        const int endedBefore = server.endlessAnswersEnded("/downloads/Corvane.tar.gz");
        auto updater = controller();
        // What the download took, as it reports it: never a byte past the size.
        qint64 taken = 0;
        QObject::connect(updater.get(), &CorvaneUpdateController::statusChanged, [&] {
            if (const auto* downloading = updater->status().as<CorvaneUpdateStatus::Downloading>())
                taken = std::max(taken, downloading->progress.completedBytes);
        });
        EXPECT_EQ(checkAndInstall(*updater), stopped);
        EXPECT_LE(taken, 1000);
        EXPECT_FALSE(QFileInfo::exists(updater->lastWorkFolder()));
        // The endless answer stopped with the connection, not at the end of the disk.
        if (c.answer.endless) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return server.endlessAnswersEnded("/downloads/Corvane.tar.gz") > endedBefore; },
                otherProcessWait));
        }
    }
    EXPECT_TRUE(QDir(path(QStringLiteral("work"))).isEmpty());
}

TEST_F(UpdateInstallTest, AnArchiveThatCannotBeSavedFailsWithTheSystemsReason) {
    // A file size limit stands in for a full disk: the write that reaches it is cut short, the next
    // one fails with the system's error.
    const QByteArray big(1024 * 1024, 'x');
    server.serve("/downloads/Corvane.tar.gz", {200, big});
    archive = big;
    serveManifest(QString(64, QLatin1Char('a')), key.sign(big));
    auto updater = controller();
    awaitVoidTask(updater->checkForUpdates());
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    limited.rlim_cur = 100 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    awaitVoidTask(updater->installAvailableUpdate(), std::chrono::seconds(30));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    const auto* failed = updater->status().as<CorvaneUpdateStatus::Failed>();
    ASSERT_TRUE(failed);
    const QString saved = updater->lastWorkFolder() + QStringLiteral("/Corvane.tar.gz");
    EXPECT_EQ(failed->message, CorvaneUpdateError::of(CorvaneUpdateError::Kind::downloadNotWritten, saved,
                                                      QString::fromLocal8Bit(std::strerror(EFBIG)))
                                   .description());
    EXPECT_FALSE(QFileInfo::exists(updater->lastWorkFolder()));
}

TEST_F(UpdateInstallTest, AProgramRunFromItsBuildFolderRefusesBeforeDownloading) {
    serveSignedManifest();
    const QString buildProgram = path("build/bin/Corvane");
    writeFile(buildProgram, "#!/bin/sh\n", executable);
    auto updater = controller(buildProgram);
    const auto failure = checkAndInstall(*updater);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->contains(path("build/bin"))) << failure->toStdString();
    EXPECT_EQ(server.requestCount("/downloads/Corvane.tar.gz"), 0);
}

TEST_F(UpdateInstallTest, AnInstallRequestWhileOneRunsJoinsItAndAChecksLeavesItsStatus) {
    serveSignedManifest();
    auto updater = controller();
    awaitVoidTask(updater->checkForUpdates());
    auto first = updater->installAvailableUpdate();
    ASSERT_TRUE(updater->status().is<CorvaneUpdateStatus::Downloading>());
    // A check meanwhile records what the server says but leaves the install's status alone.
    awaitVoidTask(updater->checkForUpdates());
    EXPECT_TRUE(updater->status().isWorking() || updater->status().is<CorvaneUpdateStatus::Installing>());
    awaitVoidTask(updater->installAvailableUpdate(), std::chrono::seconds(30));
    EXPECT_TRUE(first.isReady());
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(server.requestCount("/downloads/Corvane.tar.gz"), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, otherProcessWait));
}

// The program may quit while the archive comes in, or while it is checked on a thread of its own: the
// install then stops there, touching nothing of the controller, and starts no installer; a request that
// joined it ends too.
TEST_F(UpdateInstallTest, AnInstallWhoseControllerGoesWhileDownloadingOrPreparingStartsNoInstaller) {
    for (const bool downloading : {true, false}) {
        SCOPED_TRACE(downloading ? "downloading" : "preparing");
        if (downloading) {
            // An archive that keeps coming, well within the size the manifest gives.
            server.serve("/downloads/Corvane.tar.gz", {200, QByteArray(1024, 'x'), false, true});
            server.serve(manifestPath, {200, manifestJson({{"version", "1.3.0"},
                                                           {"build", "2609111329"},
                                                           {"size", QString::number(256 * 1024 * 1024)},
                                                           {"sha256", QString(64, QLatin1Char('a'))},
                                                           {"url", "Corvane.tar.gz"}})});
        } else {
            serveSignedArchive(archive);
        }
        std::unique_ptr<CorvaneUpdateController> updater =
            std::make_unique<Watched<CorvaneUpdateController>>(controllerOptions());
        awaitVoidTask(updater->checkForUpdates());
        const QPointer<CorvaneUpdateController> watched(updater.get());
        // Posted before the download or the checking thread can answer, so the controller is gone when
        // the answer comes.
        QObject::connect(updater.get(), &CorvaneUpdateController::statusChanged, updater.get(), [&] {
            const auto* coming = updater ? updater->status().as<CorvaneUpdateStatus::Downloading>() : nullptr;
            if (updater && (downloading ? coming && coming->progress.completedBytes > 0
                                        : updater->status().is<CorvaneUpdateStatus::Preparing>()))
                updater.release()->deleteLater();
        });
        auto installing = updater->installAvailableUpdate();
        auto joined = updater->installAvailableUpdate();
        EXPECT_TRUE(awaitVoidTask(std::move(installing), std::chrono::seconds(30)));
        EXPECT_TRUE(watched.isNull());
        EXPECT_TRUE(joined.isReady());
    }
    EXPECT_EQ(terminations, 0);
    // An answer still on its way when the controller went would touch it, or start the installer, within
    // the quiet spell.
    holdStill([&] { return std::pair(touchesAfterDestruction(), terminations); },
              std::chrono::milliseconds(200));
    EXPECT_EQ(terminations, 0);
    expectOldProgramInPlace();
    EXPECT_FALSE(QFileInfo::exists(journal()));
    EXPECT_EQ(touchesAfterDestruction(), "");
}

TEST_F(UpdateInstallTest, InstallDoesNothingUnlessAnUpdateIsAvailable) {
    auto updater = controller();
    awaitVoidTask(updater->installAvailableUpdate());
    EXPECT_TRUE(updater->status().is<CorvaneUpdateStatus::Idle>());
    EXPECT_TRUE(server.requests().isEmpty());
}

// The installer script on its own, as the hand-over starts it.
class UpdateInstallerScriptTest : public UpdateInstallTest {
protected:
    // Unpacks the release into a work folder and writes what the script reads; gives its arguments.
    QStringList prepare(qint64 pid, const QByteArray& signature) {
        const QString work = path(QStringLiteral("work"));
        QDir().mkpath(work + QStringLiteral("/expanded"));
        QProcess tar;
        tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), path(QStringLiteral("release.tar.gz")),
                                          QStringLiteral("-C"), work + QStringLiteral("/expanded")});
        tar.waitForFinished();
        writeFile(work + QStringLiteral("/install.sh"), updateInstallerScript().toUtf8(), executable);
        writeFile(work + QStringLiteral("/Corvane.tar.gz"), archive);
        writeFile(work + QStringLiteral("/Corvane.tar.gz.sig"), signature);
        writeFile(work + QStringLiteral("/key.pem"), key.publicPem());
        return {work + QStringLiteral("/install.sh"),
                prefix(),
                work + QStringLiteral("/expanded"),
                QString::number(pid),
                path(QStringLiteral("install.log")),
                work + QStringLiteral("/Corvane.tar.gz"),
                work + QStringLiteral("/Corvane.tar.gz.sig"),
                work + QStringLiteral("/key.pem"),
                QStringLiteral("bin/Corvane"),
                journal()};
    }

    QByteArray log() const { return readFile(path(QStringLiteral("install.log"))); }
};

// The program the installer waits for, in the background: `onSigterm` is what its shell runs when SIGTERM
// comes, after noting it in `record` (a line "TERM" each time), in place of ending.
void startWaitedForProgram(QProcess& program, const QString& record, const QString& onSigterm) {
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("trap 'echo TERM >>\"$1\"; %1' TERM; while :; do sleep 0.1; done").arg(onSigterm),
         QStringLiteral("sh"), record});
}

// A program that outlives the hand-over gets SIGTERM, and one that ignores it gets SIGKILL once SIGTERM's
// grace is over: told by what the program noted (the SIGTERM it saw before it ended), how it ended and the
// log's order, not by the clock's readings, which a busy machine stretches. Only what a busy machine cannot
// make fail is timed: neither signal is sent early.
TEST_F(UpdateInstallerScriptTest, AProgramThatIgnoresSigtermGetsSigkill) {
    const QString record = path(QStringLiteral("signals"));
    QProcess stubborn;
    startWaitedForProgram(stubborn, record, QStringLiteral(":"));
    ASSERT_TRUE(stubborn.waitForStarted());
    // The clock runs before the installer starts, whose waits count from its own start.
    QElapsedTimer clock;
    clock.start();
    QProcess installer;
    installer.start(QStringLiteral("/bin/sh"), prepare(stubborn.processId(), key.sign(archive)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("sending SIGTERM"); }, otherProcessWait));
    EXPECT_GE(clock.elapsed(), 7500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("sending SIGKILL"); }, otherProcessWait));
    EXPECT_GE(clock.elapsed(), 11500);
    // Waiting on the log runs the event loop, which may already have seen the end.
    EXPECT_TRUE(stubborn.state() == QProcess::NotRunning || stubborn.waitForFinished(otherProcessWait));
    EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(stubborn.exitCode(), SIGKILL);
    EXPECT_EQ(readFile(record), "TERM\n");
    EXPECT_LT(log().indexOf("sending SIGTERM"), log().indexOf("sending SIGKILL"));
    EXPECT_TRUE(installer.waitForFinished(otherProcessWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, otherProcessWait));
}

// A program that takes a while to end after SIGTERM, well within the grace, ends as it would: no SIGKILL
// cuts it short.
TEST_F(UpdateInstallerScriptTest, AProgramThatEndsWithinSigtermsGraceIsNotKilled) {
    const QString record = path(QStringLiteral("signals"));
    QProcess slow;
    startWaitedForProgram(slow, record, QStringLiteral("sleep 1; exit 7"));
    ASSERT_TRUE(slow.waitForStarted());
    QProcess installer;
    installer.start(QStringLiteral("/bin/sh"), prepare(slow.processId(), key.sign(archive)));
    EXPECT_TRUE(slow.waitForFinished(otherProcessWait));
    EXPECT_EQ(slow.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(slow.exitCode(), 7);
    EXPECT_EQ(readFile(record), "TERM\n");
    EXPECT_TRUE(installer.waitForFinished(otherProcessWait));
    EXPECT_TRUE(log().contains("sending SIGTERM"));
    EXPECT_FALSE(log().contains("sending SIGKILL")) << log().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, otherProcessWait));
}

TEST_F(UpdateInstallerScriptTest, AnyFailingStepRestoresTheOldProgramAndStartsIt) {
    struct Case {
        const char* name;
        bool breakCopy;
        bool wrongSignature;
        const char* logged;
    } cases[] = {
        {"copy", true, false, "Copy failed; restoring backup"},
        {"signature", false, true, "Signature verification failed; restoring backup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(prefix()).removeRecursively();
        QDir(path(QStringLiteral("work"))).removeRecursively();
        QFile::remove(marker());
        installFakeLayout(prefix(), "old", marker());
        // A file where the update needs a folder stops the copy halfway, after bin/Corvane was replaced.
        if (c.breakCopy)
            writeFile(prefix() + QStringLiteral("/lib/corvane"), "in the way");
        QProcess installer;
        installer.start(QStringLiteral("/bin/sh"),
                        prepare(goneProcessID(), c.wrongSignature ? key.sign("other") : key.sign(archive)));
        ASSERT_TRUE(installer.waitForFinished(otherProcessWait));
        EXPECT_EQ(installer.exitCode(), 1) << log().toStdString();
        EXPECT_TRUE(log().contains(c.logged)) << log().toStdString();
        EXPECT_EQ(readFile(prefix() + QStringLiteral("/bin/Corvane")), fakeProgram("old", marker()));
        EXPECT_EQ(readFile(prefix() + QStringLiteral("/share/applications/corvane.desktop")),
                  "[Desktop Entry]\nName=Corvane\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "old\n"; }, otherProcessWait));
        EXPECT_FALSE(QFileInfo::exists(journal()));
        // The work folder and its log stay for a look at what happened.
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("work/expanded/bin/Corvane"))));
    }
}

// Runs the installer with the tools that change files (mv, ln, cp, rm, mkdir, rmdir) behind a stand-in
// that counts every call and kills the installer at the chosen one, and can make one swap's rename fail.
class InterruptedInstallerTest : public UpdateInstallerScriptTest {
protected:
    void SetUp() override {
        UpdateInstallerScriptTest::SetUp();
        const QString tools = path(QStringLiteral("tools"));
        // Builtins only, but for the tool itself: the installer makes a few dozen of these calls.
        writeFile(tools + QStringLiteral("/stand-in"), R"SH(#!/bin/sh
tool=${0##*/}
read -r n <"$CALLS"
n=$((n + 1))
echo "$n" >"$CALLS"
if [ "$n" -eq "$KILL_AT" ]; then
    kill -KILL "$PPID"
    exit 1
fi
case "$tool $*" in
"mv "*"/.corvane-update/new/"*)
    read -r s <"$SWAPS"
    s=$((s + 1))
    echo "$s" >"$SWAPS"
    echo "$n" >>"$SWAP_CALLS"
    [ "$s" -ne "$FAIL_SWAP" ] || exit 1
    ;;
esac
PATH=$REAL_PATH exec "$tool" "$@"
)SH",
                  executable);
        for (const char* tool : {"mv", "ln", "cp", "rm", "mkdir", "rmdir"})
            QFile::link(tools + QStringLiteral("/stand-in"), tools + QLatin1Char('/') + QLatin1String(tool));
    }

    struct Run {
        bool killed = false;
        int exitCode = 0;
    };

    // One install from the old layout; `killAt` 0 kills nothing. The program it starts notes its start in
    // runMarker(), a file of this run's own: a start that a killed run left in the background lands later.
    Run install(int killAt, int failSwap) {
        ++runs;
        QDir(prefix()).removeRecursively();
        QDir(path(QStringLiteral("work"))).removeRecursively();
        QFile::remove(marker());
        installFakeLayout(prefix(), "old", marker());
        const QStringList arguments = prepare(goneProcessID(), key.sign(archive));
        writeFile(path(QStringLiteral("calls")), "0");
        writeFile(path(QStringLiteral("swaps")), "0");
        writeFile(path(QStringLiteral("swap-calls")), "");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString realPath = environment.value(QStringLiteral("PATH"));
        environment.insert(QStringLiteral("REAL_PATH"), realPath);
        environment.insert(QStringLiteral("PATH"),
                           path(QStringLiteral("tools")) + QLatin1Char(':') + realPath);
        environment.insert(QStringLiteral("CALLS"), path(QStringLiteral("calls")));
        environment.insert(QStringLiteral("SWAPS"), path(QStringLiteral("swaps")));
        environment.insert(QStringLiteral("SWAP_CALLS"), path(QStringLiteral("swap-calls")));
        environment.insert(QStringLiteral("KILL_AT"), QString::number(killAt));
        environment.insert(QStringLiteral("FAIL_SWAP"), QString::number(failSwap));
        environment.insert(QStringLiteral("CORVANE_TEST_MARKER"), runMarker());
        QProcess installer;
        installer.setProcessEnvironment(environment);
        installer.start(QStringLiteral("/bin/sh"), arguments);
        EXPECT_TRUE(installer.waitForFinished(30000)) << log().toStdString();
        return {installer.exitStatus() == QProcess::CrashExit, installer.exitCode()};
    }

    QString runMarker() const { return path(QStringLiteral("started-by-run-%1").arg(runs)); }

    int calls() const { return readFile(path(QStringLiteral("calls"))).trimmed().toInt(); }
    // The call that renamed the first new file into place.
    int firstSwapCall() const {
        return readFile(path(QStringLiteral("swap-calls"))).split('\n').value(0).toInt();
    }

    // After a kill: what the program's start makes of it, and what it then finds installed.
    UpdateRecovery::Outcome startProgramAfterKill(int killAt) {
        SCOPED_TRACE(killAt);
        const UpdateRecovery recovery =
            recoverInterruptedUpdateAtStart(prefix() + QStringLiteral("/bin/Corvane"));
        EXPECT_NE(recovery.outcome, UpdateRecovery::Outcome::failed) << recovery.detail.toStdString();
        EXPECT_NE(recovery.outcome, UpdateRecovery::Outcome::installerRunning);
        EXPECT_FALSE(QFileInfo::exists(journal()));
        const bool old = holdsOldLayout();
        EXPECT_TRUE(old || holdsNewLayout()) << log().toStdString();
        if (recovery.outcome == UpdateRecovery::Outcome::finished) {
            EXPECT_FALSE(old);
        }
        if (recovery.outcome == UpdateRecovery::Outcome::undone) {
            EXPECT_TRUE(old);
        }
        // The program that starts is whole and the one the layout says.
        QFile::remove(marker());
        EXPECT_EQ(QProcess::execute(prefix() + QStringLiteral("/bin/Corvane"), {}), 0);
        EXPECT_EQ(readFile(marker()), old ? "old\n" : "new\n");
        return recovery.outcome;
    }

    int runs = 0;
};

// The kills before the first file of the new build is swapped in, and those from there on, run as two
// tests: each install is a few dozen processes, which a busy machine starts slowly.
TEST_F(InterruptedInstallerTest, AKillBeforeTheSwapLeavesTheOldLayoutThatTheNextStartKeepsOrCleansUp) {
    const Run whole = install(0, 0);
    ASSERT_EQ(whole.exitCode, 0) << log().toStdString();
    const int firstSwap = firstSwapCall();
    ASSERT_GT(firstSwap, 1);
    std::set<UpdateRecovery::Outcome> outcomes;
    for (int killAt = 1; killAt < firstSwap; ++killAt) {
        ASSERT_TRUE(install(killAt, 0).killed) << killAt;
        outcomes.insert(startProgramAfterKill(killAt));
        EXPECT_TRUE(holdsOldLayout()) << killAt;
    }
    using Outcome = UpdateRecovery::Outcome;
    EXPECT_EQ(outcomes, (std::set<Outcome>{Outcome::nothingToDo, Outcome::discarded}));
}

TEST_F(InterruptedInstallerTest, AKillFromTheSwapOnLeavesAWholeLayoutThatTheNextStartFinishes) {
    ASSERT_EQ(install(0, 0).exitCode, 0) << log().toStdString();
    const int firstSwap = firstSwapCall();
    ASSERT_GT(firstSwap, 1);
    std::set<UpdateRecovery::Outcome> outcomes;
    int killAt = firstSwap;
    for (;; ++killAt) {
        const Run run = install(killAt, 0);
        if (calls() < killAt) {
            // The installer ran to its end: the new layout, started.
            EXPECT_FALSE(run.killed);
            EXPECT_EQ(run.exitCode, 0) << log().toStdString();
            EXPECT_TRUE(holdsNewLayout());
            EXPECT_FALSE(QFileInfo::exists(journal()));
            EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(runMarker()) == "new\n"; }, otherProcessWait))
                << readFile(runMarker()).toStdString();
            break;
        }
        ASSERT_TRUE(run.killed) << killAt;
        outcomes.insert(startProgramAfterKill(killAt));
    }
    EXPECT_GT(killAt, 15);
    using Outcome = UpdateRecovery::Outcome;
    EXPECT_TRUE(outcomes.count(Outcome::finished));
    EXPECT_TRUE(outcomes.count(Outcome::discarded));
}

TEST_F(InterruptedInstallerTest, ASwapThatFailsIsUndoneAndAKillDuringTheUndoIsUndoneAtTheNextStart) {
    const Run failed = install(0, 2);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(log().contains("Copy failed; restoring backup")) << log().toStdString();
    EXPECT_TRUE(holdsOldLayout());
    EXPECT_FALSE(QFileInfo::exists(journal()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(runMarker()) == "old\n"; }, otherProcessWait))
        << readFile(runMarker()).toStdString();

    // The steps before the swap are those of a good install, killed in the test above.
    const int firstSwap = firstSwapCall();
    ASSERT_GT(firstSwap, 0);
    std::set<UpdateRecovery::Outcome> outcomes;
    for (int killAt = firstSwap; killAt < 200; ++killAt) {
        install(killAt, 2);
        if (calls() < killAt) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(runMarker()) == "old\n"; }, otherProcessWait))
                << readFile(runMarker()).toStdString();
            break;
        }
        outcomes.insert(startProgramAfterKill(killAt));
    }
    EXPECT_TRUE(outcomes.count(UpdateRecovery::Outcome::undone));
}

TEST_F(UpdateInstallTest, TheStartLeavesARunningInstallersJournalAlone) {
    QDir().mkpath(journal());
    writeFile(journal() + QStringLiteral("/state"), "staging\n");
    writeFile(journal() + QStringLiteral("/created-dirs"), "lib\n");
    QDir().mkpath(prefix() + QStringLiteral("/lib"));
    const int fd = ::open(QFile::encodeName(journal() + QStringLiteral("/lock")).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(recoverInterruptedUpdate(prefix(), std::chrono::milliseconds(100)).outcome,
              UpdateRecovery::Outcome::installerRunning);
    EXPECT_TRUE(QFileInfo::exists(journal() + QStringLiteral("/state")));
    EXPECT_TRUE(QFileInfo::exists(prefix() + QStringLiteral("/lib")));
    ::close(fd);
    // Once the installer is gone, the folder its staging made goes with its journal.
    EXPECT_EQ(recoverInterruptedUpdate(prefix()).outcome, UpdateRecovery::Outcome::discarded);
    EXPECT_FALSE(QFileInfo::exists(journal()));
    EXPECT_FALSE(QFileInfo::exists(prefix() + QStringLiteral("/lib")));
    expectOldProgramInPlace();
}

TEST_F(UpdateInstallTest, TheProgramFinishesACutShortSwapAtItsStartAndStartsAgainFromTheNewFiles) {
    // The real program installed as the old build; the journal of a swap that was cut short stages a
    // stand-in new build, which notes its start.
    const QString program = prefix() + QStringLiteral("/bin/Corvane");
    QFile::remove(program);
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/Corvane");
    if (!QFileInfo::exists(built))
        GTEST_SKIP() << "this build folder builds no desktop program (a build kept to some test areas)";
    // A symbolic link would make the program see its build folder; a hard link, or a copy, does not.
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(built, program));
    }
    writeFile(journal() + QStringLiteral("/new/bin/Corvane"), fakeProgram("new", marker()), executable);
    writeFile(journal() + QStringLiteral("/files"), "bin/Corvane\n");
    writeFile(journal() + QStringLiteral("/existing"), "bin/Corvane\n");
    writeFile(journal() + QStringLiteral("/added"), "");
    QDir().mkpath(journal() + QStringLiteral("/backup/bin"));
    ASSERT_EQ(::link(QFile::encodeName(program).constData(),
                     QFile::encodeName(journal() + QStringLiteral("/backup/bin/Corvane")).constData()),
              0);
    writeFile(journal() + QStringLiteral("/state"), "swapping\n");

    QProcess started;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    started.setProcessEnvironment(environment);
    started.start(program, {});
    ASSERT_TRUE(started.waitForFinished(30000));
    EXPECT_EQ(started.exitCode(), 0);
    EXPECT_EQ(readFile(marker()), "new\n");
    EXPECT_EQ(readFile(program), fakeProgram("new", marker()));
    EXPECT_FALSE(QFileInfo::exists(journal()));
}

} // namespace
} // namespace corvane::test
