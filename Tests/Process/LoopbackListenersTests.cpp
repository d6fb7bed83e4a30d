#include "Process/LoopbackListeners.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A listener of this program's, asked about as this program's, as a child's it started, and once gone.
TEST(LoopbackListeners, ASocketIsOnlyItsHoldersAndItsPortIsNotFreeWhileItListens) {
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const quint16 port = listener.serverPort();
    QProcess child;
    child.start("/bin/sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted(otherProcessWait));

    EXPECT_EQ(loopbackPortHolder(port, QCoreApplication::applicationPid()), LoopbackPortHolder::ours);
    EXPECT_EQ(loopbackPortHolder(port, child.processId()), LoopbackPortHolder::another);
    EXPECT_EQ(freeLoopbackPort(port, port, {}), std::nullopt);

    listener.close();
    EXPECT_EQ(loopbackPortHolder(port, QCoreApplication::applicationPid()), LoopbackPortHolder::nobody);
    EXPECT_EQ(freeLoopbackPort(port, port, {}), port);
    EXPECT_EQ(freeLoopbackPort(port, port, {port}), std::nullopt);
    child.kill();
    EXPECT_TRUE(child.waitForFinished(otherProcessWait));
}

} // namespace
