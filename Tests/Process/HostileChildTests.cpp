#include "Process/InteractiveScriptRunner.h"
#include "ProcessTestSupport.h"
#include "Support/AwaitTask.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;
using corvane::test::awaitTask;
using corvane::test::IsolatedTest;
using namespace std::chrono_literals;

class HostileChildTest : public IsolatedTest {
protected:
    QString script(const QByteArray& body) {
        return test::writeScript(env.root(), "hostile.sh", "#!/bin/bash\n" + body);
    }
};

TEST_F(HostileChildTest, DestroyingTheInteractiveRunnerMidRunStopsTheScript) {
    const QString pidFile = env.root() + "/child.pid";
    auto runner = std::make_unique<InteractiveScriptRunner>();
    const QString path = script("echo $$ > '" + pidFile.toUtf8() + "'\ntrap '' TERM\nsleep 30\n");
    auto task = runner->run(path, {}, {}, std::nullopt, 0, nullptr, {}, {});
    // Gone before its run has even reported the launch: the run must go on without touching it.
    runner.reset();
    const auto outcome = awaitTask(std::move(task), 20s);
    ASSERT_TRUE(outcome && outcome->has_value());
    EXPECT_NE((*outcome)->exitCode, 0);
    // The script leads a group of its own, which its sleep shares. A file left empty was made by a script
    // stopped before it could write its pid.
    QFile file(pidFile);
    const qint64 group = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    if (group > 0) {
        const auto outlived = [&] {
            QStringList left;
            for (const qint64 pid : test::livingProcessesInGroup(group)) {
                QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
                const QByteArray command =
                    commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll().replace('\0', ' ') : "";
                if (command.contains("hostile.sh") || command.startsWith("sleep"))
                    left << QString::number(pid) + " " + QString::fromLocal8Bit(command);
            }
            return left;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return outlived().isEmpty(); }, test::otherProcessWait))
            << "the script outlived its runner: " << outlived().join(", ").toStdString();
    }
}

TEST_F(HostileChildTest, AHugeUnfinishedLineDoesNotStallTheReaderAndALaterPromptIsStillAsked) {
    InteractiveScriptRunner runner;
    std::vector<InteractiveScriptRequest> asked;
    auto input = [&](InteractiveScriptRequest request) -> QCoro::Task<InteractiveScriptResponse> {
        asked.push_back(request);
        co_return InteractiveScriptText{"Ada"};
    };
    // 32 MB without a line break arrives in hundreds of chunks; rescanning the whole pending line after
    // each of them took tens of seconds. Reading it once is still seconds of memory work, which a machine
    // running the suite beside two builds stretched to a minute and a half.
    const QString path = script("head -c 32000000 /dev/zero | tr '\\0' x\nprintf '\\nName: '\nread -r n\n"
                                "echo \"n=$n\"\n");
    const auto outcome = awaitTask(runner.run(path, {}, {}, std::nullopt, 0, nullptr, {}, input),
                                   std::chrono::milliseconds(10 * test::otherProcessWait));
    ASSERT_TRUE(outcome && outcome->has_value());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Name:");
    EXPECT_EQ((*outcome)->stdout, "Name: \nn=Ada");
}
