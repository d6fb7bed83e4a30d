#include "Kit/PageEngineSwitches.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

using namespace corvane;

// The user's own switches for the engine stay; only one that would let WebRTC back onto the network gives
// way, whatever it asked for: another policy, another proxy, no proxy, or a way around ours.
TEST(PageEngineSwitchesTest, TheUsersSwitchesStayAndTheWebRtcPolicyAndProxyAreOurs) {
    const QByteArray ours = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
                            "--proxy-server=quic://127.0.0.1:9 --proxy-bypass-list=<-loopback>";
    const struct {
        const char* name;
        QByteArray flags;
        QByteArray expected;
    } cases[] = {
        {"none", "", ours},
        {"the user's", "--disable-gpu  --lang=de", "--disable-gpu --lang=de " + ours},
        {"a policy of the user's",
         "--force-webrtc-ip-handling-policy=default --disable-gpu --force-webrtc-ip-handling-policy",
         "--disable-gpu " + ours},
        {"a proxy of the user's, or none",
         "--proxy-server=http://10.0.0.1:3128 --no-proxy-server --proxy-pac-url=http://wpad/wpad.dat "
         "--proxy-auto-detect --lang=de",
         "--lang=de " + ours},
        {"a way around the proxy", "--proxy-bypass-list=* --proxy-bypass-list", ours},
        {"look-alike switches", "--force-webrtc-ip-handling-policy-extra=1 --proxy-server-x",
         "--force-webrtc-ip-handling-policy-extra=1 --proxy-server-x " + ours},
        {"added twice", "--disable-gpu " + ours, "--disable-gpu " + ours},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withPageEngineSwitches(c.flags).toStdString(), c.expected.toStdString()) << c.name;
}

// With an accessibility bus on the desktop the pages' switches build each page's accessibility tree,
// once, whatever the user's flags held; without one they leave it as the user set it.
TEST(PageEngineSwitchesTest, AnAccessibleDesktopGetsThePagesAccessibilityTree) {
    const QByteArray ours = withPageEngineSwitches("");
    EXPECT_EQ(withPageEngineSwitches("", true).toStdString(),
              (ours + " --force-renderer-accessibility").toStdString());
    EXPECT_EQ(withPageEngineSwitches("--force-renderer-accessibility --lang=de", true).toStdString(),
              ("--lang=de " + ours + " --force-renderer-accessibility").toStdString());
    EXPECT_EQ(withPageEngineSwitches("--force-renderer-accessibility").toStdString(),
              ("--force-renderer-accessibility " + ours).toStdString());
}

// Run on a private session bus (KitSessionBus): the accessibility bus is there once its launcher's name
// is held on the session bus, or once the environment names one.
TEST(PageEngineSwitchesSessionBus, TheAccessibilityBusIsFoundWhereItsLauncherHoldsItsName) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    const QByteArray named = qgetenv("AT_SPI_BUS_ADDRESS");
    qunsetenv("AT_SPI_BUS_ADDRESS");
    EXPECT_FALSE(accessibilityBusPresent());
    auto launcher =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("a11yLauncher"));
    ASSERT_TRUE(launcher.registerService(QStringLiteral("org.a11y.Bus")));
    EXPECT_TRUE(accessibilityBusPresent());
    launcher.unregisterService(QStringLiteral("org.a11y.Bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("a11yLauncher"));
    EXPECT_FALSE(accessibilityBusPresent());
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus");
    EXPECT_TRUE(accessibilityBusPresent());
    if (named.isNull())
        qunsetenv("AT_SPI_BUS_ADDRESS");
    else
        qputenv("AT_SPI_BUS_ADDRESS", named);
}
