#include "Kit/PageEngineSwitches.h"

#include <QByteArrayList>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>

#include <mutex>

namespace corvane {

namespace {

constexpr char kVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

struct Switch {
    const char* name;
    const char* value;
};

// Why each one, and why these values: see the header.
constexpr Switch kPageSwitches[] = {
    {"--force-webrtc-ip-handling-policy", "disable_non_proxied_udp"},
    {"--proxy-server", "quic://127.0.0.1:9"},
    {"--proxy-bypass-list", "<-loopback>"},
};

// Builds each page's accessibility tree for the screen readers on the desktop's accessibility bus.
constexpr char kAccessibilitySwitch[] = "--force-renderer-accessibility";
constexpr int kBusAnswerBound = 1000; // milliseconds

// The user's switches that would choose another proxy, or none, in place of ours.
constexpr const char* kOtherProxySwitches[] = {"--no-proxy-server", "--proxy-pac-url", "--proxy-auto-detect"};

bool namesASettingOfOurs(const QByteArray& flag) {
    const auto names = [&](const char* name) {
        const QByteArray switchName(name);
        return flag == switchName || flag.startsWith(switchName + '=');
    };
    for (const Switch& ours : kPageSwitches)
        if (names(ours.name))
            return true;
    for (const char* other : kOtherProxySwitches)
        if (names(other))
            return true;
    return false;
}

} // namespace

QByteArray withPageEngineSwitches(const QByteArray& flags, bool accessible) {
    // The engine splits the variable at spaces, so the same cut finds the user's switches.
    QByteArrayList kept;
    for (const QByteArray& flag : flags.split(' ')) {
        if (!flag.isEmpty() && !namesASettingOfOurs(flag) && !(accessible && flag == kAccessibilitySwitch))
            kept.append(flag);
    }
    for (const Switch& ours : kPageSwitches)
        kept.append(QByteArray(ours.name) + '=' + ours.value);
    if (accessible)
        kept.append(kAccessibilitySwitch);
    return kept.join(' ');
}

bool accessibilityBusPresent() {
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return true;
    // Without a named session bus, a connection would try to start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QStringLiteral("org.a11y.Bus");
    const QDBusMessage answer = bus.call(ask, QDBus::Block, kBusAnswerBound);
    return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
           answer.arguments().constFirst().toBool();
}

void addPageEngineSwitches() {
    qputenv(kVariable, withPageEngineSwitches(qgetenv(kVariable), accessibilityBusPresent()));
}

// Each page's file registers this, so that any host of either page has it: it runs once all the same,
// and asks the session bus once.
void addPageEngineSwitchesAtStart() {
    static std::once_flag added;
    std::call_once(added, [] { addPageEngineSwitches(); });
}

} // namespace corvane
