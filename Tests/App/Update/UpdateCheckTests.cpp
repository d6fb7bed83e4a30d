/*
 * Checks what an update check makes of a manifest: whether a build counts as newer, which archive
 * addresses are accepted, and what is remembered after a failure. The controller fetches the
 * manifest from the fake server, and the tests read the outcome from its status next to the
 * manifest, error and time it keeps apart from that status. A check moves the status, while a
 * refresh updates the kept values and leaves the status alone. The last two tests call the
 * progress and comparison functions directly, without a controller or server.
 */
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "Update/BuildComparison.h"
#include "Update/DownloadProgress.h"
#include "UpdateFixtures.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

const QByteArray manifestPath = "/downloads/update.json";

class UpdateCheckTest : public IsolatedTest {
protected:
    // Sets no work folder, executable path or terminate callback, since the tests here check and
    // refresh but never install. The running version is a parameter so that the version veto can
    // be tried; the running build is fixed.
    std::unique_ptr<CorvaneUpdateController> controller(const QString& version = QStringLiteral("1.3.0")) {
        CorvaneUpdateController::Options options;
        options.manifestURL = server.url(manifestPath);
        options.allowsLoopbackHttp = true;
        options.currentBuild = QString::fromLatin1(runningBuild);
        options.currentVersion = version;
        return std::make_unique<CorvaneUpdateController>(options);
    }

    void serveManifest(QJsonObject members, int status = 200) {
        server.serve(manifestPath, {status, manifestJson(members)});
    }

    // A manifest that passes every check, for tests to spoil one member at a time. Numbers such as
    // the size are texts in this format, and the archive name is relative to the manifest.
    static QJsonObject manifest(const QString& build, const QString& version = QStringLiteral("1.3.0")) {
        return {{"version", version},
                {"build", build},
                {"builtAt", "2026-09-11 13:29"},
                {"size", "2000000"},
                {"sha256", QString(64, QLatin1Char('a'))},
                {"url", "Corvane-1.3.0.tar.gz"}};
    }

    FakeUpdateServer server;
};

// The build must be ten digits and higher than the running one. A version can then only turn the
// update down, and only when both sides have one. The eleven-digit build would win as a plain
// number, 26091113281 against 2609111328, and is still not offered.
TEST_F(UpdateCheckTest, TheBuildStampDecidesAndTheVersionCanOnlyVeto) {
    struct Case {
        const char* build;
        const char* version;
        const char* running;
        bool available;
    } cases[] = {
        {"2609111329", "1.3.0", "1.3.0", true},   // one minute later
        {"2609111328", "1.3.0", "1.3.0", false},  // the same build
        {"2609111327", "1.3.0", "1.3.0", false},  // one minute earlier
        {"26091113281", "1.3.0", "1.3.0", false}, // an eleventh digit
        {"260911132a", "1.3.0", "1.3.0", false},  // not all digits
        {"2609111329", "1.2.0", "1.3.0", false},  // a lower version vetoes a higher build
        {"2609111329", "1.10.0", "1.9.0", true},  // versions compare by number
        {"2609111329", "", "1.3.0", true},        // no version: the build alone
        {"2609111329", "0.1", "", true},          // a program without a version: the build alone
        {"2609111328", "2.0.0", "1.3.0", false},  // a higher version cannot make the same build newer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.build) + " " + c.version + " against " + c.running);
        serveManifest(manifest(QString::fromLatin1(c.build), QString::fromLatin1(c.version)));
        // A new controller for each case, so a candidate or manifest from the case before cannot
        // satisfy the expectations below.
        auto updater = controller(QString::fromLatin1(c.running));
        awaitVoidTask(updater->checkForUpdates());
        EXPECT_EQ(updater->status().is<CorvaneUpdateStatus::Available>(), c.available);
        EXPECT_EQ(updater->lastAvailableCandidate().has_value(), c.available);
        // An unusable build stamp or a vetoed version is no error: the check ends as up to date,
        // and the manifest is kept as the latest one all the same.
        if (!c.available) {
            EXPECT_TRUE(updater->status().is<CorvaneUpdateStatus::UpToDate>());
        }
        ASSERT_TRUE(updater->latestManifest());
        EXPECT_EQ(updater->latestManifest()->build, QString::fromLatin1(c.build));
        EXPECT_TRUE(updater->lastCheckedAt());
    }
}

