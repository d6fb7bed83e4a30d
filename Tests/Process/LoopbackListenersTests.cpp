#include "Process/LoopbackListeners.h"
#include "Support/ProcessesOnlyProc.h"
#include "Support/SquattingSocket.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

struct Squatter {
    const char* address;
    bool listening;
    // Whether a connection to 127.0.0.1 on its port reaches it.
    bool takesLoopback;
};

// Each socket asked about as this program's, as a child's it started, and once gone; with the kernel's
// tables read from /proc and from a /proc that shows processes alone.
TEST(LoopbackListeners, AListenerWhereLoopbackConnectionsLandHoldsItsPortAndOnlyForItsHolder) {
    QProcess child;
    child.start("/bin/sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted(otherProcessWait));
    const qint64 self = QCoreApplication::applicationPid();
    const ProcessesOnlyProc processesOnly({self, child.processId()});

    const Squatter squatters[] = {
        {"127.0.0.1", true, true},
        {"0.0.0.0", true, true},
        {"::", true, true},
        {"::ffff:127.0.0.1", true, true},
        {"::ffff:0.0.0.0", true, true},
        // Elsewhere: another loopback address, IPv6's loopback.
        {"127.0.0.2", true, false},
        {"::1", true, false},
        // Bound without listening: no table shows it, but no server can have the port.
        {"127.0.0.1", false, false},
    };
    for (const Squatter& squatter : squatters) {
        for (const QString& root : {QStringLiteral("/proc"), processesOnly.root()}) {
            SCOPED_TRACE(std::string(squatter.address) + (squatter.listening ? " listening" : " bound") +
                         ", tables under " + root.toStdString());
            SquattingSocket socket(squatter.address, squatter.listening);
            ASSERT_TRUE(socket.valid());
            const quint16 port = socket.port();
            const bool holds = squatter.takesLoopback;

            EXPECT_EQ(loopbackPortHolder(port, self, root),
                      holds ? LoopbackPortHolder::ours : LoopbackPortHolder::nobody);
            EXPECT_EQ(loopbackPortHolder(port, child.processId(), root),
                      holds ? LoopbackPortHolder::another : LoopbackPortHolder::nobody);
            EXPECT_EQ(freeLoopbackPort(port, port, {}, root), holds ? std::nullopt : std::optional(port));
            const bool sameAddress = holds || !squatter.listening;
            EXPECT_EQ(loopbackPortBindable(port), !sameAddress);

            socket.close();
            EXPECT_EQ(loopbackPortHolder(port, self, root), LoopbackPortHolder::nobody);
            EXPECT_EQ(freeLoopbackPort(port, port, {}, root), port);
            EXPECT_EQ(freeLoopbackPort(port, port, {port}, root), std::nullopt);
            EXPECT_TRUE(loopbackPortBindable(port));
        }
    }
    child.kill();
    EXPECT_TRUE(child.waitForFinished(otherProcessWait));
}

} // namespace
