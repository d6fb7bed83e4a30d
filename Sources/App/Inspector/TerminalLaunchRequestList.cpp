/*
 * Queues script launch requests in arrival order and announces each change through one signal.
 */
#include "Inspector/TerminalLaunchRequestList.h"

namespace corvane {

QList<QUuid> TerminalLaunchRequestList::ids() const {
    QList<QUuid> ids;
    for (const auto& request : m_requests)
        ids.append(request.id);
    return ids;
}

void TerminalLaunchRequestList::append(const CustomScriptTerminalLaunchRequest& request) {
    m_requests.append(request);
    emit changed();
}

QList<CustomScriptTerminalLaunchRequest> TerminalLaunchRequestList::takeAll() {
    // The member is already empty when changed() goes out, so a slot sees the emptied list.
    auto taken = std::exchange(m_requests, {});
    if (!taken.isEmpty())
        emit changed();
    return taken;
}

} // namespace corvane