TEST_F(UpdateCheckTest, ARelativeArchiveNameResolvesBesideTheManifest) {
    serveManifest(manifest(QStringLiteral("2609111329")));
    auto updater = controller();
    awaitVoidTask(updater->checkForUpdates());
    const auto* available = updater->status().as<CorvaneUpdateStatus::Available>();
    ASSERT_TRUE(available);
    // The name replaces the last part of the manifest's path: /downloads/update.json gives
    // /downloads/Corvane-1.3.0.tar.gz.
    EXPECT_EQ(available->candidate.downloadURL, server.url("/downloads/Corvane-1.3.0.tar.gz"));
}

TEST_F(UpdateCheckTest, EveryCheckReachesTheServerWithNoCacheHeaders) {
    serveManifest(manifest(QStringLiteral("2609111328")));
    auto updater = controller();
    awaitVoidTask(updater->checkForUpdates());
    awaitVoidTask(updater->checkForUpdates());
    // Two checks make two requests, so the second one was not answered from a local cache. The
    // headers ask the same of caches on the way.
    ASSERT_EQ(server.requestCount(manifestPath), 2);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.headers.value("cache-control"), "no-cache");
        EXPECT_EQ(request.headers.value("pragma"), "no-cache");
    }
}

TEST_F(UpdateCheckTest, FailuresLandInTheStatusAndKeepThePreviousManifest) {
    auto updater = controller();
    serveManifest(manifest(QStringLiteral("2609111328")));
    awaitVoidTask(updater->checkForUpdates());
    // The time of the one good check so far. Failed checks below must leave it alone, so it tells
    // when a manifest was last read and not when one was last asked for.
    const auto checkedAt = updater->lastCheckedAt();
    ASSERT_TRUE(checkedAt);

    struct Case {
        const char* name;
        QByteArray body;
        int status;
        QString expected;
    };
    // The faulty manifests carry build 2609111327, one minute below the good one, so a rejected
    // manifest that slipped into latestManifest would show up as a changed build.
    QJsonObject numberSize = manifest(QStringLiteral("2609111327"));
    numberSize.insert("size", 2000000);
    QJsonObject noDigest = manifest(QStringLiteral("2609111327"));
    noDigest.remove("sha256");
    // The last case expects no particular text, because the parser's wording is not fixed here; it
    // must still give some message.
    const QList<Case> cases{
        {"404", "missing", 404, QStringLiteral("The update server answered with status 404.")},
        {"number size", manifestJson(numberSize), 200,
         QStringLiteral("The update manifest is not valid: \"size\" is not a text.")},
        {"no digest", manifestJson(noDigest), 200,
         QStringLiteral("The update manifest is not valid: \"sha256\" is missing.")},
        {"not JSON", "<html>", 200, {}},
    };
    // One controller goes through all the cases, so the good manifest has to survive four failures
    // in a row, not just one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.serve(manifestPath, {c.status, c.body});
        awaitVoidTask(updater->checkForUpdates());
        const auto* failed = updater->status().as<CorvaneUpdateStatus::Failed>();
        ASSERT_TRUE(failed);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(failed->message, c.expected);
        }
        EXPECT_FALSE(failed->message.isEmpty());
        // The message is readable in two places, and the error outside the status must agree with
        // the one inside it.
        EXPECT_EQ(updater->lastCheckError(), failed->message);
        EXPECT_EQ(updater->latestManifest()->build, QStringLiteral("2609111328"));
        EXPECT_EQ(updater->lastCheckedAt(), checkedAt);
    }

    // A later success clears the error.
    serveManifest(manifest(QStringLiteral("2609111328")));
    awaitVoidTask(updater->checkForUpdates());
    EXPECT_FALSE(updater->lastCheckError());
}

