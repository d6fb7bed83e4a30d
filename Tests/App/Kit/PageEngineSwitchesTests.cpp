#include "Kit/PageEngineSwitches.h"

#include <gtest/gtest.h>

using namespace corvane;

// The user's own switches for the engine stay; only one that would let WebRTC back onto the network gives
// way, whatever it asked for.
TEST(PageEngineSwitchesTest, TheUsersSwitchesStayAndTheWebRtcPolicyIsOurs) {
    const QByteArray ours = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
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
        {"a look-alike switch", "--force-webrtc-ip-handling-policy-extra=1",
         "--force-webrtc-ip-handling-policy-extra=1 " + ours},
        {"added twice", "--disable-gpu " + ours, "--disable-gpu " + ours},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withPageEngineSwitches(c.flags).toStdString(), c.expected.toStdString()) << c.name;
}
