#include "Claude/ClaudeSettings.h"
#include "Process/BackgroundCall.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Sidebar/AgentToolLookups.h"
#include "SidebarTestSupport.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace corvane::test {
namespace {

class ExecutorsPanelTest : public SidebarTest {
protected:
    void SetUp() override {
        bin = QDir::homePath() + "/bin";
        QDir().mkpath(bin);
        // Only our own folder and the system's: no agent program of this machine is found.
        env.setVariable("PATH", (bin + ":/usr/bin:/bin").toUtf8());
        // A login shell without start-up files could ask to write them; this one has an empty one.
        writeFile(QDir::homePath() + "/.zshrc", "", false);
        SidebarTest::SetUp();
    }

    static void writeFile(const QString& path, const QByteArray& content, bool executable) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    QString status(const QString& key) const {
        auto* label = find<QLabel>("executorStatus." + key);
        return label ? label->accessibleName() : QString();
    }

    QString bin;
};

TEST_F(ExecutorsPanelTest, ProgramsOnThePathShowAndANonExecutableConfiguredPathIsSkipped) {
    writeFile(bin + "/claude", "#!/bin/sh\n", true);
    writeFile(bin + "/agy", "#!/bin/sh\n", true);
    writeFile(QDir::homePath() + "/not-a-program", "#!/bin/sh\n", false);
    (void)ClaudeSettings::executablePath.write(settings, QDir::homePath() + "/not-a-program");
    openSidebar();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status("claude") == "Installed at " + bin + "/claude"; },
                                otherProcessWait))
        << status("claude").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return status("antigravity") == "Installed at " + bin + "/agy"; },
                                otherProcessWait))
        << status("antigravity").toStdString();

    // Nothing runs again on a redraw; a refresh looks again and starts from "checking".
    QFile::remove(bin + "/claude");
    QFile::remove(bin + "/agy");
    runtime->selections().selectWorkProfile("owner");
    holdStill([&] { return status("claude"); }, std::chrono::milliseconds(300));
    EXPECT_EQ(status("claude"), "Installed at " + bin + "/claude");
    // The login shell waits for the test, so that a busy machine cannot answer before "checking" is read.
    const QString go = QDir::homePath() + "/go";
    writeFile(QDir::homePath() + "/.zshrc", "while [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\n", false);
    click(find<QAbstractButton>("refreshTools"));
    EXPECT_EQ(view->toolingRefreshRevision(), 1);
    EXPECT_EQ(status("claude"), "Checking…");
    writeFile(go, "", false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status("claude") == "Not installed"; }, otherProcessWait));
    EXPECT_TRUE(QTest::qWaitFor([&] { return status("antigravity") == "Not installed"; }, otherProcessWait));
}

TEST_F(ExecutorsPanelTest, ASlowLoginShellNeverStallsTheWindowAndItsAnswerArrivesAfterwards) {
    writeFile(QDir::homePath() + "/.zshrc", "sleep 5\nexport PATH=\"$HOME/shellbin:$PATH\"\n", false);
    writeFile(QDir::homePath() + "/shellbin/claude", "#!/bin/sh\n", true);
    const QString answer = "Installed at " + QDir::homePath() + "/shellbin/claude";
    // A chain of events, each posted by the one before, runs while the lookup waits: a lookup that held
    // the event loop would let none of them through until it answered. Counted, not timed, and against a
    // thread of the test that counts the same steps meanwhile: a busy machine lengthens both chains alike
    // (Benchmarks/Sidebar measures the longest stall).
    int handledWhileChecking = 0;
    bool answered = false;
    QTimer chain;
    chain.setInterval(10);
    QObject::connect(&chain, &QTimer::timeout, [&] {
        if (status("claude") == "Checking…")
            ++handledWhileChecking;
        else
            answered = true;
    });
    std::atomic<bool> referenceEnds = false;
    std::atomic<int> referenceSteps = 0;
    // The clock runs before the sidebar opens, which starts the lookup: started after, it would miss however
    // long the opening took on a busy machine, and the login shell's five seconds would look shorter.
    QElapsedTimer clock;
    clock.start();
    openSidebar();
    chain.start();
    std::thread reference([&] {
        while (!referenceEnds) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++referenceSteps;
        }
    });
    EXPECT_EQ(status("claude"), "Checking…");
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, otherProcessWait))
        << status("claude").toStdString();
    referenceEnds = true;
    reference.join();
    EXPECT_EQ(status("claude"), answer);
    EXPECT_GE(clock.elapsed(), 4500) << "the answer came from the login shell";
    // A loop that turned only now and then would count a handful where the reference counts hundreds.
    EXPECT_GE(handledWhileChecking * 5, referenceSteps.load())
        << handledWhileChecking << " steps of the window against " << referenceSteps << " of the reference";
}

// A window that closes while its lookups wait on a slow login shell does not wait with them: every other
// window would stop answering meanwhile. The program's end still waits for them, so none outlives the
// statics it uses and crashes the program on its way out.
TEST_F(ExecutorsPanelTest, LookupsStillRunningDoNotHoldTheirOwnerGoingAndTheProgramsEndWaitsForThem) {
    const QString home = QDir::homePath();
    // The shell waits for the test, or five seconds (within the lookup's own limit): an owner that waited
    // for it sees it end.
    writeFile(
        home + "/.zshrc",
        "touch \"$HOME/shell-started\"\ni=0\nwhile [ ! -e \"$HOME/go\" ] && [ $i -lt 100 ]; do sleep 0.05; "
        "i=$((i+1)); done\ntouch \"$HOME/shell-ended\"\n",
        false);
    auto lookups = std::make_unique<AgentToolLookups>(settings);
    lookups->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home + "/shell-started"); }, otherProcessWait));
    lookups.reset();
    EXPECT_FALSE(QFile::exists(home + "/shell-ended")) << "the owner waited for its lookup's login shell";

    writeFile(home + "/go", "", false);
    EXPECT_TRUE(BackgroundThreads::waitForAll(std::chrono::milliseconds(otherProcessWait)));
    EXPECT_TRUE(QFile::exists(home + "/shell-ended"));
    // The answers, queued to the owner's thread, land on nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace corvane::test
