#pragma once

#include "Platform/LifeToken.h"
#include "Vocabulary/BridgeSurfaceActionOutcome.h"

#include <QCoroTask>

namespace corvane {

class BridgeLog;
class InteractionHosts;
class ChatOutbox;
struct BridgeConfig;

// Keeps the Telegram copy of a window's button message in step: when a tap in the window replaces the
// message, its copy in the chat gets the new text and buttons, or loses its buttons. Never fails; what
// goes wrong is logged. Main thread only.
class MirroredButtonMessages {
public:
    MirroredButtonMessages(ChatOutbox& outbox, InteractionHosts& hosts, BridgeLog& log);

    QCoro::Task<void> sync(BridgeSurfaceActionOutcome outcome, BridgeConfig config);

private:
    ChatOutbox& m_outbox;
    InteractionHosts& m_hosts;
    BridgeLog& m_log;
    // The edit may come back after the runtime that holds this is gone.
    LifeToken m_life;
};

} // namespace corvane
