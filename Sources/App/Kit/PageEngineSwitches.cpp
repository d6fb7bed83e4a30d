#include "Kit/PageEngineSwitches.h"

#include <QByteArrayList>
#include <QtGlobal>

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

QByteArray withPageEngineSwitches(const QByteArray& flags) {
    // The engine splits the variable at spaces, so the same cut finds the user's switches.
    QByteArrayList kept;
    for (const QByteArray& flag : flags.split(' ')) {
        if (!flag.isEmpty() && !namesASettingOfOurs(flag))
            kept.append(flag);
    }
    for (const Switch& ours : kPageSwitches)
        kept.append(QByteArray(ours.name) + '=' + ours.value);
    return kept.join(' ');
}

void addPageEngineSwitches() {
    qputenv(kVariable, withPageEngineSwitches(qgetenv(kVariable)));
}

} // namespace corvane
