#include "Conversation/BridgeWebViewBridge.h"

namespace corvane {

void BridgeWebViewBridge::publish(const Snapshot& snapshot) {
    m_latest = snapshot;
    emit updated(snapshot);
}

} // namespace corvane
