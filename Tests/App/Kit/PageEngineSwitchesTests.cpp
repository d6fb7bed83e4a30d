#include "Kit/PageEngineSwitches.h"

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
