// What a screen reader hears of a new answer and of a terminal's output: the window runs on a desktop
// accessibility bus of its own (at-spi's launcher and registry in a session bus of their own), and these
// tests listen on that bus as a screen reader does, registering for the object events and reading the
// objects that send them.
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Kit/PageEngineSwitches.h"
#include "Support/TerminalTestSupport.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Terminal/BridgeTerminalTab.h"
#include "Terminal/BridgeTerminalView.h"
#include "Terminal/TerminalOutputText.h"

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
#include <QPushButton>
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

// The window's side of the terminal's case: a command typed into the terminal, then one that prints ten
// thousand lines, each once the listener has heard the one before. Not listed by CTest.
TEST(TerminalOutputChildWriter, TypeCommands) {
    const QString folder = qEnvironmentVariable("CORVANE_ANNOUNCE_FOLDER");
    if (folder.isEmpty())
        ::_exit(2);
    // Whatever the end, the shell and the test's folders are gone before the process leaves.
    const int status = [&] {
        IsolatedEnvironment isolated;
        prepareZshHome(isolated.home());
        const QString project = isolated.root() + QStringLiteral("/project");
        QDir().mkpath(project);
        auto session = makeTerminalSession();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QPushButton(QStringLiteral("before")));
        auto* view = new BridgeTerminalView(session);
        layout->addWidget(view);
        window.resize(900, 600);
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window, otherProcessWait))
            return 8;
        session->startTerminalProcess(project);
        if (!QTest::qWaitFor([&] { return view->isReady() && session->replayBuffer().contains("zsh> "); },
                             otherProcessWait))
            return 3;
        view->setFocus();
        const auto keys = [&] {
            return view->focusProxy() ? view->focusProxy() : static_cast<QWidget*>(view);
        };
        const auto type = [&](const QString& line) {
            QTest::keyClicks(keys(), line);
            QTest::keyClick(keys(), Qt::Key_Return);
        };
        type(QStringLiteral("echo hello-bus"));
        if (!waitForFile(folder + QStringLiteral("/heard-output")))
            return 4;
        // A slip mended once it was heard: the shell rewrites the row in place.
        QTest::keyClicks(keys(), QStringLiteral("echo mended-x"));
        if (!waitForFile(folder + QStringLiteral("/heard-slip")))
            return 5;
        QTest::keyClick(keys(), Qt::Key_Backspace);
        type(QStringLiteral("y"));
        if (!waitForFile(folder + QStringLiteral("/heard-mended")))
            return 6;
        type(QStringLiteral("print -rl -- flood-{1..10000} flood-done"));
        return waitForFile(folder + QStringLiteral("/heard-flood")) ? 0 : 7;
    }();
    ::_exit(status);
}

// One event the bus carried: its kind, its first detail, the text it carries and the object that sent it,
// as its sender names it on the bus.
struct HeardEvent {
    QString member;
    QString kind;
    int detail = 0;
    QString text;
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
                      arguments.value(3).value<QDBusVariant>().variant().toString(), message.service(),
                      message.path()});
    }
};

QVariant property(QDBusConnection& bus, const HeardEvent& event, const QString& name,
                  const QString& interface = QStringLiteral("org.a11y.atspi.Accessible")) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        event.sender, event.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().first().value<QDBusVariant>().variant();
}

