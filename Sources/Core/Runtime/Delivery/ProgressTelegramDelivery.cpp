#include "Runtime/Delivery/ProgressTelegramDelivery.h"

#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Vocabulary/AgentText.h"

namespace corvane {

namespace {

using Kind = BridgeSurfaceEvent::Kind;

} // namespace

bool shouldFinalizeAssistantMessage(const BridgeSurfaceEvent& event, Kind reportedKind) {
    if (event.kind != Kind::assistantMessage || event.message.text.trimmed().isEmpty())
        return false;
    return reportedKind != Kind::workInfo && reportedKind != Kind::statusUpdate &&
           reportedKind != Kind::error;
}

void deliverProviderProgressToTelegram(LiveResponseMessages& live, const BridgeSurfaceEvent& event,
                                       Kind reportedKind, const QString& chatID, const QString& token,
                                       quint64 run) {
    const QString& text = event.message.text;
    switch (event.kind) {
    case Kind::assistantMessage:
        if (!shouldFinalizeAssistantMessage(event, reportedKind))
            return; // not even its file change: the chat never saw this report
        live.hold(token, chatID, text, run);
        break;
    case Kind::finalResponse:
    case Kind::streamingResponse:
        if (!text.trimmed().isEmpty())
            live.scheduleAfterHeld(token, chatID, text, run);
        break;
    case Kind::error:
        // A status the agent reported (Codex retrying its model service, say) stays the chat's running
        // status even where the classifiers file it as an error; errors the agent reported as such
        // stay out of the chat as before.
        if (reportedKind != Kind::statusUpdate)
            break;
        [[fallthrough]];
    case Kind::statusUpdate:
        if (text.trimmed().isEmpty())
            return;
        live.scheduleAfterHeld(token, chatID, text.trimmed(), run);
        break;
    case Kind::generic:
        if (!event.presentation.isAppend() && !text.trimmed().isEmpty())
            live.scheduleAfterHeld(token, chatID, text, run);
        break;
    case Kind::userActionRequired:
    case Kind::usageLimit:
        // What the agent said is still its message when a classifier takes it for a question or a limit:
        // held like one, so that the reply takes its place when it repeats it.
        if (isAgentText(reportedKind))
            live.hold(token, chatID, text, run);
        else
            live.sendNotice(token, chatID, text, run); // goes on by itself
        break;
    default:
        break;
    }
    if (event.message.fileChange)
        live.recordPendingFileChange(*event.message.fileChange, chatID);
}

} // namespace corvane
