// Reveal asks the session's file manager to select the files. Runs on a private session bus (CTest's
// InspectorSessionBus); without one it skips.
#include "Inspector/InspectorDesktopServices.h"
#include "Support/Waits.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// A file manager on its own bus connection that records what it was asked to show.
class FakeFileManager final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Takes each message sent to the registered path, whatever its interface or member, so the
    // test itself must check both. The empty reply completes the call for the sender, and
    // returning true tells Qt the message was dealt with; on false Qt would answer with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.append(message);
        connection.send(message.createReply());
        return true;
    }
    QList<QDBusMessage> calls;
};

TEST(InspectorDesktopServicesSessionBus, RevealAsksTheFileManagerToSelectAllFilesAtOnce) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // A second, named connection, so the request really crosses the bus instead of staying within
    // the shared session connection.
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fileManager"));
    FakeFileManager manager;
    // The object goes up before the service name, so whoever finds the name also finds something
    // answering at the path.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    SystemInspectorDesktopServices services;
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/work/a b.txt")),
                            QUrl::fromLocalFile(QStringLiteral("/work/src/c.cpp"))};
    services.reveal(files);
    // The wait runs the event loop, which delivers the message to the fake.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.calls.isEmpty(); }, otherProcessWait));
    const QDBusMessage call = manager.calls.front();
    EXPECT_EQ(call.interface(), "org.freedesktop.FileManager1");
    EXPECT_EQ(call.member(), "ShowItems");
    ASSERT_EQ(call.arguments().size(), 2);
    // Both files travel in one list as encoded URIs: the space in "a b.txt" becomes %20.
    EXPECT_EQ(call.arguments().at(0).toStringList(),
              (QStringList{"file:///work/a%20b.txt", "file:///work/src/c.cpp"}));
    // One call per file would show up here as a second entry.
    holdStill([&] { return manager.calls.size(); }, std::chrono::milliseconds(100));
    EXPECT_EQ(manager.calls.size(), 1);

    bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fileManager"));
}

} // namespace
} // namespace corvane::test