QVariant accessibleCall(QDBusConnection& bus, const HeardEvent& event, const QString& method) {
    const QDBusMessage reply =
        bus.call(QDBusMessage::createMethodCall(event.sender, event.path,
                                                QStringLiteral("org.a11y.atspi.Accessible"), method),
                 QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QVariant() : reply.arguments().first();
}

// A desktop's accessibility bus with the window's side started on it from this test's own program (the
// child suite named), and a listener registered for every object event as a screen reader is. The child
// starts once the listener listens; the files the test touches in folder() tell it what was heard.
class AccessibilityBus {
public:
    bool start(const char* childSuite) {
        if (!m_folder.isValid() ||
            !QFile::setPermissions(m_folder.path(),
                                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return fail("no private folder");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_folder.path());
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.remove("AT_SPI_BUS_ADDRESS");
        environment.insert("CORVANE_ANNOUNCE_FOLDER", m_folder.path());
        m_desktop.setProcessEnvironment(environment);
        m_desktop.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The launcher first; the window once the test listens.
        m_desktop.start(
            QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral(
                 "\"$0\" --launch-immediately & until [ -e \"$CORVANE_ANNOUNCE_FOLDER/listening\" ]; "
                 "do sleep 0.05; done; \"$1\" --gtest_filter=\"$2.*\"; "
                 "status=$?; kill $!; exit $status"),
             QString::fromLatin1(kLauncher), QCoreApplication::applicationFilePath(),
             QString::fromLatin1(childSuite)});
        if (!m_desktop.waitForStarted(otherProcessWait))
            return fail("dbus-run-session did not start");
        QString socket;
        if (!QTest::qWaitFor(
                [&] {
                    const QStringList found =
                        QDir(folder("at-spi")).entryList({QStringLiteral("bus*")}, QDir::System);
                    socket = found.isEmpty() ? QString() : folder("at-spi/" + found.first());
                    return !socket.isEmpty();
                },
                otherProcessWait))
            return fail("the accessibility bus never started");
        // The socket is there a moment before the bus takes connections on it: a refused one is tried again.
        if (!QTest::qWaitFor(
                [&] {
                    bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=") + socket, kConnection);
                    if (bus.isConnected())
                        return true;
                    bus = QDBusConnection(QString());
                    QDBusConnection::disconnectFromBus(kConnection);
                    return false;
                },
                otherProcessWait))
            return fail("no connection to the accessibility bus");
        // As a screen reader: every object event, then the window.
        for (const char* member :
             {"StateChanged", "PropertyChange", "ChildrenChanged", "TextChanged", "Announcement"})
            bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                        QString::fromLatin1(member), &listener, SLOT(event(QDBusMessage)));
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration << QStringLiteral("object:") << QStringList() << QString();
        const QDBusMessage registered = bus.call(registration, QDBus::Block, otherProcessWait);
        if (registered.type() == QDBusMessage::ErrorMessage)
            return fail(registered.errorMessage().toStdString().c_str());
        touch(folder("listening"));
        return true;
    }

    ~AccessibilityBus() {
        for (const QString& name : m_signals)
            touch(folder(name));
        touch(folder("listening"));
        if (m_desktop.state() != QProcess::NotRunning && !m_desktop.waitForFinished(otherProcessWait))
            m_desktop.kill();
        bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(kConnection);
    }

    // Tells the window's side that `name` was heard; what the test never heard is told at its end.
    void heard(const QString& name) { touch(folder(name)); }
    void willTell(const QStringList& names) { m_signals = names; }

    // The window's side ended by itself, and well.
    bool childEndedWell() {
        return m_desktop.waitForFinished(otherProcessWait) &&
               m_desktop.exitStatus() == QProcess::NormalExit && m_desktop.exitCode() == 0;
    }

    static bool available(std::string& why) {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            why = "needs a display (runs under Xvfb)";
        else if (!QFileInfo(QString::fromLatin1(kLauncher)).isExecutable() ||
                 QStandardPaths::findExecutable("dbus-run-session").isEmpty())
            why = "needs at-spi2-core and dbus";
        return why.empty();
    }

    // Everything the bus carried, each event with its object's name, for a failure's message.
    std::string everything() {
        QStringList all;
        for (const HeardEvent& event : listener.heard)
            all << event.member + QLatin1Char(':') + event.kind + QLatin1Char(' ') +
                       property(bus, event, QStringLiteral("Name")).toString().left(40) +
                       (event.text.isEmpty() ? QString()
                                             : QLatin1Char(' ') + event.text.left(40).replace(
                                                                      QLatin1Char('\n'), QLatin1Char('/')));
        return all.join(QStringLiteral(" | ")).toStdString();
    }

    QDBusConnection bus{QString()};
    Listener listener;
    std::string failure;

private:
    static constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
    static inline const QString kConnection = QStringLiteral("accessibility-listener");

    QString folder(const QString& name) const { return m_folder.filePath(name); }
    bool fail(const char* why) {
        failure = why;
        return false;
    }

    QTemporaryDir m_folder;
    QProcess m_desktop;
    QStringList m_signals;
};

// A new answer and a new question each reach the bus as a screen reader speaks them wherever its focus is:
// a notification coming into view whose name is what the page announces (the restored answer is not told
// again).
TEST(PageAnnouncementOnScreen, ANewAnswerAndAQuestionAreToldOnTheAccessibilityBus) {
    std::string why;
    if (!AccessibilityBus::available(why))
        GTEST_SKIP() << why;
    AccessibilityBus desktop;
    desktop.willTell({QStringLiteral("heard-answer"), QStringLiteral("heard-question")});
    ASSERT_TRUE(desktop.start("PageAnnouncementChildWriter")) << desktop.failure;
    QDBusConnection& bus = desktop.bus;

    // What the bus carried that names `text`, each event with its object's role name.
    const auto told = [&](const QString& text) {
        QStringList named;
        for (const HeardEvent& event : desktop.listener.heard) {
            if (event.member != QLatin1String("StateChanged") || event.kind != QLatin1String("showing") ||
                event.detail != 1)
                continue;
            if (property(bus, event, QStringLiteral("Name")).toString().contains(text))
                named << accessibleCall(bus, event, QStringLiteral("GetRoleName")).toString();
        }
        return named;
    };
    const QString notification = QStringLiteral("notification");
    EXPECT_TRUE(QTest::qWaitFor([&] { return told(kAnswer).contains(notification); }, otherProcessWait))
        << "the answer was not told; the bus carried: " << desktop.everything();
    desktop.heard(QStringLiteral("heard-answer"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return told(kQuestion).contains(notification); }, otherProcessWait))
        << "the question was not told; the bus carried: " << desktop.everything();
    desktop.heard(QStringLiteral("heard-question"));
    EXPECT_TRUE(told(QStringLiteral("An earlier answer")).isEmpty()) << "a restored answer was told again";
    EXPECT_TRUE(desktop.childEndedWell()) << "the window's side ended early";
}

