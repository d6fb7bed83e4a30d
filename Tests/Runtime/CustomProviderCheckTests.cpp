#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "CustomProviders/CustomProviderStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace corvane::test {

namespace {

void writeScript(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

} // namespace

// Not a test of its own: the body of a child process that the test below starts, since the login shell's
// environment is read once per process and any test before would have read it already. The user's login
// shell finishes its profile only once the bridge's event loop has turned: a check that waits for it on
// the main thread waits out the read's time limit, and the CLI then runs without what the profile set.
class CustomProviderCheckChildWriter : public RuntimeTest {};

TEST_F(CustomProviderCheckChildWriter, RegisterACLIWhileTheLoginShellIsSlow) {
    if (qEnvironmentVariable("CORVANE_PROVIDER_CHECK_CHILD").isEmpty())
        GTEST_SKIP() << "runs only as a child process";
    const QString started = env.root() + "/shell-started";
    const QString released = env.root() + "/shell-released";
    const QString record = env.root() + "/provider-saw";
    const QString shell = env.root() + "/zsh";
    ASSERT_NO_FATAL_FAILURE(
        writeScript(shell, "#!/bin/sh\n: > '" + started.toUtf8() + "'\nwhile [ ! -e '" + released.toUtf8() +
                               "' ]; do sleep 0.02; done\nLOGIN_PROFILE_MARK=read exec /usr/bin/env -0\n"));
    const QString provider = env.root() + "/mine";
    ASSERT_NO_FATAL_FAILURE(writeScript(provider, "#!/bin/sh\nprintf '%s' \"$LOGIN_PROFILE_MARK\" > '" +
                                                      record.toUtf8() + "'\necho 'usage: mine [prompt]'\n"));
    env.setVariable("SHELL", shell.toUtf8());

    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    const auto runtime = makeRuntime(settings);
    ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));

    // A turn of the main thread's event loop lets the shell go once it has started.
    bool letGo = false;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        if (!letGo && QFileInfo::exists(started)) {
            QFile release(released);
            letGo = release.open(QIODevice::WriteOnly);
        }
    });
    turns.start();

    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/custom_provider add Mine", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sentTo(configuredChat).isEmpty(); }, otherProcessWait));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, provider, owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->customProviderStore().provider("Mine").has_value(); },
                                otherProcessWait));

    // The shell was let go while the check still waited for it: the CLI ran with what its profile set.
    EXPECT_TRUE(letGo);
    QFile saw(record);
    ASSERT_TRUE(saw.open(QIODevice::ReadOnly));
    EXPECT_EQ(saw.readAll(), "read");
}

namespace {

TEST(CustomProviderCheckTest, RegisteringACLIKeepsTheEventLoopTurningWhileTheLoginShellIsRead) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_PROVIDER_CHECK_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CustomProviderCheckChildWriter.*", "--gtest_brief=1"});
    ASSERT_TRUE(child.waitForFinished(2 * otherProcessWait));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace

} // namespace corvane::test
