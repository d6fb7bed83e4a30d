/*
 * Runs the two calls of the app update service, a check and an install, against a controller that
 * reads its manifest from a fake local server. A typical test serves a manifest, builds a
 * controller on its URL, takes a service from it and awaits the answer: a structured result for
 * the check, a plain text for the install. The controller has to live for a real answer while the
 * service may go, and the last two tests hold both halves of that.
 */
#include "Runtime/Base/AppUpdateService.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"
#include "UpdateFixtures.h"

#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Result = CorvaneAppUpdateCheckResult;
const QByteArray manifestPath = "/downloads/update.json";

class AppUpdateServiceTest : public IsolatedTest {
protected:
    // Plain http is accepted here because the flag allows it for loopback addresses. Nothing is
    // created at the executable path, so an install that gets going has no installed program to
    // replace. The empty terminate callback keeps the controller from ending the test program
    // through it.
    std::unique_ptr<CorvaneUpdateController> controller(const QUrl& manifestURL) {
        CorvaneUpdateController::Options options;
        options.manifestURL = manifestURL;
        options.allowsLoopbackHttp = true;
        options.currentBuild = QString::fromLatin1(runningBuild);
        options.currentVersion = QStringLiteral("1.3.0");
        options.executablePath = env.root() + QStringLiteral("/not-installed/bin/Corvane");
        options.workRoot = env.root() + QStringLiteral("/work");
        options.terminate = [] {};
        return std::make_unique<CorvaneUpdateController>(options);
    }

    // Only the build varies between tests: 2609111328 is the running build and 2609111329 is one
    // minute newer. The manifest is well formed, with a digest of 64 hex digits, but no archive is
    // served at the name it gives.
    void serveBuild(const char* build) {
        server.serve(manifestPath, {200, manifestJson({{"version", "1.3.0"},
                                                       {"build", build},
                                                       {"builtAt", "2026-09-11 13:29"},
                                                       {"size", "1234"},
                                                       {"sha256", QString(64, QLatin1Char('a'))},
                                                       {"url", "Corvane.tar.gz"}})});
    }

    FakeUpdateServer server;
};

TEST_F(AppUpdateServiceTest, TheUnavailableServiceNamesTheDesktopApp) {
    const auto service = CorvaneAppUpdateService::unavailable();
    const QString text = QStringLiteral("App updates are only available from the desktop app.");
    // The awaited value is an optional, and an empty one never equals a result, so a task that
    // gave no answer fails here too.
    EXPECT_EQ(awaitTask(service.checkForUpdates()), (Result{Result::Unavailable{text}}));
    // The install answers with the bare text, without the "Update install is unavailable." line
    // that installReportText puts before a reason.
    EXPECT_EQ(awaitTask(service.installAvailableUpdate()), text);
}

TEST_F(AppUpdateServiceTest, ReportTexts) {
    EXPECT_EQ(installReportText({Result::Available{}}), QStringLiteral("Corvane update is available."));
    EXPECT_EQ(installReportText({Result::UpToDate{}}), QStringLiteral("Corvane is already up to date."));
    // A reason goes on a line of its own below the fixed sentence.
    EXPECT_EQ(installReportText({Result::Failed{QStringLiteral("why")}}),
              QStringLiteral("Update check failed.\nwhy"));
    EXPECT_EQ(installReportText({Result::Unavailable{QStringLiteral("why")}}),
              QStringLiteral("Update install is unavailable.\nwhy"));
}

TEST_F(AppUpdateServiceTest, AnUpToDateCheckCarriesTheManifestAndAnInstallChecksFirst) {
    serveBuild("2609111328");
    auto updater = controller(server.url(manifestPath));
    const auto service = updater->makeAppUpdateService();
    EXPECT_EQ(awaitTask(service.checkForUpdates()),
              (Result{Result::UpToDate{
                  CorvaneAppUpdateInfo{QStringLiteral("1.3.0"), QStringLiteral("2609111328"),
                                       QStringLiteral("2026-09-11 13:29"), QStringLiteral("1234")}}}));
    EXPECT_EQ(awaitTask(service.installAvailableUpdate()), QStringLiteral("Corvane is already up to date."));
    // One request comes from the check and one from the install, which asks the server again
    // instead of reusing the earlier answer.
    EXPECT_EQ(server.requestCount(manifestPath), 2);
}

