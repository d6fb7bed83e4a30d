#include "Kit/PageEngineSwitches.h"

#include <QByteArrayList>
#include <QtGlobal>

namespace corvane {

namespace {

constexpr char kVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr char kWebRtcPolicySwitch[] = "--force-webrtc-ip-handling-policy";
constexpr char kWebRtcPolicy[] = "disable_non_proxied_udp";

} // namespace

QByteArray withPageEngineSwitches(const QByteArray& flags) {
    const QByteArray policySwitch = QByteArray(kWebRtcPolicySwitch);
    // The engine splits the variable at spaces, so the same cut finds the user's switches.
    QByteArrayList kept;
    for (const QByteArray& flag : flags.split(' ')) {
        if (flag.isEmpty() || flag == policySwitch || flag.startsWith(policySwitch + '='))
            continue;
        kept.append(flag);
    }
    kept.append(policySwitch + '=' + kWebRtcPolicy);
    return kept.join(' ');
}

void addPageEngineSwitches() {
    qputenv(kVariable, withPageEngineSwitches(qgetenv(kVariable)));
}

} // namespace corvane
