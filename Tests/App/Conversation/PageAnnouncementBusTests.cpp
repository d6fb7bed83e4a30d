// What a screen reader hears of a new answer: the window runs on a desktop accessibility bus of its own
// (at-spi's launcher and registry in a session bus of their own), and this test listens on that bus as a
// screen reader does, registering for the object events and reading the objects that send them.
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Kit/PageEngineSwitches.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

const QString kAnswer = QStringLiteral("The migration ran without errors.");
const QString kQuestion = QStringLiteral("Run the migration on the database?");

BridgeConversationEntry row(Origin origin, Kind kind, const QString& text) {
    BridgeConversationEntry made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.kind = kind;
    made.text = text;
    made.createdAt = QDateTime::currentDateTimeUtc();
    return made;
}

bool waitForFile(const QString& path) {
    return QTest::qWaitFor([&] { return QFile::exists(path); }, otherProcessWait);
}

void touch(const QString& path) {
    QFile file(path);
    (void)file.open(QIODevice::WriteOnly);
}

// The window's side, in a process of its own started on the test's bus: the page with a restored answer,
// then a new answer and a question, each once the listener has heard the one before. Not listed by CTest.
TEST(PageAnnouncementChildWriter, ShowThePageAndAnswer) {
    const QString folder = qEnvironmentVariable("CORVANE_ANNOUNCE_FOLDER");
    if (folder.isEmpty())
        ::_exit(2);
    addPageEngineSwitches();
    BridgeWebViewBridge bridge;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new BridgeWebView(bridge, {}, 1.0);
    layout->addWidget(view);
    window.resize(900, 600);
    window.show();
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.entries.append(row(Origin::provider, Kind::finalResponse, QStringLiteral("An earlier answer.")));
    bridge.publish(snapshot);
    if (!QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait))
        ::_exit(3);
    snapshot.entries.append(row(Origin::provider, Kind::finalResponse, kAnswer));
    bridge.publish(snapshot);
    if (!waitForFile(folder + QStringLiteral("/heard-answer")))
        ::_exit(4);
    snapshot.entries.append(row(Origin::app, Kind::userActionRequired, kQuestion));
    bridge.publish(snapshot);
    ::_exit(waitForFile(folder + QStringLiteral("/heard-question")) ? 0 : 5);
}

// One event the bus carried: its kind, its first detail and the object that sent it, as its sender names
// it on the bus.
struct HeardEvent {
    QString member;
    QString kind;
    int detail = 0;
    QString sender;
    QString path;
};

class Listener : public QObject {
    Q_OBJECT
public:
    QList<HeardEvent> heard;

public slots:
    void event(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        heard.append({message.member(), arguments.value(0).toString(), arguments.value(1).toInt(),
                      message.service(), message.path()});
    }
};

QVariant property(QDBusConnection& bus, const HeardEvent& event, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        event.sender, event.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().first().value<QDBusVariant>().variant();
}

int role(QDBusConnection& bus, const HeardEvent& event) {
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall(event.sender, event.path, QStringLiteral("org.a11y.atspi.Accessible"),
                                       QStringLiteral("GetRole")),
        QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? -1 : int(reply.arguments().first().toUInt());
}

// A new answer and a new question each reach the bus as a screen reader hears an alert: an alert object
// coming into view whose name is what the page announces (the restored answer is not told again).
TEST(PageAnnouncementOnScreen, ANewAnswerAndAQuestionAreToldOnTheAccessibilityBus) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (runs under Xvfb)";
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (!QFileInfo(launcher).isExecutable() || QStandardPaths::findExecutable("dbus-run-session").isEmpty())
        GTEST_SKIP() << "needs at-spi2-core and dbus";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner));
    QProcess desktop;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", folder.path());
    environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    environment.remove("AT_SPI_BUS_ADDRESS");
    environment.insert("CORVANE_ANNOUNCE_FOLDER", folder.path());
    desktop.setProcessEnvironment(environment);
    desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The launcher first; the window once the test listens.
    desktop.start(
        QStringLiteral("dbus-run-session"),
        {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("\"$0\" --launch-immediately & until [ -e \"$CORVANE_ANNOUNCE_FOLDER/listening\" ]; "
                        "do sleep 0.05; done; \"$1\" --gtest_filter=PageAnnouncementChildWriter.*; "
                        "status=$?; kill $!; exit $status"),
         launcher, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(desktop.waitForStarted(otherProcessWait));
    const auto finish = qScopeGuard([&] {
        touch(folder.filePath("listening"));
        touch(folder.filePath("heard-answer"));
        touch(folder.filePath("heard-question"));
        if (!desktop.waitForFinished(otherProcessWait))
            desktop.kill();
    });
    QString socket;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList found =
                QDir(folder.filePath("at-spi")).entryList({QStringLiteral("bus*")}, QDir::System);
            socket = found.isEmpty() ? QString() : folder.filePath("at-spi/" + found.first());
            return !socket.isEmpty();
        },
        otherProcessWait))
        << "the accessibility bus never started";
    QDBusConnection bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket,
                                                        QStringLiteral("announcement-listener"));
    const auto disconnect =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("announcement-listener")); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.isConnected(); }, otherProcessWait));

    // As a screen reader: every object event, then the window.
    Listener listener;
    for (const char* member :
         {"StateChanged", "PropertyChange", "ChildrenChanged", "TextChanged", "Announcement"})
        bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                    QString::fromLatin1(member), &listener, SLOT(event(QDBusMessage)));
    QDBusMessage registration = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("object:") << QStringList() << QString();
    const QDBusMessage registered = bus.call(registration, QDBus::Block, otherProcessWait);
    ASSERT_NE(registered.type(), QDBusMessage::ErrorMessage) << registered.errorMessage().toStdString();
    touch(folder.filePath("listening"));

    // What the bus carried that names `text`, each event with its object's role.
    const auto told = [&](const QString& text) {
        QStringList named;
        for (const HeardEvent& event : listener.heard) {
            if (event.member != QLatin1String("StateChanged") || event.kind != QLatin1String("showing") ||
                event.detail != 1)
                continue;
            if (property(bus, event, QStringLiteral("Name")).toString().contains(text))
                named << QString::number(role(bus, event));
        }
        return named;
    };
    const auto everything = [&] {
        QStringList all;
        for (const HeardEvent& event : listener.heard)
            all << event.member + QLatin1Char(':') + event.kind + QLatin1Char(' ') +
                       property(bus, event, QStringLiteral("Name")).toString().left(40);
        return all.join(QStringLiteral(" | ")).toStdString();
    };
    // ATSPI_ROLE_ALERT.
    const QString alert = QStringLiteral("2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return told(kAnswer).contains(alert); }, otherProcessWait))
        << "the answer was not told; the bus carried: " << everything();
    touch(folder.filePath("heard-answer"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return told(kQuestion).contains(alert); }, otherProcessWait))
        << "the question was not told; the bus carried: " << everything();
    touch(folder.filePath("heard-question"));
    EXPECT_TRUE(told(QStringLiteral("An earlier answer")).isEmpty()) << "a restored answer was told again";
    ASSERT_TRUE(desktop.waitForFinished(otherProcessWait));
    EXPECT_EQ(desktop.exitCode(), 0) << "the window's side ended early";
}

} // namespace
} // namespace corvane::test

#include "PageAnnouncementBusTests.moc"