TEST_F(AppUpdateServiceTest, AnAvailableUpdateStartsDownloadingAndAnswersAtOnce) {
    serveBuild("2609111329");
    auto updater = controller(server.url(manifestPath));
    const auto service = updater->makeAppUpdateService();
    const auto checked = awaitTask(service.checkForUpdates());
    // Both halves are needed: the optional must hold a result before its variant can be looked at.
    ASSERT_TRUE(checked && std::holds_alternative<Result::Available>(checked->value));
    EXPECT_EQ(
        awaitTask(service.installAvailableUpdate()),
        QStringLiteral("Downloading Corvane update. The app will relaunch when installation is ready."));
    // This program is not installed, so the install it started fails; the chat's answer did not wait.
    EXPECT_TRUE(updater->status().is<CorvaneUpdateStatus::Failed>() || updater->status().isWorking());
}

TEST_F(AppUpdateServiceTest, AnUnreachableServerReportsTheCheckFailure) {
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the listener afterwards leaves an address
    // where a connection should be refused at once instead of timing out.
    closed.listen(QHostAddress::LocalHost, 0);
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/downloads/update.json").arg(closed.serverPort()));
    // The port has to be read before this, since a QTcpServer that is not listening reports port
    // 0.
    closed.close();
    auto updater = controller(url);
    const QString report = *awaitTask(updater->makeAppUpdateService().installAvailableUpdate());
    EXPECT_TRUE(report.startsWith(QStringLiteral("Update check failed.\n"))) << report.toStdString();
    // Something must follow the fixed first line, so the report carries a reason; its wording
    // depends on the network layer and is not compared.
    EXPECT_GT(report.size(), QStringLiteral("Update check failed.\n").size());
}

TEST_F(AppUpdateServiceTest, AServiceOutlivingItsControllerSaysSo) {
    auto updater = controller(server.url(manifestPath));
    const auto service = updater->makeAppUpdateService();
    // The service does not keep its controller alive. Calls made after this point must notice that
    // it is gone and answer with a text.
    updater.reset();
    EXPECT_EQ(awaitTask(service.checkForUpdates()),
              (Result{Result::Unavailable{QStringLiteral("Update controller is unavailable.")}}));
    EXPECT_EQ(awaitTask(service.installAvailableUpdate()),
              QStringLiteral("Update controller is unavailable."));
}

// The window's runtime holds the service and may go while a check waits for the server (the controller is
// shared by every window): each way in still answers from the controller, and touches nothing of the
// closure that held it.
TEST_F(AppUpdateServiceTest, ACheckOutlivingItsServiceStillAnswers) {
    serveBuild("2609111328");
    auto updater = controller(server.url(manifestPath));
    auto service = std::make_unique<CorvaneAppUpdateService>(updater->makeAppUpdateService());
    auto check = service->checkForUpdates();
    // The new service is built first and the assignment then destroys the old one, while the check
    // taken from it has not been awaited. The reset below does the same to the install, so both
    // ways in are covered with the controller still alive.
    service = std::make_unique<CorvaneAppUpdateService>(updater->makeAppUpdateService());
    auto install = service->installAvailableUpdate();
    service.reset();
    EXPECT_EQ(awaitTask(std::move(check)),
              (Result{Result::UpToDate{
                  CorvaneAppUpdateInfo{QStringLiteral("1.3.0"), QStringLiteral("2609111328"),
                                       QStringLiteral("2026-09-11 13:29"), QStringLiteral("1234")}}}));
    EXPECT_EQ(awaitTask(std::move(install)), QStringLiteral("Corvane is already up to date."));
}

} // namespace
} // namespace corvane::test