// Host and scheme are both compared with the manifest's. The second address is plain http on a
// loopback address and is still refused, since allowing loopback http does not make every loopback
// host the manifest's own. The last address lacks its closing bracket and cannot be parsed, which
// gives a different error from a readable but refused one.
TEST_F(UpdateCheckTest, ArchivesComeOnlyFromTheManifestsHostOverTheSameScheme) {
    struct Case {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://elsewhere.example/Corvane.tar.gz", "settings.update.error.insecureURL"},
        {"http://127.0.0.2:1/Corvane.tar.gz", "settings.update.error.insecureURL"},
        {"ftp://127.0.0.1/Corvane.tar.gz", "settings.update.error.insecureURL"},
        {"http://[::1", "settings.update.error.invalidURL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A newer build, so that the address is what stands between this manifest and an offered
        // update.
        QJsonObject members = manifest(QStringLiteral("2609111329"));
        members.insert("url", QString::fromLatin1(c.url));
        serveManifest(members);
        auto updater = controller();
        awaitVoidTask(updater->checkForUpdates());
        const auto* failed = updater->status().as<CorvaneUpdateStatus::Failed>();
        ASSERT_TRUE(failed);
        // The key only selects the error kind. It is compared as a std::string because comparing
        // two character pointers would compare addresses, not text.
        EXPECT_EQ(failed->message,
                  CorvaneUpdateError::of(c.key == std::string("settings.update.error.invalidURL")
                                             ? CorvaneUpdateError::Kind::invalidDownloadURL
                                             : CorvaneUpdateError::Kind::insecureURL)
                      .description());
        // The manifest itself was read.
        EXPECT_TRUE(updater->latestManifest());
    }
}

// The loopback option is on and must not help a host that is not loopback. The exact message
// matters: a request that was tried and failed would also end in Failed, but with another text.
TEST_F(UpdateCheckTest, APlainHttpManifestOutsideLoopbackIsNeverFetched) {
    CorvaneUpdateController::Options options;
    options.manifestURL = QUrl(QStringLiteral("http://updates.example/downloads/update.json"));
    options.allowsLoopbackHttp = true;
    CorvaneUpdateController updater(options);
    awaitVoidTask(updater.checkForUpdates());
    const auto* failed = updater.status().as<CorvaneUpdateStatus::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->message, CorvaneUpdateError::of(CorvaneUpdateError::Kind::insecureURL).description());
}

// A refresh that finds a newer build, and one that fails, both leave the status at Idle. What they
// learn goes into latestManifest and lastCheckError, where a failed check also leaves its message.
TEST_F(UpdateCheckTest, ARefreshNeverTouchesTheStatus) {
    auto updater = controller();
    serveManifest(manifest(QStringLiteral("2609111329")));
    awaitVoidTask(updater->refreshLatestManifest());
    EXPECT_TRUE(updater->status().is<CorvaneUpdateStatus::Idle>());
    EXPECT_EQ(updater->latestManifest()->build, QStringLiteral("2609111329"));
    // The good answer is replaced on the same path, so the second refresh of the same controller
    // meets a server error.
    server.serve(manifestPath, {500, "down"});
    awaitVoidTask(updater->refreshLatestManifest());
    EXPECT_TRUE(updater->status().is<CorvaneUpdateStatus::Idle>());
    EXPECT_EQ(updater->lastCheckError(), QStringLiteral("The update server answered with status 500."));
}

// Server progress is scaled to the size the manifest announces: 500,000 of 1,000,000 bytes is
// half, shown as 1,000,000 of 2,000,000. Without a server length, given as -1, the received bytes
// are shown unscaled. An unusable manifest size such as "12kB" leaves the server's own numbers,
// and if those are no better, as with a total of 100, the progress is 0 with no total. A leading
// plus sign is accepted, so "+2000" turns 500 of 1000 into 1000 of 2000.
TEST(UpdateDownloadProgress, ShowsTheManifestsSizeAsTheTotal) {
    struct Case {
        const char* size;
        qint64 completed;
        qint64 total;
        CorvaneUpdateDownloadProgress expected;
    } cases[] = {
        {"2000000", 500'000, 1'000'000, {1'000'000, 2'000'000}},
        {"2000000", 1'500'000, 1'000'000, {2'000'000, 2'000'000}}, // more than announced stays at the size
        {"2000000", 700, -1, {700, 2'000'000}},                    // no length from the server
        {"100", 500'000, 1'000'000, {500'000, 1'000'000}},         // 100 bytes or less is no size
        {"100", 50, 100, {0, std::nullopt}},
        {"", 50, -1, {0, std::nullopt}},
        {"12kB", 500, 1000, {500, 1000}},
        {"+2000", 500, 1000, {1000, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CorvaneUpdateManifest manifest;
        manifest.size = QString::fromLatin1(c.size);
        EXPECT_EQ(downloadProgress(c.completed, c.total, expectedByteCount(manifest)), c.expected);
    }
}

// Runs of digits compare as numbers, so 1.10 is above 1.9 where plain text order would put it
// below, and a leading zero makes no difference. When one text is the beginning of the other, the
// longer one is higher.
TEST(UpdateBuildComparison, ComparesDigitRunsByValue) {
    EXPECT_GT(compareNumerically(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    EXPECT_EQ(compareNumerically(QStringLiteral("1.02"), QStringLiteral("1.2")), 0);
    EXPECT_LT(compareNumerically(QStringLiteral("1.2.0"), QStringLiteral("1.3.0")), 0);
    EXPECT_LT(compareNumerically(QStringLiteral("1.2"), QStringLiteral("1.2.1")), 0);
}

} // namespace
} // namespace corvane::test
