#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Update/ArchiveVerification.h"
#include "Update/InstallerScript.h"
#include "UpdateFixtures.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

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
        archive = archiveOf(tree, path("release.tar.gz"));
        ASSERT_FALSE(archive.isEmpty());
        server.serve("/downloads/Corvane.tar.gz", {200, archive});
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

    std::unique_ptr<CorvaneUpdateController> controller(const QString& executablePath = {}) {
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
        return std::make_unique<CorvaneUpdateController>(options);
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
    ASSERT_EQ(checkAndInstall(*updater), std::nullopt);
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

    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, 15000))
        << readFile(marker()).toStdString();
    EXPECT_EQ(readFile(prefix() + QStringLiteral("/bin/Corvane")), fakeProgram("new", marker()));
    EXPECT_EQ(readFile(prefix() + QStringLiteral("/lib/corvane/helper")), "helper");
    EXPECT_EQ(readFile(prefix() + QStringLiteral("/share/applications/corvane.desktop")),
              "[Desktop Entry]\nName=Corvane 2\n");
    // Nothing of the install is left behind once it succeeded.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(updater->lastWorkFolder()); }, 5000));
}

TEST_F(UpdateInstallTest, AWrongDigestOrSignatureFailsAndKeepsTheWorkFolder) {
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
        EXPECT_EQ(readFile(updater->lastWorkFolder() + QStringLiteral("/Corvane.tar.gz")), archive);
        EXPECT_FALSE(QFileInfo::exists(updater->lastWorkFolder() + QStringLiteral("/expanded")));
        // A retry downloads again into a new work folder.
        const QString first = updater->lastWorkFolder();
        awaitVoidTask(updater->retryUpdate(), std::chrono::seconds(30));
        EXPECT_NE(updater->lastWorkFolder(), first);
        EXPECT_TRUE(updater->status().is<CorvaneUpdateStatus::Failed>());
    }
    expectOldProgramInPlace();
    EXPECT_EQ(readFile(marker()), "");
}

TEST_F(UpdateInstallTest, AnArchiveWithoutTheProgramOrWithAnUnsafeMemberFails) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    const QList<Case> cases{
        {"no program", gzipped(tarBytes({{"bin/Other", '0', "x"}}), path("a.gz")),
         CorvaneUpdateError::of(CorvaneUpdateError::Kind::missingAppBundle).description()},
        {"escaping member", gzipped(tarBytes({{"../escape", '0', "x"}}), path("b.gz")),
         CorvaneUpdateError::of(CorvaneUpdateError::Kind::unsafeArchive, QStringLiteral("../escape"))
             .description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        archive = c.bytes;
        writeFile(path("release.tar.gz"), archive);
        server.serve("/downloads/Corvane.tar.gz", {200, archive});
        serveSignedManifest();
        auto updater = controller();
        EXPECT_EQ(checkAndInstall(*updater), c.expected);
    }
    EXPECT_FALSE(QFileInfo::exists(path("escape")));
    expectOldProgramInPlace();
}

TEST_F(UpdateInstallTest, AnArchiveAnsweredWith404FailsAfterSavingTheBody) {
    serveSignedManifest();
    server.serve("/downloads/Corvane.tar.gz", {404, "no such file"});
    auto updater = controller();
    EXPECT_EQ(checkAndInstall(*updater), QStringLiteral("The update server answered with status 404."));
    EXPECT_EQ(readFile(updater->lastWorkFolder() + QStringLiteral("/Corvane.tar.gz")), "no such file");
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, 15000));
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
                QStringLiteral("bin/Corvane")};
    }

    QByteArray log() const { return readFile(path(QStringLiteral("install.log"))); }
};

TEST_F(UpdateInstallerScriptTest, AProgramThatIgnoresSigtermGetsSigkill) {
    QProcess stubborn;
    stubborn.setStandardOutputFile(QProcess::nullDevice());
    stubborn.setStandardErrorFile(QProcess::nullDevice());
    stubborn.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 0.1; done")});
    ASSERT_TRUE(stubborn.waitForStarted());
    QProcess installer;
    installer.start(QStringLiteral("/bin/sh"), prepare(stubborn.processId(), key.sign(archive)));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("sending SIGTERM"); }, 15000));
    const qint64 sigterm = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log().contains("sending SIGKILL"); }, 10000));
    const qint64 sigkill = clock.elapsed();
    EXPECT_NEAR(double(sigterm), 8000.0, 1500.0);
    EXPECT_NEAR(double(sigkill), 12000.0, 1500.0);
    // Waiting on the log runs the event loop, which may already have seen the end.
    EXPECT_TRUE(stubborn.state() == QProcess::NotRunning || stubborn.waitForFinished(3000));
    EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(installer.waitForFinished(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "new\n"; }, 5000));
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
        ASSERT_TRUE(installer.waitForFinished(20000));
        EXPECT_EQ(installer.exitCode(), 1) << log().toStdString();
        EXPECT_TRUE(log().contains(c.logged)) << log().toStdString();
        EXPECT_EQ(readFile(prefix() + QStringLiteral("/bin/Corvane")), fakeProgram("old", marker()));
        EXPECT_EQ(readFile(prefix() + QStringLiteral("/share/applications/corvane.desktop")),
                  "[Desktop Entry]\nName=Corvane\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(marker()) == "old\n"; }, 5000));
        // The work folder and its log stay for a look at what happened.
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("work/expanded/bin/Corvane"))));
    }
}

} // namespace
} // namespace corvane::test