// What a command typed into the terminal prints reaches the bus as a terminal's text inserted, from the
// focused object a screen reader knows as a terminal, whose text holds it; a key taken back is told as
// such; a command that prints ten thousand lines tells a few changes, not one a line.
TEST(TerminalOutputOnScreen, WhatACommandPrintsIsToldOnTheAccessibilityBus) {
    std::string why;
    if (!AccessibilityBus::available(why))
        GTEST_SKIP() << why;
    AccessibilityBus desktop;
    desktop.willTell({QStringLiteral("heard-output"), QStringLiteral("heard-slip"),
                      QStringLiteral("heard-mended"), QStringLiteral("heard-flood")});
    ASSERT_TRUE(desktop.start("TerminalOutputChildWriter")) << desktop.failure;
    QDBusConnection& bus = desktop.bus;

    // The insertions whose text holds `line` as a line of its own (not the command's echo).
    const auto inserting = [&](const QString& line) {
        QList<HeardEvent> found;
        for (const HeardEvent& event : desktop.listener.heard)
            if (event.member == QLatin1String("TextChanged") && event.kind == QLatin1String("insert") &&
                event.text.split(QLatin1Char('\n')).contains(line))
                found << event;
        return found;
    };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !inserting(QStringLiteral("hello-bus")).isEmpty(); }, otherProcessWait))
        << "the output was not told; the bus carried: " << desktop.everything();
    const HeardEvent output = inserting(QStringLiteral("hello-bus")).first();
    // Where a screen reader takes it from: an object in the tree (one that its parent does not list is
    // dropped as gone), focused while the keyboard is in the terminal, before its text changes (the
    // output of a terminal is spoken from the one that has the focus).
    EXPECT_GE(accessibleCall(bus, output, QStringLiteral("GetIndexInParent")).toInt(), 0);
    const auto focusedBeforeInsert = [&] {
        for (const HeardEvent& event : desktop.listener.heard) {
            if (event.path != output.path)
                continue;
            if (event.member == QLatin1String("StateChanged") && event.kind == QLatin1String("focused"))
                return event.detail == 1;
            if (event.member == QLatin1String("TextChanged"))
                return false;
        }
        return false;
    };
    EXPECT_TRUE(focusedBeforeInsert()) << desktop.everything();
    EXPECT_EQ(accessibleCall(bus, output, QStringLiteral("GetRoleName")).toString(),
              QStringLiteral("terminal"));
    EXPECT_TRUE(
        property(bus, output, QStringLiteral("Name")).toString().contains(QStringLiteral("Terminal")));
    desktop.heard(QStringLiteral("heard-output"));

    // A key taken back: the bus hears the character go, then what came in its place.
    const auto from = [&](const QString& member, const QString& kind, const QString& text) {
        for (const HeardEvent& event : desktop.listener.heard)
            if (event.path == output.path && event.member == member && event.kind == kind &&
                event.text.contains(text))
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return from("TextChanged", "insert", "mended-x"); }, otherProcessWait))
        << "the typed slip was not told; the bus carried: " << desktop.everything();
    desktop.heard(QStringLiteral("heard-slip"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !inserting(QStringLiteral("mended-y")).isEmpty(); }, otherProcessWait))
        << "the mended command's output was not told; the bus carried: " << desktop.everything();
    EXPECT_TRUE(from("TextChanged", "delete", "x")) << desktop.everything();
    const qsizetype toldBefore = desktop.listener.heard.size();
    desktop.heard(QStringLiteral("heard-mended"));

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !inserting(QStringLiteral("flood-done")).isEmpty(); }, otherProcessWait))
        << "the end of the long output was not told";
    const HeardEvent end = inserting(QStringLiteral("flood-done")).first();
    EXPECT_EQ(end.path, output.path) << "another object told it";
    int changes = 0;
    for (qsizetype i = toldBefore; i < desktop.listener.heard.size(); ++i)
        changes += desktop.listener.heard.at(i).path == output.path;
    EXPECT_LT(changes, 1000) << "ten thousand lines told " << changes << " changes";
    // The object's text is what a screen reader reviews: it ends with what was told last, and keeps a
    // bounded tail of the output.
    const int kept =
        property(bus, end, QStringLiteral("CharacterCount"), QStringLiteral("org.a11y.atspi.Text")).toInt();
    EXPECT_LE(kept, int(TerminalOutputText::kKeptTextLimit));
    QDBusMessage read = QDBusMessage::createMethodCall(
        end.sender, end.path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"));
    read << 0 << kept;
    const QDBusMessage text = bus.call(read, QDBus::Block, 5000);
    const QStringList lines = text.arguments().value(0).toString().split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("hello-bus")) && lines.contains(QStringLiteral("mended-y")) &&
                lines.contains(QStringLiteral("flood-done")))
        << text.arguments().value(0).toString().right(200).toStdString();
    desktop.heard(QStringLiteral("heard-flood"));
    EXPECT_TRUE(desktop.childEndedWell()) << "the window's side ended early";
}

} // namespace
} // namespace corvane::test

#include "PageAnnouncementBusTests.moc"
